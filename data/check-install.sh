#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads from it.
#   check-install.sh tree|desktop-entry|metainfo <build folder> <app id> "<icon sizes>"
# Exit 77: the validator this check needs is not installed (ctest reports it as skipped).
set -euo pipefail
check=$1 build=$2 id=$3 sizes=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  command -v "$1" >/dev/null && return 0
  echo "SKIPPED: $1 is not installed (Debian package $2; scripts/setup --tests installs it)"
  exit 77
}
case $check in
  desktop-entry) need desktop-file-validate desktop-file-utils ;;
  metainfo) need appstreamcli appstream ;;
  tree) ;;
  *) fail "unknown check $check" ;;
esac

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

case $check in
  tree)
    expected=(bin/kelvandor "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
      "share/icons/hicolor/scalable/apps/$id.svg")
    for size in $sizes; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
    diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort) ||
      fail "the installed files differ from the expected list (< expected, > installed)"
    for f in "${expected[@]}"; do [ -s "$prefix/$f" ] || fail "$f is empty"; done
    [ -x "$prefix/bin/kelvandor" ] || fail "bin/kelvandor is not executable"
    for size in $sizes; do
      png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
      [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
      # IHDR: width and height, big-endian, at bytes 16 and 20.
      read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
      [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h, not ${size}x$size"
    done
    grep -qx 'Categories=Utility;' "$desktop" || fail "the desktop entry lacks Categories=Utility;"
    grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
    grep -qx "Exec=kelvandor" "$desktop" || fail "the desktop entry does not start kelvandor"
    grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
      fail "the metainfo does not launch $id.desktop"
    version=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/kelvandor" --version 2>/dev/null) ||
      fail "the installed program did not run"
    [[ $version =~ ^Kelvandor\ [0-9]+\.[0-9]+ ]] || fail "--version printed \"$version\""
    grep -q "<release version=\"${version#Kelvandor }\"" "$metainfo" ||
      fail "the metainfo names no release ${version#Kelvandor }"
    ;;
  desktop-entry)
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    ;;
  metainfo)
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
    appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli rejects the installed tree"
    ;;
esac
echo "install $check: ok"
