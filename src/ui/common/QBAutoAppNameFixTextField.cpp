/*
 * Both setters let the base class store the value, then fixName reads the stored text back and
 * writes the corrected one.
 */
#include "ui/common/QBAutoAppNameFixTextField.h"

#include "platform/services/QBServiceUtils.h"

void QBAutoAppNameFixTextField::setStringValue(const QString& value) {
    QBLocalizedTextField::setStringValue(value);
    fixName();
}

void QBAutoAppNameFixTextField::setAttributedStringValue(const QBAttributedString& value) {
    // The value's attributes are dropped: the field keeps its own font.
    const QFont own = font();
    QBLocalizedTextField::setAttributedStringValue(value);
    setFont(own);
    fixName();
}

void QBAutoAppNameFixTextField::fixName() {
    const std::string fixed = QBServiceUtils::fixedApplicationNameInString(stringValue().toStdString());
    // The call names the base class on purpose: this class's own setter would call fixName again
    // without end.
    QBLocalizedTextField::setStringValue(QString::fromStdString(fixed));
}
