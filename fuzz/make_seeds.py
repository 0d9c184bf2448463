#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.
Run it again after changing it; the files it writes are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def chunk(cid, body, size=None):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body) if size is None else size) + body + pad


def fmt(channels=2, rate=44100, bits=16, tag=1, extra=b""):
    block = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits) + extra)


def wav(chunks, riff_size=None, form=b"WAVE"):
    body = form + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def samples(frames, channels):
    return b"".join(struct.pack("<h", (i * 1237) % 65536 - 32768) for i in range(frames * channels))


wavs = {
    "stereo.wav": wav([fmt(2), chunk(b"data", samples(300, 2))]),
    "mono.wav": wav([fmt(1, 22050), chunk(b"data", samples(301, 1))]),
    "three_channels.wav": wav([fmt(3), chunk(b"data", samples(50, 3))]),
    "list_before_data.wav": wav([fmt(2), chunk(b"LIST", b"INFOISFT\x05\0\0\0abcd\0\0"), chunk(b"data", samples(40, 2))]),
    "chunks_after_data.wav": wav([fmt(2), chunk(b"data", samples(40, 2)), chunk(b"LIST", b"INFOINAM\x03\0\0\0ab\0"),
                                  chunk(b"id3 ", b"ID3\x03\0\0\0\0\0\0")]),
    "odd_chunk_after_data_without_pad.wav": wav([fmt(2), chunk(b"data", samples(40, 2)), chunk(b"LIST", b"INFOabc")])[:-1],
    "bytes_after_data.wav": wav([fmt(2), chunk(b"data", samples(40, 2))]) + b"TAG" + b" " * 125,
    "odd_chunk.wav": wav([chunk(b"junk", b"abc"), fmt(1), chunk(b"data", samples(33, 1))]),
    "truncated.wav": wav([fmt(2), chunk(b"data", samples(200, 2))])[:600],
    "sizes_unset.wav": wav([fmt(2), chunk(b"data", samples(64, 2), size=0)], riff_size=0),
    "sizes_huge.wav": wav([fmt(2), chunk(b"data", samples(64, 2), size=0xFFFFFFFF)], riff_size=0xFFFFFFFF),
    "float.wav": wav([fmt(2, bits=32, tag=3), chunk(b"data", b"\0" * 64)]),
    "eight_bit.wav": wav([fmt(1, bits=8), chunk(b"data", b"\x80" * 64)]),
    "no_data.wav": wav([fmt(2)]),
    "data_before_fmt.wav": wav([chunk(b"data", samples(10, 2)), fmt(2)]),
    "odd_data.wav": wav([fmt(1), chunk(b"data", samples(10, 1) + b"\x01")]),
    "long_fmt.wav": wav([fmt(2, extra=b"\x16\0" + b"\0" * 22), chunk(b"data", samples(20, 2))]),
    "not_riff.wav": b"RIFX" + wav([fmt(2)])[4:],
    "empty.wav": b"",
}
for name, data in wavs.items():
    for target in ("wave_probe", "wave_players", "wave_out_file"):
        put(target, name, data)

presets_empty = "{ " + ", ".join(["{  }"] * 20) + " }"
presets_some = "{ { \"x\", 1, 2, 1, { 0.1, 0.9 }, \"A-B-C-D-\", \"y\" }, " + ", ".join(["{  }"] * 18) + ", { \"\", -1e9, 0, 0 } }"
state = "{ }{ 10 20 T Z Z 30 40 Z Z Z Z  }"
records = {
    "full.txt": '{ "a text", 0.25, 12, 1, { 0.1, 0.9 }, "ABCDEFGH", "other" }\t' + presets_some + state,
    "empty_presets.txt": '{ "", 0, 0, 0 }\t{ }' + state,
    "quoted.txt": '{ "with \\"quotes\\" and, commas", 1e308, -2147483648, 0, { -1, 2 }, "", "" }\t' + presets_empty + state,
    "surplus.txt": '{ "t", 1, 2, 1, { 0, 1 }, "12345678", "o", 7, 8, 9 }\t' + presets_empty + state,
    "short.txt": '{ "t" }\t' + presets_empty + "{ }{ 1 2 F",
    "bad_separator.txt": '{ "t"; 1 }',
}
for name, text in records.items():
    put("property_group", name, text)

kinds = ["RingAM", "TestGen", "M2Buss", "M3Buss", "S2Buss", "S3Buss", "LoopPlayer", "Drums", "SDelay",
         "10Harmonics", "5Combs", "NastyReverb", "SSpat", "Flanger", "Bassline", "MParaEQ", "SParaEQ",
         "DLGranulator", "S2Mixer", "P4Mixer", "M12Mixer", "Crossfader", "SoundIn"]
head = ".twp 0.5\r\ntempo:\r\n\t133\r\nvisual1:\r\n\t300\r\n\t1\r\n\t0\r\n"
lines = "".join("\t%s\t%s_1\t{  }\t%s{ }{ %d 10 F Z Z 0 0 Z Z Z Z  }\t\r\n" % (k, k, presets_empty, 10 * i)
                for i, k in enumerate(kinds))
wires = "".join("\t%s_1\t0\t%s_1\t%d\r\n" % (a, b, n)
                for a, b, n in [("TestGen", "RingAM", 0), ("RingAM", "SDelay", 0), ("SDelay", "S2Mixer", 1),
                                ("Drums", "S2Mixer", 0), ("SoundIn", "Crossfader", 1)])
put("document_reader", "every_kind.twp", head + "contraptions:\r\n" + lines + "connections:\r\n" + wires + "end\r\n")
put("document_reader", "older.twp", ".twp 0.3\nsplitter:\n\t200\ncontraptions:\n\tTestGen\tTestGen_1\t{ 0.5, 440, 1 }\t"
    + presets_empty + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\nend\n")
put("document_reader", "quoted_names.twp", '.twp 0.5\ncontraptions:\n\t"TestGen"\t"My Tone"\t{ 0.5, 440, 1 }\t'
    + presets_empty + '{ }{ 0 0 T Z Z 5 5 Z Z Z Z  }\t\n\tRingAM\tRingAM_1\t{ 1, 1 }\t' + presets_empty
    + '{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\nconnections:\n\t"My Tone"\t0\tRingAM_1\t1\nend\n')
put("document_reader", "newer.twp", ".twp 1.5\nend\n")
put("document_reader", "not_a_document.twp", "hello\n")
put("document_reader", "unknown_section.twp", ".twp 0.5\nfuture:\n\tstuff\n\tmore\ntempo:\n\t0\nend\n")

commands = {
    "render.txt": ["--render", "a.twp", "--output", "a.wav", "--bars", "4", "--pre-roll", "1"],
    "play.txt": ["--play", "a.twp", "--seconds", "2.5", "--device", "null"],
    "rewrite.txt": ["--rewrite", "in.twp", "out.twp"],
    "help.txt": ["--help"],
    "version.txt": ["--version"],
    "list.txt": ["--list-devices"],
    "window.txt": ["song.twp", "/startdacs", "/StartClock"],
    "bad_bars.txt": ["--render", "a.twp", "--output", "a.wav", "--bars", "10001"],
    "bad_seconds.txt": ["--play", "a.twp", "--seconds", "nan"],
    "missing_value.txt": ["--play", "a.twp", "--device"],
}
for name, args in commands.items():
    put("command_line", name, "\0".join(args))

# MIDI streams in pieces: each piece's first byte holds its length (low five
# bits), how early it arrived (bits 5-6) and whether a fill follows (bit 7).
midi = {
    "notes_running_status": [0x83, 0x90, 45, 110, 0x84, 57, 90, 45, 0, 0x82, 0x80, 57],
    "clock_and_transport": [0x81, 0xFA] + [0x81, 0xF8] * 30 + [0x83, 0xF2, 0x10, 0x02, 0x81, 0xFC],
    "sysex_with_realtime": [0x88, 0xF0, 1, 2, 0xF8, 3, 4, 5, 0xF7, 0x93, 0x99, 36, 127],
    "drums_and_controllers": [0x86, 0x99, 36, 127, 37, 64, 0x89, 0xB0, 7, 100, 0xB0, 123, 0, 0x90, 1, 2],
    "garbage": list(range(256)),
    "empty": [],
}
for name, data in midi.items():
    put("midi_parser", name, bytes(data))
