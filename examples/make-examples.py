#!/usr/bin/env python3
"""Writes the example documents: a groove, a texture, a trip and a pad.

    examples/make-examples.py [PROGRAM]

PROGRAM (default: build/release/tarnwave in the source tree) rewrites every
document it writes with the program's own writer (--rewrite), so the files read
exactly as a Save from the main window would leave them.  The drum hits and the
loop they play are made by make-sounds.py into sounds/ beside the documents and
are named relative to them, so the documents open from any directory.
"""
import os
import subprocess
import sys

EMPTY = "{  }"


def fmt(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, str):
        return '"%s"' % value
    if isinstance(value, tuple):  # a range property: low and high
        return "%s %s" % (fmt(value[0]), fmt(value[1]))
    if isinstance(value, int):
        return "%d" % value
    return "%.9g" % value


def notes(eight):
    assert len(eight) == 8
    return "".join("%d " % n for n in eight)


def mask(steps):
    """A step mask with bit s set for every step s listed (as the writer shows it:
    a 32-bit pattern with step 31 set reads as a negative number)."""
    m = 0
    for s in steps:
        m |= 1 << s
    return m - (1 << 32) if m & (1 << 31) else m


class Raw(str):
    """A value already in its text form (the notes of a bassline)."""


class Doc:
    def __init__(self, tempo, pane_width):
        self.tempo, self.pane_width = tempo, pane_width
        self.records, self.wires, self.counts = [], [], {}

    def add(self, kind, props, x, y, editor=None, presets=()):
        """Adds a contraption; editor = (top, left) opens its editor window there.
        presets: lists of property values for the first preset slots."""
        n = self.counts.get(kind, 0) + 1
        self.counts[kind] = n
        name = kind if kind == "SoundOut" else "%s_%d" % (kind, n)
        group = lambda values: "{ " + ", ".join(v if isinstance(v, Raw) else fmt(v) for v in values) + " }"
        slots = [group(p) for p in presets] + [EMPTY] * (20 - len(presets))
        top, left = editor if editor else (0, 0)
        self.records.append("\t%s\t%s\t%s\t{ %s }{ }{ %d %d %s Z Z %d %d Z Z Z Z  }\t"
                            % (kind, name, group(props), ", ".join(slots), x, y, "T" if editor else "F", top, left))
        return name

    def wire(self, source, outlet, destination, inlet):
        self.wires.append("\t%s\t%d\t%s\t%d" % (source, outlet, destination, inlet))

    def stereo(self, source, destination, pair):
        self.wire(source, 0, destination, 2 * pair)
        self.wire(source, 1, destination, 2 * pair + 1)

    def text(self):
        lines = [".twp 0.5", "tempo:", "\t%d" % self.tempo, "visual1:", "\t%d" % self.pane_width, "\t1", "\t1",
                 "contraptions:"]
        lines += self.records + ["connections:"] + self.wires + ["end"]
        return "\r\n".join(lines) + "\r\n"


def sound_out(doc, x, y):
    return doc.add("SoundOut", ["", 0, 0, 0, 1000], x, y)


def bassline(volume, waveform, cutoff, resonance, envmod, decay, accent, overdrive, lfo_rate, lfo_depth, pattern):
    """pattern: sixteen steps, each None (rest) or (note, flags) with flags
    from "a" (accent) and "t" (tie into the next step)."""
    gates = [s for s, p in enumerate(pattern) if p]
    accents = [s for s, p in enumerate(pattern) if p and "a" in p[1]]
    ties = [s for s, p in enumerate(pattern) if p and "t" in p[1]]
    keys = [p[0] if p else 36 for p in pattern]
    return [volume, False, waveform, cutoff, resonance, envmod, decay, accent, overdrive, lfo_rate, lfo_depth,
            mask(gates), mask(accents), mask(ties), Raw(notes(keys[:8])), Raw(notes(keys[8:]))]


def drums(volume, voices, hats_cut=True):
    """voices: five (file, volume, steps) for voices 0..4; voices 0 and 1 cut
    each other off when hats_cut (closed and open hi-hat)."""
    files = [v[0] for v in voices]
    levels = [v[1] for v in voices]
    gates = [mask(v[2]) for v in voices]
    return [volume, False, hats_cut] + files + levels + gates + [False] * 5


def steps(row):
    """Steps from a drum-machine row: 'x' plays, '.' rests; bars separated by '|'."""
    return [s for s, c in enumerate(row.replace("|", "")) if c == "x"]


# --------------------------------------------------------------------------
# The groove: drums and an acid bassline, a square-wave stab through a
# semiquaver ping-pong delay, everything sent to the reverb.

def groove():
    doc = Doc(tempo=120, pane_width=400)
    kit = [
        ("sounds/closed-hat.wav", 0.45, steps("xx.xxx.xxx.xxx.x|xx.xxx.xxx.xx.x.")),
        ("sounds/open-hat.wav", 0.4, steps("..x...x...x...x.|..x...x...x...x.")),
        ("sounds/kick.wav", 1.0, steps("x...x...x...x...|x...x...x...x.x.")),
        ("sounds/snare.wav", 0.35, steps("..........x.....|...........x..xx")),
        ("sounds/clap.wav", 0.65, steps("....x.......x...|....x.......x...")),
    ]
    beat = drums(0.8, kit)
    # A half-time variation and a busier one, one preset click away.
    half = drums(0.8, [kit[0], (kit[1][0], 0.4, steps("......x.......x.|......x.......x.")),
                       (kit[2][0], 1.0, steps("x.........x.....|x.........x..x..")),
                       (kit[3][0], 0.35, steps("........x.......|........x.....x.")), kit[4][:2] + ([],)])
    busy = drums(0.8, [kit[0], kit[1], (kit[2][0], 1.0, steps("x...x...x...x..x|x...x..xx...x.x.")),
                       (kit[3][0], 0.4, steps("...x......x..x..|...x.......x.xxx")), kit[4]])
    d = doc.add("Drums", beat, 20, 20, editor=(0, 0), presets=[beat, half, busy])

    A1, C2, D2, E2, G2, A2, C3 = 33, 36, 38, 40, 43, 45, 48
    line = [(A1, "a"), None, (A2, ""), (A1, ""), None, (E2, "t"), (G2, ""), (A2, "a"),
            (A1, ""), None, (C3, ""), (A2, ""), None, (G2, "t"), (E2, ""), (D2, "")]
    acid = bassline(0.7, 0, 0.32, 0.62, 0.62, 0.42, 0.7, 0.35, 0.12, 0.35, line)
    # The same line, darker and without the slides; and a sparse dub line.
    dark = bassline(0.75, 0, 0.18, 0.3, 0.45, 0.55, 0.4, 0.15, 0.1, 0.2, [p and (p[0], p[1].replace("t", "")) for p in line])
    dub = bassline(0.7, 1, 0.25, 0.45, 0.5, 0.6, 0.6, 0.2, 0.1, 0.3,
                   [(A1, "a"), None, None, (A1, ""), None, None, (C2, "t"), (D2, ""),
                    None, None, (A1, ""), None, (G2, ""), None, (E2, "t"), (G2, "")])
    bass = doc.add("Bassline", acid, 20, 100, editor=(240, 0), presets=[acid, dark, dub])

    E4, G4, A4, C5 = 64, 67, 69, 72
    stab = doc.add("Bassline", bassline(0.54, 1, 0.55, 0.25, 0.35, 0.2, 0.5, 0.0, 0.05, 0.4,
                                        [None, None, (E4, ""), None, None, None, (A4, "a"), None,
                                         None, None, (G4, ""), None, None, None, (C5, ""), None]), 20, 180)

    # Sends: each effect's input takes one wire, so a mixer gathers what it gets.
    delay_send = doc.add("M3Mixer", [1, 0.15, 0.2, 0.9], 140, 130)
    reverb_send = doc.add("M3Mixer", [1, 0.45, 0.1, 0.6], 140, 210)
    for k, source in enumerate((d, bass, stab)):
        doc.wire(source, 0, delay_send, k)
        doc.wire(source, 0, reverb_send, k)
    delay = doc.add("SDelay", [3, 4, 0.42, 1, 1], 260, 130)  # dotted and plain quaver, in semiquavers
    reverb = doc.add("NastyReverb", [1.8, 1], 260, 210)
    doc.wire(delay_send, 0, delay, 0)
    doc.wire(reverb_send, 0, reverb, 0)

    mix = doc.add("S6Mixer", [0.6, 0.7, 1, 0.9, 0.7, 0.55, 0], 260, 300)
    for k, source in enumerate((d, bass, stab)):
        doc.wire(source, 0, mix, 2 * k)  # a mono source on a pair's left inlet feeds both sides
    doc.stereo(delay, mix, 3)
    doc.stereo(reverb, mix, 4)
    out = sound_out(doc, 280, 380)
    doc.stereo(mix, out, 0)
    return doc


# --------------------------------------------------------------------------
# The texture: a mallet loop smeared by two granulators (one in place, one an
# octave up feeding back on itself), through two slow flangers and a long reverb.

def texture():
    doc = Doc(tempo=90, pane_width=400)
    loop = doc.add("LoopPlayer", ["sounds/bells-90bpm.wav", 1, True, 0, False], 20, 20)
    cloud = doc.add("DLGranulator", [1, (0.5, 0.9), (0, 1), (150, 2400), 0.25, 1, (1, 1), (35, 70), 0.4, 12,
                                     (70, 200), (0.2, 0.5), (0.3, 0.6), 16], 20, 110, editor=(0, 0))
    shimmer = doc.add("DLGranulator", [0.8, (0.25, 0.45), (0, 1), (0, 900), 0.35, 1, (2, 2), (60, 120), 0, 0,
                                       (90, 220), (0.1, 0.3), (0.4, 0.6), 10], 20, 200)
    doc.wire(loop, 0, cloud, 0)
    doc.wire(loop, 1, shimmer, 0)
    left = doc.add("Flanger", [180, 2400, 0.09, 0.65, 0.5], 150, 100, editor=(215, 0))
    right = doc.add("Flanger", [150, 2000, 0.13, 0.6, 0.5], 150, 150)
    doc.wire(cloud, 0, left, 0)
    doc.wire(cloud, 1, right, 0)

    send = doc.add("M4Mixer", [1, 0.35, 0.35, 0.5, 0.5], 150, 230)
    for k, (source, outlet) in enumerate(((left, 0), (right, 0), (shimmer, 0), (shimmer, 1))):
        doc.wire(source, outlet, send, k)
    reverb = doc.add("NastyReverb", [4.5, 1], 260, 230)
    doc.wire(send, 0, reverb, 0)

    mix = doc.add("S4Mixer", [0.5, 0.45, 0.8, 0.5, 0.6], 260, 320)
    doc.stereo(loop, mix, 0)
    doc.wire(left, 0, mix, 2)
    doc.wire(right, 0, mix, 3)
    doc.stereo(shimmer, mix, 2)
    doc.stereo(reverb, mix, 3)
    out = sound_out(doc, 280, 400)
    doc.stereo(mix, out, 0)
    return doc


# --------------------------------------------------------------------------
# The trip: an arpeggio circles the listener while the hi-hats fly the other
# way round; kick, snare and bass stay in the middle; the spatializers'
# ambience feeds the reverb.

def trip():
    doc = Doc(tempo=100, pane_width=400)
    D3, F3, A3, C4, D4, E4, F4, A4 = 50, 53, 57, 60, 62, 64, 65, 69
    arp = doc.add("Bassline", bassline(0.55, 1, 0.42, 0.55, 0.5, 0.32, 0.5, 0.1, 0.08, 0.6,
                                       [(D3, "a"), (A3, ""), (D4, ""), (F4, ""), (E4, ""), (D4, ""), (A3, ""), (C4, ""),
                                        (F3, "a"), (A3, ""), (C4, ""), (E4, ""), (F4, ""), (A4, ""), (E4, ""), (C4, "")]),
                  20, 20, editor=(0, 0))
    hats = doc.add("Drums", drums(1, [
        ("sounds/closed-hat.wav", 0.6, steps("x.xxx.xxx.xxx.xx|x.xxx.xxx.xxx.x.")),
        ("sounds/open-hat.wav", 0.5, steps(".x...x...x...x..|.x...x...x...x.x")),
        ("", 0, []), ("", 0, []), ("sounds/clap.wav", 0.25, steps("...............x|.......x........"))]),
        20, 100)
    # Six points round the listener; the arpeggio takes four bars a lap, the
    # hats (running backwards) three.
    ring = "-0.85,-0.75, -0.8,0.45, 0,0.85, 0.8,0.45, 0.85,-0.75, 0,-0.95"
    lap = 4 * 60.0 / 100
    fly = doc.add("SSpat", [ring, 0, 0, 0, 1, 6 / (4 * lap), 1, 0.35, 0.3, 1.5, 1], 140, 20, editor=(230, 0))
    back = doc.add("SSpat", [ring, 0, 0, 1.2, 0.8, -6 / (3 * lap), 1, 0.35, 0.3, 1.5, 1], 140, 100)
    doc.wire(arp, 0, fly, 0)
    doc.wire(hats, 0, back, 0)

    kit = doc.add("Drums", drums(0.8, [
        ("", 0, []), ("", 0, []),
        ("sounds/kick.wav", 1.0, steps("x.......x.x.....|x.......x.....x.")),
        ("sounds/snare.wav", 0.5, steps("....x.......x...|....x.......x..x")),
        ("", 0, [])]), 20, 180)
    A1, C2, D2, F2 = 33, 36, 38, 41
    bass = doc.add("Bassline", bassline(0.5, 0, 0.2, 0.3, 0.35, 0.5, 0.4, 0.2, 0.1, 0.2,
                                        [(D2, "a"), None, None, (D2, ""), None, None, (D2, "t"), (F2, ""),
                                         None, None, (C2, ""), None, (A1, "t"), (C2, ""), None, None]), 20, 260)

    ambience = doc.add("M2Mixer", [1, 0.8, 0.6], 260, 180)
    doc.wire(fly, 2, ambience, 0)
    doc.wire(back, 2, ambience, 1)
    reverb = doc.add("NastyReverb", [2.6, 1], 260, 240)
    doc.wire(ambience, 0, reverb, 0)

    mix = doc.add("S6Mixer", [0.8, 1, 1, 0.4, 0.9, 0.9, 0], 260, 320)
    doc.stereo(fly, mix, 0)
    doc.stereo(back, mix, 1)
    doc.wire(kit, 0, mix, 4)
    doc.wire(bass, 0, mix, 6)
    doc.stereo(reverb, mix, 4)
    out = sound_out(doc, 280, 400)
    doc.stereo(mix, out, 0)
    return doc


# --------------------------------------------------------------------------
# The pad: an open A minor chord of additive tones, each with its own mix of
# harmonics; two voices shaped by their own equalisers, the whole chord by a
# stereo one; a slow flanger and a long reverb behind it, and a quiet
# square-wave line echoing through the delay.

def pad():
    doc = Doc(tempo=70, pane_width=400)
    voices = [
        # base frequency, gain, ten harmonic amplitudes
        (110.0, 0.5, [1, 0.5, 0.3, 0.2, 0.12, 0.08, 0.05, 0.03, 0.02, 0.01]),   # a2: warm
        (164.81, 0.32, [1, 0, 0.33, 0, 0.2, 0, 0.14, 0, 0.11, 0]),             # e3: hollow, odd harmonics
        (246.94, 0.3, [1, 0.3, 0.2, 0.45, 0.1, 0.25, 0.05, 0.1, 0, 0.05]),     # b3
        (261.93, 0.26, [1, 0.6, 0.1, 0.3, 0.05, 0.1, 0, 0.05, 0, 0]),          # c4, a touch sharp: it beats
        (392.0, 0.2, [1, 0.2, 0.15, 0.05, 0.1, 0, 0.05, 0, 0, 0]),             # g4
    ]
    tones = []
    for k, (f, gain, amps) in enumerate(voices):
        tones.append(doc.add("10Harmonics", [f, gain] + amps, 20, 20 + 55 * k, editor=(0, 0) if k == 0 else None))
    # Two voices take a vowel-like peak and lose their top.
    eq_e = doc.add("MParaEQ", [6000, -12, 700, 180, 9, 1200, 250, 5, 100, 0], 140, 70)
    eq_b = doc.add("MParaEQ", [5000, -15, 1400, 300, 7, 2600, 400, 4, 100, 0], 140, 130)
    doc.wire(tones[1], 0, eq_e, 0)
    doc.wire(tones[2], 0, eq_b, 0)
    chord = doc.add("P6Mixer", [0.9, 0.9, 0.5, 0.8, 0.25, 0.8, 0.75, 0.7, 0.4, 0.7, 0.6, 0, 0.5], 260, 20)
    for k, source in enumerate((tones[0], eq_e, eq_b, tones[3], tones[4])):
        doc.wire(source, 0, chord, k)
    tone = doc.add("SParaEQ", [9000, -6, 380, 200, -4, 2200, 800, 3, 140, -3], 260, 80, editor=(180, 0))
    doc.stereo(chord, tone, 0)

    send = doc.add("M6Mixer", [1, 0.4, 0.6, 0.6, 0.5, 0.5, 0], 140, 200)
    for k, source in enumerate((tones[0], eq_e, eq_b, tones[3], tones[4])):
        doc.wire(source, 0, send, k)
    sweep = doc.add("Flanger", [120, 1800, 0.06, 0.75, 1], 140, 260)
    doc.wire(send, 0, sweep, 0)

    A4, B4, C5, D5, E5, G5 = 69, 71, 72, 74, 76, 79
    melody = doc.add("Bassline", bassline(0.5, 1, 0.42, 0.2, 0.3, 0.7, 0.3, 0.0, 0.05, 0.3,
                                          [(E5, "t"), (E5, ""), None, None, (D5, ""), None, (C5, "t"), (B4, ""),
                                           None, None, (A4, "t"), (A4, ""), None, (G5, ""), None, None]), 20, 300)
    echo = doc.add("SDelay", [6, 9, 0.4, 0.6, 1], 140, 320)
    doc.wire(melody, 0, echo, 0)
    space = doc.add("M2Mixer", [1, 0.4, 0.6], 260, 260)
    doc.wire(sweep, 0, space, 0)
    doc.wire(echo, 0, space, 1)
    reverb = doc.add("NastyReverb", [4.5, 1], 260, 320)
    doc.wire(space, 0, reverb, 0)

    mix = doc.add("S4Mixer", [0.8, 0.8, 0.35, 0.9, 0.6], 260, 440)
    doc.stereo(tone, mix, 0)
    doc.wire(sweep, 0, mix, 2)
    doc.stereo(echo, mix, 2)
    doc.stereo(reverb, mix, 3)
    out = sound_out(doc, 280, 520)
    doc.stereo(mix, out, 0)
    return doc


EXAMPLES = {"groove": groove, "texture": texture, "trip": trip, "pad": pad}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "release", "tarnwave")
    for name, make in EXAMPLES.items():
        path = os.path.join(here, name + ".twp")
        with open(path, "w", newline="") as f:
            f.write(make().text())
        subprocess.run([program, "--rewrite", path, path], check=True)
        print("wrote", path)


if __name__ == "__main__":
    main()
