/*
 * Turns a line edit's focus events into calls to its owner, after QLineEdit has handled each event
 * itself.
 */
#include "ui/canvas/infobar/QBInfoBarControlEditField.h"

#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

QBInfoBarControlEditField::QBInfoBarControlEditField(QWidget* parent) : QLineEdit(parent) {}

void QBInfoBarControlEditField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (didBecomeFirstResponder) didBecomeFirstResponder(this);
    // A click that gave the focus would place the caret: select after it.
    QPointer<QBInfoBarControlEditField> self(this);
    // The zero timer fires after the present event is done; the focus may have moved on by then,
    // so it is checked again.
    QTimer::singleShot(0, this, [self] {
        if (self && self->hasFocus()) self->selectAll();
    });
}

void QBInfoBarControlEditField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (didResignFirstResponder) didResignFirstResponder(this);
}
