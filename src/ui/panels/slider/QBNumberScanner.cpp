/*
 * Measures how much of a text is a number and converts whole texts to float. The two length
 * functions walk the text by index and accept a part only once its digits are found. The exact
 * checks compare that length with the size of the text, and wholeFloat trims, measures and only
 * then converts, so the scanner's grammar decides what reaches from_chars.
 */
#include "ui/panels/slider/QBNumberScanner.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isSign(QChar c) { return c.unicode() == '+' || c.unicode() == '-'; }
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f';
}

qsizetype digitsAt(QStringView t, qsizetype i) {
    qsizetype n = 0;
    while (i + n < t.size() && isDigit(t[i + n])) ++n;
    return n;
}

}  // namespace

// A sign counts only with digits after it: "-" gives 0, "-12a" gives 3.
qsizetype QBNumberScanner::integerLength(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && isSign(t[i])) ++i;
    const qsizetype d = digitsAt(t, i);
    return d ? i + d : 0;
}

qsizetype QBNumberScanner::floatLength(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && isSign(t[i])) ++i;
    const qsizetype whole = digitsAt(t, i);
    i += whole;
    qsizetype fraction = 0;
    if (i < t.size() && t[i].unicode() == '.') {
        fraction = digitsAt(t, i + 1);
        // "5." and ".5" may lack one side, a lone "." may not.
        if (!whole && !fraction) return 0;
        i += 1 + fraction;
    } else if (!whole) {
        return 0;
    }
    if (i < t.size() && (t[i].unicode() == 'e' || t[i].unicode() == 'E')) {
        qsizetype j = i + 1;
        if (j < t.size() && isSign(t[j])) ++j;
        const qsizetype e = digitsAt(t, j);
        // "2e+" stays at length 1, while "2e+5" moves on to 4.
        if (e) i = j + e;
    }
    return i;
}

std::optional<float> QBNumberScanner::wholeFloat(QStringView text) {
    qsizetype a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    const QStringView t = text.mid(a, b - a);
    if (t.isEmpty() || floatLength(t) != t.size()) return std::nullopt;
    // Only ASCII is left; from_chars reads no leading '+'.
    std::string ascii = t.toString().toStdString();
    bool negative = false;
    if (ascii[0] == '+' || ascii[0] == '-') {
        negative = ascii[0] == '-';
        ascii.erase(0, 1);
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    const float f = float(negative ? -d : d);
    // "1e39" fits a double but turns infinite as a float, so the check follows the narrowing.
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

// The length test rejects the outer spaces wholeFloat would trim; wholeFloat adds the range check.
bool QBNumberScanner::isExactFloat(QStringView t) { return !t.isEmpty() && floatLength(t) == t.size() && wholeFloat(t); }

bool QBNumberScanner::isExactInteger(QStringView t) { return !t.isEmpty() && integerLength(t) == t.size(); }
