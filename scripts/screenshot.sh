#!/usr/bin/env bash
# Takes the README's picture of the main window playing the groove, on a
# virtual display (Xvfb) with fresh settings, using the program's own
# --screenshot, which saves the window once it has settled and quits.
#   scripts/screenshot.sh [FILE.png]     (default doc/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-doc/screenshot.png}")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
[ -x build/release/tarnwave ] || bash scripts/build.sh release
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
XDG_RUNTIME_DIR="$home" xvfb-run -a -s "-screen 0 1280x800x24" \
  build/release/tarnwave "$PWD/examples/groove.twp" /startdacs /startclock --screenshot "$out"
echo "wrote $out"
