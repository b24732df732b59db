/*
 * Hands a left press to the window system, which carries out the move; without a native window
 * handle the press gets default handling.
 */
#include "ui/common/QBTopBarLessWindow.h"

#include <QMouseEvent>
#include <QWindow>

QBTopBarLessWindow::QBTopBarLessWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

void QBTopBarLessWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}
