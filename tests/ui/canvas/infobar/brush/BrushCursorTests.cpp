// The drawn brush cursor: its rings, centre mark, softness ring, hot spot
// and device-pixel ratio.
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include "ui/canvas/brush/QBBrushCursor.h"

namespace brushtest {

namespace {

// The colour of the y-up point (x, y) of a cursor image: the device pixel at
// the point's lower-left corner.
QColor at(const QImage& image, double x, double y) {
    const double r = image.devicePixelRatio();
    return image.pixelColor(int(x * r), image.height() - 1 - int(y * r));
}

bool darkMark(const QColor& c) { return c.alpha() > 150 && c.lightness() < 110; }

}  // namespace

TEST(BrushCursor, CentreMarkOnlyAbove20PointsAndMinusWhenErasing) {
    // Diameter 20: rings only.
    const auto small = QBBrushCursor::geometry(20, 50, false, false);
    EXPECT_EQ(small.outerRing, QRectF(1, 1, 18, 18));
    EXPECT_EQ(small.innerRing, QRectF(2, 2, 16, 16));
    EXPECT_TRUE(small.whiteBars.empty());
    EXPECT_TRUE(small.blackBars.empty());
    EXPECT_FALSE(small.arrows);
    EXPECT_TRUE(small.softnessRing);
    // 21: the plus sign about c = 10.
    const auto paint = QBBrushCursor::geometry(21, 50, false, false);
    EXPECT_EQ(paint.whiteBars, (std::vector<QRectF>{QRectF(7, 9, 7, 3), QRectF(9, 7, 3, 7)}));
    EXPECT_EQ(paint.blackBars, (std::vector<QRectF>{QRectF(10, 8, 1, 5), QRectF(8, 10, 5, 1)}));
    const auto erase = QBBrushCursor::geometry(21, 50, true, false);
    EXPECT_EQ(erase.whiteBars, (std::vector<QRectF>{QRectF(7, 9, 7, 3)}));
    EXPECT_EQ(erase.blackBars, (std::vector<QRectF>{QRectF(8, 10, 5, 1)}));
    // Adjusting: the arrows instead of the mark.
    const auto adjust = QBBrushCursor::geometry(21, 50, false, true);
    EXPECT_TRUE(adjust.arrows);
    EXPECT_TRUE(adjust.blackBars.empty());

    // Probed: the centre is pale at 20 and dark at 21; the vertical bar
    // (x 10, y 8) only when painting; the horizontal one (x 8, y 10) always.
    const QImage i20 = QBBrushCursor::image(20, 50, false, false, 1);
    EXPECT_FALSE(darkMark(at(i20, 10, 10)));
    EXPECT_LT(at(i20, 10, 10).alpha(), 80);
    const QImage i21 = QBBrushCursor::image(21, 50, false, false, 1);
    const QImage e21 = QBBrushCursor::image(21, 50, true, false, 1);
    EXPECT_TRUE(darkMark(at(i21, 10, 10)));
    EXPECT_TRUE(darkMark(at(i21, 10, 8)));
    EXPECT_TRUE(darkMark(at(i21, 8, 10)));
    EXPECT_TRUE(darkMark(at(e21, 8, 10)));
    EXPECT_FALSE(darkMark(at(e21, 10, 8)));
    EXPECT_LT(at(e21, 10, 7).alpha(), 80);  // no white bar below either
}

TEST(BrushCursor, SoftnessRingFollowsTheSoftness) {
    // Softness 100 on 100: diameter 48 at 26.
    const auto g = QBBrushCursor::geometry(100, 100, false, false);
    ASSERT_TRUE(g.softnessRing);
    EXPECT_EQ(*g.softnessRing, QRectF(26, 26, 48, 48));
    // Softness 0 lies on the outer ring; on a diameter of 4 at 100 it is left out.
    EXPECT_EQ(*QBBrushCursor::geometry(100, 0, false, false).softnessRing, QRectF(1, 1, 98, 98));
    EXPECT_FALSE(QBBrushCursor::geometry(4, 100, false, false).softnessRing);

    // Probed on the middle row: yellow on the ring's left edge, not inside it.
    const QImage image = QBBrushCursor::image(100, 100, false, false, 1);
    const QColor ring = at(image, 26, 50);
    EXPECT_GT(ring.red() - ring.blue(), 60);
    EXPECT_GT(ring.green() - ring.blue(), 60);
    const QColor inside = at(image, 35, 50);
    EXPECT_LT(inside.red() - inside.blue(), 10);
    const QImage tiny = QBBrushCursor::image(4, 100, false, false, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const QColor c = tiny.pixelColor(x, y);
            EXPECT_LT(c.red() - c.blue(), 40) << x << "," << y;
        }
}

TEST(BrushCursor, RatioTwoDoublesThePixmapAndTheHotSpotIsTheCentre) {
    for (const double d : {40.0, 41.0}) {
        const QCursor one = QBBrushCursor::brushCursorWithDiameter(d, 50, false, false, 1);
        const QCursor two = QBBrushCursor::brushCursorWithDiameter(d, 50, false, false, 2);
        EXPECT_EQ(one.pixmap().size(), QSize(int(d), int(d)));
        EXPECT_EQ(two.pixmap().size(), QSize(int(2 * d), int(2 * d)));
        EXPECT_EQ(two.pixmap().devicePixelRatio(), 2.0);
        EXPECT_EQ(two.pixmap().deviceIndependentSize(), QSizeF(d, d));
        EXPECT_EQ(one.hotSpot(), QPoint(int(d / 2), int(d / 2)));
        EXPECT_EQ(two.hotSpot(), one.hotSpot());
    }
    // The same drawing at twice the pixels: the mark's centre stays dark.
    const QImage two = QBBrushCursor::image(41, 50, false, false, 2);
    EXPECT_TRUE(darkMark(at(two, 20.25, 20.25)));
}

TEST(BrushCursor, TheLargestCursorComesFromTheServerAndLargerBrushesDoNotFit) {
    const int largest = QBBrushCursor::largestCursorSize();
    EXPECT_GT(largest, 0);
    EXPECT_EQ(QBBrushCursor::largestCursorSize(), largest);  // asked once, kept
    EXPECT_TRUE(QBBrushCursor::fitsCursor(largest, 1));
    EXPECT_FALSE(QBBrushCursor::fitsCursor(largest + 1, 1));
    EXPECT_FALSE(QBBrushCursor::fitsCursor(largest / 2.0 + 1, 2));
    const QCursor cross = QBBrushCursor::crossCursor(1);
    EXPECT_EQ(cross.hotSpot(), QPoint(7, 7));
}

}  // namespace brushtest
