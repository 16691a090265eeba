#!/usr/bin/env bash
# The app's self-test against a store that cannot be opened: the message on stderr, a non-zero exit
# without waiting for the dialog, and the file left byte-identical.
set -u
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
store="$home/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite"
mkdir -p "$(dirname "$store")"
head -c 4096 /dev/urandom > "$store"
before=$(sha256sum "$store")
err=$(XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
      QT_QPA_PLATFORM=offscreen timeout 20 "$app" --self-test 2>&1 >/dev/null)
status=$?
fail=0
[ $status -ne 0 ] && [ $status -ne 124 ] || { echo "exit status $status, expected a failure without a hang"; fail=1; }
echo "$err" | grep -q '^Unresolved error ' || { echo "no 'Unresolved error' line on stderr: $err"; fail=1; }
[ "$(sha256sum "$store")" = "$before" ] || { echo "the store file changed"; fail=1; }
for f in "$store-wal" "$store-shm" "$store-journal"; do
  [ -e "$f" ] && { echo "$f appeared"; fail=1; }
done
exit $fail
