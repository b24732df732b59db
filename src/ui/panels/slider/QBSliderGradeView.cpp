/*
 * Works out nine evenly spaced ticks and strokes them as one black path without antialiasing,
 * which keeps the lines crisp.
 */
#include "ui/panels/slider/QBSliderGradeView.h"

#include <QPainter>
#include <cmath>

QBSliderGradeView::QBSliderGradeView(QWidget* parent) : QWidget(parent) {}

QList<QLineF> QBSliderGradeView::ticks(const QSizeF& size) {
    // One point less than the width, so the last tick falls inside the view. For 110 by 5 the
    // spacing is 13.625: ticks stand at 0, 13, 27 and so on to 109, the short ones from y = 2 to
    // 3.
    const QRectF r(0, 0, size.width() - 1.0, size.height());
    const double s = r.width() * 0.125;
    QList<QLineF> out;
    for (int i = 0; i <= 8; ++i) {
        double x = s * i, y0 = r.top() + 2.0, y1 = r.bottom() - 2.0;
        if (i == 0 || i == 8) {
            y1 = r.bottom();
        } else if (i == 4) {
            x = size.width() * 0.5 - 0.5;
            y0 = r.top();
            y1 = r.bottom();
        }
        out << QLineF(std::floor(x), std::floor(y0), std::floor(x), std::floor(y1));
    }
    return out;
}

void QBSliderGradeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0, 0, 0), 1.0));
    const qreal h = height();
    QPainterPath path;
    for (const QLineF& l : ticks(QSizeF(size()))) {
        // Layout coordinates (y up) to the widget's.
        path.moveTo(l.x1(), h - l.y1());
        path.lineTo(l.x2(), h - l.y2());
    }
    p.drawPath(path);
}
