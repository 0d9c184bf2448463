/*
 * Formats editor readouts as fixed-decimal numbers plus a unit, choosing the number of decimals by
 * magnitude.
 */
#include "framework/ui/valueformats.h"

#include <cmath>

namespace twvalue {

namespace {

// Fixed decimals without a "-0.00" for a value that rounds to zero.
QString Fixed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // -0.004 at two decimals prints "-0.00", which reads back as zero and becomes "0.00".
    if (text.startsWith(u'-') && text.toDouble() == 0.0) text.remove(0, 1);
    return text;
}

}  // namespace

QString HertzText(double hertz) { return Fixed(hertz, std::abs(hertz) < 1.0 ? 3 : 2) + QStringLiteral(" Hz"); }

QString SecondsText(double seconds) { return Fixed(seconds, 2) + QStringLiteral(" s"); }

QString MillisecondsText(double milliseconds) {
    return Fixed(milliseconds, std::abs(milliseconds) < 100.0 ? 1 : 0) + QStringLiteral(" ms");
}

QString DecibelText(double decibels) {
    const QString number = Fixed(decibels, 1);
    // The sign test runs on the rounded text, so 0.04 dB gives "0.0 dB" without a plus and 2.96
    // gives "+3.0 dB".
    return (number.startsWith(u'-') || number.toDouble() == 0.0 ? number : QStringLiteral("+") + number) +
           QStringLiteral(" dB");
}

QString FactorText(double value) { return Fixed(value, 2); }

}  // namespace twvalue
