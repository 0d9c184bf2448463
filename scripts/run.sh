#!/usr/bin/env bash
# Sets up, builds and starts Tarnwave with the demo patch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/tarnwave --version
