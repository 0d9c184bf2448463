// The MIDI parser and the input feed on any byte stream, played into a Bassline
// in MIDI mode and Drums struck by notes: every message is well formed, lands
// inside its block, and the instruments' output stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/midiinfeed.h"
#include "contraptions/CBMain.h"
#include "contraptions/Drums.h"
#include "engine/sgdynsig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SGMidiParser parser;
    SGMidiMessage m;
    for (std::size_t i = 0; i < size; ++i) {
        if (!parser.Feed(data[i], m)) continue;
        if (m.status < 0x80 || m.data1 > 0x7F || m.data2 > 0x7F || m.size != 1 + SGMidiDataLength(m.status)) std::abort();
    }

    static SGDynSigContext context;
    static QWBassline* bass = [] {
        auto* b = new QWBassline(&context);
        b->RegisterPropertyInfo();
        b->MidiMode.SetValue(true);
        b->Volume.SetValue(1.0);
        return b;
    }();
    static QWDrums* drums = [] {
        auto* d = new QWDrums(&context);
        d->RegisterPropertyInfo();
        d->MidiTrigger.SetValue(true);
        return d;
    }();
    static NXMidiInFeed feed;
    context.SetClockRunning(size % 2 == 0);

    // The stream arrives in pieces on two ports, a piece's first byte saying
    // how long it is and when it came, and is played over a few fills.
    constexpr int Frames = 1024;
    const std::int64_t period = static_cast<std::int64_t>(Frames * 1e9 / SampleRate);
    std::int64_t now = 1'000'000'000;
    std::size_t at = 0;
    int port = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        const std::size_t length = std::min<std::size_t>(head & 0x1F, size - at);
        feed.Receive(port, data + at, length, now - (head >> 5) * period / 4);
        at += length;
        port ^= 1;
        if (head & 0x80) {
            now += period;
            feed.BeginFill(now, Frames);
            for (int b = 0; b < Frames / static_cast<int>(BlockLength); ++b) {
                const std::span<const SGBlockMidiEvent> events = feed.Block(b);
                for (const SGBlockMidiEvent& e : events)
                    if (e.sample < 0 || e.sample >= static_cast<int>(BlockLength)) std::abort();
                context.SetBlockMidi(events);
                context.RunBlock();
                for (const SGDynSigPipe* p : {static_cast<const SGDynSigPipe*>(bass), static_cast<const SGDynSigPipe*>(drums)})
                    for (unsigned i = 0; i < BlockLength; ++i)
                        if (!std::isfinite(p->OutletSignal(0).Data()[i])) std::abort();
            }
        }
    }
    feed.BeginFill(now + 100 * period, Frames);  // nothing is left over for the next input
    return 0;
}
