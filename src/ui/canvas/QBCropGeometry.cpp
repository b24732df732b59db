/*
 * Keeps a crop as a rectangle relative to the picture plus a turn, and converts it to and from
 * picture pixels and view points. setCropDescription loads and constrains a crop, sideForPoint
 * tells which edges a press hit, dragStep takes those flags and stores the change through
 * setSessionCropRect, and cropDescription reads it out in whole pixels. On screen the crop sits
 * centred and the picture moves beneath it, with originalLayerFitScale as the common scale.
 */
#include "ui/canvas/QBCropGeometry.h"

#include <algorithm>
#include <cmath>

#include "imaging/QBCropDescription.h"
#include "ui/canvas/ZoomModel.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// Half-open containment: the minimum edges belong to the rectangle, the maximum ones do not.
bool containsHalfOpen(const Rect& r, Point p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool isFreeOrOriginal(Size ratio) {
    return (ratio.width == KVAspectRatioFreeform.width && ratio.height == KVAspectRatioFreeform.height) ||
           (ratio.width == KVAspectRatioOriginal.width && ratio.height == KVAspectRatioOriginal.height);
}

}  // namespace

// The unit rectangle spans one less than the size: in a 101 x 51 picture, (0, 0, 1, 1) becomes 100
// x 50. relativeRectFromRect divides by the same reduced size, so the two undo each other.
Rect QBCropGeometry::multiplyRect(const Rect& a, const Rect& r) {
    const double w = a.width() - 1, h = a.height() - 1;
    return Rect(a.minX() + r.minX() * w, a.minY() + r.minY() * h, r.width() * w, r.height() * h);
}

Rect QBCropGeometry::relativeRectFromRect(const Rect& rect, Size s) {
    const double w = s.width - 1, h = s.height - 1;
    // A side of one pixel leaves nothing to divide by, so its factor is 0 and not infinity.
    const double fx = w > 0 ? 1.0 / w : 0.0, fy = h > 0 ? 1.0 / h : 0.0;
    return Rect(rect.minX() * fx, rect.minY() * fy, rect.width() * fx, rect.height() * fy);
}

double QBCropGeometry::originalLayerFitScale(Size view, Size original) {
    if (original.isEmpty()) return ZoomModel::kSmallestFit;
    const double f = std::min((view.width - 2 * kMargin) / original.width, (view.height - 2 * kMargin) / original.height);
    // A view no larger than its margins gives zero or less, and NaN fails the comparison; both get
    // the smallest fit.
    return f > ZoomModel::kSmallestFit && std::isfinite(f) ? f : ZoomModel::kSmallestFit;
}

Size QBCropGeometry::minimumCropSize(Size view, Size original) {
    const double k = originalLayerFitScale(view, original);
    // The result is in picture pixels: at a scale of 0.25 a 4000 x 3000 picture needs 90 / 0.25 =
    // 360, which shows as 90 view points.
    const double v = std::ceil(std::min({original.width, original.height, 90.0}) / k);
    return {v, v};
}

Rect QBCropGeometry::cropRectInViewCoordinates(Size view, Size original) const {
    const double f = originalLayerFitScale(view, original);
    const Rect r = multiplyRect(Rect(0, 0, original.width * f, original.height * f), relative_);
    // The origin depends only on the crop's size, not on where it lies in the picture;
    // originalPlacement brings the crop's centre to the same middle of the view.
    return Rect(std::round((view.width - r.width()) / 2), std::round((view.height - r.height()) / 2), r.width(),
                r.height());
}

Point QBCropGeometry::Placement::toView(Point pixel, Size original) const {
    const double dx = (pixel.x - anchor.x * original.width) * scale;
    const double dy = (pixel.y - anchor.y * original.height) * scale;
    const double c = std::cos(rotation), s = std::sin(rotation);
    return {position.x + dx * c - dy * s, position.y + dx * s + dy * c};
}

QBCropGeometry::Placement QBCropGeometry::originalPlacement(Size view, Size original) const {
    Placement p;
    // The crop's centre, taken directly as a unit point of the picture.
    p.anchor = {relative_.minX() + relative_.width() / 2, relative_.minY() + relative_.height() / 2};
    p.position = {view.width / 2, view.height / 2};
    p.scale = originalLayerFitScale(view, original);
    p.rotation = -rotation_;
    return p;
}

int QBCropGeometry::sideForPoint(Point p, Size view, Size original) const {
    if (original.isEmpty()) return 0;
    const Rect c = cropRectInViewCoordinates(view, original);
    const double longest = std::max(c.width(), c.height());
    if (!(longest > 0)) return 0;
    const Rect grown(c.minX() - kGrabBand, c.minY() - kGrabBand, c.width() + 2 * kGrabBand,
                     c.height() + 2 * kGrabBand);
    if (!containsHalfOpen(grown, p)) return 0;
    // A fraction of the longer side, so the band is thinner across the shorter one: on a 401 x 201
    // crop it reaches about half as far vertically.
    const double t = kGrabBand / longest;
    struct Band {
        Rect relative;
        int flag;
    };
    // The edge bands overlap at the corners, so a press there collects two flags, such as 2 | 4 =
    // 6. The inner rectangle begins where the edge bands end, which keeps 32 apart from them.
    const Band bands[] = {
        {Rect(-t, 1 - t, 1 + 2 * t, 2 * t), 2},
        {Rect(1 - t, -t, 2 * t, 1 + 2 * t), 4},
        {Rect(-t, -t, 1 + 2 * t, 2 * t), 8},
        {Rect(-t, -t, 2 * t, 1 + 2 * t), 16},
        {Rect(t, t, 1 - 2 * t, 1 - 2 * t), 32},
    };
    int side = 0;
    for (const Band& b : bands)
        if (containsHalfOpen(multiplyRect(c, b.relative), p)) side |= b.flag;
    return side;
}

Point QBCropGeometry::guideFractions(int guidesType) {
    if (guidesType == 1) return {0.375, 0.625};
    return {1.0 / 3.0, 2.0 / 3.0};
}

KVRect QBCropGeometry::cropRectWithBaseRect(const Rect& relative, double rotation, Size original) const {
    KVRect k(multiplyRect(Rect(0, 0, original.width, original.height), relative), aspectRatio_);
    k.setRotation(rotation);
    return k;
}

void QBCropGeometry::setSessionCropRect(const KVRect& k, Size original) {
    Rect r;
    double rotation = 0;
    k.getCGRect(&r, &rotation);
    if (!r.isFinite() || !std::isfinite(rotation)) return;
    rotation_ = rotation;
    relative_ = relativeRectFromRect(r, original);
    // Free and original are recognised by exact comparison with their constants, so they are kept;
    // a fixed ratio follows the rectangle.
    if (!isFreeOrOriginal(aspectRatio_)) aspectRatio_ = k.aspectRatio();
}

void QBCropGeometry::setCropDescription(const QBCropDescription& d, Size view, Size original, bool keepSession) {
    // Set first, because both the KVRect below and setSessionCropRect read it.
    aspectRatio_ = d.aspectRatio();
    guidesType_ = d.guidesType();
    if (original.isEmpty()) original = d.imageSize();
    if (!usable(original) || !d.cropRect().isFinite() || !std::isfinite(d.rotation())) {
        // Nothing to place a rectangle in: the whole picture, turned as asked.
        relative_ = Rect(0, 0, 1, 1);
        rotation_ = std::isfinite(d.rotation()) ? d.rotation() : 0.0;
    } else {
        KVRect k(d.cropRect(), aspectRatio_);
        k.setRotation(d.rotation());
        k.constrainByRect(Rect(0, 0, original.width, original.height), minimumCropSize(view, original).width);
        setSessionCropRect(k, original);
    }
    if (!keepSession) finalizeCropModification();
}

std::shared_ptr<QBCropDescription> QBCropGeometry::cropDescription(Size original) const {
    auto d = std::make_shared<QBCropDescription>();
    d->setGuidesType(guidesType_);
    d->setRotation(rotation_);
    d->setAspectRatio(aspectRatio_);
    d->setImageSize(original);
    if (!usable(original)) {
        d->setCropRect(Rect(0, 0, original.width, original.height));
        return d;
    }
    const Rect r = multiplyRect(Rect(0, 0, original.width, original.height), relative_);
    // Rounded down, but a whole pixel that came back from the turn and the
    // relative coordinates a hair under itself stays that pixel.
    const double noise = 1e-6;
    // An origin of 119.9999999 is stored as 120, while 119.7 still goes down to 119. Sizes round
    // to nearest, so a width of 119.7 becomes 120.
    d->setCropRect(Rect(std::floor(r.minX() + noise), std::floor(r.minY() + noise), std::round(r.width()),
                        std::round(r.height())));
    return d;
}

bool QBCropGeometry::dragStep(int s, Point travel, Size view, Size original) {
    if (!usable(original) || s == 0) return false;
    const double dx = travel.x, dy = travel.y;
    const double k = originalLayerFitScale(view, original);
    KVRect r = sessionCropRect(original);
    Size n = minimumCropSize(view, original);
    // The minimum can never ask for more than the picture has.
    n.width = std::min({n.width, original.width, original.height});
    n.height = n.width;
    if (s & 32) {
        r.addTranslation({dx / k, dy / k});
        r.setAnchorPoint(8);
    } else {
        struct Row {
            int flags;
            int anchor;
            double ox, oy;
        };
        // Corners come before single edges because the first match wins: side 6 also contains flag
        // 2 and would otherwise be taken for that edge alone.
        const Row rows[] = {
            {4 | 2, 0, -dx, -dy}, {16 | 2, 3, dx, -dy}, {16 | 8, 2, dx, dy}, {8 | 4, 1, -dx, dy},
            {2, 7, 0, -dy},       {8, 5, 0, dy},        {16, 6, dx, 0},      {4, 4, -dx, 0},
        };
        const Row* row = nullptr;
        for (const Row& candidate : rows)
            if ((s & candidate.flags) == candidate.flags) {
                row = &candidate;
                break;
            }
        if (!row) return false;
        Rect start;
        sessionCropRect(original).getCGRect(&start, nullptr);
        // The crop stays centred on screen, so an edge moves by half the growth; doubling makes it
        // keep up with the pointer. At k = 0.5, a travel.x of -10 on side 4 widens the crop by 2 x
        // 10 / 0.5 = 40 pixels.
        double gx = 2 * row->ox / k, gy = 2 * row->oy / k;
        // Shrinking stops at the minimum: 100 wide with a minimum of 90 turns gx = -30 into -10. A
        // crop already below the minimum is brought up to it.
        if (start.width() + gx < n.width) gx = n.width - start.width();
        if (start.height() + gy < n.height) gy = n.height - start.height();
        r.setAnchorPoint(row->anchor);
        r.addOffset({gx, gy});
    }
    r.constrainByRect(Rect(0, 0, original.width, original.height), n.width);
    // A rectangle the constrain brought under the minimum (where the press
    // started at or above it) is not stored: the last good step stays.
    Rect saved, result;
    sessionCropRect(original).getCGRect(&saved, nullptr);
    r.getCGRect(&result, nullptr);
    const double tolerance = 1e-6 * std::max(original.width, original.height);
    // Comparing with the smaller of minimum and saved size lets a crop that was already too small
    // still be moved. The tolerance, 0.004 pixels for a 4000-pixel side, absorbs rounding.
    if (result.width() < std::min(n.width, saved.width()) - tolerance ||
        result.height() < std::min(n.height, saved.height()) - tolerance)
        return false;
    setSessionCropRect(r, original);
    return true;
}
