/*
 * Accepts presses and moves so they don't propagate to the parent. A frameless parent therefore
 * never sees the press, and the view starts the window move itself.
 */
#include "ui/common/QBUIImageView.h"

#include <QMouseEvent>
#include <QWindow>

QBUIImageView::QBUIImageView(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void QBUIImageView::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton && mouseDownCanMoveWindow() &&
        (window()->windowFlags() & Qt::FramelessWindowHint))
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

void QBUIImageView::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
