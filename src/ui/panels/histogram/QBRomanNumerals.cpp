/*
 * Takes off the largest fitting value again and again and writes its letters, so 9 gives IX before
 * V is tried.
 */
#include "ui/panels/histogram/QBRomanNumerals.h"

QString QBRomanNumerals::romanNumeral(long long value) {
    // Zero would enter no loop below and leave the label empty.
    if (value == 0) return QStringLiteral("0");
    static const struct {
        long long value;
        const char* letters;
    } kNumerals[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                     {40, "XL"},  {10, "X"},   {9, "IX"},   {5, "V"},    {4, "IV"},   {1, "I"}};
    QString text;
    for (const auto& n : kNumerals)
        while (value >= n.value) {
            text += QLatin1String(n.letters);
            value -= n.value;
        }
    return text;
}
