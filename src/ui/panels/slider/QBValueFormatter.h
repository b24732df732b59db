#pragma once
// The number format of the slider's value field and label, and the rounding
// of every dragged or typed value. Two kinds differ only in their rounding
// and in what may be typed: QBIntegerFormatter (whole numbers) and
// QBFloatQuaterFormatter (quarters).
//
// As a validator it refuses each keystroke that would leave a text that is
// not a number in the making ("", "-" and whole numbers are fine).
#include <QString>
#include <QValidator>
#include <QVariant>
#include <memory>
#include <optional>

class QBValueFormatter : public QValidator {
    Q_OBJECT
public:
    // The text of a number (or of a text that holds one), rounded; a null
    // string for anything else or a text that does not parse.
    QString stringForObjectValue(const QVariant& object) const;
    // Reads a whole text (white space around it allowed) and rounds it.
    // On failure `error` gets the localized "Couldn’t convert to float".
    bool getObjectValue(double* out, const QString& text, QString* error = nullptr) const;
    // Whether a text being typed may stand.
    bool isPartialStringValid(const QString& text) const;

    // The rounded value of a number (the float value of its text).
    double roundedValue(double value) const;

    State validate(QString& input, int& pos) const override;

    // A new formatter for a slider's value format (1: quarters, else whole).
    static std::unique_ptr<QBValueFormatter> forValueFormat(int valueFormat, QObject* parent = nullptr);

protected:
    using QValidator::QValidator;
    // The rounding of a finite float; null when the result cannot be held.
    virtual std::optional<double> round(float value) const = 0;
    virtual bool isPartialNumber(const QString& text) const = 0;
    virtual QString text(double rounded) const = 0;
};
