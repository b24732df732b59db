/*
 * Draws two small arrow images and turns stored images into mouse cursors. Both named cursor calls
 * go through cursorWithImageName, which first makes sure the images are registered, then fetches
 * the wanted one from the image store and redraws it, turned, on a fresh pixmap. A name that
 * yields no image gives the plain arrow.
 */
#include "ui/canvas/QBCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include "ui/common/QBImageStore.h"

namespace {

// A horizontal double arrow, white with a dark outline, 22 x 22 points.
void paintLeftRight(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height(), cy = h / 2;
    QPainterPath arrow;
    arrow.moveTo(1.5, cy);
    arrow.lineTo(7.5, cy - 5.5);
    arrow.lineTo(7.5, cy - 2);
    arrow.lineTo(w - 7.5, cy - 2);
    arrow.lineTo(w - 7.5, cy - 5.5);
    arrow.lineTo(w - 1.5, cy);
    arrow.lineTo(w - 7.5, cy + 5.5);
    arrow.lineTo(w - 7.5, cy + 2);
    arrow.lineTo(7.5, cy + 2);
    arrow.lineTo(7.5, cy + 5.5);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 0, 220), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

// A three-quarter circle with an arrow head, white with a dark outline, 20 x 20 points.
void paintRotate(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(4, 4, size.width() - 8, size.height() - 8);
    // The wide dark stroke goes first and the narrow white one over it, leaving a dark rim of (4.2
    // - 2.0) / 2 = 1.1 points on each side.
    for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 220), 4.2}, std::pair{QColor(Qt::white), 2.0}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc runs from the top through left and bottom to the right, so the upper right
        // quarter stays open for the head.
        p.drawArc(ring, 90 * 16, 270 * 16);
    }
    // The head at the arc's end (the top), pointing right.
    const qreal x = size.width() / 2, y = 4;
    QPolygonF head;
    head << QPointF(x + 5, y) << QPointF(x - 1, y - 4) << QPointF(x - 1, y + 4);
    p.setPen(QPen(QColor(0, 0, 0, 220), 1.2));
    p.setBrush(Qt::white);
    p.drawPolygon(head);
}

}  // namespace

void QBCursors::registerImages() {
    static const bool done = [] {
        QBImageStore::registerPainter(QStringLiteral("leftright_cursor"), QSizeF(22, 22), paintLeftRight);
        QBImageStore::registerPainter(QStringLiteral("gr_rotate_icon"), QSizeF(20, 20), paintRotate);
        return true;
    }();
    (void)done;
}

QCursor QBCursors::cursorWithImageName(const QString& name, double radians, qreal ratio) {
    registerImages();
    const QPixmap source = QBImageStore::named(name, ratio);
    if (source.isNull()) return QCursor(Qt::ArrowCursor);
    const QSizeF size = source.deviceIndependentSize();
    QPixmap turned(source.size());
    // The pixmap is sized in device pixels but drawn on in points: 44 x 44 pixels at ratio 2 take
    // coordinates up to 22. Without the ratio the image would cover only a quarter of it.
    turned.setDevicePixelRatio(source.devicePixelRatio());
    turned.fill(Qt::transparent);
    {
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the origin to the centre before turning makes the image, drawn from minus half
        // its size, turn about its middle, where the hot spot is.
        p.translate(size.width() / 2, size.height() / 2);
        // Counter-clockwise on screen: the painter's y runs down.
        p.rotate(-qRadiansToDegrees(radians));
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), source,
                     QRectF(source.rect()));
    }
    return QCursor(turned, qRound(size.width() / 2), qRound(size.height() / 2));
}

QCursor QBCursors::leftRightCursor(double radians, qreal ratio) {
    return cursorWithImageName(QStringLiteral("leftright_cursor"), radians, ratio);
}

QCursor QBCursors::rotationCursor(double radians, qreal ratio) {
    return cursorWithImageName(QStringLiteral("gr_rotate_icon"), radians, ratio);
}
