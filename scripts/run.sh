#!/usr/bin/env bash
# Sets up, builds and starts Tarnwave's main window with the demo patch.
# Extra arguments go to the program (for example /startdacs /startclock).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/tarnwave "$PWD/examples/demo.twp" "$@"
