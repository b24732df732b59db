/*
 * Paints its own box and lets QLineEdit draw the text on top. The transparent base colour set in
 * the constructor keeps the line edit from covering that box.
 */
#include "ui/common/QBSizeTextLabel.h"

#include <QPainter>

#include "ui/common/QBColors.h"

QBSizeTextLabel::QBSizeTextLabel(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, QBColors::white(230));
    setPalette(pal);
}

void QBSizeTextLabel::focusInEvent(QFocusEvent* e) {
    if (!colorWasSet_) {
        // The insertion point is drawn in the text colour.
        colorWasSet_ = true;
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
        setPalette(pal);
    }
    QLineEdit::focusInEvent(e);
}

void QBSizeTextLabel::paintEvent(QPaintEvent* e) {
    {
        // The inner scope ends this painter before QLineEdit opens its own on the same widget; two
        // active painters on one widget are not allowed.
        QPainter p(this);
        p.fillRect(rect(), QBColors::white(50));
        p.fillRect(QRect(1, 1, width() - 2, height() - 2), QBColors::white(28));
    }
    QLineEdit::paintEvent(e);
}
