#pragma once
// A label whose texts are translated: the text it is made with and every text
// set later (comment "LocalizedTextFieldValue").
#include <QLabel>

class QBTextField : public QLabel {
    Q_OBJECT
public:
    explicit QBTextField(const QString& text = QString(), QWidget* parent = nullptr);
    void setStringValue(const QString& value);
    QString stringValue() const { return text(); }
};
