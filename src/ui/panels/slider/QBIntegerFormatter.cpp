#include "ui/panels/slider/QBIntegerFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/panels/slider/QBNumberScanner.h"

std::optional<double> QBIntegerFormatter::round(float value) const {
    // Clamped to the integer range first, so a huge text gives the largest
    // integer instead of an undefined conversion.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    const double clamped = std::clamp(double(value), lo, hi);
    return double(int(std::clamp(double(std::round(clamped)), lo, hi)));
}

bool QBIntegerFormatter::isPartialNumber(const QString& text) const { return QBNumberScanner::isExactInteger(text); }

QString QBIntegerFormatter::text(double rounded) const { return QString::number(qint64(rounded)); }
