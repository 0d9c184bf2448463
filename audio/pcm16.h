// The one conversion from float samples (full scale +-1.0) to 16-bit PCM, used for
// the device buffers and for recordings alike.
#pragma once

#include <cstdint>

// trunc(sample x 32767) limited to -32767..32767: never -32768, so the two
// polarities clip alike; not-a-number gives silence. Computed in double, where
// the product of a float and 32767 is exact, so truncation is never disturbed by
// rounding (0.999 gives 32734).
inline std::int16_t ToPcm16(float sample) {
    const double v = static_cast<double>(sample) * 32767.0;
    if (v >= 32767.0) return 32767;
    if (v <= -32767.0) return -32767;
    if (v != v) return 0;
    return static_cast<std::int16_t>(v);
}

// 2^-15: a 16-bit sample as a float of full scale +-1.0.
inline constexpr float Pcm16Scale = 1.0f / 32768.0f;
