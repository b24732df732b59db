#pragma once
// The value field of the info bar controls: a line edit that tells its owner
// when it takes the keyboard focus and then selects its whole text once the
// focusing event has been handled.
#include <QLineEdit>
#include <functional>

class QBInfoBarControlEditField : public QLineEdit {
    Q_OBJECT
public:
    explicit QBInfoBarControlEditField(QWidget* parent = nullptr);

    // Called when the field becomes the focus widget (before the text is
    // selected); none by default.
    std::function<void(QBInfoBarControlEditField*)> didBecomeFirstResponder;
    // Called when the field loses the focus.
    std::function<void(QBInfoBarControlEditField*)> didResignFirstResponder;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
