/*
 * Wraps a content widget in a padded popup, paints the plate behind it and reports to the shared
 * manager whenever it is hidden. Escape merely closes the window, so it takes that same path.
 */
#include "ui/common/QBPopoverWindow.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/common/QBColors.h"
#include "ui/common/QBPopoverManager.h"

QBPopoverWindow::QBPopoverWindow(QWidget* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setObjectName(QStringLiteral("QBPopoverWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        // Reparenting hides a widget, so the content has to be shown again; adjustSize() then
        // gives the manager a real size to place.
        content->show();
    }
    adjustSize();
}

void QBPopoverWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plate;
    // The half-pixel inset keeps the one-pixel outline, centred on the path, inside the widget.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(plate, QColor(0x2b, 0x2b, 0x2b, 250));
    p.setPen(QPen(QBColors::white(80), 1));
    p.drawPath(plate);
}

void QBPopoverWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    QBPopoverManager::sharedManager().popoverDidClose(this);
}

void QBPopoverWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
