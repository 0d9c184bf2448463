#!/usr/bin/env python3
"""Writes the five peer workloads (and the idle baseline) as Tarnwave documents.

    bench/make-workloads.py [DIR]        (default: bench/patches beside this script)

Every number comes from the peer harness's workload table (workloads.py); the
documents use only the program's own kinds.  One noise TestGen (Amplitude 0.2,
which is the peers' +-0.1 white noise plus a DC of 0.1) feeds every instance of a
noise workload; instance outputs are summed with gain 1/instances by mixers.
"""
import os
import sys

TEMPO = 120                       # 30 bars of 4/4 = 60 s
EMPTY_PRESETS = "{ " + ", ".join(["{  }"] * 20) + " }"


def fmt(x):
    return "%.9g" % x


class Doc:
    def __init__(self):
        self.records, self.wires, self.counts = [], [], {}

    def add(self, kind, props, x=0, y=0):
        n = self.counts.get(kind, 0) + 1
        self.counts[kind] = n
        name = "SoundOut" if kind == "SoundOut" else "%s_%d" % (kind, n)
        body = ", ".join(p if isinstance(p, str) else fmt(p) for p in props)
        self.records.append("\t%s\t%s\t{ %s }\t%s{ }{ %d %d F Z Z 0 0 Z Z Z Z  }\t"
                            % (kind, name, body, EMPTY_PRESETS, x, y))
        return name

    def wire(self, source, outlet, destination, inlet):
        if isinstance(destination, tuple):  # (name, first inlet): a part of a combined patch
            destination, first = destination
            inlet += first
        self.wires.append("\t%s\t%d\t%s\t%d" % (source, outlet, destination, inlet))

    def text(self):
        lines = [".twp 0.5", "tempo:", "\t%d" % TEMPO, "visual1:", "\t520", "\t1", "\t1", "contraptions:"]
        lines += self.records + ["connections:"] + self.wires + ["end"]
        return "\r\n".join(lines) + "\r\n"


def sound_out(doc):
    return doc.add("SoundOut", ['""', 0, 0, 0, 1000], 900, 300)


def sines(doc, freqs, amplitude):
    return [doc.add("TestGen", [amplitude, f, 1], 20, 20 + 10 * i) for i, f in enumerate(freqs)]


def bus_tree(doc, sources, out, inlet=0):
    """Sums mono outlets through M12Busses (as few levels as needed) into out's inlet."""
    level = 0
    while len(sources) > 1:
        level += 1
        sums = []
        for start in range(0, len(sources), 12):
            bus = doc.add("M12Buss", [], 200 * level, 20 + 30 * len(sums))
            for k, src in enumerate(sources[start:start + 12]):
                doc.wire(src, 0, bus, k)
            sums.append(bus)
        sources = sums
    doc.wire(sources[0], 0, out, inlet)


def mix_stereo(doc, instances, gain, out):
    """Sums stereo outlets with one gain through S8Mixers (and an S2Buss for two)."""
    mixers = []
    for start in range(0, len(instances), 8):
        group = instances[start:start + 8]
        mixer = doc.add("S%dMixer" % (len(group) if len(group) in (2, 3, 4, 6, 8) else 8),
                        [1] + [gain] * (len(group) if len(group) in (2, 3, 4, 6, 8) else 8), 600, 40 * len(mixers))
        for k, src in enumerate(group):
            doc.wire(src, 0, mixer, 2 * k)
            doc.wire(src, 1, mixer, 2 * k + 1)
        mixers.append(mixer)
    if len(mixers) == 1:
        doc.wire(mixers[0], 0, out, 0)
        doc.wire(mixers[0], 1, out, 1)
    else:
        bus = doc.add("S%dBuss" % len(mixers), [], 750, 40)
        for k, m in enumerate(mixers):
            doc.wire(m, 0, bus, 2 * k)
            doc.wire(m, 1, bus, 2 * k + 1)
        doc.wire(bus, 0, out, 0)
        doc.wire(bus, 1, out, 1)


def mix_mono(doc, instances, gain, out):
    """Sums mono outlets with one gain through M8Mixers (and an M2Buss for two)."""
    mixers = []
    for start in range(0, len(instances), 8):
        group = instances[start:start + 8]
        mixer = doc.add("M8Mixer", [1] + [gain] * 8, 600, 40 * len(mixers))
        for k, src in enumerate(group):
            doc.wire(src, 0, mixer, k)
        mixers.append(mixer)
    bus_tree(doc, mixers, out) if len(mixers) > 1 else doc.wire(mixers[0], 0, out, 0)


def noise(doc):
    return doc.add("TestGen", [0.2, 440, 0], 20, 20)


def build(name, w, doc=None, out=None):
    """The workload as a document, or added to doc with its output into out."""
    alone = doc is None
    if alone:
        doc, out = Doc(), "SoundOut"  # SoundOut's record comes where it always came
    if w["kind"] == "sines" and name == "w5-mix":
        gens = sines(doc, w["freqs"], 1.0)
        mixer = doc.add("M12Mixer", [1] + w["gains"], 400, 100)
        for k, g in enumerate(gens):
            doc.wire(g, 0, mixer, k)
        if alone:
            sound_out(doc)
        doc.wire(mixer, 0, out, 0)
        return doc
    if w["kind"] == "sines":
        gens = sines(doc, w["freqs"], w["gains"][0])
        assert all(g == w["gains"][0] for g in w["gains"])
        if alone:
            sound_out(doc)
        bus_tree(doc, gens, out)
        return doc
    src = noise(doc)
    if alone:
        sound_out(doc)
    if w["kind"] == "reverb":
        units = [doc.add("NastyReverb", [w["reverb_time"], 1], 300, 20 + 30 * i) for i in range(w["instances"])]
        for u in units:
            doc.wire(src, 0, u, 0)
        mix_stereo(doc, units, w["out_gain"], out)
    elif w["kind"] == "eq":
        hs, ls, (b1, b2) = w["high_shelf"], w["low_shelf"], w["bands"]
        props = [hs["freq"], hs["gain_db"], b1["freq"], b1["bw"], b1["gain_db"],
                 b2["freq"], b2["bw"], b2["gain_db"], ls["freq"], ls["gain_db"]]
        units = [doc.add("MParaEQ", props, 300, 20 + 30 * i) for i in range(w["chains"])]
        for u in units:
            doc.wire(src, 0, u, 0)
        mix_mono(doc, units, w["out_gain"], out)
    elif w["kind"] == "delay":
        props = [w["left"] * 1000, w["right"] * 1000, w["feedback"], 1, 0]
        units = [doc.add("SDelay", props, 300, 20 + 30 * i) for i in range(w["instances"])]
        for u in units:
            doc.wire(src, 0, u, 0)
        mix_stereo(doc, units, w["out_gain"], out)
    else:
        raise ValueError(name)
    return doc


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.environ.get("PEERS_DIR", "/work/shared/peers"))
    import workloads
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "patches")
    os.makedirs(target, exist_ok=True)
    for name, w in workloads.WORKLOADS.items():
        with open(os.path.join(target, name + ".twp"), "w", newline="") as f:
            f.write(build(name, w).text())
        print("wrote", os.path.join(target, name + ".twp"))
    # Two workloads side by side in one patch, summed by a stereo buss: what a
    # second core can share.
    for first, second in (("w1-sines", "w1-sines"), ("w2-reverb", "w3-eq")):
        doc = Doc()
        bus = doc.add("S2Buss", [], 800, 300)
        for k, name in enumerate((first, second)):
            build(name, workloads.WORKLOADS[name], doc, (bus, 2 * k))
        doc.wire(bus, 0, sound_out(doc), 0)
        doc.wire(bus, 1, "SoundOut", 1)
        combined = "pair-%s-%s.twp" % (first.split("-")[0], second.split("-")[0])
        with open(os.path.join(target, combined), "w", newline="") as f:
            f.write(doc.text())
        print("wrote", os.path.join(target, combined))


if __name__ == "__main__":
    main()
