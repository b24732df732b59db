#pragma once
// The one number reader of the value fields and formatters.
//
// C locale, ASCII only. A float is
//   [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
// and an integer [sign] digits. An exponent mark without digits after it is
// not part of the number. Non-finite results ("1e999" as a float) are
// refused; words such as "nan" or "inf" and hexadecimal forms never scan.
#include <QString>
#include <QStringView>
#include <optional>

class QBNumberScanner {
public:
    // The length of the float or integer at the start of `text` (0: none).
    static qsizetype floatLength(QStringView text);
    static qsizetype integerLength(QStringView text);

    // A whole text that is one float, with white space allowed around it
    // (space, tab, line breaks). Answers a finite single-precision value.
    static std::optional<float> wholeFloat(QStringView text);
    // The whole text is exactly a float (no white space at all).
    static bool isExactFloat(QStringView text);
    // The whole text is exactly an integer (no white space at all).
    static bool isExactInteger(QStringView text);
};
