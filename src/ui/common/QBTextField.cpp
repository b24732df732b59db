/*
 * Translates each text before the label stores it, so stringValue() returns the translation, not
 * the key.
 */
#include "ui/common/QBTextField.h"

#include "ui/common/QBText.h"

QBTextField::QBTextField(const QString& text, QWidget* parent) : QLabel(parent) {
    if (!text.isEmpty()) setStringValue(text);
}

void QBTextField::setStringValue(const QString& value) {
    setText(QBText::localized(value, QStringLiteral("LocalizedTextFieldValue")));
}
