#!/usr/bin/env bash
# Sets up, builds and starts Tarnwave's main window with the groove playing:
# audio out on the default device (the Null device when there is no sound
# card) and the clock started. Help > Examples opens the other demos.
# Extra arguments go to the program (for example --dark).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/tarnwave "$PWD/examples/groove.twp" /startdacs /startclock "$@"
