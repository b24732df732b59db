/*
 * Computes the layer's anchor, scale and position for zooming, panning and fitting, and derives
 * the visible region and overlay frame from the same layer frame. A zoom picks its anchor first,
 * then sets the scale, then corrects the position; the correction reads the layer's frame, so it
 * has to follow the scale. Requested scales count device pixels and are divided by the contents
 * scale before they reach the layer. Fitting raises the fit flag and centres the picture, explicit
 * scaling clears the flag, and panning leaves it as it is.
 */
#include "ui/canvas/ZoomModel.h"

#include <algorithm>
#include <cmath>

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

void ZoomModel::configure(Size picture) {
    if (picture.isEmpty()) {
        layer_.bounds = {};
        minScale_ = 1.0;
        return;
    }
    layer_.bounds = picture;
    // A 1200 x 600 picture gives min(1, 0.25, 0.5) = 0.25, and one within 300 x 300 keeps 1.0. The
    // layer's scale and position are not touched here.
    minScale_ = std::min({1.0, 300.0 / picture.width, 300.0 / picture.height});
}

Point ZoomModel::anchorPointForVisibleCenter() const {
    const Rect f = layer_.frame();
    if (!(f.width() > 0) || !(f.height() > 0)) return {0.5, 0.5};
    // The anchor is a fraction of the frame: a view 400 wide over a frame that starts at -100 and
    // is 800 wide gives (200 + 100) / 800 = 0.375.
    return {(view_.width / 2 - f.minX()) / f.width(), (view_.height / 2 - f.minY()) / f.height()};
}

void ZoomModel::anchorForZooming(bool aboutCentre, std::optional<Point> pointer) {
    Point anchor = anchorPointForVisibleCenter();
    if (!aboutCentre && pointer && layer_.bounds.width > 0 && layer_.bounds.height > 0) {
        const Rect f = layer_.frame();
        const Point p = *pointer;
        const bool overPicture = p.x >= f.minX() && p.x <= f.maxX() && p.y >= f.minY() && p.y <= f.maxY();
        const bool inView = p.x >= 0 && p.x <= view_.width && p.y >= 0 && p.y <= view_.height;
        // The frame can reach beyond the view, so the pointer has to lie within both; otherwise
        // the visible centre stays the anchor.
        if (overPicture && inView) {
            const Point q = layer_.toLayer(p);
            anchor = {q.x / layer_.bounds.width, q.y / layer_.bounds.height};
        }
    }
    if (!(anchor == layer_.anchor)) layer_.setAnchorAdjustingPosition(anchor);
}

ZoomModel::Result ZoomModel::applyScale(double s) {
    // With a contents scale of 2, S = 1.0 becomes a layer scale of 0.5.
    const double m = s / contentsScale_;
    if (m == layer_.scale) return {};
    layer_.scale = m;
    layer_.position = validatedPosition();
    return {true};
}

ZoomModel::Result ZoomModel::scaleBy(double f, bool aboutCentre, std::optional<Point> pointer) {
    anchorForZooming(aboutCentre, pointer);
    double s = scale() * f;
    if (s < minScale_) s = minScale_;
    else if (s > kMaxScale) s = kMaxScale;
    // A step swallowed by the limits, such as zooming in at 3.0, ends here and leaves the fit flag
    // as it was.
    if (s / contentsScale_ == layer_.scale) return {};
    isFit_ = false;
    return applyScale(s);
}

ZoomModel::Result ZoomModel::zoomIn() { return scaleBy(1.0 / kZoomOutFactor, true); }

ZoomModel::Result ZoomModel::zoomOut() {
    // A fit may lie below the minimum. Without this test a scale of 0.1 with a minimum of 0.25
    // would be raised to 0.25 by scaleBy, so zooming out would enlarge the picture.
    if (!(scale() > minScale_)) return {};
    return scaleBy(kZoomOutFactor, true);
}

ZoomModel::Result ZoomModel::actualSize(std::optional<Point> pointer) {
    anchorForZooming(false, pointer);
    isFit_ = false;
    // Runs at 1.0 too: the position is validated again.
    const Point before = layer_.position;
    const double beforeScale = layer_.scale;
    layer_.scale = 1.0 / contentsScale_;
    layer_.position = validatedPosition();
    return {beforeScale != layer_.scale || !(before == layer_.position)};
}

std::optional<double> ZoomModel::fitScale() const {
    if (layer_.bounds.isEmpty()) return std::nullopt;
    // A 1600 x 1200 picture in an 860 x 660 view at contents scale 2 gives min(800 / 1600, 600 /
    // 1200) * 2 = 1.0. The minimum scale is not applied, so large pictures can fit below it.
    double fit = std::min((view_.width - 2 * kMargin) / layer_.bounds.width,
                          (view_.height - 2 * kMargin) / layer_.bounds.height) *
                 contentsScale_;
    fit = std::min(fit, kMaxScale);
    // A view narrower than its margins still shows the picture, very small.
    if (!(fit > kSmallestFit)) fit = kSmallestFit;
    return fit;
}

ZoomModel::Result ZoomModel::fitToContainer() {
    isFit_ = true;
    const std::optional<double> fit = fitScale();
    if (!fit) return {};
    // The position is set to the view's centre below, which centres the picture only when the
    // anchor is its middle.
    if (!(layer_.anchor == Point{0.5, 0.5})) layer_.setAnchorAdjustingPosition({0.5, 0.5});
    const double m = *fit / contentsScale_;
    const Point centre{view_.width / 2, view_.height / 2};
    const bool changed = m != layer_.scale || !(centre == layer_.position);
    layer_.scale = m;
    layer_.position = centre;
    return {changed};
}

ZoomModel::Result ZoomModel::fitToScreen() {
    // While the flag is set nothing is computed again; after a change of view or picture,
    // fitToContainer is the call that refits.
    if (isFit_) return {};
    return fitToContainer();
}

ZoomModel::Result ZoomModel::setScale(double s) {
    isFit_ = false;
    anchorForZooming(true, std::nullopt);
    // Zero, negative, infinite and NaN scales are refused. Accepted values are not held to the
    // range that scaleBy keeps.
    if (!(s > 0) || !std::isfinite(s)) return {};
    return applyScale(s);
}

ZoomModel::Result ZoomModel::moveRegionBy(Point d) {
    const Point p = layer_.position;
    // The offset is in picture pixels, so the layer scale turns it into points: 10 pixels at 0.5
    // move the layer by 5.
    const Point target{p.x + d.x * layer_.scale, p.y + d.y * layer_.scale};
    if (target == p) return {};
    layer_.position = validatedPositionForFrame(layer_.frame(), p, target);
    return {true};
}

namespace {

// The correction of one axis of the position rules.
double correction(double fMin, double fSize, double bMin, double bSize, double margin) {
    const double fMax = fMin + fSize, bMax = bMin + bSize;
    if (bSize > fSize) return (bSize - fSize) / 2 - fMin;
    if (fMin - margin > bMin) return -(fMin - margin - bMin);
    if (bMax > fMax + margin) return bMax - fMax - margin;
    return 0;
}

}  // namespace

Point ZoomModel::validatedPosition() const {
    const Rect f = layer_.frame();
    const Rect b = viewBounds();
    return {layer_.position.x + correction(f.minX(), f.width(), b.minX(), b.width(), kMargin),
            layer_.position.y + correction(f.minY(), f.height(), b.minY(), b.height(), kMargin)};
}

Point ZoomModel::validatedPositionForFrame(Rect f, Point oldPosition, Point newPosition) const {
    // The frame is still the one for the old position, so it is shifted by the same step before
    // the correction is measured.
    const Rect moved(f.minX() + newPosition.x - oldPosition.x, f.minY() + newPosition.y - oldPosition.y, f.width(),
                     f.height());
    const Rect b = viewBounds();
    return {newPosition.x + correction(moved.minX(), moved.width(), b.minX(), b.width(), kMargin),
            newPosition.y + correction(moved.minY(), moved.height(), b.minY(), b.height(), kMargin)};
}

bool ZoomModel::canMoveInOffsetDirection(double dx, double dy) const {
    const Rect f = layer_.frame();
    const Rect b = viewBounds();
    const bool inside = f.minX() >= b.minX() && f.minY() >= b.minY() && f.maxX() <= b.maxX() && f.maxY() <= b.maxY();
    if (inside) return false;
    // A positive offset moves the layer up, which is possible until its lower edge stands one
    // margin inside the view, the same stop that the position rules use.
    const bool vertical = (dy > 0 && f.minY() < b.minY() + kMargin) || (dy < 0 && f.maxY() > b.maxY() - kMargin);
    const bool horizontal = (dx > 0 && f.minX() < b.minX() + kMargin) || (dx < 0 && f.maxX() > b.maxX() - kMargin);
    return vertical || horizontal;
}

Rect ZoomModel::visibleRegion() const {
    const Rect v = viewBounds();
    const Rect f = layer_.frame();
    const Size l = layer_.bounds;
    const double s = layer_.scale;
    if (!(s > 0) || l.isEmpty()) return Rect(0, 0, l.width, l.height);
    if (f.minX() >= v.minX() && f.minY() >= v.minY() && f.maxX() <= v.maxX() && f.maxY() <= v.maxY())
        return Rect(0, 0, l.width, l.height);
    double x = std::max(0.0, (v.minX() - f.minX()) / s);
    double y = std::max(0.0, (v.minY() - f.minY()) / s);
    double w = v.width() <= f.width() ? v.width() / s : l.width;
    double h = v.height() <= f.height() ? v.height() / s : l.height;
    // Past the picture's far edge the view shows margin. With a 1600 pixel picture at 0.5, a frame
    // from -450 to 350 and a 400 wide view, x is 900 and w is cut from 800 to 700.
    if (x + w > l.width) w = l.width - x;
    if (y + h > l.height) h = l.height - y;
    return Rect(x, y, w, h);
}

Rect ZoomModel::frameForOverlayer() const {
    const Rect l = viewBounds();
    const Rect f = layer_.frame();
    auto axis = [](double lMin, double lSize, double fMin, double fSize, double& rMin, double& rSize) {
        const double lMax = lMin + lSize, fMax = fMin + fSize;
        rMin = lMin;
        rSize = lSize;
        if (lSize > fSize) {
            rMin = fMin;
            rSize = fSize;
        } else if (lMax > fMax) {
            rSize = lSize - (lMax - fMax);
        } else if (fMin > lMin) {
            // The size stays the view's, as visibleRegion also keeps a full view's worth of pixels
            // here; preview and region must agree or the picture would be stretched.
            rMin = fMin;
        }
    };
    double x, w, y, h;
    axis(l.minX(), l.width(), f.minX(), f.width(), x, w);
    axis(l.minY(), l.height(), f.minY(), f.height(), y, h);
    // The far edge is rounded up from the unrounded values: x = 10.4 and w = 100.2 give an origin
    // of 10 and a width of 111 - 10 = 101.
    const double x0 = std::round(x), y0 = std::round(y);
    return Rect(x0, y0, std::ceil(x + w) - x0, std::ceil(y + h) - y0);
}

Point ZoomModel::shadowOffset(double rotationDegrees, double r) {
    int q = static_cast<int>(std::trunc(rotationDegrees / 90.0)) % 4;
    if (q < 0) q += 4;
    // Indexed by quarter turns, with y up. After one turn the canvas's left points down on the
    // screen and its down points right, hence {-1, -1}.
    static const Point kDirections[4] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    return {kDirections[q].x * r, kDirections[q].y * r};
}
