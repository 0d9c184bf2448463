#!/bin/bash
# Renders a Tarnwave document offline and prints its real-time factor.
#
#   bench/render-workload.sh DOCUMENT SECONDS OUTPUT
#
# SECONDS is rounded up to whole bars (2 s each at the workload documents'
# 120 bpm). OUTPUT /dev/null writes nothing and adds no work; any other OUTPUT
# gets a float WAV with the workload's channel count (its name is the document's
# base name in the peer harness's workloads.py) and the noise source's DC taken
# out, so that the peer harness's --check can compare its RMS:
#
#   run-peers --extra 'tarnwave=/path/bench/render-workload.sh /path/bench/patches/{workload}.twp {seconds} {out}'
#
# TARNWAVE names the program (default: build/release/tarnwave beside this script).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DOCUMENT SECONDS OUTPUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
program=${TARNWAVE:-$here/../build/release/tarnwave}
document=$1 seconds=$2 output=$3
bars=$(awk -v s="$seconds" 'BEGIN { b = int((s + 1.999999) / 2); print b < 1 ? 1 : b }')

if [ "$output" = /dev/null ]; then
    "$program" --render "$document" --output /dev/null --bars "$bars"
else
    wave=$(mktemp --suffix=.wav)
    trap 'rm -f "$wave"' EXIT
    "$program" --render "$document" --output "$wave" --bars "$bars"
    python3 "$here/wave-for-peers.py" "$wave" "$output" "$(basename "$document" .twp)"
fi
# User and system time of the renderer (the shell's children so far; the
# builtin writes to a file, since in a pipe it would time a subshell).
clock=$(mktemp)
times > "$clock"
awk -v bars="$bars" 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    cpu = u[1] * 60 + u[2] + s[1] * 60 + s[2]
    printf "tarnwave: %d s of audio in %.3f s of CPU, RTF %.1f\n", bars * 2, cpu, (cpu > 0 ? bars * 2 / cpu : 0) }' "$clock"
rm -f "$clock"
