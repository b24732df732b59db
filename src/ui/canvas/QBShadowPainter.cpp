/*
 * Builds one square image of a blurred black box and stretches parts of it around a rectangle to
 * draw its shadow. `draw()` calls `blurredSquare()` again only when the radius or pixel ratio
 * differs from the previous call, so `pixmap_`, `reach_`, `radius_` and `ratio_` must change
 * together. The corner pieces keep their size, while the edge pieces stretch along the side they
 * cover.
 */
#include "ui/canvas/QBShadowPainter.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

QImage QBShadowPainter::blurredSquare(double radius, qreal ratio, int* reach) {
    // A shadow radius r blurs like a Gaussian of sigma r / 2.
    const double sigma = std::max(0.25, radius * ratio / 2.0);
    // The fade is practically zero beyond three sigma. Radius 4 at ratio 2 gives sigma 4, n = 12
    // and side = 50, with the unblurred box spanning [12, 38).
    const int n = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    const int side = 4 * n + 2;
    // One axis: the blurred step of an interval [n, 3n + 2) of `side` pixels.
    std::vector<double> profile(side);
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    for (int i = 0; i < side; ++i) {
        const double c = i + 0.5;
        profile[i] = 0.5 * (std::erf((c - n) * k) - std::erf((c - (3 * n + 2)) * k));
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // A Gaussian blur of a box separates by axis, so multiplying the two profiles also
            // gives the rounded corners.
            const int a = static_cast<int>(std::lround(255.0 * profile[x] * profile[y]));
            row[x] = qRgba(0, 0, 0, std::clamp(a, 0, 255));
        }
    }
    if (reach) *reach = n;
    return image;
}

void QBShadowPainter::draw(QPainter& p, const QRectF& rect, QPointF offset, double radius, qreal ratio) {
    if (rect.isEmpty() || !(radius > 0)) return;
    if (radius != radius_ || ratio != ratio_) {
        pixmap_ = QPixmap::fromImage(blurredSquare(radius, ratio, &reach_));
        radius_ = radius;
        ratio_ = ratio;
    }
    const int n = reach_;
    const double m = 2.0 * n / ratio;  // a corner piece, in points
    const double e = n / ratio;        // how far the shadow reaches past the edge
    const QRectF r = rect.translated(offset).adjusted(-e, -e, e, e);
    // Two corner pieces no longer fit side by side, so the slices would overlap and darken; the
    // whole image is squeezed into the rectangle instead.
    if (r.width() < 2 * m || r.height() < 2 * m) {
        p.drawPixmap(r, pixmap_, QRectF(pixmap_.rect()));
        return;
    }
    const double xs[4] = {r.left(), r.left() + m, r.right() - m, r.right()};
    const double ys[4] = {r.top(), r.top() + m, r.bottom() - m, r.bottom()};
    const int side = pixmap_.width();
    // The middle source strip is the two pixels between the corner pieces, where the profile is
    // nearly flat and can be stretched.
    const double sx[4] = {0, 2.0 * n, side - 2.0 * n, double(side)};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1) continue;  // under the layer itself
            p.drawPixmap(QRectF(QPointF(xs[i], ys[j]), QPointF(xs[i + 1], ys[j + 1])), pixmap_,
                         QRectF(QPointF(sx[i], sx[j]), QPointF(sx[i + 1], sx[j + 1])));
        }
}
