#!/bin/sh
# Runs the real norvo.exe under Wine as far as it goes without a web engine runtime: set-up
# fails on the main window, the program says why on its standard error and ends non-zero;
# with --minimized the same.
set -u
wine_run=$1
exe=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for args in "" "--minimized"; do
  # shellcheck disable=SC2086
  timeout 90 "$wine_run" "$exe" $args >"$out/stdout" 2>"$out/stderr"
  rc=$?
  line=$(grep -a '^Failed to setup app: ' "$out/stderr" | head -n 1)
  echo "norvo.exe ${args:-(no arguments)}: exit code $rc; $line"
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
    echo "FAIL: expected a non-zero exit code"
    status=1
  fi
  case $line in
    *WebView2*) ;;
    *) echo "FAIL: no \"Failed to setup app:\" line naming the missing WebView2 runtime"; cat "$out/stderr"; status=1 ;;
  esac
done
exit $status
