#!/usr/bin/env python3
"""Turns a 16-bit stereo render into the peer harness's form: a float WAV with
the workload's channel count (mono keeps the left channel) and the mean taken
out of every channel (the program's noise is in [0, 1) x Amplitude, the peers'
is centred).

    wave-for-peers.py INPUT.wav OUTPUT.wav WORKLOAD
"""
import array
import os
import struct
import sys

sys.path.insert(0, os.environ.get("PEERS_DIR", "/work/shared/peers"))
import workloads  # noqa: E402

SKIP = 1.5  # seconds of settling the harness leaves out of its RMS as well


def read16(path):
    with open(path, "rb") as f:
        data = f.read()
    pos, ch = 12, 2
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            ch = struct.unpack("<H", data[pos + 10:pos + 12])[0]
        elif cid == b"data":
            samples = array.array("h")
            body = data[pos + 8:pos + 8 + size]
            samples.frombytes(body[:len(body) - len(body) % (2 * ch)])
            return [[v / 32768.0 for v in samples[c::ch]] for c in range(ch)]
        pos += 8 + size + (size & 1)
    raise ValueError("no data in " + path)


def main():
    source, target, workload = sys.argv[1:4]
    chans = read16(source)[:workloads.WORKLOADS[workload]["channels"]]
    skip = int(SKIP * workloads.SR)
    out = []
    for c in chans:
        tail = c[skip:] or c
        mean = sum(tail) / len(tail)
        out.append([v - mean for v in c])
    frames = array.array("f", [v for frame in zip(*out) for v in frame])
    n = len(out)
    with open(target, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + 4 * len(frames)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, n, workloads.SR, workloads.SR * 4 * n, 4 * n, 32))
        f.write(b"data" + struct.pack("<I", 4 * len(frames)) + frames.tobytes())


if __name__ == "__main__":
    main()
