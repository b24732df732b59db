/*
 * Converts between values and the slider's number text, with the subclass supplying the rounding
 * and the final spelling. A number is first written as text, then parsed to a float, rounded and
 * written out again, so dragged and typed values go through the same getObjectValue path and round
 * alike.
 */
#include "ui/panels/slider/QBValueFormatter.h"

#include <cmath>
#include <optional>

#include "ui/common/QBText.h"
#include "ui/panels/slider/QBFloatQuaterFormatter.h"
#include "ui/panels/slider/QBIntegerFormatter.h"
#include "ui/panels/slider/QBNumberScanner.h"

QString QBValueFormatter::stringForObjectValue(const QVariant& object) const {
    QString source;
    switch (object.typeId()) {
    case QMetaType::QString:
        source = object.toString();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    // Seventeen significant digits are enough to carry any double through text without loss;
    // precision drops only at the float parse.
    case QMetaType::UShort:
        // A number's own text (which may read "inf" or "nan" and then fails).
        source = QString::number(object.toDouble(), 'g', 17);
        break;
    default:
        return QString();
    }
    double value = 0;
    if (!getObjectValue(&value, source)) return QString();
    return text(value);
}

bool QBValueFormatter::getObjectValue(double* out, const QString& text, QString* error) const {
    // Two failures end alike here: text that is no float, and a float whose rounding cannot be
    // held. In both cases `out` keeps its old content.
    const std::optional<float> f = QBNumberScanner::wholeFloat(text);
    const std::optional<double> rounded = f ? round(*f) : std::nullopt;
    if (!rounded) {
        if (error)
            *error = QBText::localized(QStringLiteral("Couldn\u2019t convert to float"), QStringLiteral("Error converting"));
        return false;
    }
    if (out) *out = *rounded;
    return true;
}

bool QBValueFormatter::isPartialStringValid(const QString& text) const {
    if (text.isEmpty() || text == QLatin1String("-")) return true;
    return isPartialNumber(text);
}

double QBValueFormatter::roundedValue(double value) const {
    // Starts as the input because getObjectValue writes only on success; if it fails, the value
    // comes back unrounded.
    double out = value;
    if (!std::isfinite(value)) return 0.0;
    getObjectValue(&out, stringForObjectValue(value));
    return out;
}

// Intermediate is never reported, so "" and "-" count as Acceptable too. Acceptance therefore
// doesn't prove that getObjectValue will find a number.
QValidator::State QBValueFormatter::validate(QString& input, int&) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

std::unique_ptr<QBValueFormatter> QBValueFormatter::forValueFormat(int valueFormat, QObject* parent) {
    if (valueFormat == 1) return std::make_unique<QBFloatQuaterFormatter>(parent);
    return std::make_unique<QBIntegerFormatter>(parent);
}
