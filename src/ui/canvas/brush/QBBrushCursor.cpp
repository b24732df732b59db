/*
 * Works out and draws the round brush pointer, and decides whether the display can take it as a
 * real cursor. The rectangles come from geometry, image paints them with the y axis turned upward,
 * and brushCursorWithDiameter wraps the picture as a cursor. Sizes are in points until the
 * device-pixel ratio is applied, and a ratio of 0 or less falls back to the primary screen's. The
 * display's size limit is asked for on demand and kept in one file-level variable, which
 * fitsCursor reads through largestCursorSize.
 */
#include "ui/canvas/brush/QBBrushCursor.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <xcb/xcb.h>

#include "ui/canvas/QBCursors.h"
#include "ui/common/QBImageStore.h"

namespace {

qreal screenRatio(qreal ratio) {
    if (ratio > 0) return ratio;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }

// Waits for the X server's reply, so the result is worth keeping. Another platform, no connection,
// no screen, a failed query or a zero side all give 64.
int askLargestCursorSize() {
    constexpr int kFallback = 64;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return kFallback;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return kFallback;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!it.rem) return kFallback;
    // Asked for something huge, the server answers the largest it supports.
    const xcb_query_best_size_cookie_t cookie =
        xcb_query_best_size(c, XCB_QUERY_SHAPE_OF_LARGEST_CURSOR, it.data->root, 4096, 4096);
    int answer = kFallback;
    if (xcb_query_best_size_reply_t* reply = xcb_query_best_size_reply(c, cookie, nullptr)) {
        // Cursor images here are square, so the shorter side is the limit.
        const int side = std::min<int>(reply->width, reply->height);
        if (side > 0) answer = side;
        // xcb allocates the reply with malloc and leaves it to the caller to free.
        free(reply);
    }
    return answer;
}

}  // namespace

QBBrushCursor::Geometry QBBrushCursor::geometry(double d, double s, bool erase, bool showsAdjustArrows) {
    Geometry g;
    g.outerRing = QRectF(1, 1, d - 2, d - 2);
    g.innerRing = QRectF(2, 2, d - 4, d - 4);
    if (d > 20) {
        if (showsAdjustArrows) {
            g.arrows = true;
        } else {
            // With d = 40, c is 20: the white bar covers x 17 to 24 and y 19 to 22, the black one
            // x 18 to 23 and y 20 to 21. That leaves a white border one point wide. Erasing skips
            // both upright bars, which turns the plus into a minus.
            const double c = std::floor(float(d) / 2.0f);
            g.whiteBars.emplace_back(c - 3, c - 1, 7, 3);
            if (!erase) g.whiteBars.emplace_back(c - 1, c - 3, 3, 7);
            if (!erase) g.blackBars.emplace_back(c, c - 2, 1, 5);
            g.blackBars.emplace_back(c - 2, c, 5, 1);
        }
    }
    // Softness 100 halves the core. With d = 40 and s = 50 the core is 30, k is 28 and o is 6, so
    // the ring spans 6 to 34. A core of 2 points or less gets no ring.
    const double core = (1 - s * 0.005) * d;
    const double k = core - 2;
    if (k > 0) {
        const double o = (d - core) / 2 + 1;
        g.softnessRing = QRectF(o, o, k, k);
    }
    return g;
}

QImage QBBrushCursor::image(double d, double s, bool erase, bool showsAdjustArrows, qreal ratio) {
    ratio = screenRatio(ratio);
    // A diameter of zero or less still yields a valid transparent image of one pixel.
    const int side = std::max(1, int(std::ceil(d * ratio)));
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(ratio);
    if (!(d > 0) || !std::isfinite(d)) return out;
    const Geometry g = geometry(d, s, erase, showsAdjustArrows);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Points with the origin at the lower left.
    p.translate(0, d);
    p.scale(1, -1);
    p.setPen(QPen(white(0.7), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.outerRing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.15));
    p.drawEllipse(g.outerRing);
    p.setPen(QPen(black(0.7), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.innerRing);
    if (g.arrows) {
        QBCursors::registerImages();
        const QPixmap arrows = QBImageStore::named(QStringLiteral("leftright_cursor"), ratio);
        const QSizeF a = arrows.deviceIndependentSize();
        const double x = std::floor((d - a.width()) / 2), y = std::floor((d - a.height()) / 2);
        // The image keeps its own upright look: drawn unflipped.
        p.save();
        // Resetting drops the upward y axis, so the lower edge y must become a top edge. For
        // arrows 11 points high in d = 40, y is 14 and the top is 40 - 14 - 11 = 15.
        p.resetTransform();
        p.drawPixmap(QPointF(x, d - y - a.height()), arrows);
        p.restore();
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF& r : g.whiteBars) p.fillRect(r, white(0.7));
    for (const QRectF& r : g.blackBars) p.fillRect(r, black(0.7));
    if (g.softnessRing) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 0, 0.5f), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(*g.softnessRing);
    }
    return out;
}

QCursor QBBrushCursor::brushCursorWithDiameter(double d, double s, bool erase, bool showsAdjustArrows, qreal ratio) {
    const QPixmap pixmap = QPixmap::fromImage(image(d, s, erase, showsAdjustArrows, ratio));
    // The hot spot is in points, because the pixmap carries its ratio.
    return QCursor(pixmap, int(d / 2), int(d / 2));
}

namespace {
// Zero means the display has not been asked yet.
int gLargestCursorSize = 0;
}

int QBBrushCursor::largestCursorSize() {
    if (gLargestCursorSize <= 0) gLargestCursorSize = askLargestCursorSize();
    return gLargestCursorSize;
}

void QBBrushCursor::setLargestCursorSize(int side) { gLargestCursorSize = std::max(side, 0); }

bool QBBrushCursor::fitsCursor(double diameter, qreal ratio) {
    // Points become device pixels before comparing: 40 points at ratio 2 need 80, too many for a
    // limit of 64.
    return diameter * screenRatio(ratio) <= largestCursorSize();
}

QCursor QBBrushCursor::crossCursor(qreal ratio) {
    ratio = screenRatio(ratio);
    constexpr int kSide = 15;
    QPixmap pixmap(int(std::ceil(kSide * ratio)), int(std::ceil(kSide * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the cursor.
        QPainter p(&pixmap);
        // A white cross with a dark border, one point wide.
        p.fillRect(QRectF(6, 1, 3, 13), black(0.7));
        p.fillRect(QRectF(1, 6, 13, 3), black(0.7));
        p.fillRect(QRectF(7, 2, 1, 11), white(1));
        p.fillRect(QRectF(2, 7, 11, 1), white(1));
    }
    // Integer division gives 7, the point square where the two white bars cross.
    return QCursor(pixmap, kSide / 2, kSide / 2);
}
