#!/usr/bin/env bash
# The app's self-test where the session has no XDG_RUNTIME_DIR: Qt's notice about it is shown as not
# counted, and the run passes.
set -u
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=$(env -u XDG_RUNTIME_DIR XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      QT_QPA_PLATFORM=offscreen timeout 60 "$app" --self-test 2>/dev/null)
status=$?
fail=0
[ $status -eq 0 ] || { echo "exit status $status, expected 0"; echo "$out"; fail=1; }
echo "$out" | grep -q '^self-test: not counted (environment): QStandardPaths: XDG_RUNTIME_DIR not set' ||
  { echo "the notice is not listed as not counted: $out"; fail=1; }
echo "$out" | grep -q '^self-test: 3 tabs shown, 0 QML warnings or errors$' || { echo "summary: $out"; fail=1; }
exit $fail
