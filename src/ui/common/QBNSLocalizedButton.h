#pragma once
// A plain push button whose tool tip is translated (the text is its own key
// and comment).
#include <QPushButton>

class QBNSLocalizedButton : public QPushButton {
    Q_OBJECT
public:
    explicit QBNSLocalizedButton(QWidget* parent = nullptr);
    void setToolTip(const QString& key);
};
