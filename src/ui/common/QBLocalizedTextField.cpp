/*
 * Translates a label's text as it is set, and keeps the stored attributed string holding the same
 * translated text as the label.
 */
#include "ui/common/QBLocalizedTextField.h"

#include "platform/foundation/Localization.h"
#include "ui/common/QBText.h"

QBLocalizedTextField::QBLocalizedTextField(QWidget* parent) : QLabel(parent) {}

QBLocalizedTextField::QBLocalizedTextField(const QString& text, QWidget* parent) : QLabel(parent) {
    setStringValue(text);
}

void QBLocalizedTextField::setStringValue(const QString& value) {
    const QString translated = QBText::localized(value);
    // Replaces the whole value, so earlier attributes are dropped; a font already applied to the
    // label stays.
    attributed_ = QBAttributedString{translated, {}, {}, {}, {}};
    setText(translated);
}

void QBLocalizedTextField::setAttributedStringValue(const QBAttributedString& value) {
    attributed_ = value;
    // Only the text is replaced after the copy, so the other attributes keep their given values.
    attributed_.text = QBText::localized(value.text);
    if (attributed_.font) setFont(*attributed_.font);
    setText(attributed_.text);
}
