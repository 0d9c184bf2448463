#!/bin/bash
# Renders a Tarnwave document offline; the program's last line says how many
# times faster than real time it ran (processor time of the whole run, start-up
# included).
#
#   bench/render-workload.sh DOCUMENT SECONDS OUTPUT
#
# SECONDS is rounded up to whole bars (2 s each at the workload documents'
# 120 bpm). OUTPUT /dev/null writes nothing and adds no work: the script then
# becomes the program (no process of its own is left to be timed). Any other
# OUTPUT gets a float WAV with the workload's channel count (its name is the
# document's base name in the peer harness's workloads.py) and the noise
# source's DC taken out, so that the peer harness's --check can compare its RMS:
#
#   run-peers --extra 'tarnwave=/path/bench/render-workload.sh /path/bench/patches/{workload}.twp {seconds} {out}'
#
# The peers are timed by the processor time they use, so the render runs on one
# thread (helper threads shorten the wall time, not the processor time).
#
# TARNWAVE names the program (default: build/release/tarnwave beside this script).
# Only shell built-ins run before the program, so that a timing run measures it.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DOCUMENT SECONDS OUTPUT" >&2; exit 2; }
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
program=${TARNWAVE:-$here/../build/release/tarnwave}
document=$1 seconds=$2 output=$3
whole=${seconds%%.*} fraction=${seconds#*.}
[ "$fraction" = "$seconds" ] && fraction=
[[ $whole$fraction =~ ^[0-9]+$ ]] || { echo "$0: SECONDS must be a number" >&2; exit 2; }
audio=$((10#${whole:-0}))
[[ $fraction =~ [1-9] ]] && audio=$((audio + 1))
bars=$(((audio + 1) / 2))
((bars >= 1)) || bars=1

if [ "$output" = /dev/null ]; then
    exec "$program" --render "$document" --output /dev/null --bars "$bars" --threads 1
fi
wave=$(mktemp --suffix=.wav)
trap 'rm -f "$wave"' EXIT
"$program" --render "$document" --output "$wave" --bars "$bars" --threads 1
name=${document##*/}
python3 "$here/wave-for-peers.py" "$wave" "$output" "${name%.twp}"
