/*
 * Flips y between bottom-up and top-down coordinates by measuring from the parent's other edge; x
 * and sizes stay the same.
 */
#include "ui/common/QBCoordinates.h"

#include <cmath>

QRectF QBCoordinates::toWidget(const umbrix::Rect& r, qreal parentHeight) {
    // In a parent 100 high, y = 10 with height 20 becomes 100 - 10 - 20 = 70, the rectangle's top
    // edge.
    return QRectF(r.origin.x, parentHeight - r.origin.y - r.size.height, r.size.width, r.size.height);
}

umbrix::Rect QBCoordinates::toLayout(const QRectF& r, qreal parentHeight) {
    return umbrix::Rect(r.x(), parentHeight - r.y() - r.height(), r.width(), r.height());
}

QPointF QBCoordinates::toWidget(const umbrix::Point& p, qreal parentHeight) { return {p.x, parentHeight - p.y}; }

umbrix::Point QBCoordinates::toLayout(const QPointF& p, qreal parentHeight) {
    return umbrix::Point{p.x(), parentHeight - p.y()};
}

QRect QBCoordinates::toWidgetRect(const umbrix::Rect& r, qreal parentHeight) {
    const QRectF f = toWidget(r, parentHeight);
    // Edges are rounded, not sizes, so rectangles that touch still touch afterwards: x = 0.4 with
    // width 10.2 gives edges 0 and 11.
    const int x0 = int(std::lround(f.left())), y0 = int(std::lround(f.top()));
    const int x1 = int(std::lround(f.right())), y1 = int(std::lround(f.bottom()));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}
