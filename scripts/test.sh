#!/usr/bin/env bash
# Installs, builds and runs every test: a Release build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a short smoke run of each fuzz target,
# and a ThreadSanitizer build of the threaded tests (last, so the log ends
# with CTest's summary).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="${QOR_JOBS:-$(nproc)}"

# One Xvfb for the X11 tests of every program but the editor's (those start
# one of their own): it writes its display number to the descriptor it is
# given once it takes connections, and is stopped by its pid however this
# script ends.
xvfb_pid=""
stop_xvfb() { if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if command -v Xvfb >/dev/null; then
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$number_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$number_file" ]] && break; sleep 0.1; done
  if [[ -s "$number_file" ]]; then
    export QOR_TEST_DISPLAY=":$(head -n1 "$number_file" | tr -d '[:space:]')"
    echo "== Xvfb on $QOR_TEST_DISPLAY (pid $xvfb_pid)"
  fi
  rm -f "$number_file"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Sanitizer builds at -O1 with line tables only: about 2.5x faster to compile
# than -O2 -g, with the same findings and usable stack traces.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")

echo "== Release build"
# Each test program runs whole, in one process: a process per test cost more
# than the tests, and a test that leaves the process changed for a later one
# fails here. The benchmarks are built here (and only here) so they keep
# compiling.
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DQOR_WHOLE_PROGRAM_TESTS=ON
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash scripts/build.sh build/asan "${sanitized[@]}" -DQOR_SANITIZE=ON -DQOR_BENCH=OFF
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== Fuzz targets (smoke run)"
# clang (libFuzzer) with the same sanitizers; only what the fuzz run needs.
CC=clang CXX=clang++ bash scripts/build.sh build/fuzz "${sanitized[@]}" -DQOR_FUZZ=ON -DQOR_BENCH=OFF -- qorfuzz
bash scripts/fuzz.sh build/fuzz 10

echo "== ThreadSanitizer build (tests that start threads)"
# Only the tests whose names say they run threads ("Thread", "Concurren"):
# the whole suite under ThreadSanitizer would not fit CI's time. The Release
# tree names them and their files; this tree builds just those files into
# the programs that hold them, and stops if any of the tests went missing.
threaded='Thread|Concurren'
selection=build/tsan-selection
python3 scripts/select-tests.py pick build/release "$threaded" "$selection"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
# shellcheck disable=SC2046 # one target per word
bash scripts/build.sh build/tsan "${sanitized[@]}" -DQOR_SANITIZE=thread -DQOR_BENCH=OFF \
  "-DQOR_TEST_SOURCES=$(cat "$selection/sources")" -- $(cat "$selection/targets")
python3 scripts/select-tests.py check "$selection/names" build/tsan "$threaded"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R "$threaded"
