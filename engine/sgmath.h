// The two per-sample numeric routines every table reader and fractional delay
// uses: an interpolated table read and float-to-int truncation. They are
// inline because they sit inside per-sample loops.
#pragma once

// Value of a table at a fractional position: values[i] + (values[i+1] - values[i]) * f,
// where i is the integer part of position and f its fraction.
//  - position must lie in 0 .. (last readable index). At a whole-number position
//    the result is values[i] and values[i + 1] is not read, so a periodic table's
//    guard point N can itself be read at position N.
//  - A negative or NaN position reads position 0 instead of memory before the
//    table (callers keep positions >= 0; this only keeps a bad value harmless).
inline float _SGInterpLookup(const float* values, float position) {
    const float p = position > 0.0f ? position : 0.0f;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    const float a = values[i];
    const float b = values[i + (f > 0.0f ? 1 : 0)];  // branch-free: compiles to a flag add
    return a + (b - a) * f;
}

// Integer part of x (truncation toward zero). Callers pass 0 <= x < 2^31, where
// this equals the largest integer not above x.
inline int _SGTruncate(float x) { return static_cast<int>(x); }
