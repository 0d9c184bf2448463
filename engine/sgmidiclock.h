// MIDI clock out: the tempo clock as MIDI's real-time messages. The thread
// running blocks stamps, for every block, a clock message for each tick (24 per
// beat) at its sample, and Start, Stop, Continue and Song Position Pointer as
// the transport moves, into a lock-free queue; a sender takes them from there
// and sends each at its time.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/sgmidi.h"

// One message to send: its sample, counted from the first block the clock saw,
// and the time it is due (the fill's time plus the place of the sample in it,
// in steady-clock nanoseconds, as the fill handler gives it). A clock is due at
// its tick's exact time, between samples, so that clocks are evenly spaced at
// any tempo and not a sample apart now and then.
struct SGMidiClockEvent {
    std::int64_t sample = 0;
    std::int64_t time = 0;
    SGMidiMessage message;
};

// Song Position Pointer: MIDI beats (sixteenth notes, 6 ticks) since the start,
// in two 7-bit halves.
SGMidiMessage SGSongPosition(std::int64_t sixteenths);

class SGMidiClockOut {
public:
    static constexpr std::size_t Capacity = 4096;  // messages waiting to be sent

    // The fill handler, before a fill's blocks: when the fill runs
    // (nanoseconds) and how far behind it its sound is heard, so that the
    // messages go out with the sound. The samples are laid on a timeline of
    // their own, from the earliest any fill said they are heard: a fill that
    // comes late says too late, and the fills a device asks for at once when
    // it starts would bunch their messages. The timeline creeps later by at
    // most a thousandth of the time passed, to follow a device slower than
    // the steady clock; a pause of half a second starts it anew. When every fill
    // for a quarter of a second says later by over LostAfter, the device lost
    // time (it dropped cycles): the timeline moves to the earliest of them.
    void BeginFill(std::int64_t now, std::int64_t delay);
    // The thread running blocks, once per block after the clock's changes are
    // applied: the clock's position at the block's start, its rate and whether
    // it runs during the block. Stamps what the block holds.
    void Block(double position, double samplesPerTick, bool running);

    // Whether messages are stamped (none while nobody sends them). Any thread.
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // The sender: the oldest message waiting, or null; Pop takes it.
    const SGMidiClockEvent* Peek() const { return queue_.Peek(); }
    void Pop() { queue_.Pop(); }
    std::uint64_t Dropped() const { return queue_.Dropped(); }

private:
    // How much later every fill must say, and for how long, for the device to
    // have lost time (ns).
    static constexpr double LostAfter = 2e6;
    static constexpr std::int64_t LostFor = 250'000'000;

    // fraction: how far past the sample (0..1) the message is due.
    void Stamp(std::int64_t sample, SGMidiMessage message, double fraction = 0.0);

    SGSpscRing<SGMidiClockEvent, Capacity> queue_;
    std::atomic<bool> enabled_{false};
    // The thread running blocks only.
    std::int64_t samples_ = 0;     // samples of the blocks seen
    std::int64_t fillStart_ = 0;   // samples_ at the fill's start
    std::int64_t fillTime_ = 0;    // when fillStart_ is heard
    double origin_ = 0.0;          // when sample 0 is heard on the timeline
    std::int64_t behindSince_ = 0;  // the fills from this time on all said later
    double leastBehind_ = 0.0;      // by at least this much (ns)
    std::int64_t lastFill_ = 0;    // the last fill's now
    bool anchored_ = false;
    bool wasRunning_ = false;
    std::int64_t clocksFrom_ = 0;  // the tick a Continue promised the first clock at
    double expected_ = 0.0;        // where the clock would be at the next block without a jump
};
