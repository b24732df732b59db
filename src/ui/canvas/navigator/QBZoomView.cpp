/*
 * Draws a picture's thumbnail centred in the bounds with the outline of the visible region over
 * it, and lets the user drag that outline. The region is kept in picture pixels, scaled to points
 * for drawing and hit testing, and scaled back when a drag moves it. A press fixes the offset
 * between pointer and region, each move derives a new region from it, and a release ends the drag.
 * Until then regions from outside are dropped.
 */
#include "ui/canvas/navigator/QBZoomView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

QBZoomView::QBZoomView(QWidget* parent) : QWidget(parent) {}

void QBZoomView::setBoundsSize(Size size) {
    bounds_ = size;
    update();
}

void QBZoomView::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

void QBZoomView::setImage(const QImage& image, Size originalSize) {
    if (originalSize.width == 0 && originalSize.height == 0) return;
    originalSize_ = originalSize;
    // An all-default region counts as not yet set. As clear() keeps the region, a later picture
    // starts with the last one.
    if (realRegion_ == Rect()) realRegion_ = Rect(0, 0, originalSize.width, originalSize.height);
    image_ = image;
    update();
}

void QBZoomView::setRealRegion(Rect region) {
    // A drag therefore has to go through updateRealRegion, since its own changes would be dropped
    // here.
    if (mouseDragInProgress_ || region == realRegion_) return;
    updateRealRegion(region);
}

void QBZoomView::updateRealRegion(Rect region) {
    realRegion_ = region;
    update();
}

void QBZoomView::clear() {
    if (image_.isNull()) return;
    image_ = QImage();
    update();
}

Rect QBZoomView::imageRect() const {
    if (image_.isNull()) return Rect();
    const double iw = image_.width(), ih = image_.height();
    // The smaller ratio fits the whole image. A 400 x 200 image in 200 x 140 bounds gives min(0.5,
    // 0.7) = 0.5, so it is drawn 200 x 100 at (0, 20).
    const double s = std::min(bounds_.width / iw, bounds_.height / ih);
    const double w = std::floor(iw * s), h = std::floor(ih * s);
    return Rect(std::floor((bounds_.width - w) / 2), std::floor((bounds_.height - h) / 2), w, h);
}

double QBZoomView::regionScale() const {
    // Zero marks an unusable picture size; mouseMoveEvent stops on it before dividing.
    if (originalSize_.width <= 0 || originalSize_.height <= 0) return 0;
    return std::min(bounds_.width / originalSize_.width, bounds_.height / originalSize_.height);
}

Rect QBZoomView::scaledRegion() const {
    const double s = regionScale();
    // A 4000 x 2000 picture in 200 x 140 bounds has scale 0.05, so the region (1000, 500, 2000,
    // 1000) becomes (50, 25, 100, 50).
    return Rect(realRegion_.minX() * s, realRegion_.minY() * s, realRegion_.width() * s, realRegion_.height() * s);
}

Rect QBZoomView::outlineRect() const {
    const Rect ir = imageRect();
    const Rect r = scaledRegion();
    // Whole coordinates are what the unsmoothed pen in paintEvent relies on.
    return Rect(std::floor(r.minX() + ir.minX()), std::floor(r.minY() + ir.minY()),
                std::min(std::floor(r.width()), bounds_.width - 1), std::min(std::floor(r.height()), bounds_.height - 1));
}

QTransform QBZoomView::boundsToWidget() const {
    // Bounds top-down -> turned about the centres (counter-clockwise on
    // screen for positive degrees).
    QTransform t;
    // Qt applies the last call first: the bounds are centred on the origin, turned, then moved to
    // the widget's centre.
    t.translate(width() / 2.0, height() / 2.0);
    t.rotate(-rotation_);
    t.translate(-bounds_.width / 2, -bounds_.height / 2);
    return t;
}

Point QBZoomView::boundsPointForWidgetPoint(QPointF position) const {
    const QPointF down = boundsToWidget().inverted().map(position);
    return Point{down.x(), bounds_.height - down.y()};
}

QPointF QBZoomView::widgetPointForBoundsPoint(Point point) const {
    return boundsToWidget().map(QPointF(point.x, bounds_.height - point.y));
}

void QBZoomView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setTransform(boundsToWidget());
    auto topDown = [this](const Rect& r) {
        return QRectF(r.minX(), bounds_.height - r.minY() - r.height(), r.width(), r.height());
    };
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(topDown(imageRect()), image_);
    const Rect o = outlineRect();
    if (o.width() < 1 || o.height() < 1) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    // A 1-point pen on whole coordinates covers the pixels right of and below
    // the line: the outline covers exactly the rectangle's edge pixels.
    const QRectF outer = topDown(o);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(outer.adjusted(0, 0, -1, -1));
    if (o.width() > 2 && o.height() > 2) {
        p.setPen(QPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f), 1));
        // On a rectangle 10 points wide the white line runs from 0 to 9 and this one from 1 to 8,
        // directly inside it.
        p.drawRect(outer.adjusted(1, 1, -2, -2));
    }
}

void QBZoomView::mousePressEvent(QMouseEvent* event) {
    if (image_.isNull() || event->button() != Qt::LeftButton) return;
    const Point at = boundsPointForWidgetPoint(event->position());
    const Rect ir = imageRect();
    const Rect r = scaledRegion();
    const Rect shown(r.minX() + ir.minX(), r.minY() + ir.minY(), r.width(), r.height());
    if (at.x < shown.minX() || at.x > shown.maxX() || at.y < shown.minY() || at.y > shown.maxY()) return;
    mouseDragInProgress_ = true;
    // Measured from the region relative to the thumbnail, so the first move does not make the
    // outline jump to the pointer.
    dragOffset_ = Point{r.minX() - at.x, r.minY() - at.y};
}

void QBZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (!mouseDragInProgress_) return;
    const Point at = boundsPointForWidgetPoint(event->position());
    const Rect r = scaledRegion();
    const Rect ir = imageRect();
    double x = at.x + dragOffset_.x, y = at.y + dragOffset_.y;
    const double w = std::min(r.width(), bounds_.width), h = std::min(r.height(), bounds_.height);
    // The rectangle stays inside the drawn thumbnail (its coordinates are
    // relative to the thumbnail).
    if (x < 0) x = 0;
    else if (x + w > bounds_.width - 2 * ir.minX()) x = bounds_.width - 2 * ir.minX() - w;
    if (y < 0) y = 0;
    else if (y + h > bounds_.height - 2 * ir.minY()) y = bounds_.height - 2 * ir.minY() - h;
    const double s = regionScale();
    if (s <= 0) return;
    const Rect next(x / s, y / s, w / s, h / s);
    // The report needs the old region, so it goes out before the update. Moving the origin from x
    // = 1000 to 1200 reports -200.
    if (callback) callback(Point{realRegion_.minX() - next.minX(), realRegion_.minY() - next.minY()});
    updateRealRegion(next);
}

void QBZoomView::mouseReleaseEvent(QMouseEvent*) { mouseDragInProgress_ = false; }
