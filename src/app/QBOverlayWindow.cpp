/*
 * Gives the overlay base its dark look and registers the factories of two overlays.
 */
#include "app/QBOverlayWindow.h"

#include "app/QBAcknowledgementWindow.h"
#include "app/QBTipsWindow.h"

QBOverlayWindow::QBOverlayWindow(QWidget* parent) : QBAbstractOverlayWindow(parent) {
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QBOverlayWindow { background: #262626; border: 1px solid #4a4a4a; }"));
}

void QBOverlayWindow::registerWindows() {
    QBAcknowledgementWindow::registerWindow();
    QBTipsWindow::registerWindow();
}
