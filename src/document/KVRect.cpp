/*
 * Keeps a turned rectangle as four corner points, with the sine and cosine of its angle beside
 * them, and changes it by moving the points together. A resize builds candidate corners, restores
 * the locked ratio, shifts the whole so that the anchor zone's point stays put, and commits only
 * finite results. Constraining turns the amounts by which corners stick out of the bounds into
 * negative offsets, sends them through the same resize, and falls back to shrinking about the
 * centre. The anchor zone is set before either, since it selects both the ratio rule and the
 * limits.
 */
#include "document/KVRect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>


using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

const Size KVAspectRatioFreeform{0, 0};
const Size KVAspectRatioOriginal{FLT_MAX, FLT_MAX};

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Below this the ratio correction of a resize leaves a side as it is.
constexpr double kRatioTolerance = 1e-9;
// A corner may lie outside the bounds by this part of their larger side.
constexpr double kInsideTolerance = 1e-9;

Point add(Point p, Point q) { return {p.x + q.x, p.y + q.y}; }
Point sub(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
Point scale(Point p, double s) { return {p.x * s, p.y * s}; }
double dot(Point p, Point q) { return p.x * q.x + p.y * q.y; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// The limits a resize-zone constrain applies, by the zone held: E pulls a
// corner back across the bounds' edges along one axis, L stops the corner
// where the ratio's diagonal from the anchor meets an edge; the factor turns
// the corner's travel into the offset limited. All act on the width offset,
// or on the height offset for the zones 5 and 7. With a free ratio the
// corner zones use the free-corner rule on the named corners instead.
const KVRect::ZoneLimits KVRect::kZoneLimits[8] = {
    // zone 0 (a held)
    {false, "dbc", {{{false, 'b', Axis::Y, Factor::Ratio}, {false, 'd', Axis::X, Factor::One}, {true, 'c', Axis::X, Factor::One}}}, {}},
    // zone 1 (b held)
    {false, "cad", {{{false, 'c', Axis::X, Factor::One}, {false, 'a', Axis::Y, Factor::Ratio}, {true, 'd', Axis::X, Factor::One}}}, {}},
    // zone 2 (c held)
    {false, "bda", {{{false, 'b', Axis::X, Factor::One}, {false, 'd', Axis::Y, Factor::Ratio}, {true, 'a', Axis::X, Factor::One}}}, {}},
    // zone 3 (d held)
    {false, "acb", {{{false, 'a', Axis::X, Factor::One}, {false, 'c', Axis::Y, Factor::Ratio}, {true, 'b', Axis::X, Factor::One}}}, {}},
    // zone 4 (side a-b held)
    {false, nullptr,
     {{{false, 'a', Axis::Y, Factor::TwoRatio}, {false, 'b', Axis::Y, Factor::TwoRatio}, {true, 'c', Axis::X, Factor::Two}, {true, 'd', Axis::X, Factor::Two}}},
     {{{false, 'c', Axis::X, Factor::One}, {false, 'd', Axis::X, Factor::One}}}},
    // zone 5 (side b-c held)
    {true, nullptr,
     {{{false, 'b', Axis::X, Factor::TwoInverse}, {false, 'c', Axis::X, Factor::TwoInverse}, {true, 'a', Axis::Y, Factor::Two}, {true, 'd', Axis::Y, Factor::Two}}},
     {{{false, 'a', Axis::Y, Factor::One}, {false, 'd', Axis::Y, Factor::One}}}},
    // zone 6 (side c-d held)
    {false, nullptr,
     {{{false, 'c', Axis::Y, Factor::TwoRatio}, {false, 'd', Axis::Y, Factor::TwoRatio}, {true, 'a', Axis::X, Factor::Two}, {true, 'b', Axis::X, Factor::Two}}},
     {{{false, 'a', Axis::X, Factor::One}, {false, 'b', Axis::X, Factor::One}}}},
    // zone 7 (side a-d held)
    {true, nullptr,
     {{{false, 'a', Axis::X, Factor::TwoInverse}, {false, 'd', Axis::X, Factor::TwoInverse}, {true, 'b', Axis::Y, Factor::Two}, {true, 'c', Axis::Y, Factor::Two}}},
     {{{false, 'b', Axis::Y, Factor::One}, {false, 'c', Axis::Y, Factor::One}}}},
};

KVRect::KVRect(const Rect& rect, Size ratio) {
    // Rotation 0 with its sine and cosine; nothing to turn yet.
    a_ = {rect.minX(), rect.minY()};
    b_ = {rect.minX(), rect.maxY()};
    c_ = {rect.maxX(), rect.maxY()};
    d_ = {rect.maxX(), rect.minY()};
    Size r = ratio;
    if (ratio.width == KVAspectRatioOriginal.width && ratio.height == KVAspectRatioOriginal.height) r = rect.size;
    if (r.width == 0 && r.height == 0) {
        ratio_ = KVAspectRatioFreeform;
    } else if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
        // No proportions to keep ("original" of a rectangle without area, a
        // side zero or negative): nothing is locked.
        ratio_ = KVAspectRatioFreeform;
    } else {
        // Dividing by the larger side makes that part 1: 300 x 200 is kept as 1 x 0.667 and 200 x
        // 300 as 0.667 x 1. The ratio rules use the quotient of the two.
        const double larger = std::max(r.width, r.height);
        ratio_ = {r.width / larger, r.height / larger};
    }
}

// ---- Points and zones -------------------------------------------------------------

Point KVRect::pointBetweenPoint(Point p1, Point p2) { return add(p1, scale(sub(p2, p1), 0.5)); }

double KVRect::distanceBetweenPoint(Point p1, Point p2) { return std::hypot(p2.x - p1.x, p2.y - p1.y); }

// A positive angle turns counter-clockwise with y upward: with s = 1 and c = 0 about (0, 0), the
// point (1, 0) goes to (0, 1).
Point KVRect::rotatePoint(Point p, Point o, double s, double c) {
    return {(p.x - o.x) * c - (p.y - o.y) * s + o.x, (p.y - o.y) * c + (p.x - o.x) * s + o.y};
}

Point KVRect::rotatePoint(Point p, Point origin) const { return rotatePoint(p, origin, sin_, cos_); }

Point KVRect::zonePoint(const Corners& k, int zone) {
    switch (zone) {
    case 0: return k.a;
    case 1: return k.b;
    case 2: return k.c;
    case 3: return k.d;
    case 4: return pointBetweenPoint(k.a, k.b);
    case 5: return pointBetweenPoint(k.b, k.c);
    case 6: return pointBetweenPoint(k.c, k.d);
    case 7: return pointBetweenPoint(k.a, k.d);
    case 8: return pointBetweenPoint(k.a, k.c);
    default: return {0, 0};
    }
}

Point KVRect::pointAtZone(int zone) const { return zonePoint(corners(), zone); }

Point KVRect::corner(char name) const {
    switch (name) {
    case 'a': return a_;
    case 'b': return b_;
    case 'c': return c_;
    default: return d_;
    }
}

void KVRect::setAnchorPoint(int zone) {
    if (zone >= 0 && zone <= 8) anchor_ = zone;
}

// Turns an offset along the rectangle's own axes into picture axes. At a quarter turn xAxis is (0,
// 1), so (10, 0) becomes (0, 10).
Point KVRect::local(double vx, double vy) const { return add(scale(xAxis(), vx), scale(yAxis(), vy)); }

void KVRect::setCorners(const Corners& k) {
    a_ = k.a;
    b_ = k.b;
    c_ = k.c;
    d_ = k.d;
}

double KVRect::minX() const { return std::min({a_.x, b_.x, c_.x, d_.x}); }
double KVRect::maxX() const { return std::max({a_.x, b_.x, c_.x, d_.x}); }
double KVRect::minY() const { return std::min({a_.y, b_.y, c_.y, d_.y}); }
double KVRect::maxY() const { return std::max({a_.y, b_.y, c_.y, d_.y}); }

Rect KVRect::boundingRect() const { return Rect(minX(), minY(), maxX() - minX(), maxY() - minY()); }

bool KVRect::hasArea() const {
    return finite(a_) && finite(b_) && finite(c_) && finite(d_) && distanceBetweenPoint(a_, d_) > 0 &&
           distanceBetweenPoint(a_, b_) > 0;
}

// Testing the corners' extremes is enough at any angle. The tolerance absorbs rounding when a
// limit has put a corner on an edge; without it such a rectangle would be fitted again.
bool KVRect::inside(const Rect& bounds, double tolerance) const {
    return minX() >= bounds.minX() - tolerance && maxX() <= bounds.maxX() + tolerance &&
           minY() >= bounds.minY() - tolerance && maxY() <= bounds.maxY() + tolerance;
}

// ---- Rotation ----------------------------------------------------------------------

void KVRect::rotatePoints(double radians) {
    const Point centre = pointAtZone(8);
    const double s = std::sin(radians), c = std::cos(radians);
    a_ = rotatePoint(a_, centre, s, c);
    b_ = rotatePoint(b_, centre, s, c);
    c_ = rotatePoint(c_, centre, s, c);
    d_ = rotatePoint(d_, centre, s, c);
}

void KVRect::setRotation(double radians) {
    if (radians == rotation_ || !std::isfinite(radians)) return;
    double theta = radians;
    // fmod keeps the sign of its operand, so a negative remainder needs one more turn: -pi/2
    // becomes 3 pi/2, while 5 pi/2 becomes pi/2.
    if (theta < 0 || theta > kTwoPi) {
        theta = std::fmod(theta, kTwoPi);
        if (theta < 0) theta += kTwoPi;
    }
    // Turning back to 0 first makes the new angle absolute instead of adding it to the old one.
    // sin_ and cos_ define the local axes, so they have to change together with the corners and
    // rotation_.
    rotatePoints(-rotation_);
    rotatePoints(theta);
    rotation_ = theta;
    sin_ = std::sin(theta);
    cos_ = std::cos(theta);
}

void KVRect::getCGRect(Rect* rect, double* rotation) const {
    if (rect) {
        const Point centre = pointAtZone(8);
        const Point origin = rotatePoint(a_, centre, std::sin(-rotation_), std::cos(rotation_));
        *rect = Rect(origin.x, origin.y, distanceBetweenPoint(a_, d_), distanceBetweenPoint(a_, b_));
    }
    if (rotation) *rotation = rotation_;
}

void KVRect::swapAspectRatioAscending(bool ascending) {
    // A constrain works out its limits from the present quotient; were addOffset allowed to swap
    // the ratio meanwhile, those limits would no longer fit the sides it produces.
    if (aspectRatioLocked_) return;
    const double lo = std::min(ratio_.width, ratio_.height), hi = std::max(ratio_.width, ratio_.height);
    ratio_ = ascending ? Size{lo, hi} : Size{hi, lo};
}

// ---- Moving and resizing -------------------------------------------------------------

void KVRect::addTranslation(Size offset) {
    const Point t = local(offset.width, offset.height);
    if (!finite(t)) return;
    setCorners({add(a_, t), add(b_, t), add(c_, t), add(d_, t)});
}

void KVRect::addSimpleTranslation(Size offset) {
    const Point t{offset.width, offset.height};
    if (!finite(t)) return;
    setCorners({add(a_, t), add(b_, t), add(c_, t), add(d_, t)});
}

void KVRect::addOffset(Size offset) {
    const double dx = offset.width, dy = offset.height;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const Size savedRatio = ratio_;
    const Point xl = xAxis(), yl = yAxis();

    // 1. Candidate corners: c stays, the rectangle grows to the left and down
    //    in its own axes.
    Corners k{sub(a_, local(dx, dy)), sub(b_, local(dx, 0)), c_, sub(d_, local(0, dy))};

    // 2. The locked ratio, by the anchor zone.
    if (ratioLocked()) {
        const double w = distanceBetweenPoint(k.a, k.d), h = distanceBetweenPoint(k.a, k.b);
        double W = w, H = h;
        // For a corner zone the longer side picks landscape or portrait, then the largest
        // rectangle of that ratio within the candidate is taken. At 3:2 a 300 x 100 candidate has
        // wStar 150 and f 1, giving 150 x 100; a 120 x 100 one has f 0.8, giving 120 x 80.
        if (anchor_ <= 3) {
            if (w >= h) {
                swapAspectRatioAscending(false);
                const double rw = ratio_.width, rh = ratio_.height;
                const double wStar = rw * h / rh;
                const double f = std::min(w / wStar, 1.0);
                W = wStar * f;
                H = h * f;
            } else {
                swapAspectRatioAscending(true);
                const double rw = ratio_.width, rh = ratio_.height;
                const double hStar = rh * w / rw;
                const double f = std::min(h / hStar, 1.0);
                H = hStar * f;
                W = w * f;
            }
        } else if (anchor_ == 4 || anchor_ == 6) {
            // With a side's midpoint held on a-b or c-d, the width leads: at 3:2 a width of 90
            // gives a height of 60. Zones 5 and 7 let the height lead. Zone 8 gets no correction
            // here.
            H = ratio_.height * w / ratio_.width;
        } else if (anchor_ == 5 || anchor_ == 7) {
            W = ratio_.width * h / ratio_.height;
        }
        // Apart from rounding, at most one side differs from the candidate, so one branch
        // suffices. Which corners are shifted does not affect the result, because step 3 realigns
        // the whole rectangle.
        if (std::fabs(w - W) > kRatioTolerance) {
            const Point shift = scale(xl, w - W);
            k.a = add(k.a, shift);
            k.b = add(k.b, shift);
        } else if (std::fabs(h - H) > kRatioTolerance) {
            const Point shift = scale(yl, -(h - H));
            k.b = add(k.b, shift);
            k.c = add(k.c, shift);
        }
    }

    // 3. The anchor zone's point back where it was.
    const Point move = sub(zonePoint(corners(), anchor_), zonePoint(k, anchor_));
    k = {add(k.a, move), add(k.b, move), add(k.c, move), add(k.d, move)};

    if (!finite(k.a) || !finite(k.b) || !finite(k.c) || !finite(k.d)) {
        ratio_ = savedRatio;
        return;
    }
    setCorners(k);
}

// ---- Keeping inside the bounds ------------------------------------------------------------

double KVRect::edgeLimit(double t, char name, Axis axis, double k, const Rect& bounds) const {
    // The direction in which the corner moves as the offset grows along the axis.
    const Point p = corner(name);
    Point u;
    const bool lowX = name == 'a' || name == 'b';
    const bool lowY = name == 'a' || name == 'd';
    if (axis == Axis::X) u = lowX ? scale(xAxis(), -1) : xAxis();
    else u = lowY ? scale(yAxis(), -1) : yAxis();
    const struct {
        Point normal;
        double excess;
    } sides[] = {{{1, 0}, p.x - bounds.maxX()},
                 {{0, 1}, p.y - bounds.maxY()},
                 {{-1, 0}, bounds.minX() - p.x},
                 {{0, -1}, bounds.minY() - p.y}};
    for (const auto& side : sides) {
        // un tells how fast growth carries the corner out through this edge, so excess / un is the
        // length to take back. A corner 10 beyond the edge, moving 60 degrees off its normal, has
        // un 0.5 and needs -20, or -40 with k = 2. A negative un gives no value below 0, so it
        // cannot lower t.
        const double un = dot(u, side.normal);
        if (un != 0) t = std::min(t, -std::max(side.excess, 0.0) * k / un);
    }
    return t;
}

double KVRect::ratioLimit(double t, char name, Axis axis, double k, const Rect& bounds, Point anchor, double width,
                          double height) const {
    // With the ratio kept, the corner travels on a straight ray from the anchor. Each crossed edge
    // is met at some multiple lambda of dir; that multiple gives the side length allowed there,
    // and t drops to this length minus the present one.
    const Point p = corner(name);
    const double rw = ratio_.width, rh = ratio_.height;
    const double fx = axis == Axis::X ? rw / rh : 1.0 / k;
    const double fy = axis == Axis::X ? 1.0 / k : rh / rw;
    const double sx = name == 'a' || name == 'b' ? -1.0 : 1.0;
    const double sy = name == 'a' || name == 'd' ? -1.0 : 1.0;
    const Point dir = local(sx * fx, sy * fy);
    // g turns lambda into the limited side's length. At angle 0, ratio 3:2, k = 1 and anchor (0,
    // 0), corner c has dir (1.5, 1); a top edge at 80 gives lambda 80, so a width of 150 gets t =
    // 80 * 1.5 - 150 = -30.
    const double g = axis == Axis::X ? rw / rh : rh / rw;
    const double s = axis == Axis::X ? width : height;
    auto meet = [&](double lambda) {
        if (!std::isnan(lambda)) t = std::min(t, lambda * g - s);
    };
    if (p.x > bounds.maxX()) meet((bounds.maxX() - anchor.x) / dir.x);
    if (p.y > bounds.maxY()) meet((bounds.maxY() - anchor.y) / dir.y);
    if (p.x < bounds.minX()) meet((bounds.minX() - anchor.x) / dir.x);
    if (p.y < bounds.minY()) meet((bounds.minY() - anchor.y) / dir.y);
    return t;
}

void KVRect::freeCornerLimit(char pi, char pj, char pm, const Rect& bounds, double minSide) {
    double tx = edgeLimit(0, pi, Axis::X, 1, bounds);
    double ty = edgeLimit(0, pj, Axis::Y, 1, bounds);
    if (tx <= -distanceBetweenPoint(a_, d_) || ty <= -distanceBetweenPoint(a_, b_)) return;  // no room: the caller finishes
    addOffset({tx, ty});

    // The first resize has changed the corners, so the limits are worked out anew. tx and ty are
    // each the full correction along their own axis; g is the part taken from the width and 1 - g
    // the part taken from the height.
    tx = edgeLimit(0, pm, Axis::X, 1, bounds);
    ty = edgeLimit(0, pm, Axis::Y, 1, bounds);
    const double h = distanceBetweenPoint(a_, b_), w = distanceBetweenPoint(a_, d_);
    const double sin2 = sin_ * sin_;
    const double f = tx * sin2 == 0 ? 0.5 : sin2;
    // A height at minSide is spared, and so is a width at minSide when the height is not. With
    // minSide 18, w 118, h 218 and f 0.5, g is 0.5 * 100 / 200 = 0.25; with the two sides
    // exchanged it is 0.5 * 0.5 + 0.5 = 0.75.
    double g;
    if (h == minSide) g = 1;
    else if (w == minSide) g = 0;
    else if (h > w) g = f * (w - minSide) / (h - minSide);
    else g = (1 - f) * (1 - (h - minSide) / (w - minSide)) + f;
    // A share outside 0..1 (sides at or below the minimum) would grow one side
    // while shrinking the other.
    g = std::isnan(g) ? 0.5 : std::clamp(g, 0.0, 1.0);
    tx *= g;
    ty *= 1 - g;
    if (tx <= -w || ty <= -h) return;
    addOffset({tx, ty});
}

void KVRect::fitAboutCentre(const Rect& bounds) {
    // Zone 8 is borrowed so that addOffset holds the centre and applies no ratio correction; the
    // caller's zone is put back at the end.
    const int anchor = anchor_;
    anchor_ = 8;
    const double extentW = maxX() - minX(), extentH = maxY() - minY();
    // One factor for both sides keeps the proportions and scales the extents equally. An extent of
    // 400 x 100 in bounds of 200 x 200 gives 0.5, so both sides are halved. The 1.0 rules out
    // growth.
    const double k = std::min({bounds.width() / extentW, bounds.height() / extentH, 1.0});
    if (1 - k != 0) {
        const double w = distanceBetweenPoint(a_, d_), h = distanceBetweenPoint(a_, b_);
        addOffset({-w * (1 - k), -h * (1 - k)});
    }
    // Each term is the distance still missing at one edge. The extent fits by now, so apart from
    // rounding only one term per axis can be above zero. The shift is in picture axes, not the
    // rectangle's own.
    const double tx = std::max(bounds.minX() - minX(), 0.0) - std::max(maxX() - bounds.maxX(), 0.0);
    const double ty = std::max(bounds.minY() - minY(), 0.0) - std::max(maxY() - bounds.maxY(), 0.0);
    if (tx != 0 || ty != 0) addSimpleTranslation({tx, ty});
    anchor_ = anchor;
}

void KVRect::constrainByRect(const Rect& bounds, double minSide) {
    if (!bounds.isFinite() || bounds.isEmpty() || !hasArea()) return;
    aspectRatioLocked_ = true;
    const double rw = ratio_.width, rh = ratio_.height;

    if (anchor_ == 8) {
        if (ratioLocked()) {
            const double w = distanceBetweenPoint(a_, d_), h = distanceBetweenPoint(a_, b_);
            // The side that is longer in the ratio stays and the other follows: at 3:2, 300 x 100
            // gets dy = 200 - 100 = 100. This can lengthen a side, so the fit has to come
            // afterwards.
            if (rw > rh) {
                const double dy = w * rh / rw - h;
                if (std::fabs(dy) > kRatioTolerance) addOffset({0, dy});
            } else {
                const double dx = h * rw / rh - w;
                if (std::fabs(dx) > kRatioTolerance) addOffset({dx, 0});
            }
        }
        fitAboutCentre(bounds);
        aspectRatioLocked_ = false;
        return;
    }

    const Corners start = corners();
    const Point anchor = pointAtZone(anchor_);
    const double width = distanceBetweenPoint(a_, d_), height = distanceBetweenPoint(a_, b_);
    double tx = 0, ty = 0;
    const bool locked = ratioLocked();
    bool apply = true;
    auto E = [&](double& t, char p, Axis axis, double k) { t = edgeLimit(t, p, axis, k, bounds); };
    auto L = [&](double& t, char p, Axis axis, double k) {
        t = ratioLimit(t, p, axis, k, bounds, anchor, width, height);
    };
    const ZoneLimits& limits = kZoneLimits[anchor_];
    // The limits of a zone work on one offset; with a locked ratio, addOffset derives the other
    // side from it. Each limit can only lower t from 0, so the tightest one wins whatever the
    // order in the table.
    double& t = limits.onY ? ty : tx;
    if (!locked && limits.freeCorner) {
        freeCornerLimit(limits.freeCorner[0], limits.freeCorner[1], limits.freeCorner[2], bounds, minSide);
        apply = false;
    } else {
        for (const Limit& l : locked ? limits.locked : limits.free) {
            if (l.corner == 0) break;
            // k converts a corner's excess into a change of the limited side. In zone 4 at 3:2 and
            // angle 0, corner a 10 too low means the height loses 20, being centred on the anchor,
            // and the width 10 * 2 * 1.5 = 30.
            double k = 1;
            switch (l.factor) {
            case Factor::One: k = 1; break;
            case Factor::Two: k = 2; break;
            case Factor::Ratio: k = rw / rh; break;
            case Factor::TwoRatio: k = 2 * rw / rh; break;
            case Factor::TwoInverse: k = 2 * rh / rw; break;
            }
            if (l.ratioRay) L(t, l.corner, l.axis, k);
            else E(t, l.corner, l.axis, k);
        }
    }
    if (apply) {
        // A limit that would take a side to nothing or beyond (a side almost
        // parallel to the bounds' edge) is no limit: the fit below finishes.
        if (std::isfinite(tx) && std::isfinite(ty) && tx > -width && ty > -height) addOffset({tx, ty});
        else setCorners(start);
    }
    // The limits pull the moving corners back along the rectangle's own axes;
    // a turned rectangle can still stick out. Then it shrinks about its centre
    // and moves inside.
    if (!hasArea()) setCorners(start);
    if (!inside(bounds, kInsideTolerance * std::max(bounds.width(), bounds.height()))) fitAboutCentre(bounds);
    aspectRatioLocked_ = false;
}
