// NXMidiInFeed: carries the MIDI input ports' messages to the audio thread and
// places each one at its own sample. A port's thread parses its bytes and
// stamps them with the time they arrived; the fill handler takes the messages
// that arrived during the last buffer's worth of time and spreads them over the
// buffer it computes by that time, so they sound one buffer later with the
// spacing they were played with.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/sgmidi.h"

// The time MIDI messages are stamped with: steady-clock nanoseconds.
inline std::int64_t NXMidiNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class NXMidiInFeed {
public:
    static constexpr int MaxSources = 8;  // input ports open at once
    static constexpr std::size_t SourceCapacity = 1024;  // messages waiting per port
    static constexpr std::size_t FillCapacity = 2048;    // messages placed in one device buffer

    // A port's thread (one thread per source, 0 .. MaxSources - 1): parses the
    // bytes and queues the messages, stamped with time (steady-clock
    // nanoseconds). System exclusive and active sensing go no further; control
    // changes are queued for the user-interface thread as well.
    void Receive(int source, const std::uint8_t* bytes, std::size_t size, std::int64_t time);
    // Before a port's thread starts feeding a source again (a port reopened):
    // forgets a message the last port left half read.
    void ResetSource(int source);

    // The audio thread, once per fill of frames frames, now being the time of
    // the fill: takes the messages that belong to it and places them.
    void BeginFill(std::int64_t now, int frames);
    // The messages of the fill's block (0, 1, ... in order), at samples of that block.
    std::span<const SGBlockMidiEvent> Block(int block);

    // The user-interface thread: the next control change received, oldest first.
    bool TakeControlChange(SGMidiMessage& message);

    // Messages dropped because a queue was full, since the feed was made.
    std::uint64_t Dropped() const;

private:
    struct Source {
        SGMidiParser parser;  // the port's thread only
        SGSpscRing<SGMidiTimedMessage, SourceCapacity> audio;
        SGSpscRing<SGMidiMessage, 256> controls;
    };
    std::array<Source, MaxSources> sources_;

    // The audio thread's.
    std::array<SGBlockMidiEvent, FillCapacity> fill_{};  // samples from the fill's start until Block
    std::size_t fillCount_ = 0;
    std::size_t blockCursor_ = 0;
    double windowStart_ = 0.0, windowEnd_ = 0.0;  // steady-clock nanoseconds
    double windowLength_ = 0.0;  // the loop's estimate of one fill's time
    int windowFrames_ = 0;  // 0 before the first fill
};
