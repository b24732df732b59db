#pragma once
// Quarters: a value is rounded to the nearest 0.25; a decimal point and an
// exponent may be typed.
#include "ui/panels/slider/QBValueFormatter.h"

class QBFloatQuaterFormatter : public QBValueFormatter {
    Q_OBJECT
public:
    explicit QBFloatQuaterFormatter(QObject* parent = nullptr) : QBValueFormatter(parent) {}

protected:
    std::optional<double> round(float value) const override;
    bool isPartialNumber(const QString& text) const override;
    QString text(double rounded) const override;
};
