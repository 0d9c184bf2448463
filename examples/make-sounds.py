#!/usr/bin/env python3
"""Synthesises the drum hits and the loop the example documents play.

    examples/make-sounds.py [DIR]        (default: examples/sounds beside this script)
    examples/make-sounds.py --check      compare with the files in examples/sounds instead

Standard library only; every sound is computed here (no recorded sample), so
the same script gives the same bytes on every machine: noise comes from a
fixed-seed generator of the script's own, and every file is 16-bit PCM mono at
44100 Hz, which is what the drum machine and the loop player read.
"""
import math
import os
import struct
import sys

RATE = 44100


class Noise:
    """A 32-bit linear congruential generator: the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def frames(seconds):
    return int(round(seconds * RATE))


def one_pole_lowpass(samples, hz):
    a = math.exp(-2 * math.pi * hz / RATE)
    y, out = 0.0, []
    for x in samples:
        y = (1 - a) * x + a * y
        out.append(y)
    return out


def highpass(samples, hz):
    low = one_pole_lowpass(samples, hz)
    return [x - l for x, l in zip(samples, low)]


def resonator(samples, hz, q):
    """Two-pole band-pass (constant peak gain) around hz."""
    w = 2 * math.pi * hz / RATE
    r = math.exp(-w / (2 * q))
    a1, a2 = -2 * r * math.cos(w), r * r
    gain = 1 - r
    y1 = y2 = 0.0
    out = []
    for x in samples:
        y = gain * x - a1 * y1 - a2 * y2
        y2, y1 = y1, y
        out.append(y)
    return out


def normalise(samples, peak):
    top = max(abs(s) for s in samples) or 1.0
    return [s * peak / top for s in samples]


def fade_out(samples, seconds):
    """A short cosine fade, so that a hit cut at the end of its file does not click."""
    n = min(len(samples), frames(seconds))
    for i in range(n):
        samples[len(samples) - n + i] *= 0.5 + 0.5 * math.cos(math.pi * (i + 1) / n)
    return samples


def kick():
    n = frames(0.42)
    out, phase = [], 0.0
    click = Noise(11)
    for i in range(n):
        t = i / RATE
        # The pitch falls from about 160 Hz to 48 Hz: the thump is the fall.
        f = 48 + 112 * math.exp(-t / 0.03)
        phase += 2 * math.pi * f / RATE
        body = math.sin(phase) * math.exp(-t / 0.16) * min(1.0, t / 0.0015)
        tick = click.next() * math.exp(-t / 0.002) * 0.5
        out.append(math.tanh(1.8 * (body + tick)) / math.tanh(1.8))
    return fade_out(normalise(out, 0.9), 0.02)


def snare():
    n = frames(0.28)
    noise = Noise(23)
    hiss = highpass([noise.next() for _ in range(n)], 1800)
    out = []
    for i in range(n):
        t = i / RATE
        tone = (math.sin(2 * math.pi * 185 * t) * 0.6 + math.sin(2 * math.pi * 332 * t) * 0.35) * math.exp(-t / 0.045)
        out.append(tone + hiss[i] * 1.4 * math.exp(-t / 0.08))
    return fade_out(normalise(out, 0.85), 0.02)


def metal(n, seed):
    """Six detuned square waves and some noise, high-passed: a cymbal's metallic hiss."""
    noise = Noise(seed)
    ratios = [205.3, 304.4, 369.6, 522.7, 540.0, 800.0]
    out = []
    for i in range(n):
        t = i / RATE
        s = sum(1.0 if math.sin(2 * math.pi * 1.9 * f * t) >= 0 else -1.0 for f in ratios) / 6
        out.append(0.6 * s + 0.5 * noise.next())
    return highpass(highpass(out, 6000), 6000)


def hat(seconds, decay, seed):
    n = frames(seconds)
    raw = metal(n, seed)
    out = [raw[i] * math.exp(-(i / RATE) / decay) * min(1.0, i / (0.0005 * RATE)) for i in range(n)]
    return fade_out(normalise(out, 0.8), 0.01)


def clap():
    n = frames(0.3)
    noise = Noise(41)
    band = resonator([noise.next() for _ in range(n)], 1150, 1.6)
    out = []
    for i in range(n):
        t = i / RATE
        # Three quick slaps, then the room's tail.
        slaps = sum(math.exp(-(t - s) / 0.005) for s in (0.0, 0.011, 0.022) if t >= s)
        tail = math.exp(-(t - 0.03) / 0.07) if t >= 0.03 else 0.0
        out.append(band[i] * (slaps + 0.7 * tail))
    return fade_out(normalise(out, 0.8), 0.02)


def note_hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def bells(tempo):
    """One bar at tempo: a mallet arpeggio in D minor over a low D, eight quavers.

    Each note rings past the bar's end; the tail is wrapped round to the start,
    so the loop repeats without a seam."""
    bar = frames(4 * 60.0 / tempo)
    out = [0.0] * bar
    quaver = bar / 8
    melody = [62, 69, 65, 72, 74, 69, 65, 64]  # d4 a4 f4 c5 d5 a4 f4 e4
    # A mallet bar's partials: the fundamental, a fourth partial near 4x and a
    # high ping near 10x, each dying away faster than the one below it.
    partials = [(1.0, 1.0, 0.9), (3.93, 0.28, 0.12), (9.9, 0.12, 0.03)]

    def strike(start, hz, level, length):
        for ratio, amp, decay in partials:
            f = hz * ratio
            if f > 16000:
                continue
            for i in range(frames(length)):
                t = i / RATE
                v = level * amp * math.sin(2 * math.pi * f * t) * math.exp(-t / decay) * min(1.0, t / 0.002)
                out[(start + i) % bar] += v

    strike(0, note_hz(50), 0.55, 2.6)  # d3 under the whole bar
    for k, m in enumerate(melody):
        strike(int(round(k * quaver)), note_hz(m), 0.45 if k % 2 == 0 else 0.35, 2.0)
    return normalise(out, 0.8)


def wav_bytes(samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
            + b"data" + struct.pack("<I", len(data)) + data)


# The texture's tempo: the loop is one of its bars long, so it plays at its
# own pitch there (the loop player stretches it to any other tempo).
TEXTURE_TEMPO = 90

SOUNDS = {
    "kick.wav": kick,
    "snare.wav": snare,
    "clap.wav": clap,
    "closed-hat.wav": lambda: hat(0.09, 0.018, 31),
    "open-hat.wav": lambda: hat(0.45, 0.14, 37),
    "bells-90bpm.wav": lambda: bells(TEXTURE_TEMPO),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    check = sys.argv[1:] == ["--check"]
    target = sys.argv[1] if len(sys.argv) > 1 and not check else os.path.join(here, "sounds")
    os.makedirs(target, exist_ok=True)
    differ = []
    for name, make in SOUNDS.items():
        path = os.path.join(target, name)
        content = wav_bytes(make())
        if check:
            with open(path, "rb") as f:
                if f.read() != content:
                    differ.append(name)
            continue
        with open(path, "wb") as f:
            f.write(content)
        print("wrote", path)
    if differ:
        print("not as this script makes them:", " ".join(differ), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
