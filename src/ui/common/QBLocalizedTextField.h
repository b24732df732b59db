#pragma once
// A text field whose texts are translated when they are set (the English
// text is the key).
#include <QLabel>

#include "ui/common/QBAttributedString.h"

class QBLocalizedTextField : public QLabel {
    Q_OBJECT
public:
    explicit QBLocalizedTextField(QWidget* parent = nullptr);
    // A field made with a text, as a layout file would make it.
    explicit QBLocalizedTextField(const QString& text, QWidget* parent = nullptr);

    virtual void setStringValue(const QString& value);
    virtual void setAttributedStringValue(const QBAttributedString& value);
    QString stringValue() const { return text(); }
    const QBAttributedString& attributedStringValue() const { return attributed_; }

protected:
    QBAttributedString attributed_;
};
