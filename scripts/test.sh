#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (with the widget tests on
# the offscreen platform), the core tests under AddressSanitizer + UBSan (with
# every fuzz target's seed corpus replayed, fuzz_replay.*) and under
# ThreadSanitizer, and a short run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== release build and tests"
bash scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UBSan"
bash scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer"
bash scripts/build.sh tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

echo "== benchmarks (short run)"
if [ -x build/release/bench/tw_bench ]; then
  # The JACK benchmark plays in real time (about a minute); run it on its own.
  build/release/bench/tw_bench --benchmark_min_time=0.01 --benchmark_filter=-BM_JackEnginePlay >/dev/null
fi
# Live playing on a JACK server beside jack_cpu, a few seconds per load (README, Performance).
python3 bench/live/underruns.py --short
echo "all tests passed"
