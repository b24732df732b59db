#pragma once
// Conversion between layout coordinates and widget coordinates.
//
// Layout rules of the interface are written bottom-up: the origin is at the
// lower-left corner of the parent and y grows upwards. Widgets are top-down.
// Rules stay pure functions in layout coordinates; a widget converts once, at
// its edge, with these functions (the parent's height is the only input).
#include <QPointF>
#include <QRectF>

#include "platform/foundation/Geometry.h"

class QBCoordinates {
public:
    // A rectangle in layout coordinates of a parent `parentHeight` high, in
    // the parent's widget coordinates (and back: the conversion is its own
    // inverse).
    static QRectF toWidget(const umbrix::Rect& r, qreal parentHeight);
    static umbrix::Rect toLayout(const QRectF& r, qreal parentHeight);
    static QPointF toWidget(const umbrix::Point& p, qreal parentHeight);
    static umbrix::Point toLayout(const QPointF& p, qreal parentHeight);
    // A shadow or drawing offset: the y part changes sign.
    static QPointF offsetToWidget(const umbrix::Point& offset) { return {offset.x, -offset.y}; }
    // Whole-point rectangle for widget geometry (rounded to the nearest point).
    static QRect toWidgetRect(const umbrix::Rect& r, qreal parentHeight);
};
