/*
 * Fills the widget's rectangle with an antialiased rounded path, leaving the corners outside it
 * unpainted.
 */
#include "ui/common/QBRoundRectView.h"

#include <QPainter>
#include <QPainterPath>

void QBRoundRectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2.0, 2.0);
    p.fillPath(path, Qt::black);
}
