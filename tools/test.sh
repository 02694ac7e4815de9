#!/usr/bin/env bash
# Builds everything and runs every test: Linux (unit, conformance, page tests in Chromium),
# Windows (cross-built, tests under Wine) and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${NORVO_FUZZ_SECONDS:-30}

step() { printf '\n== %s\n' "$*"; }

step "Linux: configure, build, test"
cmake --preset linux >/dev/null
cmake --build build/linux -j"$jobs"
ctest --test-dir build/linux --output-on-failure -j"$jobs"

step "Conformance data (Linux)"
ctest --test-dir build/linux -R _conformance -V 2>&1 | sed -nE 's/^[0-9]+: ([a-z]+: [0-9]+ passed, [0-9]+ failed.*)/\1/p'

step "Run command without a display: the demo chat on screen, nothing of the user's touched"
before=$(ls -la "$HOME/.config/autostart" "$HOME/.local/share/ru.norvo.desktop" 2>&1 || true)
env -u DISPLAY -u WAYLAND_DISPLAY tools/demo.sh
after=$(ls -la "$HOME/.config/autostart" "$HOME/.local/share/ru.norvo.desktop" 2>&1 || true)
if [ "$before" != "$after" ]; then
  echo "the run command changed the user's home"
  exit 1
fi

step "Debian package: build it, install it, start the installed client without a display"
(cd build/linux && cpack -G DEB >/dev/null)
deb=$(ls build/linux/packages/norvo_*_amd64.deb)
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY NORVO_DEMO_CLIENT=/usr/bin/norvo tools/demo.sh
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq norvo >/dev/null

step "Unit tests under AddressSanitizer and UBSan"
cmake --preset sanitize >/dev/null
cmake --build build/sanitize -j"$jobs" --target norvo_unit_tests
build/sanitize/tests/norvo_unit_tests --gtest_brief=1

step "Windows: cross-build, test under Wine"
cmake --preset windows >/dev/null
cmake --build build/windows -j"$jobs"
# One display for the whole run: Wine's desktop belongs to the display its wineserver started
# with, so no server of this prefix may be left from a run without one.
export WINEPREFIX="$PWD/build/windows/wineprefix"
wineserver -k 2>/dev/null || true
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  ctest --test-dir build/windows --output-on-failure -j"$1" || exit 1
  printf "\n== Conformance data (Windows, under Wine)\n"
  ctest --test-dir build/windows -R _conformance -V 2>&1 |
    sed -nE "s/^[0-9]+: ([a-z]+: [0-9]+ passed, [0-9]+ failed.*)/\1/p"
  wineserver -k 2>/dev/null || true
' _ "$jobs"
unset WINEPREFIX

step "Fuzzing, ${fuzz_seconds}s per target"
cmake --preset fuzz >/dev/null
fuzz_targets=()
for src in fuzz/*.cpp; do fuzz_targets+=("fuzz_$(basename "$src" .cpp)"); done
cmake --build build/fuzz -j"$jobs" --target "${fuzz_targets[@]}"
for name in "${fuzz_targets[@]}"; do
  corpus="build/fuzz/corpus/$name"
  log="build/fuzz/$name.log"
  mkdir -p "$corpus"
  if ! "build/fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -max_len=1024 -timeout=10 \
      -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$name found a problem (input saved in the working folder)"
    exit 1
  fi
  echo "$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no finding"
done

step "All tests passed"

step "Client benchmark (figures only, not a verdict)"
timeout -k 30 1500 node bench/client.mjs --runs 5 --hidden 60 ||
  echo "client benchmark ended with status $? (not a verdict)"
