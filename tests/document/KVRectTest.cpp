// The crop tool's rectangle: rotation, the upright rectangle, resizing with
// an anchor and a locked ratio, keeping inside the bounds (cases and a
// property run over random drags).
#include "document/KVRect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "imaging/QBCropDescription.h"

namespace {

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

constexpr double kPi = std::numbers::pi;

void expectNear(Point p, Point q, double tol = 1e-9) {
    EXPECT_NEAR(p.x, q.x, tol);
    EXPECT_NEAR(p.y, q.y, tol);
}
void expectNear(const Rect& r, const Rect& q, double tol = 1e-9) {
    EXPECT_NEAR(r.origin.x, q.origin.x, tol);
    EXPECT_NEAR(r.origin.y, q.origin.y, tol);
    EXPECT_NEAR(r.size.width, q.size.width, tol);
    EXPECT_NEAR(r.size.height, q.size.height, tol);
}
void expectSameCorners(const KVRect& r, const KVRect& q, double tol = 1e-9) {
    expectNear(r.a(), q.a(), tol);
    expectNear(r.b(), q.b(), tol);
    expectNear(r.c(), q.c(), tol);
    expectNear(r.d(), q.d(), tol);
}
double width(const KVRect& r) { return KVRect::distanceBetweenPoint(r.a(), r.d()); }
double height(const KVRect& r) { return KVRect::distanceBetweenPoint(r.a(), r.b()); }
// R(vx, vy) of a rectangle turned by theta.
Point turned(double theta, double vx, double vy) {
    return {vx * std::cos(theta) - vy * std::sin(theta), vx * std::sin(theta) + vy * std::cos(theta)};
}
bool within(const KVRect& r, const Rect& bounds, double tol) {
    for (const Point p : {r.a(), r.b(), r.c(), r.d()})
        if (!(p.x >= bounds.minX() - tol && p.x <= bounds.maxX() + tol && p.y >= bounds.minY() - tol &&
              p.y <= bounds.maxY() + tol))
            return false;
    return true;
}

TEST(KVRect, CreationCornersZonesAndRatios) {
    const KVRect r(Rect(10, 20, 300, 200), {3, 2});
    expectNear(r.a(), {10, 20});
    expectNear(r.b(), {10, 220});
    expectNear(r.c(), {310, 220});
    expectNear(r.d(), {310, 20});
    EXPECT_EQ(r.anchorPoint(), 8);
    EXPECT_EQ(r.rotation(), 0);
    EXPECT_EQ(r.aspectRatio(), (Size{1, 2.0 / 3.0}));
    const Point zones[] = {{10, 20}, {10, 220}, {310, 220}, {310, 20}, {10, 120},
                           {160, 220}, {310, 120}, {160, 20}, {160, 120}};
    for (int z = 0; z < 9; ++z) expectNear(r.pointAtZone(z), zones[z]);
    expectNear(r.pointAtZone(9), {0, 0});
    expectNear(r.pointAtZone(-1), {0, 0});
    expectNear(r.boundingRect(), Rect(10, 20, 300, 200));

    struct Case {
        Rect rect;
        Size ratio, expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Rect(0, 0, 400, 100), KVAspectRatioOriginal, {1, 0.25}},   // the rectangle's own proportions
        {Rect(0, 0, 100, 400), KVAspectRatioOriginal, {0.25, 1}},
        {Rect(0, 0, 0, 100), KVAspectRatioOriginal, {0, 0}},        // no proportions: free
        {Rect(0, 0, inf, 100), KVAspectRatioOriginal, {0, 0}},
        {Rect(0, 0, 50, 50), {16, 9}, {1, 9.0 / 16.0}},
        {Rect(0, 0, 50, 50), {0, 0}, {0, 0}},
        {Rect(0, 0, 50, 50), {3, 0}, {0, 0}},
        {Rect(0, 0, 50, 50), {-3, 2}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(KVRect(c.rect, c.ratio).aspectRatio(), c.expected);

    EXPECT_EQ(KVAspectRatioFreeform, QBAspectRatioFreeform);
    EXPECT_EQ(KVAspectRatioOriginal, QBAspectRatioOriginal);
}

TEST(KVRect, RotationRangeRoundTripsAndTheUprightRectangle) {
    struct Case {
        double set, stored;
    };
    const Case cases[] = {{-kPi / 2, 3 * kPi / 2}, {2 * kPi, 2 * kPi}, {0.3, 0.3}, {7.0, 7.0 - 2 * kPi},
                          {-2 * kPi - 0.5, 2 * kPi - 0.5}, {1e6, std::fmod(1e6, 2 * kPi)}};
    for (const Case& c : cases) {
        KVRect r(Rect(100, 50, 450, 300), KVAspectRatioFreeform);
        r.setRotation(c.set);
        EXPECT_NEAR(r.rotation(), c.stored, 1e-12) << c.set;
        // The upright rectangle and the angle it was made from; centre and size kept.
        Rect upright;
        double angle = -1;
        r.getCGRect(&upright, &angle);
        expectNear(upright, Rect(100, 50, 450, 300), 1e-9);
        EXPECT_EQ(angle, r.rotation());
        expectNear(r.pointAtZone(8), {325, 200}, 1e-9);
        // And back.
        r.setRotation(0);
        const KVRect fresh(Rect(100, 50, 450, 300), KVAspectRatioFreeform);
        expectSameCorners(r, fresh, 1e-9);
    }
    // Unchanged and non-finite angles do nothing.
    KVRect r(Rect(0, 0, 10, 10), KVAspectRatioFreeform);
    r.setRotation(0.5);
    const KVRect before = r;
    r.setRotation(0.5);
    r.setRotation(std::nan(""));
    r.setRotation(std::numeric_limits<double>::infinity());
    expectSameCorners(r, before, 0);
    EXPECT_EQ(r.rotation(), 0.5);
    Rect out;
    r.getCGRect(&out, nullptr);
    r.getCGRect(nullptr, nullptr);
}

TEST(KVRect, ResizeKeepsTheAnchorAndTheRatio) {
    const double theta = 0.3;
    // Free ratio, anchor 0: c moves by R(10, 5), a stays.
    {
        KVRect r(Rect(100, 50, 200, 100), KVAspectRatioFreeform);
        r.setRotation(theta);
        const KVRect before = r;
        r.setAnchorPoint(0);
        r.addOffset({10, 5});
        expectNear(r.a(), before.a());
        const Point move = turned(theta, 10, 5);
        expectNear(r.c(), {before.c().x + move.x, before.c().y + move.y});
        EXPECT_NEAR(width(r), 210, 1e-9);
        EXPECT_NEAR(height(r), 105, 1e-9);
    }
    // Crop bar: anchor 4 grows the width with the minimum-x side fixed,
    // anchor 7 the height with the minimum-y side fixed.
    {
        KVRect r(Rect(100, 50, 200, 100), KVAspectRatioFreeform);
        r.setRotation(theta);
        const KVRect before = r;
        r.setAnchorPoint(4);
        r.addOffset({40, 0});
        expectNear(r.a(), before.a());
        expectNear(r.b(), before.b());
        const Point w = turned(theta, 40, 0);
        expectNear(r.d(), {before.d().x + w.x, before.d().y + w.y});
        const KVRect wider = r;
        r.setAnchorPoint(7);
        r.addOffset({0, 30});
        expectNear(r.a(), wider.a());
        expectNear(r.d(), wider.d());
        const Point h = turned(theta, 0, 30);
        expectNear(r.b(), {wider.b().x + h.x, wider.b().y + h.y});
        EXPECT_NEAR(width(r), 240, 1e-9);
        EXPECT_NEAR(height(r), 130, 1e-9);
    }
    // 3:2 held at a: dragged taller than wide the ratio turns to portrait
    // (w 150, h 400 -> h* = 150 / (2/3) = 225).
    {
        KVRect r(Rect(0, 0, 300, 200), {3, 2});
        r.setAnchorPoint(0);
        r.addOffset({-150, 200});
        EXPECT_NEAR(r.aspectRatio().width, 2.0 / 3.0, 1e-12);
        EXPECT_EQ(r.aspectRatio().height, 1);
        EXPECT_NEAR(width(r), 150, 1e-9);
        EXPECT_NEAR(height(r), 225, 1e-9);
        expectNear(r.a(), {0, 0});
        // And back to landscape when dragged wider.
        r.addOffset({300, 0});
        EXPECT_EQ(r.aspectRatio().width, 1);
        EXPECT_NEAR(width(r) / height(r), 1.5, 1e-12);
    }
    // Side zones keep the ratio by the other side; zone 8 keeps the centre
    // and makes no ratio correction.
    {
        KVRect r(Rect(0, 0, 300, 200), {3, 2});
        r.setAnchorPoint(6);
        r.addOffset({60, 0});
        EXPECT_NEAR(width(r), 360, 1e-9);
        EXPECT_NEAR(height(r), 240, 1e-9);
        expectNear(r.pointAtZone(6), {300, 100});
        r.setAnchorPoint(8);
        r.addOffset({10, 10});
        expectNear(r.pointAtZone(8), {120, 100});
        EXPECT_NEAR(width(r), 370, 1e-9);
    }
    // (0, 0) disables every ratio step: the offset is taken as given.
    for (int zone = 0; zone <= 8; ++zone) {
        KVRect r(Rect(0, 0, 300, 200), KVAspectRatioFreeform);
        r.setAnchorPoint(zone);
        r.addOffset({17, -23});
        EXPECT_NEAR(width(r), 317, 1e-9) << zone;
        EXPECT_NEAR(height(r), 177, 1e-9) << zone;
    }
    // Non-finite offsets, zones outside 0..8.
    KVRect r(Rect(0, 0, 300, 200), {3, 2});
    const KVRect before = r;
    r.addOffset({std::nan(""), 1});
    r.addTranslation({std::numeric_limits<double>::infinity(), 0});
    r.addSimpleTranslation({0, std::nan("")});
    expectSameCorners(r, before, 0);
    r.setAnchorPoint(9);
    r.setAnchorPoint(-1);
    EXPECT_EQ(r.anchorPoint(), 8);
    // Translations: in the rectangle's axes, and as given.
    r.setRotation(kPi / 2);
    const KVRect turnedRect = r;
    r.addTranslation({10, 0});
    expectNear(r.a(), {turnedRect.a().x, turnedRect.a().y + 10});
    r.addSimpleTranslation({10, 0});
    expectNear(r.a(), {turnedRect.a().x + 10, turnedRect.a().y + 10});
}

TEST(KVRect, ConstrainCases) {
    const Rect bounds(0, 0, 600, 400);
    const double tol = 1e-9;
    // Zone 8: an oversized rectangle fits and lies inside; a turned one shrinks
    // until its turned corners fit.
    {
        KVRect r(Rect(-100, -50, 800, 500), KVAspectRatioFreeform);
        r.constrainByRect(bounds);
        EXPECT_TRUE(within(r, bounds, tol));
        EXPECT_NEAR(r.maxX() - r.minX(), 600, 1e-9);
        EXPECT_NEAR(width(r) / height(r), 800.0 / 500.0, 1e-12);
    }
    {
        KVRect r(Rect(50, 50, 500, 300), KVAspectRatioFreeform);
        r.setRotation(0.4);
        ASSERT_FALSE(within(r, bounds, tol));
        r.constrainByRect(bounds);
        EXPECT_TRUE(within(r, bounds, tol));
        EXPECT_NEAR(width(r) / height(r), 500.0 / 300.0, 1e-12);
        EXPECT_NEAR(r.rotation(), 0.4, 0);
    }
    // Zone 8 restores a locked ratio about the centre (landscape: the height follows).
    {
        KVRect r(Rect(100, 100, 300, 150), {3, 2});
        r.constrainByRect(bounds);
        EXPECT_NEAR(width(r), 300, 1e-9);
        EXPECT_NEAR(height(r), 200, 1e-9);
        expectNear(r.pointAtZone(8), {250, 175});
    }
    // A rectangle inside is left as it is, whatever the zone and ratio.
    for (const Size ratio : {KVAspectRatioFreeform, Size{3, 2}}) {
        for (int zone = 0; zone <= 8; ++zone) {
            KVRect r(Rect(100, 100, 300, 200), ratio);
            r.setRotation(0.1);
            r.setAnchorPoint(zone);
            const KVRect before = r;
            r.constrainByRect(bounds);
            expectSameCorners(r, before, 0);
            EXPECT_EQ(r.aspectRatio(), before.aspectRatio());
        }
    }
    // Free corner drag past the right and top edges with a held: pulled back to them.
    {
        KVRect r(Rect(100, 100, 300, 200), KVAspectRatioFreeform);
        r.setAnchorPoint(0);
        r.addOffset({300, 250});
        r.constrainByRect(bounds);
        expectNear(r.a(), {100, 100});
        expectNear(r.c(), {600, 400});
    }
    // Locked corner drag past the right edge: the width stops at the edge and
    // the height follows the ratio.
    {
        KVRect r(Rect(100, 100, 300, 200), {3, 2});
        r.setAnchorPoint(0);
        r.addOffset({300, 200});  // 600 x 400 at a: c at (700, 500)
        r.constrainByRect(bounds);
        EXPECT_TRUE(within(r, bounds, tol));
        expectNear(r.a(), {100, 100});
        // The top edge limits first: 300 of height left, so 450 x 300.
        EXPECT_NEAR(width(r), 450, 1e-9);
        EXPECT_NEAR(height(r), 300, 1e-9);
        expectNear(r.c(), {550, 400});
    }
    // Side drag with a locked ratio: held side a-b, the far side stops at the right edge.
    {
        KVRect r(Rect(300, 150, 150, 100), {3, 2});
        r.setAnchorPoint(4);
        r.addOffset({300, 0});
        r.constrainByRect(bounds);
        EXPECT_TRUE(within(r, bounds, tol));
        expectNear(r.pointAtZone(4), {300, 200});
        EXPECT_NEAR(r.maxX(), 600, 1e-9);
        EXPECT_NEAR(width(r) / height(r), 1.5, 1e-12);
    }
    // Empty or non-finite bounds and a rectangle without area stay as they are.
    {
        KVRect r(Rect(-100, -50, 800, 500), KVAspectRatioFreeform);
        const KVRect before = r;
        r.constrainByRect(Rect(0, 0, 0, 400));
        r.constrainByRect(Rect(0, 0, std::nan(""), 400));
        expectSameCorners(r, before, 0);
        KVRect flat(Rect(700, 0, 0, 50), KVAspectRatioFreeform);
        const KVRect flatBefore = flat;
        flat.constrainByRect(bounds);
        expectSameCorners(flat, flatBefore, 0);
    }
    // minSide never enlarges the rectangle.
    {
        KVRect r(Rect(10, 10, 5, 5), KVAspectRatioFreeform);
        r.setAnchorPoint(0);
        r.constrainByRect(bounds, 18);
        EXPECT_NEAR(width(r), 5, 0);
    }
}

TEST(KVRect, ConstrainKeepsRandomDragsInsideWithTheRatio) {
    std::mt19937_64 rng(20261217);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const Size ratios[] = {KVAspectRatioFreeform, KVAspectRatioOriginal, {3, 2}, {1, 1}, {16, 9}};
    int steps = 0;
    for (int run = 0; run < 10000; ++run) {
        const Rect bounds(uniform(-500, 500), uniform(-500, 500), uniform(50, 3000), uniform(50, 3000));
        const Size ratio = ratios[rng() % 5];
        // A rectangle of the locked ratio (either orientation) inside the bounds.
        double w = uniform(20, bounds.width()), h = uniform(20, bounds.height());
        if (ratio.width != FLT_MAX && ratio.width > 0) {
            const double q = rng() % 2 ? ratio.width / ratio.height : ratio.height / ratio.width;
            h = std::min(bounds.height(), bounds.width() / q) * uniform(0.05, 1);
            w = h * q;
        }
        const Rect rect(bounds.minX() + uniform(0, bounds.width() - w), bounds.minY() + uniform(0, bounds.height() - h),
                        w, h);
        KVRect r(rect, ratio);
        const bool locked = !(r.aspectRatio().width == 0 && r.aspectRatio().height == 0);
        const double tol = 1e-6 * std::max(bounds.width(), bounds.height());
        auto check = [&](const char* what) {
            ++steps;
            for (const Point p : {r.a(), r.b(), r.c(), r.d()})
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << what << " run " << run;
            ASSERT_TRUE(within(r, bounds, tol)) << what << " run " << run << " zone " << r.anchorPoint();
            if (locked) {
                const double want = r.aspectRatio().width / r.aspectRatio().height;
                ASSERT_NEAR(width(r) / height(r), want, 1e-9 * want) << what << " run " << run;
            }
        };
        // Turned as the angle slider does, then kept inside.
        r.setRotation(uniform(-kPi, kPi));
        r.setAnchorPoint(8);
        r.constrainByRect(bounds);
        check("rotation");
        for (int drag = 0; drag < 4; ++drag) {
            const int zone = int(rng() % 9);
            r.setAnchorPoint(zone);
            if (zone == 8) {
                r.addTranslation({uniform(-bounds.width(), bounds.width()), uniform(-bounds.height(), bounds.height())});
            } else {
                // The tool keeps its minimum size before it resizes.
                const double dx = std::max(uniform(-width(r), bounds.width()), 18 - width(r));
                const double dy = std::max(uniform(-height(r), bounds.height()), 18 - height(r));
                r.addOffset({dx, dy});
            }
            r.constrainByRect(bounds, 18);
            check(zone == 8 ? "move" : "resize");
        }
    }
    EXPECT_EQ(steps, 50000);
}

}  // namespace
