#pragma once
// The canvas's own space and the widget it is shown in. The canvas works in
// points with y growing upwards and may be turned about the widget's centre
// by a quarter turn (counter-clockwise on screen for a positive angle); a
// turned canvas has the widget's width and height swapped. All conversion
// between the two happens here.
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include "platform/foundation/Geometry.h"

class ViewSpace {
public:
    ViewSpace() = default;
    ViewSpace(QSizeF widgetSize, double rotationDegrees);

    // 0, 90, 180 or 270 (other angles are taken to the quarter turn below).
    double rotation() const { return quarterTurns_ * 90.0; }
    int quarterTurns() const { return quarterTurns_; }
    QSizeF widgetSize() const { return widget_; }
    // The canvas's bounds (origin (0, 0)).
    umbrix::Size size() const;

    // Canvas point (y up) to widget point (y down), and back.
    QPointF toWidget(umbrix::Point p) const;
    umbrix::Point fromWidget(QPointF p) const;
    // The canvas drawn top-down (y down, origin at the canvas's top left) to
    // the widget: the turn about the centre.
    QTransform canvasToWidget() const;

private:
    QSizeF widget_;
    int quarterTurns_ = 0;
};
