// The clock ticks that fall inside the block being computed, for the kinds that
// follow the tempo clock (bassline, drums, loop player, granulator).
#pragma once

#include <cstdint>

#include "engine/sgdynsig.h"

// Walks the ticks of one block in order: the first whole tick at or after the
// block start (a position within a rounding error of a tick counts as on it),
// then one tick every SamplesPerTick samples. A tick belongs to the block whose
// sample it falls on, so a tick a rounding error short of the block's end is
// left to the next block, which finds it at its sample 0; no tick is ever
// handled twice or skipped.
class QWBlockTicks {
public:
    QWBlockTicks(double clockPosition, double samplesPerTick) : samplesPerTick_(samplesPerTick) {
        const SGClockTick first = SGFirstTick(clockPosition, samplesPerTick);
        tick_ = first.tick;
        offset_ = first.offset;
    }
    // Whether the current tick falls inside the block.
    bool InBlock() const { return Sample() < static_cast<int>(BlockLength); }
    // The whole sample the current tick falls on (at or before its exact offset).
    int Sample() const { return SGTickSample(offset_); }
    std::int64_t Tick() const { return tick_; }
    double Offset() const { return offset_; }  // exact, in samples from the block start
    void Next() {
        ++tick_;
        offset_ += samplesPerTick_;
    }

private:
    double samplesPerTick_;
    std::int64_t tick_;
    double offset_;
};

// n mod m in 0 .. m - 1, also for a negative n (a clock set before 0).
inline int QWPositiveMod(std::int64_t n, int m) {
    const std::int64_t r = n % m;
    return static_cast<int>(r < 0 ? r + m : r);
}
