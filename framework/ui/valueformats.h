// How the editors write their controls' values in the readouts and typed
// entries of the knobs and sliders: numbers with "." as the separator, as the
// editors' typed boxes show them, followed by the unit.
#pragma once

#include <QString>

namespace twvalue {

// "440.00 Hz"; three decimals below 1 Hz, so that slow rates still read ("0.050 Hz").
QString HertzText(double hertz);
// "1.50 s"
QString SecondsText(double seconds);
// "250 ms"; one decimal below 100 ms ("7.5 ms").
QString MillisecondsText(double milliseconds);
// "+3.0 dB", "-12.5 dB", "0.0 dB"
QString DecibelText(double decibels);
// Levels, gains, mixes and other plain factors: two decimals ("0.75").
QString FactorText(double value);

}  // namespace twvalue
