#!/usr/bin/env bash
# Builds everything and runs every test: Linux (unit, conformance, page tests in Chromium,
# the client end to end), the run command, the Debian package, the unit tests under
# sanitizers, Windows (cross-built, tests under Wine), a bounded fuzzing run and a short
# client benchmark.
#
#   tools/test.sh                 every stage, in order
#   tools/test.sh linux windows   only those stages (names below)
#
# Stages: linux demo package sanitize windows fuzz bench.
# NORVO_FUZZ_SECONDS (default 30) bounds each fuzz target; NORVO_BENCH_ARGS sets the client
# benchmark's arguments (default a short run: two runs each, 10 s hidden).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${NORVO_FUZZ_SECONDS:-30}
all_stages=(linux demo package sanitize windows fuzz bench)
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then stages=("${all_stages[@]}"); fi
for s in "${stages[@]}"; do
  case " ${all_stages[*]} " in *" $s "*) ;; *) echo "unknown stage: $s (one of: ${all_stages[*]})" >&2; exit 2 ;; esac
done

step() { printf '\n== %s  [%ss]\n' "$*" "$SECONDS"; }

stage_linux() {
  step "Linux: configure, build, test"
  cmake --preset linux >/dev/null
  cmake --build build/linux -j"$jobs"
  ctest --test-dir build/linux --output-on-failure -j"$jobs"

  step "Conformance data (Linux)"
  ctest --test-dir build/linux -R _conformance -V 2>&1 | sed -nE 's/^[0-9]+: ([a-z]+: [0-9]+ passed, [0-9]+ failed.*)/\1/p'
}

stage_demo() {
  step "Run command without a display: the demo chat on screen, nothing of the user's touched"
  local before after
  before=$(ls -la "$HOME/.config/autostart" "$HOME/.local/share/ru.norvo.desktop" 2>&1 || true)
  env -u DISPLAY -u WAYLAND_DISPLAY tools/demo.sh
  after=$(ls -la "$HOME/.config/autostart" "$HOME/.local/share/ru.norvo.desktop" 2>&1 || true)
  if [ "$before" != "$after" ]; then
    echo "the run command changed the user's home"
    exit 1
  fi
}

stage_package() {
  step "Debian package: build it, check its dependencies resolve, start the packaged client without a display"
  cmake --preset linux >/dev/null
  cmake --build build/linux -j"$jobs" --target norvo
  (cd build/linux && rm -rf packages && cpack -G DEB >/dev/null)
  local deb root
  deb=$(ls build/linux/packages/norvo_*_amd64.deb)
  echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
  lintian --fail-on error "$deb"
  # The package's dependencies as apt would resolve them, without installing anything.
  apt-get install -s -qq "./$deb" >/dev/null
  # Its files, unpacked into a folder of the build tree rather than installed system-wide.
  root="build/linux/packages/root"
  rm -rf "$root"
  dpkg-deb -x "$deb" "$root"
  for f in usr/bin/norvo usr/share/applications/ru.norvo.desktop.desktop \
           usr/share/icons/hicolor/128x128/apps/ru.norvo.desktop.png; do
    [ -e "$root/$f" ] || { echo "the package lacks /$f"; exit 1; }
  done
  env -u DISPLAY -u WAYLAND_DISPLAY NORVO_DEMO_CLIENT="$PWD/$root/usr/bin/norvo" tools/demo.sh
}

# The sanitize and fuzz stages share one build (clang, ASan and UBSan): the core is compiled once.
stage_sanitize() {
  step "Unit tests under AddressSanitizer and UBSan"
  cmake --preset sanitize >/dev/null
  cmake --build build/sanitize -j"$jobs" --target norvo_unit_tests
  build/sanitize/tests/norvo_unit_tests --gtest_brief=1
}

stage_windows() {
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
}

stage_fuzz() {
  step "Fuzzing, ${fuzz_seconds}s per target"
  cmake --preset fuzz >/dev/null
  local fuzz_targets=() src name corpus log
  for src in fuzz/*.cpp; do fuzz_targets+=("fuzz_$(basename "$src" .cpp)"); done
  cmake --build build/sanitize -j"$jobs" --target "${fuzz_targets[@]}"
  for name in "${fuzz_targets[@]}"; do
    corpus="build/sanitize/corpus/$name"
    log="build/sanitize/$name.log"
    mkdir -p "$corpus"
    if ! "build/sanitize/fuzz/$name" -max_total_time="$fuzz_seconds" -max_len=1024 -timeout=10 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "$name found a problem (input saved in the working folder)"
      exit 1
    fi
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no finding"
  done
}

stage_bench() {
  # Figures only: they wander on a shared machine. The full run is
  # `node bench/client.mjs --runs 5 --hidden 60` (README, "Client benchmark").
  step "Client benchmark, short run (figures only, not a verdict)"
  cmake --preset linux >/dev/null
  cmake --build build/linux -j"$jobs" --target norvo norvo_xclose
  # shellcheck disable=SC2086
  timeout -k 30 600 node bench/client.mjs ${NORVO_BENCH_ARGS:---runs 2 --hidden 10} ||
    echo "client benchmark ended with status $? (not a verdict)"
}

for s in "${stages[@]}"; do
  if [ "$s" = bench ]; then step "All tests passed"; fi
  "stage_$s"
done
if [[ " ${stages[*]} " != *" bench "* ]]; then step "All tests passed"; fi
