// The level meters and clock history the engine keeps for the main window: one
// entry per block in 300-entry rings, read back with the output latency so the
// display follows what is being heard.
#pragma once

#include <cstdint>

inline constexpr int MeterRingSize = 300;
// A peak level falls by this factor (1/1.68) per block of 256 frames.
inline constexpr float LevelDecay = 0.5952381138223105f;

struct TLevelMeters {
    float inputLevel[2] = {};  // live input levels, left and right (SoundIn writes them)
    float inputRing[2][MeterRingSize] = {};
    float outputLevel[2] = {};
    float outputRing[2][MeterRingSize] = {};
    std::uint32_t tickRing[MeterRingSize] = {};
    int writeIndex = 0;  // the entry of the block being computed, 0..299
};

// One block's meter step: the level decays, then rises to peak / fullScale when
// that is higher. peak is the block's largest 16-bit magnitude.
inline void StepLevel(float& level, int peak, float fullScale) {
    level *= LevelDecay;
    const float p = static_cast<float>(peak) / fullScale;
    if (p > level) level = p;
}
