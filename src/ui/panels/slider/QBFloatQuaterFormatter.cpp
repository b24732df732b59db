/*
 * Snaps a value to quarter steps in single precision and leaves the check of typed text to the
 * number scanner.
 */
#include "ui/panels/slider/QBFloatQuaterFormatter.h"

#include <cmath>

#include "ui/panels/slider/QBNumberScanner.h"

std::optional<double> QBFloatQuaterFormatter::round(float value) const {
    // 12.3 times 4 is about 49.2, rounds to 49 and gives 12.25.
    const float q = std::round(value * 4.0f) * 0.25f;
    if (!std::isfinite(q)) return std::nullopt;
    return double(q);
}

bool QBFloatQuaterFormatter::isPartialNumber(const QString& text) const { return QBNumberScanner::isExactFloat(text); }

// The shortest text of the single-precision value: 2 → "2", 12.25 → "12.25".
QString QBFloatQuaterFormatter::text(double rounded) const { return QString::number(float(rounded), 'g', 7); }
