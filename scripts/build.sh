#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh release   normal build with the window, tests and benchmarks (build/release)
#   scripts/build.sh asan      core and tests under AddressSanitizer + UBSan (build/asan)
#   scripts/build.sh tsan      core and tests under ThreadSanitizer (build/tsan)
#   scripts/build.sh fuzz      libFuzzer targets, built with clang (build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
dir=build/$flavour
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  release) opts=() ;;
  asan)    opts=(-DTARNWAVE_ASAN=ON -DTARNWAVE_GUI=OFF -DTARNWAVE_BENCH=OFF) ;;
  tsan)    opts=(-DTARNWAVE_TSAN=ON -DTARNWAVE_GUI=OFF -DTARNWAVE_BENCH=OFF) ;;
  fuzz)    opts=(-DTARNWAVE_FUZZ=ON -DTARNWAVE_GUI=OFF -DTARNWAVE_BENCH=OFF -DTARNWAVE_TESTS=OFF
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${common[@]}" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
