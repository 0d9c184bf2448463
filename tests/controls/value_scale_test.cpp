// The value mapping shared by the knob and the sliders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/nxdwscale.h"

// Each case's position is traced through its scale. Linear: 5 in -10..10 is 15 / 20 = 0.75.
// Logarithmic: the midpoint is the geometric mean, √(10 × 1000) = 100. Octave: 640 is five of the
// ten doublings from 20 to 20480.
TEST(ValueScale, MapsValuesToPositionsAndBack) {
    struct Case {
        NXDWScaleKind kind;
        double min, max, value, position;
    };
    const Case cases[] = {
        {skLinear, 0, 1, 0.25, 0.25},
        {skLinear, -10, 10, 5, 0.75},
        {skLogarithmic, 10, 1000, 100, 0.5},
        {skLogarithmic, 50, 15000, std::sqrt(50.0 * 15000.0), 0.5},  // about 866
        {skOctave, 0.25, 4, 1, 0.5},
        {skOctave, 20, 20480, 640, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << ": " << c.value << " in " << c.min << ".." << c.max);
        EXPECT_NEAR(NXDWValueToPosition(c.value, c.min, c.max, c.kind), c.position, 1e-12);
        // The tolerance is relative because the values span several orders of magnitude.
        EXPECT_NEAR(NXDWPositionToValue(c.position, c.min, c.max, c.kind), c.value, 1e-9 * std::abs(c.value));
    }
    EXPECT_NEAR(NXDWPositionToValue(0.5, 50, 15000, skLogarithmic), 866.03, 0.01);
}

// Out-of-range values are pinned to 0 or 1 on every scale. That includes -1 and NaN, which have no
// logarithm.
TEST(ValueScale, ValuesOutsideTheRangeClampAndNaNGoesToTheStart) {
    for (NXDWScaleKind kind : {skLinear, skLogarithmic, skOctave}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(NXDWValueToPosition(2000, 10, 1000, kind), 1.0);
        EXPECT_EQ(NXDWValueToPosition(5, 10, 1000, kind), 0.0);
        EXPECT_EQ(NXDWValueToPosition(-1, 10, 1000, kind), 0.0);
        EXPECT_EQ(NXDWValueToPosition(std::numeric_limits<double>::quiet_NaN(), 10, 1000, kind), 0.0);
    }
}

// Octave and logarithmic scales are both proportional to the logarithm of the value, so over one
// range they must agree at all 101 positions, both ways.
TEST(ValueScale, OctaveAndLogarithmicScalesAgreeEverywhere) {
    for (int i = 0; i <= 100; ++i) {
        const double f = i / 100.0;
        const double log = NXDWPositionToValue(f, 0.25, 4, skLogarithmic);
        EXPECT_NEAR(NXDWPositionToValue(f, 0.25, 4, skOctave), log, 1e-12 * log) << f;
        EXPECT_NEAR(NXDWValueToPosition(log, 0.25, 4, skOctave), f, 1e-12) << f;
    }
}
