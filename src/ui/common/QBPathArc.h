#pragma once
// The rounded corner QPainterPath lacks: from the path's current point, a
// line towards `corner` that turns, with an arc of `radius` tangent to both
// lines, towards `toward`. The path ends on the second line where the arc
// leaves it. A corner in line with the current point, or a radius of zero,
// gives a straight line to the corner.
#include <QPointF>

class QPainterPath;

class QBPathArc {
public:
    static void appendArcFromPointToPoint(QPainterPath& path, const QPointF& corner, const QPointF& toward,
                                          qreal radius);
};
