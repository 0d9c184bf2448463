// Runs a ClockRig's blocks with MIDI messages at chosen samples, counted from
// the first block run, as the engine's fill handler hands them to the graph.
#pragma once

#include <cstdint>
#include <vector>

#include "clock_rig.h"
#include "engine/sgmidi.h"

struct TimedMidi {
    long sample;
    SGMidiMessage message;
};

inline SGMidiMessage NoteOn(int note, int velocity = 100, int channel = 1) {
    return {static_cast<std::uint8_t>(0x90 | (channel - 1)), static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), 3};
}
inline SGMidiMessage NoteOff(int note, int channel = 1) {
    return {static_cast<std::uint8_t>(0x80 | (channel - 1)), static_cast<std::uint8_t>(note), 0, 3};
}

// Runs until at least samples samples are recorded; events must be in sample order.
template <class Rig>
void RunWithMidi(Rig& rig, const std::vector<TimedMidi>& events, std::size_t samples) {
    std::size_t next = 0;
    std::vector<SGBlockMidiEvent> block;
    while (rig.Samples() < samples) {
        const long first = static_cast<long>(rig.Samples());
        block.clear();
        for (; next < events.size() && events[next].sample < first + static_cast<long>(BlockLength); ++next)
            block.push_back({static_cast<int>(events[next].sample - first), events[next].message});
        rig.context.SetBlockMidi(block);
        rig.context.RunBlock();
    }
}

// The first sample from `from` on whose magnitude exceeds threshold, or -1.
inline long FirstSoundAt(const std::vector<float>& x, std::size_t from, float threshold = 1e-6f) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return static_cast<long>(i);
    return -1;
}
