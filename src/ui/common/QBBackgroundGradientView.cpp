/*
 * Shades the view by painting four linear gradients over its whole area, one from each edge, so
 * their darkness builds up in the corners.
 */
#include "ui/common/QBBackgroundGradientView.h"

#include <QLinearGradient>
#include <QPainter>

QBBackgroundGradientView::QBBackgroundGradientView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void QBBackgroundGradientView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF b = rect();
    const qreal w = b.width(), h = b.height();
    const qreal cx = b.left() + w / 2, cy = b.top() + h / 2;
    const QColor dark = QColor::fromRgbF(0, 0, 0, 0.25);
    const QColor clear = QColor::fromRgbF(0, 0, 0, 0);
    // Pad spread keeps the area past the end of a ramp fully transparent.
    auto ramp = [&](QPointF from, QPointF to) {
        QLinearGradient g(from, to);
        g.setColorAt(0, dark);
        g.setColorAt(1, clear);
        g.setSpread(QGradient::PadSpread);
        p.fillRect(b, g);
    };
    // With w = 100 the ramp runs from 0 to 50 + 20 = 70, and the right one from 100 to 30.
    ramp(QPointF(b.left(), cy), QPointF(cx + 0.2 * w, cy));   // left edge
    ramp(QPointF(b.right(), cy), QPointF(cx - 0.2 * w, cy));  // right edge
    ramp(QPointF(cx, b.top()), QPointF(cx, cy + 0.2 * h));    // top edge
    ramp(QPointF(cx, b.bottom()), QPointF(cx, cy - 0.2 * h)); // bottom edge
}
