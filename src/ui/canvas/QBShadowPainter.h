#pragma once
// The soft black shadow under a canvas layer: the layer's rectangle blurred
// by a radius (points), drawn from a nine-part image made once per radius
// and device-pixel ratio, so a shadow costs nine small image draws whatever
// the layer's size.
#include <QPixmap>
#include <QRectF>

class QPainter;

class QBShadowPainter {
public:
    // Draws the shadow of `rect` (painter coordinates, points) moved by
    // `offset` (points, painter orientation), blurred by `radius` points.
    void draw(QPainter& p, const QRectF& rect, QPointF offset, double radius, qreal devicePixelRatio);

    // The blurred corner-and-edge image: a (4n + 2) square with an opaque
    // core, n the blur's reach in device pixels.
    static QImage blurredSquare(double radius, qreal devicePixelRatio, int* reach);

private:
    QPixmap pixmap_;
    double radius_ = -1;
    qreal ratio_ = 0;
    int reach_ = 0;
};
