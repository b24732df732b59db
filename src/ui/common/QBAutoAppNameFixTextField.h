#pragma once
// A localized text field that writes the application's name right in every
// text it is given ("umbrix rw" in any letter case becomes "Umbrix RW"). An
// attributed value ends as plain text in the field's own font and colour.
#include "ui/common/QBLocalizedTextField.h"

class QBAutoAppNameFixTextField : public QBLocalizedTextField {
    Q_OBJECT
public:
    using QBLocalizedTextField::QBLocalizedTextField;

    void setStringValue(const QString& value) override;
    void setAttributedStringValue(const QBAttributedString& value) override;

private:
    void fixName();
};
