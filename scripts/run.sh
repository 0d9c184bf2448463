#!/usr/bin/env bash
# Sets up, builds and runs Tarnwave with the demo patch. Until the main window
# exists, it renders the demo to a WAV file and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
out="$PWD/build/release/demo.wav"
build/release/tarnwave --render examples/demo.twp --output "$out" --bars 4 --pre-roll 1
echo "The demo patch (examples/demo.twp) is rendered to $out"
echo "Play it with any audio player, or play the patch live: build/release/tarnwave --play examples/demo.twp --seconds 10"
