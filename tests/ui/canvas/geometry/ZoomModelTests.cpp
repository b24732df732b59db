#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas/ZoomModel.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// A picture of w x h pixels in a view of vw x vh points at contents scale c,
// scaled by m with its bottom-left corner at (x, y).
ZoomModel placed(Size picture, Size view, double c, double m, Point bottomLeft) {
    ZoomModel z;
    z.setViewBounds(view);
    z.setContentsScale(c);
    z.configure(picture);
    z.layer().anchor = {0, 0};
    z.layer().scale = m;
    z.layer().position = bottomLeft;
    return z;
}

void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.minX(), x);
    EXPECT_DOUBLE_EQ(r.minY(), y);
    EXPECT_DOUBLE_EQ(r.width(), w);
    EXPECT_DOUBLE_EQ(r.height(), h);
}

bool finite(const Rect& r) { return r.isFinite(); }

}  // namespace

TEST(ZoomModel, VisibleRegion) {
    // Zoomed in, bottom-left corner 100 points left of and below the view.
    expectRect(placed({2000, 1500}, {1000, 800}, 1, 2, {-100, -100}).visibleRegion(), 50, 50, 500, 400);
    // Cut at the picture's far edge.
    expectRect(placed({2000, 1500}, {1000, 800}, 1, 2, {-3900, -100}).visibleRegion(), 1950, 50, 50, 400);
    // A view larger than the picture shows all of it, whatever the pan.
    expectRect(placed({300, 200}, {1000, 800}, 1, 1, {17, 33}).visibleRegion(), 0, 0, 300, 200);
}

TEST(ZoomModel, FitScales) {
    const struct {
        Size picture, view;
        double c, fit, layerScale;
    } cases[] = {
        {{6000, 4000}, {1260, 860}, 2, 0.4, 0.2},
        {{100, 100}, {1260, 860}, 1, 3.0, 3.0},  // capped at 3, not 8
        {{6000, 4000}, {300, 300}, 1, 0.04, 0.04},  // below the minimum 0.05: kept
    };
    for (const auto& c : cases) {
        ZoomModel z;
        z.setViewBounds(c.view);
        z.setContentsScale(c.c);
        z.configure(c.picture);
        EXPECT_TRUE(z.fitToScreen().changed);
        EXPECT_TRUE(z.isFit());
        EXPECT_NEAR(z.scale(), c.fit, 1e-12);
        EXPECT_NEAR(z.currentScale(), c.layerScale, 1e-12);
        // Centred in the view.
        EXPECT_NEAR(z.layer().frame().minX() + z.layer().frame().maxX(), c.view.width, 1e-9);
        EXPECT_FALSE(z.fitToScreen().changed);  // already fitted
    }
    // Below the minimum: zoom out does nothing, any factor below 1 jumps to it.
    ZoomModel z;
    z.setViewBounds({300, 300});
    z.configure({6000, 4000});
    z.fitToContainer();
    EXPECT_NEAR(z.minScale(), 0.05, 1e-12);
    EXPECT_FALSE(z.zoomOut().changed);
    EXPECT_TRUE(z.scaleBy(0.9, true).changed);
    EXPECT_NEAR(z.scale(), 0.05, 1e-12);
    EXPECT_FALSE(z.isFit());
}

TEST(ZoomModel, ZoomStepsAndLimits) {
    ZoomModel z;
    z.setViewBounds({1260, 860});
    z.setContentsScale(2);
    z.configure({3000, 3000});
    ASSERT_NEAR(z.minScale(), 0.1, 1e-12);
    z.setScale(0.3);
    for (double want : {0.21, 0.147, 0.1029, 0.1}) {
        EXPECT_TRUE(z.zoomOut().changed);
        EXPECT_NEAR(z.scale(), want, 1e-12);
    }
    EXPECT_FALSE(z.zoomOut().changed);
    EXPECT_NEAR(z.scale(), 0.1, 1e-12);

    // At 3.0 zoom in changes nothing, and leaves the fit flag alone.
    z.setScale(3.0);
    z.setFit(true);
    EXPECT_FALSE(z.zoomIn().changed);
    EXPECT_TRUE(z.isFit());
    EXPECT_NEAR(z.scale(), 3.0, 1e-12);

    // Actual size at contents scale 2: half a point a pixel.
    EXPECT_TRUE(z.actualSize(std::nullopt).changed);
    EXPECT_DOUBLE_EQ(z.currentScale(), 0.5);
    EXPECT_FALSE(z.isFit());
}

TEST(ZoomModel, AnchorChangesDoNotMoveThePicture) {
    ZoomModel z = placed({2000, 1500}, {1000, 800}, 1, 0.8, {-120, 40});
    const Rect before = z.layer().frame();
    z.setScale(0.8);  // the same scale: re-anchored at the visible centre only
    const Rect after = z.layer().frame();
    EXPECT_NEAR(after.minX(), before.minX(), 1e-9);
    EXPECT_NEAR(after.minY(), before.minY(), 1e-9);
    const Point a = z.layer().anchor;
    EXPECT_NEAR(a.x, (500 + 120) / 1600.0, 1e-12);
    EXPECT_NEAR(a.y, (400 - 40) / 1200.0, 1e-12);
    // The pointer over the picture anchors there.
    z.scaleBy(2, false, Point{100, 100});
    EXPECT_NEAR(z.layer().toLayer({100, 100}).x, (100 + 120) / 0.8, 1e-9);
}

TEST(ZoomModel, PositionRules) {
    // 2000 wide with its left edge at 50 in a 1000-wide view: 20 points left.
    ZoomModel wide = placed({2000, 800}, {1000, 800}, 1, 1, {50, 0});
    EXPECT_DOUBLE_EQ(wide.validatedPosition().x, 30);
    // 500 wide: centred, left edge at 250.
    ZoomModel narrow = placed({500, 800}, {1000, 800}, 1, 1, {17, 0});
    EXPECT_DOUBLE_EQ(narrow.validatedPosition().x, 250);
    // A pan is limited to 30 points of background at the edge.
    EXPECT_DOUBLE_EQ(wide.validatedPositionForFrame(wide.layer().frame(), {50, 0}, {400, 0}).x, 30);
    EXPECT_DOUBLE_EQ(wide.validatedPositionForFrame(wide.layer().frame(), {50, 0}, {-2000, 0}).x, -1030);
    // A pan by a zero offset does nothing; a limited one still moves.
    EXPECT_FALSE(wide.moveRegionBy({0, 0}).changed);
    EXPECT_TRUE(wide.moveRegionBy({500, 0}).changed);
    EXPECT_DOUBLE_EQ(wide.layer().position.x, 30);
    EXPECT_TRUE(wide.moveRegionBy({-300, 0}).changed);
    EXPECT_DOUBLE_EQ(wide.layer().position.x, -270);
}

TEST(ZoomModel, CanMoveInOffsetDirection) {
    ZoomModel inside = placed({500, 400}, {1000, 800}, 1, 1, {100, 100});
    for (Point d : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) EXPECT_FALSE(inside.canMoveInOffsetDirection(d.x, d.y));
    ZoomModel big = placed({2000, 1600}, {1000, 800}, 1, 1, {-500, -400});
    EXPECT_FALSE(big.canMoveInOffsetDirection(0, 0));
    EXPECT_TRUE(big.canMoveInOffsetDirection(1, 0));
    EXPECT_TRUE(big.canMoveInOffsetDirection(0, -1));
}

TEST(ZoomModel, OverlayFrameOnWholePoints) {
    // A picture smaller than the view: its own frame, rounded outwards.
    expectRect(placed({300, 200}, {1000, 800}, 1, 1, {10.4, 20.6}).frameForOverlayer(), 10, 21, 301, 200);
    // Larger, ending inside the view on the right: up to the picture's edge.
    expectRect(placed({2000, 1600}, {1000, 800}, 1, 1, {-1500.5, -400}).frameForOverlayer(), 0, 0, 500, 800);
    // Larger, beginning inside the view on the left.
    expectRect(placed({2000, 1600}, {1000, 800}, 1, 1, {20.2, -400}).frameForOverlayer(), 20, 0, 1001, 800);
}

TEST(ZoomModel, ShadowsPerQuarterTurn) {
    const struct {
        double rotation;
        Point offset;
    } cases[] = {{0, {4, -4}}, {90, {-4, -4}}, {180, {-4, 4}}, {270, {4, 4}}, {360, {4, -4}}};
    for (const auto& c : cases) EXPECT_EQ(ZoomModel::shadowOffset(c.rotation, 4), c.offset) << c.rotation;
    EXPECT_DOUBLE_EQ(placed({100, 100}, {500, 500}, 1, 0.25, {0, 0}).imageShadowRadius(), 16);
}

TEST(ZoomModel, NoPictureOrATinyViewStaysFinite) {
    ZoomModel none;
    none.setViewBounds({800, 600});
    none.configure({});
    EXPECT_FALSE(none.fitToContainer().changed);
    EXPECT_TRUE(none.isFit());
    EXPECT_TRUE(finite(none.visibleRegion()));
    EXPECT_TRUE(finite(none.frameForOverlayer()));
    EXPECT_TRUE(std::isfinite(none.anchorPointForVisibleCenter().x));

    ZoomModel tiny;
    tiny.setViewBounds({40, 40});
    tiny.configure({1000, 1000});
    tiny.fitToContainer();
    EXPECT_GT(tiny.scale(), 0);
    EXPECT_TRUE(finite(tiny.visibleRegion()));
    EXPECT_TRUE(finite(tiny.frameForOverlayer()));
    EXPECT_TRUE(std::isfinite(tiny.validatedPosition().x));
    EXPECT_TRUE(tiny.zoomIn().changed);
    EXPECT_TRUE(std::isfinite(tiny.scale()));
}
