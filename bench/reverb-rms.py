#!/usr/bin/env python3
"""The RMS the reverb workload (w2-reverb) should have in the program, whose
combs and allpasses read their fractional delays with linear interpolation
(the peers round to whole samples, and the harness predicts for them). The
interpolation is a gentle low-pass inside every loop, so the program's reverb
rings less brightly and carries less energy: about 0.029 / 0.027 against the
peers' 0.0456. Prints the left and right RMS for the workload's noise.

    bench/reverb-rms.py      (pure Python, a few seconds)
"""
import math

SR = 44100
NOISE_SIGMA = 0.1 / math.sqrt(3.0)  # uniform noise in +-0.1


def loop(x, delay, gain, allpass):
    """A comb (out = the delayed sample) or allpass (out = y - g v) with the
    ring v = g y + x read at `delay` samples by linear interpolation."""
    c = int(delay + 1.0)
    f = c - delay
    ring, out = [0.0] * len(x), [0.0] * len(x)
    for i, xi in enumerate(x):
        older = ring[i - c] if i >= c else 0.0
        newer = ring[i - c + 1] if i - c + 1 >= 0 and i - c + 1 < i else 0.0
        y = (1.0 - f) * older + f * newer
        v = gain * y + xi
        ring[i] = v
        out[i] = y - gain * v if allpass else y
    return out


def main():
    n = 3 * SR
    impulse = [1.0] + [0.0] * (n - 1)
    combs = [0.0297, 0.0371, 0.0411, 0.0437]
    summed = [0.0] * n
    for t in combs:
        summed = [a + b for a, b in zip(summed, loop(impulse, SR * t, 0.001 ** t, False))]
    b = [0.25 * v for v in loop(summed, SR * 0.005, 0.001 ** (10.326844632622501 * 0.005), True)]
    for name, t in (("left", 0.0017), ("right", 0.0017 * 1.01)):
        h = loop(b, SR * t, 0.001 ** (30.37298019681691 * t), True)
        print("%s %.5f" % (name, NOISE_SIGMA * math.sqrt(sum(v * v for v in h))))


if __name__ == "__main__":
    main()
