// The one conversion from float samples (full scale +-1.0) to 16-bit PCM, used for
// the device buffers and for recordings alike.
#pragma once

#include <cstdint>

// trunc(sample x 32767) limited to -32767..32767: never -32768, so the two
// polarities clip alike; not-a-number gives silence. Computed in double, where
// the product of a float and 32767 is exact, so truncation is never disturbed by
// rounding (0.999 gives 32734). Written without branches, so that loops over
// blocks run in vectors: not-a-number first (for which no comparison holds),
// then the limits, each a selection that is the processor's own minimum or
// maximum.
inline std::int16_t ToPcm16(float sample) {
    double v = static_cast<double>(sample) * 32767.0;
    v = v == v ? v : 0.0;
    v = v < 32767.0 ? v : 32767.0;
    v = v > -32767.0 ? v : -32767.0;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

// 2^-15: a 16-bit sample as a float of full scale +-1.0.
inline constexpr float Pcm16Scale = 1.0f / 32768.0f;

// The largest magnitudes of a block of 16-bit samples, per channel.
struct TPcmPeaks {
    int left, right;
};

// One block (BlockLength frames) of both channels into interleaved 16-bit
// samples, each as ToPcm16 gives it; returns the largest magnitudes written.
TPcmPeaks InterleavePcm16(const float* left, const float* right, std::int16_t* target);
