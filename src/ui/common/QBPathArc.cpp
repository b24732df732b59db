#include "ui/common/QBPathArc.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

void QBPathArc::appendArcFromPointToPoint(QPainterPath& path, const QPointF& corner, const QPointF& toward,
                                          qreal radius) {
    const QPointF start = path.currentPosition();
    const QPointF a = start - corner, b = toward - corner;
    const qreal la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    const qreal cross = a.x() * b.y() - a.y() * b.x();
    if (!(radius > 0) || la == 0 || lb == 0 || std::fabs(cross) < 1e-9 * la * lb) {
        path.lineTo(corner);
        return;
    }
    const QPointF ua = a / la, ub = b / lb;
    // Half the angle between the two lines at the corner.
    const qreal cosTheta = std::clamp(ua.x() * ub.x() + ua.y() * ub.y(), qreal(-1), qreal(1));
    const qreal half = std::acos(cosTheta) / 2;
    const qreal tangent = radius / std::tan(half);
    const QPointF t1 = corner + ua * tangent, t2 = corner + ub * tangent;
    // The centre lies on the bisector, radius / sin(half) from the corner.
    QPointF bisector = ua + ub;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(half));
    path.lineTo(t1);
    // QPainterPath angles: degrees, counter-clockwise with y pointing down
    // (so the sign of the y part is flipped).
    auto angleOf = [&](const QPointF& p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
    };
    const qreal from = angleOf(t1);
    qreal sweep = angleOf(t2) - from;
    while (sweep > 180) sweep -= 360;
    while (sweep < -180) sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), from, sweep);
}
