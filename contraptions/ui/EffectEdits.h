// Typed-number edits of the effect editors: text that is not a value in range
// turns grey and changes nothing; a valid value brings the window-text colour
// back. Numbers use "." whatever the locale.
#pragma once

#include <QLineEdit>
#include <QPalette>
#include <QString>
#include <optional>

namespace tweffects {

// The text as a whole integer (blanks around it allowed), or nothing.
std::optional<int> ParseIntText(const QString& text);
// The text as a finite number with "." as the separator (blanks around it
// allowed), or nothing.
std::optional<double> ParseNumberText(const QString& text);
// A number as the edits show it: two decimals.
QString TwoDecimals(double value);

// Window-text colour when valid, grey text otherwise, taken from the parent's
// palette so the edit follows the theme.
void ShowValid(QLineEdit* edit, bool valid);

}  // namespace tweffects
