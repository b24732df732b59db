/*
 * Paints the crop overlay in one pass from back to front: dimming, frame, guides, then handles, so
 * later parts cover earlier ones. Positions stay y-up until they are drawn, when two small lambdas
 * and the handle loop flip them with the canvas height. Nothing is kept between calls, and the
 * painter gets its settings back at the end.
 */
#include "ui/canvas/QBCropOverlay.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

#include "ui/canvas/QBCropGeometry.h"

using umbrix::Point;
using umbrix::Rect;

const QColor QBCropOverlay::kActiveHandle = QColor::fromRgbF(1.0f, 0.5f, 0.0f);
const QColor QBCropOverlay::kIdleHandle = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
const QColor QBCropOverlay::kIdleFrame = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);

namespace {

// One handle's outline in y-up points, of which the first `count` are used. `flags` holds the side
// bits of QBCropGeometry::sideForPoint, so a corner is a sum: 24 is 8 bottom plus 16 left.
struct Handle {
    int flags;
    int count;
    Point points[6];
};

}  // namespace

void QBCropOverlay::drawGrid(QPainter& p, double height, const Rect& bounds, const Rect& c, int active,
                             int guidesType) {
    auto painterRect = [height](const Rect& r) { return QRectF(r.minX(), height - r.maxY(), r.width(), r.height()); };
    // An axis-aligned 1-point line from a to b: [a, b) along it, [v, v + 1) across.
    auto line = [&p, height](Point a, Point b, const QColor& colour) {
        // Equal y means a horizontal line; anything else is drawn as a vertical one at a.x, and
        // b.x is ignored. With height 100, a horizontal line at y 20 fills painter y 79 to 80,
        // which is [20, 21) seen y-up.
        if (a.y == b.y) {
            const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
            p.fillRect(QRectF(x0, height - a.y - 1, x1 - x0, 1), colour);
        } else {
            const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
            p.fillRect(QRectF(a.x, height - y1, 1, y1 - y0), colour);
        }
    };

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The outside of the frame under 75 % black; the inside stays as it is.
    QPainterPath dim;
    // With the frame inside the bounds, its area is enclosed twice, which the odd-even rule leaves
    // unfilled.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(painterRect(bounds));
    dim.addRect(painterRect(c));
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, float(kDim)));

    const double x0 = std::round(float(c.minX())), x1 = std::round(float(c.maxX()));
    const double y0 = std::round(float(c.minY())), y1 = std::round(float(c.maxY()));
    const double mx = std::round(float(c.minX() + c.width() / 2)), my = std::round(float(c.minY() + c.height() / 2));

    const QColor frame = active != 0 ? QColor(Qt::white) : kIdleFrame;
    QColor guide = frame;
    guide.setAlphaF(0.75f);
    const QColor black(Qt::black);
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.55f);

    line({x0, y0}, {x1, y0}, frame);
    line({x0, y0 + 1}, {x1, y0 + 1}, black);
    line({x0, y1}, {x1, y1}, frame);
    line({x0, y1 - 1}, {x1, y1 - 1}, black);
    line({x0, y0}, {x0, y1}, frame);
    line({x0 + 1, y0 + 1}, {x0 + 1, y1 - 1}, black);
    // Lines leave out their end point, so the top line stops short of the corner cell at (x1, y1);
    // the extra point here fills it.
    line({x1, y0}, {x1, y1 + 1}, frame);
    line({x1 - 1, y0 + 1}, {x1 - 1, y1 - 1}, black);

    const Point f = QBCropGeometry::guideFractions(guidesType);
    const double gx[] = {x0 + f.x * (x1 - x0), x0 + f.y * (x1 - x0)};
    const double gy[] = {y0 + f.x * (y1 - y0), y0 + f.y * (y1 - y0)};
    for (double g : gx) {
        line({g - 1, y0 + 1}, {g - 1, y1 - 1}, shade);
        line({g + 1, y0 + 1}, {g + 1, y1 - 1}, shade);
    }
    for (double g : gy) {
        line({x0 + 1, g - 1}, {x1 - 1, g - 1}, shade);
        line({x0 + 1, g + 1}, {x1 - 1, g + 1}, shade);
    }
    for (double g : gx) line({g, y0}, {g, y1}, guide);
    for (double g : gy) line({x0 + 1, g}, {x1 - 1, g}, guide);

    // Leaves a one-point gap around the frame. With x0 = 100 and x1 = 500 the left handles start
    // at 99 and the right ones at 502, as the right line covers 500 to 501.
    const double L = x0 - 1, D = y0 - 1, R = x1 + 2, U = y1 + 2;
    const Handle handles[] = {
        {24, 6, {{L, D}, {L + 8, D}, {L + 8, D - 3}, {L - 3, D - 3}, {L - 3, D + 8}, {L, D + 8}}},
        {18, 6, {{L, U}, {L + 8, U}, {L + 8, U + 3}, {L - 3, U + 3}, {L - 3, U - 8}, {L, U - 8}}},
        {12, 6, {{R, D}, {R - 8, D}, {R - 8, D - 3}, {R + 3, D - 3}, {R + 3, D + 8}, {R, D + 8}}},
        {6, 6, {{R, U}, {R, U - 8}, {R + 3, U - 8}, {R + 3, U + 3}, {R - 8, U + 3}, {R - 8, U}}},
        {16, 4, {{L, my - 8}, {L - 3, my - 8}, {L - 3, my + 8}, {L, my + 8}}},
        {4, 4, {{R, my - 8}, {R + 3, my - 8}, {R + 3, my + 8}, {R, my + 8}}},
        {8, 4, {{mx - 8, D}, {mx - 8, D - 3}, {mx + 8, D - 3}, {mx + 8, D}}},
        {2, 4, {{mx - 8, U}, {mx - 8, U + 3}, {mx + 8, U + 3}, {mx + 8, U}}},
    };
    const QPen outline(black, 1.0);
    for (const Handle& h : handles) {
        QPolygonF polygon;
        for (int i = 0; i < h.count; ++i) polygon << QPointF(h.points[i].x, height - h.points[i].y);
        p.setPen(outline);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(polygon);
        p.setPen(Qt::NoPen);
        // The match is exact, so a corner lights its own handle and not the two edges beside it;
        // 32, the inside, turns the frame white but lights no handle.
        p.setBrush(active == h.flags ? kActiveHandle : kIdleHandle);
        p.drawPolygon(polygon);
    }
    p.restore();
}
