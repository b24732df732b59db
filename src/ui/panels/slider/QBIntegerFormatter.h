#pragma once
// Whole numbers: a value is rounded to the nearest integer (halves away from
// zero); only an optional "-" and digits may be typed.
#include "ui/panels/slider/QBValueFormatter.h"

class QBIntegerFormatter : public QBValueFormatter {
    Q_OBJECT
public:
    explicit QBIntegerFormatter(QObject* parent = nullptr) : QBValueFormatter(parent) {}

protected:
    std::optional<double> round(float value) const override;
    bool isPartialNumber(const QString& text) const override;
    QString text(double rounded) const override;
};
