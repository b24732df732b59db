/*
 * Keeps the knots and the power of one tone curve, changes them from pointer input and paints the
 * result. The mouse events become press, drag and release in bottom-up coordinates; press chooses
 * the active knot or adjuster, the move methods act on that choice, and release clears it. An edit
 * drops the cached curve and table, which are rebuilt when next asked for, by painting among
 * others. setToneCurve, setKnots and setPower only redraw, while performChanges also sends the
 * action, so a listener can hand a curve back without starting a loop.
 */
#include "ui/panels/controls/QBCurveView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "imaging/QBToneCurve.h"
#include "imaging/QBToneCurveTable.h"
#include "imaging/SplineCurve.h"
#include "ui/common/QBImageStore.h"

namespace {

using umbrix::Point;

const std::vector<Point>& defaultKnots() {
    static const std::vector<Point> pair{{0, 0}, {1, 1}};
    return pair;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The working form of a knot list (see the class comment).
std::vector<Point> workingKnots(const std::vector<Point>& given) {
    std::vector<Point> knots;
    knots.reserve(given.size());
    for (const Point& p : given) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const Point c{clamp01(p.x), clamp01(p.y)};
        // Duplicates are looked for after clamping, so (1.2, 1) and (1, 1) become one knot.
        if (std::find(knots.begin(), knots.end(), c) == knots.end()) knots.push_back(c);
    }
    // Stable, so knots that share an x keep the order they were given in.
    std::stable_sort(knots.begin(), knots.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    // Of 12 knots, those at indices 0 to 8 and 11 stay, so the right end of the curve survives the
    // cut.
    if (knots.size() > std::size_t(QBCurveView::kMaxKnots)) {
        const Point last = knots.back();
        knots.resize(QBCurveView::kMaxKnots - 1);
        knots.push_back(last);
    }
    // A single remaining knot is dropped too; the default pair replaces the list rather than
    // filling it up.
    if (knots.size() < 2) knots = defaultKnots();
    return knots;
}

// The power as the view keeps it: 0..1, a non-finite value as neutral.
double workingPower(double power) { return std::isfinite(power) ? clamp01(power) : 0.5; }

}  // namespace

QBCurveView::QBCurveView(QWidget* parent) : QBControl(parent) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
}

QBCurveView::~QBCurveView() = default;

// ---- Curve ----

void QBCurveView::setToneCurve(std::shared_ptr<const QBToneCurve> curve) {
    // The table goes in every case, even when the given curve is kept, because it was sampled from
    // the previous curve.
    curveTable_.reset();
    if (!curve) {
        toneCurve_.reset();
        knots_.clear();
        power_ = 0.0;
    } else {
        knots_ = workingKnots(curve->controlPoints());
        power_ = workingPower(curve->power());
        // A well-formed curve is kept as it is; a mended one is rebuilt from
        // the working copy when it is next asked for.
        const bool unchanged = knots_ == curve->controlPoints() && power_ == curve->power();
        toneCurve_ = unchanged ? std::move(curve) : nullptr;
    }
    update();
}

std::shared_ptr<const QBToneCurve> QBCurveView::toneCurve() {
    if (!toneCurve_) toneCurve_ = QBToneCurve::curveWithPoints(knots(), power_);
    return toneCurve_;
}

std::shared_ptr<const QBToneCurveTable> QBCurveView::curveTable() {
    if (!curveTable_) curveTable_ = toneCurve()->tableWithNumberOfElements(kTableElements);
    return curveTable_;
}

// Fills an empty list on first use, which is why knots_ is mutable. Since the result has at least
// two knots, callers use front() and back() without a check.
const std::vector<Point>& QBCurveView::knots() const {
    if (knots_.empty()) knots_ = defaultKnots();
    return knots_;
}

std::vector<Point>& QBCurveView::mutableKnots() {
    // Called for its effect: an edit must start from the default pair, not from an empty list.
    knots();
    return knots_;
}

void QBCurveView::setKnots(const std::vector<Point>& knots) {
    knots_ = workingKnots(knots);
    dropCaches();
    update();
}

// Moves the inner knots along with the power, while both ends stay where they are. With an action
// to send, the caller follows up with performChanges.
void QBCurveView::setPower(double power) {
    if (!std::isfinite(power)) return;
    power = clamp01(power);
    if (power == power_) return;
    std::vector<Point>& k = mutableKnots();
    const double a = k.front().x, b = k.back().x;
    // No remap over an empty span (the inner knots sit on the end points).
    if (b - a > 0) {
        const double gOld = QBToneCurvePowerFunction(power_), gNew = QBToneCurvePowerFunction(power);
        for (std::size_t i = 1; i + 1 < k.size(); ++i) {
            // The position within the span is taken back through the old exponent and forward
            // through the new one. For a span of 0 to 1, a knot at 0.25 and exponents going from 1
            // to 2, x becomes 0.0625. The clamp keeps rounding errors from giving pow a negative
            // base.
            const double t = clamp01((k[i].x - a) / (b - a));
            k[i].x = a + (b - a) * std::pow(std::pow(t, 1.0 / gOld), gNew);
        }
    }
    power_ = power;
    dropCaches();
    update();
}

void QBCurveView::setCurveColor(const QColor& color) {
    curveColor_ = color;
    update();
}

void QBCurveView::setImageNames(const ImageNames& names) {
    imageNames_ = names;
    update();
}

// Both go together, since the table is sampled from the curve; a table left behind would keep the
// old line on screen.
void QBCurveView::dropCaches() {
    toneCurve_.reset();
    curveTable_.reset();
}

// ---- Geometry ----

bool QBCurveView::rectContains(const QRectF& r, const QPointF& p) {
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// Rounds to whole points: in the curve area (0.5, 0.5) gives x = 9 + round(80.5) = 90 and y = 22 +
// 79 = 101. Going back through convertPoint yields 81/161, about 0.503, so a round trip is not
// exact.
QPointF QBCurveView::convertRelativePoint(const Point& r, const QRectF& rect) {
    return {rect.x() + std::round(r.x * (rect.width() - 1)), rect.y() + std::round(r.y * (rect.height() - 1))};
}

Point QBCurveView::convertPoint(const QPointF& p, const QRectF& rect) {
    return {(p.x() - rect.x()) / (rect.width() - 1), (p.y() - rect.y()) / (rect.height() - 1)};
}

QSizeF QBCurveView::imageSize(const QString& name) const {
    // The default QSizeF is invalid, and the callers take that as the sign to use the fallback
    // shape.
    if (name.isEmpty() || !QBImageStore::hasImageNamed(name)) return {};
    return QBImageStore::sizeOfImageNamed(name);
}

QString QBCurveView::adjusterImageAtIndex(int index) const {
    switch (index) {
    case 0: return imageNames_.left;
    case 1: return imageNames_.middle;
    case 2: return imageNames_.right;
    default: return {};
    }
}

QRectF QBCurveView::rectForAdjusterIndex(int index) const {
    const std::vector<Point>& k = knots();
    const double first = k.front().x, last = k.back().x;
    double position = 0;
    if (index == 0) position = first;
    else if (index == 2) position = last;
    else if (index == 1) position = first + power_ * (last - first);
    const QRectF strip = adjustersBounds();
    const double centre = std::round(strip.x() + position * strip.width());
    const QSizeF image = imageSize(adjusterImageAtIndex(index));
    if (image.isValid() && !image.isEmpty())
        return {centre - std::floor(image.width() / 2), strip.y(), image.width(), image.height()};
    return {centre - 3, strip.y(), 7, 14};
}

// The first hit wins, so where hit squares overlap the knot with the lower index is taken. The
// test uses the rounded position, with 8 points on either side of it.
int QBCurveView::knotIndexAtPoint(const QPointF& p) const {
    const std::vector<Point>& k = knots();
    for (std::size_t i = 0; i < k.size(); ++i) {
        const QPointF q = convertRelativePoint({clamp01(k[i].x), clamp01(k[i].y)}, curveBounds());
        const double side = 2 * kKnotHitHalf + 1;
        if (rectContains(QRectF(q.x() - kKnotHitHalf, q.y() - kKnotHitHalf, side, side), p)) return int(i);
    }
    return kNotFound;
}

// Tested from left to right, so the black point wins over the others where markers overlap.
int QBCurveView::adjusterIndexAtPoint(const QPointF& p) const {
    for (int i = 0; i < 3; ++i)
        if (rectContains(rectForAdjusterIndex(i), p)) return i;
    return kNotFound;
}

// ---- Edits ----

int QBCurveView::addKnot(const QPointF& p) {
    const Point r = convertPoint(p, curveBounds());
    std::vector<Point>& k = mutableKnots();
    // Written so that NaN is refused too.
    if (!(r.x >= 0 && r.x <= 1 && r.y >= 0 && r.y <= 1)) return kNotFound;
    // A new knot must lie strictly between the ends in x; otherwise sorting could make it an end
    // and shift the black or white point.
    if (!(r.x > k.front().x && r.x < k.back().x)) return kNotFound;
    if (k.size() >= std::size_t(kMaxKnots)) return kNotFound;
    if (std::find(k.begin(), k.end(), r) != k.end()) return kNotFound;
    k.push_back(r);
    std::stable_sort(k.begin(), k.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    // Sorting may have moved the new knot, so its index is looked up by value. This is unambiguous
    // because an equal knot was refused above.
    return int(std::find(k.begin(), k.end(), r) - k.begin());
}

// An end returns to its corner and an inner knot is erased, which shifts the indices after it. The
// other knots are not rescaled.
void QBCurveView::resetKnotAtIndex(int index) {
    std::vector<Point>& k = mutableKnots();
    if (index < 0 || index >= int(k.size())) return;
    if (index == 0) k.front() = {0, 0};
    else if (index == int(k.size()) - 1) k.back() = {1, 1};
    else k.erase(k.begin() + index);
    performChanges();
}

void QBCurveView::moveActiveKnotToPoint(const QPointF& p) {
    std::vector<Point>& k = mutableKnots();
    const int active = activeKnotIndex_;
    if (active < 0 || active >= int(k.size())) return;
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
    const QRectF area = curveBounds();
    // Keeps the point one unit inside the area, x from 10 to 170 and y from 23 to 180. The knot
    // thus stops at the border while the pointer goes on, and release has to judge removal by the
    // pointer.
    const QPointF c(std::clamp(p.x(), area.x() + 1, area.x() + area.width() - 1),
                    std::clamp(p.y(), area.y() + 1, area.y() + area.height() - 1));
    const Point r = convertPoint(c, area);
    const int last = int(k.size()) - 1;

    if (active != 0 && active != last) {
        for (int j = 0; j <= last; ++j) {
            if (j == active) continue;
            const QPointF q = convertRelativePoint({clamp01(k[j].x), clamp01(k[j].y)}, area);
            // An inner knot may not enter the 11-point column around another knot, whatever their
            // heights. The step is dropped as a whole and the knot waits at its last place until
            // the pointer is clear of the column.
            if (c.x() >= q.x() - 5 && c.x() < q.x() + 6) return;
        }
        // Finds the place in the order when a fast drag jumps over neighbours. With x values 0,
        // 0.2, 0.5, 0.8, 1 and knot 1 moved to 0.6, the search from the right stops at 0.5, slot
        // 2; erasing and inserting there gives 0, 0.5, 0.6, 0.8, 1.
        int slot = kNotFound;
        for (int j = 0; j < active && slot == kNotFound; ++j)
            if (r.x < k[j].x) slot = j;
        if (slot == kNotFound)
            for (int j = last; j > active && slot == kNotFound; --j)
                if (r.x > k[j].x) slot = j;
        // Either slot means the knot has passed an end, which would make it the new end.
        if (slot == 0 || slot == last) return;
        if (slot == kNotFound) {
            k[active] = r;
        } else {
            k.erase(k.begin() + active);
            k.insert(k.begin() + slot, r);
            // The active index follows the knot to its new slot, so the next drag step moves the
            // same one. It must be set before the action goes out.
            activeKnotIndex_ = slot;
        }
        performChanges();
        return;
    }

    const Point oldFirst = k.front(), oldLast = k.back();
    const Point first = active == 0 ? r : oldFirst;
    const Point lastPoint = active == last ? r : oldLast;
    // The power point moves with the ends, and each end must stay 0.08 away from it. At power 0.5
    // the ends are therefore at least 0.16 apart, at 0.25 at least 0.32.
    const double m = first.x + power_ * (lastPoint.x - first.x);
    if (std::fabs(first.x - m) < kPowerMargin || first.x > lastPoint.x || std::fabs(lastPoint.x - m) < kPowerMargin)
        return;
    const double oldSpanX = oldLast.x - oldFirst.x, oldSpanY = oldLast.y - oldFirst.y;
    // Kept inside the unit square, as every knot of the working copy is (a
    // knot above a flat pair of ends would otherwise be thrown far out).
    for (int i = 1; i < last; ++i) {
        // Inner knots keep their relative place between the ends: with the left end going from 0
        // to 0.2 and the right one at 1, a knot at 0.5 goes to 0.2 + 0.5 * 0.8 = 0.6. On an axis
        // where the old ends coincide there is no ratio, and the coordinate stays.
        if (oldSpanX != 0) k[i].x = clamp01(first.x + (k[i].x - oldFirst.x) * (lastPoint.x - first.x) / oldSpanX);
        if (oldSpanY != 0) k[i].y = clamp01(first.y + (k[i].y - oldFirst.y) * (lastPoint.y - first.y) / oldSpanY);
    }
    k[active] = r;
    performChanges();
}

void QBCurveView::moveActiveAdjusterToPointX(double x) {
    // Does nothing without an active adjuster, so drag can call it on each step.
    if (activeAdjusterIndex_ < 0 || activeAdjusterIndex_ > 2) return;
    const QRectF area = curveBounds();
    const double rx = (x - area.x()) / (area.width() - 1);
    std::vector<Point>& k = mutableKnots();
    if (activeAdjusterIndex_ == 1) {
        const double first = k.front().x, last = k.back().x;
        // Under a span of twice the margin the clamp below would be inverted.
        if (std::isfinite(rx) && last - first >= 2 * kPowerMargin) {
            const double c = std::clamp(rx, first + kPowerMargin, last - kPowerMargin);
            // Turns the position back into a fraction of the span: with ends at 0.2 and 0.6, a
            // pointer at 0.5 gives power 0.75.
            setPower((c - first) / (last - first));
        }
    } else {
        const int index = activeAdjusterIndex_ == 0 ? 0 : int(k.size()) - 1;
        // Borrows the knot move, which works on the active index, and passes the end knot's own
        // height so that the drag is meant for x alone. Clearing the index afterwards also makes
        // the second move in drag do nothing, even if the press had found a knot as well.
        activeKnotIndex_ = index;
        moveActiveKnotToPoint(convertRelativePoint({rx, k[index].y}, area));
        activeKnotIndex_ = kNotFound;
    }
    performChanges();
}

// The caches must go before the action, as a listener reads toneCurve() from inside it. The
// listener may also call setToneCurve at that moment and replace the knots, so callers should not
// rely on knot values read before this call.
void QBCurveView::performChanges() {
    dropCaches();
    setNeedsDisplay();
    sendAction();
}

// ---- Pointer ----

void QBCurveView::press(const QPointF& p, int clickCount) {
    activeKnotIndex_ = knotIndexAtPoint(p);
    activeAdjusterIndex_ = adjusterIndexAtPoint(p);
    if (activeKnotIndex_ != kNotFound) {
        // Qt sends an ordinary press before the double click. On an empty spot that press adds a
        // knot, and the double click at the same place then finds it and removes it again.
        if (clickCount == 2) {
            resetKnotAtIndex(activeKnotIndex_);
            // Cleared so that dragging on with the button held does not move whichever knot now
            // has this index.
            activeKnotIndex_ = kNotFound;
        }
    } else if (activeAdjusterIndex_ == kNotFound) {
        activeKnotIndex_ = addKnot(p);
        // Remembered for release, which spares the knot with this index from removal. It is
        // kNotFound when addKnot refused the point.
        lastCreatedKnotIndex_ = activeKnotIndex_;
    } else if (clickCount == 2) {
        if (activeAdjusterIndex_ == 0) resetKnotAtIndex(0);
        else if (activeAdjusterIndex_ == 2) resetKnotAtIndex(int(knots().size()) - 1);
        else setPower(0.5);
    }
    // Sent even if the press only selected something, which gives the listener one action before
    // any drag step, while isDragging() is still false.
    performChanges();
}

void QBCurveView::drag(const QPointF& p) {
    // Set before the moves because they send the action themselves and the listener asks
    // isDragging(). One step can send the action more than once.
    dragging_ = true;
    moveActiveAdjusterToPointX(p.x());
    moveActiveKnotToPoint(p);
    performChanges();
}

void QBCurveView::release(const QPointF& p) {
    // Cleared first, so the action sent by a removal below counts as an edit outside the drag.
    dragging_ = false;
    const int last = int(knots().size()) - 1;
    // The area grown by 15 points runs from -6 to 186 in x and from 7 to 196 in y. The ends are
    // excluded from removal by the index tests that follow.
    const QRectF grown = curveBounds().adjusted(-kRemovalMargin, -kRemovalMargin, kRemovalMargin, kRemovalMargin);
    if (activeKnotIndex_ > 0 && activeKnotIndex_ < last && activeKnotIndex_ != lastCreatedKnotIndex_ &&
        !rectContains(grown, p))
        resetKnotAtIndex(activeKnotIndex_);
    activeKnotIndex_ = activeAdjusterIndex_ = lastCreatedKnotIndex_ = kNotFound;
    setNeedsDisplay();
}

void QBCurveView::mousePressEvent(QMouseEvent* event) {
    if (!controlEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    press(toViewPoint(event->position()), 1);
}

void QBCurveView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!controlEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt delivers this event in place of the second press, and the release in between has cleared
    // the flag. Without setting it again, the moves and the release that follow would be ignored.
    pressed_ = true;
    press(toViewPoint(event->position()), 2);
}

void QBCurveView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a press accepted by this view are ignored, so hovering never edits the curve.
    if (!controlEnabled() || !pressed_) {
        event->ignore();
        return;
    }
    drag(toViewPoint(event->position()));
}

void QBCurveView::mouseReleaseEvent(QMouseEvent* event) {
    if (!controlEnabled() || !pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = false;
    release(toViewPoint(event->position()));
}

// ---- Drawing ----

QRectF QBCurveView::toWidgetRect(const QRectF& r) const {
    // The widget's y runs downwards and names the top edge: in a view 190 high, a rectangle at y 3
    // with height 14 starts at 173.
    return {r.x(), height() - r.y() - r.height(), r.width(), r.height()};
}

void QBCurveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = p.device()->devicePixelRatioF();
    // Maps y to height - y, so the shapes below can be drawn in the same bottom-up coordinates as
    // the hit tests use.
    const QTransform flip(1, 0, 0, -1, 0, height());
    const QRectF area = curveBounds();

    // Background: the plate (any grid belongs to it), copied.
    const QPixmap back = imageNames_.background.isEmpty() ? QPixmap()
                                                          : QBImageStore::named(imageNames_.background, ratio);
    if (!back.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QRectF(rect()), back, QRectF(back.rect()));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // The curve.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setTransform(flip);
    if (const auto table = curveTable(); table && table->elements()) {
        const int64_t n = table->numElements();
        const float* v = table->elements();
        QPainterPath path;
        bool started = false;
        for (int64_t i = 0; i < n; ++i) {
            const double x = area.x() + (area.width() - 1) * double(i) / double(n);
            // Keeps the line at least one point above the lower border of the area. The sample has
            // to be the first argument: std::max then returns a NaN unchanged, and the next line
            // can skip it.
            const double y = std::max(area.y() + (area.height() - 1) * double(v[i]), area.y() + 1);
            if (std::isnan(x) || std::isnan(y)) continue;
            // The path starts at the first usable sample, wherever that is; a sample skipped later
            // is bridged by a straight line.
            if (!started) path.moveTo(x, y);
            else path.lineTo(x, y);
            started = true;
        }
        p.setPen(QPen(curveColor_.isValid() ? curveColor_ : QColor(Qt::white), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    // Knots.
    const QPixmap dot = imageNames_.dot.isEmpty() ? QPixmap() : QBImageStore::named(imageNames_.dot, ratio);
    const std::vector<Point>& k = knots();
    for (std::size_t i = 0; i < k.size(); ++i) {
        const QPointF c(area.x() + (area.width() - 1) * clamp01(k[i].x),
                        area.y() + (area.height() - 1) * clamp01(k[i].y));
        if (!dot.isNull()) {
            const QSizeF s = dot.deviceIndependentSize();
            const QRectF r(c.x() - std::ceil(s.width() / 2), c.y() - std::ceil(s.height() / 2), s.width(),
                           s.height());
            // Under the flip the image would appear upside down, so it is drawn untransformed into
            // a converted rectangle. The flip is put back afterwards for the next knot.
            p.resetTransform();
            p.setOpacity(int(i) == activeKnotIndex_ ? 0.5 : 1.0);
            p.drawPixmap(toWidgetRect(r), dot, QRectF(dot.rect()));
            p.setOpacity(1.0);
            p.setTransform(flip);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(Qt::red));
            p.drawEllipse(QRectF(c.x() - 5, c.y() - 5, 11, 11));
        }
    }

    // Adjusters: the track with its gradient, then the three markers.
    const QRectF r0 = rectForAdjusterIndex(0), r2 = rectForAdjusterIndex(2);
    const QPixmap track =
        imageNames_.track.isEmpty() ? QPixmap() : QBImageStore::named(imageNames_.track, ratio);
    if (!track.isNull()) {
        const double th = track.deviceIndependentSize().height();
        const QRectF t = QRectF(r0.center().x(), r0.y() + std::floor((r0.height() - th) / 2),
                                r2.center().x() - r0.center().x(), th)
                             .normalized();
        // The gradient is painted before the track image, which then lies over it, and spans only
        // the stretch between the centres of the two end markers.
        const QRectF band(t.x(), t.y() + 2, t.width(), 3);
        QLinearGradient g(band.left(), 0, band.right(), 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::white);
        p.setTransform(flip);
        p.fillRect(band, g);
        p.resetTransform();
        p.drawPixmap(toWidgetRect(t), track, QRectF(track.rect()));
    }
    for (int i = 0; i < 3; ++i) {
        const QRectF r = rectForAdjusterIndex(i);
        const QString name = adjusterImageAtIndex(i);
        const QPixmap image = imageSize(name).isValid() ? QBImageStore::named(name, ratio) : QPixmap();
        if (!image.isNull()) {
            p.resetTransform();
            p.drawPixmap(toWidgetRect(r), image, QRectF(image.rect()));
            continue;
        }
        p.setTransform(flip);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(128, 128, 128), 1));
        p.setBrush(Qt::NoBrush);
        // Fallback marker: a box with a triangle above it pointing at the curve area. For a 7 by
        // 14 rectangle at (87, 3) the outline runs from y 3 to 12 and the triangle from 13 up to
        // its tip at (90.5, 17). Antialiasing is off for the box to keep its edges sharp.
        p.drawRect(QRectF(r.x(), r.y(), r.width() - 1, r.height() - 5));
        static const QColor fills[3] = {QColor(0, 0, 0), QColor(64, 64, 64), QColor(255, 255, 255)};
        p.fillRect(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 6), fills[i]);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath triangle;
        triangle.moveTo(r.x(), r.y() + 10);
        triangle.lineTo(r.x() + 1 + (r.width() - 2) / 2, r.y() + r.height());
        triangle.lineTo(r.x() + r.width(), r.y() + 10);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(128, 128, 128));
    }
}
