// MIDI clock in: the tempo clock follows an external master. The master's
// clocks (24 to the beat) give the tempo, measured over the last bar; Start,
// Stop, Continue and Song Position Pointer move the transport. While the master
// runs, the clock is steered so that each of the master's clocks falls on its
// tick: a small error is taken up by running a little faster or slower over a
// few blocks, a large one (a missed message, a new song position) by a jump.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "engine/sgmidi.h"

class SGDynSigContext;

class SGMidiClockIn {
public:
    static constexpr int Window = 96;  // clocks the tempo is measured over: four beats
    // The tempos a master is followed at; clocks closer or further apart
    // count as the nearest of them.
    static constexpr double MinTempo = 10.0;
    static constexpr double MaxTempo = 400.0;

    // Whether the clock follows the master. Any thread; the next block takes
    // it up. While following, the clock stands still until the master starts.
    void SetFollowing(bool following) { following_.store(following, std::memory_order_relaxed); }
    bool Following() const { return following_.load(std::memory_order_relaxed); }
    // The master's tempo in beats per minute as last measured, 0 before a
    // beat's clocks came. Any thread.
    double Tempo() const { return tempo_.load(std::memory_order_relaxed); }

    // The thread running blocks, before each block: reads the block's MIDI
    // messages and, while following, sets the context's clock for the block.
    void Block(SGDynSigContext& context, std::span<const SGBlockMidiEvent> events);

private:
    enum class Transport { Stopped, Armed, Running };

    void Clock(double time);
    double SamplesPerTick(const SGDynSigContext& context) const;

    std::atomic<bool> following_{false};
    std::atomic<double> tempo_{0.0};
    // The thread running blocks only.
    bool active_ = false;      // following during the last block
    std::int64_t samples_ = 0;  // samples of the blocks seen
    Transport transport_ = Transport::Stopped;
    std::int64_t songTick_ = 0;   // the tick the next Start or Continue begins at
    bool moved_ = false;          // the song position changed while stopped
    bool started_ = false;        // the first clock after Start or Continue came in this block
    std::int64_t lastTick_ = 0;   // the tick of the latest clock while running
    double lastClock_ = 0.0;      // its time, in samples
    std::array<double, Window> clocks_{};  // times of the latest clocks, in samples
    int clockCount_ = 0;  // of clocks_ in use
    int clockNext_ = 0;   // where the next goes
    double samplesPerTick_ = 0.0;  // measured, 0 before two clocks came
};
