/*
 * Paints the separator's edge lines straight into the widget, sized from its current width and
 * height.
 */
#include "ui/panels/layers/QBLayersSeparatorView.h"

#include <QPainter>

#include "ui/common/QBColors.h"

QBLayersSeparatorView::QBLayersSeparatorView(QWidget* parent) : QWidget(parent) {}

void QBLayersSeparatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    p.fillRect(QRect(0, 0, 1, h), Qt::black);
    // Bottom-up: the light line at y, the dark one at y + 1.
    if (w > 1) {
        // Widget y grows downwards, so h - 1 is the bottom pixel row and h - 2 the one above.
        p.fillRect(QRect(1, h - 1, w - 1, 1), QBColors::white(97));
        if (h > 1) p.fillRect(QRect(1, h - 2, w - 1, 1), QBColors::white(29));
    }
}
