/*
 * Checks the arithmetic that carries a crop between picture pixels, relative coordinates and view
 * points, and the rules a mouse drag must keep. A geometry holds a current crop and a saved
 * session crop: setting a description can change one or both, while a drag step starts from the
 * saved one and changes the current one. Tests therefore set a crop, finalize it so that both
 * agree, drag, and read the result back in pixels. Fixed tables pin exact numbers, and a seeded
 * random run checks that turned crops stay inside the picture and above a minimum side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imaging/QBCropDescription.h"
#include "ui/canvas/QBCropGeometry.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// A crop of `rect` (pixels of the picture) as both the current and the session crop.
QBCropGeometry cropOf(const Rect& rect, Size original, Size ratio = KVAspectRatioFreeform, double rotation = 0) {
    // The ratio goes to both the geometry and the rectangle. Finalizing comes last because drag
    // steps start from the saved crop, so the rectangle must be set before it is saved.
    QBCropGeometry g;
    g.setAspectRatio(ratio);
    KVRect k(rect, ratio);
    k.setRotation(rotation);
    g.setSessionCropRect(k, original);
    g.finalizeCropModification();
    return g;
}

// Gives the upright rectangle and leaves the turn out: a crop of 1500 x 1000 turned by 0.1 still
// reads 1500 x 1000. To test where turned corners lie, use the corners of cropRect(original)
// instead.
Rect currentPixels(const QBCropGeometry& g, Size original) {
    Rect r;
    g.cropRect(original).getCGRect(&r, nullptr);
    return r;
}

// Here r is the measured rectangle and e the expected one. A tolerance of 0 demands equal values,
// which suits a copied rectangle but not a recomputed one.
void expectRect(const Rect& r, const Rect& e, double tolerance = 1e-9) {
    EXPECT_NEAR(r.minX(), e.minX(), tolerance);
    EXPECT_NEAR(r.minY(), e.minY(), tolerance);
    EXPECT_NEAR(r.width(), e.width(), tolerance);
    EXPECT_NEAR(r.height(), e.height(), tolerance);
}

}  // namespace

TEST(CropGeometry, DescriptionsGoThroughRelativeCoordinatesAndBack) {
    const Size original{4000, 3000};
    const Size view{1060, 860};
    QBCropGeometry g;
    g.setCropDescription(*QBCropDescription::descriptionForImageSize(original), view, original, false);
    // Relative coordinates divide pixels by the side less one, so a whole picture reaches slightly
    // past 1: 4000 / (4000 - 1) across and 3000 / (3000 - 1) up.
    expectRect(g.relativeCropRect(), Rect(0, 0, 4000.0 / 3999.0, 3000.0 / 2999.0), 1e-12);
    expectRect(g.savedRelativeCropRect(), g.relativeCropRect(), 0);
    const auto back = g.cropDescription(original);
    EXPECT_EQ(back->cropRect(), Rect(0, 0, 4000, 3000));
    EXPECT_EQ(back->imageSize(), original);
    EXPECT_TRUE(back->isIdentity());

    // Origin rounded down, size rounded.
    const QBCropGeometry placed = cropOf(Rect(10.7, 20.2, 99.6, 50.4), original);
    // Origin and size are rounded separately: 10.7 and 20.2 drop to 10 and 20, while 99.6 and 50.4
    // become 100 and 50. The far edge is not rounded on its own.
    EXPECT_EQ(placed.cropDescription(original)->cropRect(), Rect(10, 20, 100, 50));

    // A turned crop comes back on the same whole pixels (no 99.999 -> 99).
    for (double turn : {0.05, 0.3, -0.2}) {
        QBCropDescription t;
        t.setImageSize({800, 600});
        t.setCropRect(Rect(100, 50, 300, 200));
        t.setRotation(turn);
        QBCropGeometry turned;
        turned.setCropDescription(t, {460, 360}, {800, 600}, false);
        EXPECT_EQ(turned.cropDescription({800, 600})->cropRect(), Rect(100, 50, 300, 200)) << turn;
    }

    // Ratio, guides and rotation come with the description; the session
    // follows only when asked.
    QBCropDescription d;
    d.setImageSize(original);
    d.setCropRect(Rect(1000, 500, 1500, 1000));
    d.setRotation(0.1);
    d.setAspectRatio({3, 2});
    d.setGuidesType(1);
    QBCropGeometry kept = cropOf(Rect(0, 0, 4000, 3000), original);
    // With true as the last argument only the current crop follows the description. The saved crop
    // is still the whole picture set by cropOf, as the check against 4000 / 3999 shows.
    kept.setCropDescription(d, view, original, true);
    EXPECT_EQ(kept.guidesType(), 1);
    // The ratio is kept with its longer side scaled to 1, so 3:2 reads back as 1 by 2/3. Compare
    // proportions, not the numbers passed in.
    EXPECT_NEAR(kept.aspectRatio().width, 1.0, 1e-12);
    EXPECT_NEAR(kept.aspectRatio().height, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(kept.cropRotation(), 0.1, 1e-12);
    expectRect(currentPixels(kept, original), Rect(1000, 500, 1500, 1000), 1e-6);
    expectRect(kept.savedRelativeCropRect(), Rect(0, 0, 4000.0 / 3999.0, 3000.0 / 2999.0), 1e-12);
    kept.setCropDescription(d, view, original, false);
    expectRect(kept.savedRelativeCropRect(), kept.relativeCropRect(), 0);
    EXPECT_EQ(kept.savedCropRotation(), kept.cropRotation());

    // A description reaching outside the picture is brought inside.
    d.setCropRect(Rect(-500, -200, 6000, 4000));
    d.setRotation(0);
    d.setAspectRatio(QBAspectRatioFreeform);
    kept.setCropDescription(d, view, original, false);
    const Rect inside = currentPixels(kept, original);
    // At 6000 x 4000 the crop is larger than the picture on both axes, so moving it is not enough
    // and it must shrink too. Only the bounds are checked here, not which rectangle inside them is
    // chosen.
    EXPECT_GE(inside.minX(), -1e-6);
    EXPECT_GE(inside.minY(), -1e-6);
    EXPECT_LE(inside.maxX(), 4000 + 1e-6);
    EXPECT_LE(inside.maxY(), 3000 + 1e-6);
}

TEST(CropGeometry, FrameAndPlacementInTheView) {
    const Size original{800, 600};
    const Size view{460, 360};  // fit 0.5
    // The view loses 60 points on each axis before fitting: (460 - 60) / 800 and (360 - 60) / 600
    // both give 0.5. In the same way 1000 / 50 gives 20 below, and a 40-point view would give a
    // negative scale without a lower bound.
    EXPECT_DOUBLE_EQ(QBCropGeometry::originalLayerFitScale(view, original), 0.5);
    // A small picture is enlarged to fill the view (no upper limit).
    EXPECT_DOUBLE_EQ(QBCropGeometry::originalLayerFitScale({1060, 860}, {50, 40}), 20.0);
    // No picture, or a view narrower than its margins: small but positive.
    EXPECT_GT(QBCropGeometry::originalLayerFitScale({40, 40}, original), 0.0);
    EXPECT_GT(QBCropGeometry::originalLayerFitScale(view, {}), 0.0);
    // The minimum is in picture pixels and is not a fixed length on screen: 20 pixels at fit 2 are
    // 40 points, while 180 pixels at fit 0.5 are 90 points.
    EXPECT_EQ(QBCropGeometry::minimumCropSize({180, 140}, {60, 40}), (Size{20, 20}));
    EXPECT_EQ(QBCropGeometry::minimumCropSize(view, original), (Size{180, 180}));

    const QBCropGeometry g = cropOf(Rect(200, 150, 400, 300), original, KVAspectRatioFreeform, 0.1);
    // Size (400 / 799) (800 * 0.5 - 1), centred on whole points.
    const Rect c = g.cropRectInViewCoordinates(view, original);
    EXPECT_NEAR(c.width(), 400.0 / 799.0 * 399.0, 1e-9);
    EXPECT_NEAR(c.height(), 300.0 / 599.0 * 299.0, 1e-9);
    // Only the origin is rounded, the size keeps its fraction: the width is about 199.75, so the
    // left edge goes from 130.125 to 130. The frame can thus sit slightly off the exact centre.
    EXPECT_EQ(c.minX(), std::round((460 - c.width()) / 2));
    EXPECT_EQ(c.minY(), std::round((360 - c.height()) / 2));
    // The crop's centre sits at the view's centre; the picture turns under it.
    const QBCropGeometry::Placement p = g.originalPlacement(view, original);
    // The crop frame stays upright in the view, so the picture takes the crop's turn with the
    // opposite sign.
    EXPECT_DOUBLE_EQ(p.rotation, -0.1);
    // The anchor is a fraction of the picture, and toView takes pixels, hence the factors 800 and
    // 600.
    const Point centre = p.toView({p.anchor.x * 800, p.anchor.y * 600}, original);
    EXPECT_NEAR(centre.x, 230, 1e-9);
    EXPECT_NEAR(centre.y, 180, 1e-9);
    // 100 pixels to the right are 50 points at fit 0.5. Turned by -0.1 they also lead downwards,
    // which catches a wrong sign that the centre point alone would not show.
    const Point right = p.toView({p.anchor.x * 800 + 100, p.anchor.y * 600}, original);
    EXPECT_NEAR(right.x, 230 + 50 * std::cos(0.1), 1e-9);
    EXPECT_NEAR(right.y, 180 - 50 * std::sin(0.1), 1e-9);
}

// The side codes are bits that add up at corners: 2 is the maxY edge, 4 maxX, 8 minY and 16 minX,
// so 18 is 16 + 2 and 12 is 8 + 4. The value 32 means inside and away from the edges, 0 means
// outside.
TEST(CropGeometry, SideForPointBands) {
    const Size original{4000, 3000};
    const Size view{1060, 860};
    struct Case {
        const char* name;
        Rect crop;  // pixels
    };
    const Case frames[] = {{"wide", Rect(400, 600, 3200, 1600)}, {"tall", Rect(1200, 200, 1200, 2600)}};
    for (const Case& f : frames) {
        SCOPED_TRACE(f.name);
        const QBCropGeometry g = cropOf(f.crop, original);
        const Rect c = g.cropRectInViewCoordinates(view, original);
        const double midX = c.minX() + c.width() / 2, midY = c.minY() + c.height() / 2;
        struct Probe {
            Point p;
            int side;
        };
        // The distances are chosen to hold for both frames: 10 points lie within even the narrower
        // band of about 14 points, and 31 lie beyond the wider one of about 30.
        const Probe probes[] = {
            {{c.minX() - 31, midY}, 0},
            {{midX, c.maxY() + 31}, 0},
            {{c.minX() - 10, midY}, 16},
            {{c.maxX() + 10, midY}, 4},
            {{midX, c.minY() - 10}, 8},
            {{midX, c.maxY() + 10}, 2},
            {{c.minX() + 1, c.maxY() - 1}, 18},
            {{c.maxX() - 1, c.maxY() - 1}, 6},
            {{c.minX() + 1, c.minY() + 1}, 24},
            {{c.maxX() - 1, c.minY() + 1}, 12},
            {{midX, midY}, 32},
        };
        for (const Probe& pr : probes) EXPECT_EQ(g.sideForPoint(pr.p, view, original), pr.side) << pr.p.x << "," << pr.p.y;

        // Each band reaches t (side - 1) to both sides of its edge, with
        // t = 30 / the longer side: about 30 points along the longer sides'
        // ends, less along the shorter.
        const double t = 30.0 / std::max(c.width(), c.height());
        const double bandX = t * (c.width() - 1), bandY = t * (c.height() - 1);
        // Probing at 95% and 105% of the band pins its inner limit from both sides without testing
        // the limit itself, where rounding could decide.
        EXPECT_EQ(g.sideForPoint({c.minX() + 0.95 * bandX, midY}, view, original), 16);
        EXPECT_EQ(g.sideForPoint({c.minX() + 1.05 * bandX, midY}, view, original), 32);
        EXPECT_EQ(g.sideForPoint({midX, c.minY() + 0.95 * bandY}, view, original), 8);
        EXPECT_EQ(g.sideForPoint({midX, c.minY() + 1.05 * bandY}, view, original), 32);
        if (c.width() > c.height()) {
            // For the wide frame, about 799 x 400 points, t is 30 / 799, which gives a band of
            // nearly 30 points across but only about 15 up.
            EXPECT_NEAR(bandX, 30, 0.1);
            EXPECT_LT(bandY, 20);
        } else {
            EXPECT_NEAR(bandY, 30, 0.1);
            EXPECT_LT(bandX, 20);
        }
    }
}

TEST(CropGeometry, DragStepsFromTheSession) {
    struct Case {
        const char* name;
        Size original, view;
        Rect crop;
        int side;
        Point pointer;  // pointer travel in view points (y up)
        Rect expected;
    };
    // The frame is centred again after a resize, so an edge moves by half the growth and the crop
    // must grow by twice the travel: 2 * 10 / 0.5 = 40 pixels. A move has no such doubling, 10 /
    // 0.5 = 20, and the crop goes against the pointer because the picture is what gets dragged:
    // 200 becomes 180.
    const Case cases[] = {
        // Fit 0.5: the dragged corner stays under the pointer of a centred frame.
        {"top-right corner", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 6, {10, 10}, Rect(200, 150, 440, 340)},
        {"bottom-left corner", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 24, {-10, -10},
         Rect(160, 110, 440, 340)},
        {"right edge", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 4, {10, 25}, Rect(200, 150, 440, 300)},
        {"top edge", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 2, {25, -10}, Rect(200, 150, 400, 260)},
        {"inside", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 32, {10, 10}, Rect(180, 130, 400, 300)},
        {"outside", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 0, {10, 10}, Rect(200, 150, 400, 300)},
        // 60 x 40 at fit 2: the minimum side is 20.
        {"minimum width", {60, 40}, {180, 140}, Rect(10, 10, 40, 25), 4, {-100, 0}, Rect(10, 10, 20, 25)},
        {"minimum height", {60, 40}, {180, 140}, Rect(10, 10, 40, 25), 2, {0, -100}, Rect(10, 10, 40, 20)},
        // Far past the picture: pulled back to its edges.
        {"far corner", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 6, {5000, 5000}, Rect(200, 150, 600, 450)},
        {"far move", {800, 600}, {460, 360}, Rect(200, 150, 400, 300), 32, {-5000, 3000}, Rect(400, 0, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBCropGeometry g = cropOf(c.crop, c.original);
        // A step before the last one leaves no trace: every step starts from the session.
        g.dragStep(c.side, {-c.pointer.x / 3, -c.pointer.y / 3}, c.view, c.original);
        // dragStep takes the travel with both signs reversed. If steps added up, the earlier third
        // would make the first case grow by about 53 pixels instead of 40.
        g.dragStep(c.side, {-c.pointer.x, -c.pointer.y}, c.view, c.original);
        expectRect(currentPixels(g, c.original), c.expected, 1e-6);
        // Dragging must leave the saved crop alone, since the next step starts from it.
        expectRect(g.savedRelativeCropRect(), QBCropGeometry::relativeRectFromRect(c.crop, c.original), 1e-12);
    }
    // A picture one pixel wide has no relative coordinates: drags change nothing.
    QBCropGeometry thin;
    // The side less one is 0 here, so pixels cannot be divided into relative coordinates. The step
    // must report false and keep the default unit rectangle.
    EXPECT_FALSE(thin.dragStep(6, {-10, -10}, {460, 360}, {1, 600}));
    EXPECT_FALSE(thin.dragStep(32, {-10, -10}, {460, 360}, {1, 600}));
    EXPECT_EQ(thin.relativeCropRect(), Rect(0, 0, 1, 1));
    // Scaling the unit rectangle by 599 would give a height of 599, yet the whole 600-pixel
    // picture is expected for such a size.
    EXPECT_EQ(thin.cropDescription({1, 600})->cropRect(), Rect(0, 0, 1, 600));
}

TEST(CropGeometry, LockedRatiosAfterADrag) {
    const Size original{800, 600}, view{460, 360};
    struct Case {
        const char* name;
        Size ratio;
        Size expected;
    };
    const Case cases[] = {
        {"free", KVAspectRatioFreeform, KVAspectRatioFreeform},
        {"original", KVAspectRatioOriginal, KVAspectRatioOriginal},
        // 3:2 pulled taller than wide turns to portrait.
        {"3:2", {3, 2}, {2.0 / 3.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBCropGeometry g = cropOf(Rect(300, 200, 150, 100), original, c.ratio);
        // Top-right corner: 10 points right, 120 up.
        ASSERT_TRUE(g.dragStep(6, {-10, -120}, view, original));
        EXPECT_NEAR(g.aspectRatio().width, c.expected.width, 1e-9 * std::max(1.0, c.expected.width));
        EXPECT_NEAR(g.aspectRatio().height, c.expected.height, 1e-9 * std::max(1.0, c.expected.height));
    }
}

TEST(CropGeometry, RandomDragsStayInsideWithTheMinimumSide) {
    // The fixed seed makes a failing index repeatable with the same standard library. The
    // distribution's results may differ between libraries, so no check relies on particular
    // values.
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sides[] = {2, 4, 8, 16, 6, 18, 12, 24, 32};
    const Size ratios[] = {KVAspectRatioFreeform, KVAspectRatioOriginal, {3, 2}, {1, 1}, {9, 16}};
    int stored = 0;
    for (int i = 0; i < 2000; ++i) {
        const Size original{std::round(60 + unit(random) * 3000), std::round(60 + unit(random) * 3000)};
        const Size view{300 + unit(random) * 900, 300 + unit(random) * 600};
        const Size n = QBCropGeometry::minimumCropSize(view, original);
        // The picture's own sides cap the minimum. Otherwise the ranges for w and h below could
        // turn negative and the start could be larger than the picture.
        const double minSide = std::min({n.width, original.width, original.height});
        const double w = minSide + unit(random) * (original.width - minSide);
        const double h = minSide + unit(random) * (original.height - minSide);
        const Rect start(unit(random) * (original.width - w), unit(random) * (original.height - h), w, h);
        // A turned start, brought inside as a description would be.
        QBCropGeometry g;
        g.setAspectRatio(ratios[i % 5]);
        KVRect k(start, ratios[i % 5]);
        k.setRotation((unit(random) - 0.5) * 0.2);
        // Turning a rectangle that touches the picture's edge pushes corners outside, so the start
        // must be brought in before it is saved.
        k.constrainByRect(Rect(0, 0, original.width, original.height), minSide);
        g.setSessionCropRect(k, original);
        g.finalizeCropModification();
        // Bringing the turned start inside may already have made it smaller than the minimum side.
        // The size checks below therefore use the smaller of the two as their limit.
        const Rect before = currentPixels(g, original);
        for (int step = 0; step < 4; ++step) {
            const Point travel{(unit(random) - 0.5) * 2 * view.width, (unit(random) - 0.5) * 2 * view.height};
            // Five ratios and nine sides share no factor, so 45 values of i pair each ratio with
            // each side. The saved crop is not finalized between the four steps, so they share one
            // start.
            const bool changed = g.dragStep(sides[(i + step) % 9], travel, view, original);
            stored += changed;
            KVRect k = g.cropRect(original);
            const double tolerance = 1e-6 * std::max(original.width, original.height);
            // The corners are checked one by one because the upright rectangle says nothing about
            // where a turned crop reaches.
            for (Point p : {k.a(), k.b(), k.c(), k.d()}) {
                ASSERT_GE(p.x, -tolerance) << i;
                ASSERT_GE(p.y, -tolerance) << i;
                ASSERT_LE(p.x, original.width + tolerance) << i;
                ASSERT_LE(p.y, original.height + tolerance) << i;
            }
            const Rect now = currentPixels(g, original);
            ASSERT_GE(now.width(), std::min(minSide, before.width()) - tolerance) << i;
            ASSERT_GE(now.height(), std::min(minSide, before.height()) - tolerance) << i;
        }
    }
    // Most steps store a rectangle (the rest were refused, not skipped by the test).
    EXPECT_GT(stored, 4000);
}
