/*
 * Parses the text of numeric edits and greys the text of an edit whose content is not valid. Both
 * parsers trim white space, drop one leading '+', which std::from_chars would refuse, and return
 * nothing for empty text, trailing characters or a number out of range; ParseNumberText also
 * refuses infinities and NaN.
 */
#include "contraptions/ui/EffectEdits.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tweffects {

namespace {

std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

// For example " +42 " gives 42, while "4x" and "99999999999" (beyond int) give nothing.
std::optional<int> ParseIntText(const QString& text) {
    std::string s = Trimmed(text);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    int value = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (s.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<double> ParseNumberText(const QString& text) {
    std::string s = Trimmed(text);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    double value = 0.0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    // std::from_chars reads "inf" and "nan" too, so isfinite is what turns them away.
    if (s.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString TwoDecimals(double value) { return QString::number(value, 'f', 2); }

void ShowValid(QLineEdit* edit, bool valid) {
    const QWidget* parent = edit->parentWidget();
    // Starting from the parent's palette returns a valid edit to the normal colours, dropping a
    // grey set earlier.
    QPalette pal = parent ? parent->palette() : edit->palette();
    if (!valid) {
        // Only the Active and Inactive text colours take the disabled grey, so the edit stays
        // editable and only its text looks dimmed.
        const QColor grey = pal.color(QPalette::Disabled, QPalette::Text);
        pal.setColor(QPalette::Active, QPalette::Text, grey);
        pal.setColor(QPalette::Inactive, QPalette::Text, grey);
    }
    edit->setPalette(pal);
}

}  // namespace tweffects
