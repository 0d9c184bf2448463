// The value mapping shared by the knob and the sliders: a value inside
// [min, max] maps to a normalised position 0..1 and back, linearly, by decades or
// by octaves. The octave scale places values exactly as the logarithmic one; both
// need min > 0.
#pragma once

#include <cmath>

enum NXDWScaleKind { skLinear, skLogarithmic, skOctave };

// Values above max give 1; values not at least min (a NaN included) give 0.
inline double NXDWValueToPosition(double value, double min, double max, NXDWScaleKind kind) {
    if (value > max) return 1.0;
    if (!(value >= min)) return 0.0;
    switch (kind) {
    case skLogarithmic:
        return (std::log10(value) - std::log10(min)) / (std::log10(max) - std::log10(min));
    case skOctave: {
        const double log2of10 = std::log10(2.0);
        const double l = std::log10(value) / log2of10, lo = std::log10(min) / log2of10, hi = std::log10(max) / log2of10;
        return (l - lo) / (hi - lo);
    }
    case skLinear:
    default:
        return (value - min) / (max - min);
    }
}

inline double NXDWPositionToValue(double f, double min, double max, NXDWScaleKind kind) {
    switch (kind) {
    case skLogarithmic: {
        const double lo = std::log10(min), hi = std::log10(max);
        return std::pow(10.0, lo + (hi - lo) * f);
    }
    case skOctave: {
        const double log2of10 = std::log10(2.0);
        const double lo = std::log10(min) / log2of10, hi = std::log10(max) / log2of10;
        return std::pow(2.0, lo + (hi - lo) * f);
    }
    case skLinear:
    default:
        return min + (max - min) * f;
    }
}

// Tick marks of the knob and sliders.
enum NXDWTickStyle { tsNone, tsAuto, tsManual };
