/*
 * Reduces an angle to a quarter-turn count and derives from it the canvas size and the transform
 * to the widget. Points are flipped in y on the canvas side, before the turn going out and after
 * it coming back.
 */
#include "ui/canvas/ViewSpace.h"

#include <cmath>

ViewSpace::ViewSpace(QSizeF widgetSize, double rotationDegrees) : widget_(widgetSize) {
    // -90 gives -1 and then 3, which is 270 degrees.
    int q = static_cast<int>(std::trunc(rotationDegrees / 90.0)) % 4;
    quarterTurns_ = q < 0 ? q + 4 : q;
}

umbrix::Size ViewSpace::size() const {
    if (quarterTurns_ % 2) return {widget_.height(), widget_.width()};
    return {widget_.width(), widget_.height()};
}

QTransform ViewSpace::canvasToWidget() const {
    const umbrix::Size s = size();
    QTransform t;
    t.translate(widget_.width() / 2, widget_.height() / 2);
    // A counter-clockwise turn on a y-down screen is a negative angle.
    t.rotate(-90.0 * quarterTurns_);
    t.translate(-s.width / 2, -s.height / 2);
    return t;
}

QPointF ViewSpace::toWidget(umbrix::Point p) const {
    return canvasToWidget().map(QPointF(p.x, size().height - p.y));
}

umbrix::Point ViewSpace::fromWidget(QPointF p) const {
    const QPointF c = canvasToWidget().inverted().map(p);
    return {c.x(), size().height - c.y()};
}
