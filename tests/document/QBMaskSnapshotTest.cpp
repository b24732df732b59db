// The mask thumbnail of the layers panel.
#include "document/QBMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/QBCropDescription.h"
#include "platform/dispatch/ManualMainQueue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using umbrix::Rect;
using umbrix::Size;

class QBMaskSnapshotTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    void TearDown() override { main.runOnce(); }

    // A mask whose byte at (x, y) is 10 * y + x + 1.
    static std::shared_ptr<QBMask> numbered(int w, int h) {
        auto m = QBMask::create({double(w), double(h)});
        Bytes b(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b[std::size_t(y * w + x)] = static_cast<std::uint8_t>(10 * y + x + 1);
        m->setUndoData(b, {0, 0, w, h});
        return m;
    }
};

// Gray of a snapshot pixel; checks that R, G and B agree.
int gray(const umbrix::Bitmap8& b, std::size_t x, std::size_t y) {
    const std::uint8_t* p = b.pixel(x, y);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[2], p[3]);
    return p[1];
}

TEST_F(QBMaskSnapshotTest, FirstLayerModeGivesTheFramedGrayPlaceholder) {
    auto m = QBMask::create({80, 60});
    m->setFirstLayerMode(true);
    auto snap = m->snapshotScaledToSize({40, 40}, 0, nullptr);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->width, 40u);  // scale 0.5 fits the width
    ASSERT_EQ(snap->height, 30u);
    for (std::size_t y = 0; y < 30; ++y)
        for (std::size_t x = 0; x < 40; ++x) {
            const bool edge = x == 0 || y == 0 || x == 39 || y == 29;
            ASSERT_EQ(gray(*snap, x, y), edge ? 0 : 107) << x << "," << y;
        }

    // During a stroke the mask itself shows (a first stroke starts empty).
    m->beginGrouping();
    snap = m->snapshotScaledToSize({40, 40}, 0, nullptr);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(gray(*snap, 20, 15), 0);
    EXPECT_EQ(gray(*snap, 0, 0), 0);
    m->endGrouping();
}

TEST_F(QBMaskSnapshotTest, NearestNeighbourScalingOfTheCommittedMask) {
    auto m = numbered(4, 2);
    auto snap = m->snapshotScaledToSize({8, 100}, 0, nullptr);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->width, 8u);
    ASSERT_EQ(snap->height, 4u);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(gray(*snap, x, y), 10 * int(y / 2) + int(x / 2) + 1);

    // Halved: every other column and row of a 6 x 3 mask.
    auto wide = numbered(6, 3);
    snap = wide->snapshotScaledToSize({3, 100}, 0, nullptr);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->width, 3u);
    ASSERT_EQ(snap->height, 2u);
    EXPECT_EQ(gray(*snap, 0, 0), 1);
    EXPECT_EQ(gray(*snap, 1, 0), 3);
    EXPECT_EQ(gray(*snap, 2, 0), 5);
    EXPECT_EQ(gray(*snap, 2, 1), 25);

    // A pending gradient does not reach the thumbnail.
    m->beginGrouping();
    m->setGradientMode(true);
    snap = m->snapshotScaledToSize({4, 2}, 0, nullptr);
    m->setGradientMode(false);
    m->abandonGrouping();
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(gray(*snap, 3, 1), 14);
}

TEST_F(QBMaskSnapshotTest, CropIsCutFromTheUncroppedMaskWithYUp) {
    auto m = numbered(8, 8);
    auto crop = QBCropDescription::descriptionForImageSize({8, 8});
    crop->setCropRect(Rect(2, 4, 4, 2));  // columns 2..5, rows 4..5 from the bottom = stored rows 2..3
    auto snap = m->snapshotScaledToSize({4, 2}, 0, crop);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->width, 4u);
    ASSERT_EQ(snap->height, 2u);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(gray(*snap, x, y), 10 * int(2 + y) + int(2 + x) + 1);

    // Straightened by half a turn about the crop centre.
    crop->setRotation(M_PI);
    snap = m->snapshotScaledToSize({4, 2}, 0, crop);
    ASSERT_NE(snap, nullptr);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            EXPECT_NEAR(gray(*snap, x, y), 10 * int(3 - y) + int(5 - x) + 1, 1) << x << "," << y;
}

TEST_F(QBMaskSnapshotTest, TurnedByTheDocumentOrientation) {
    auto m = numbered(4, 2);
    auto snap = m->snapshotScaledToSize({4, 2}, 90, nullptr);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(snap->width, 2u);
    ASSERT_EQ(snap->height, 4u);
    // A quarter turn counter-clockwise: the last column becomes the top row.
    EXPECT_EQ(gray(*snap, 0, 0), 4);
    EXPECT_EQ(gray(*snap, 1, 0), 14);
    EXPECT_EQ(gray(*snap, 0, 3), 1);
}

TEST_F(QBMaskSnapshotTest, EmptyTargetsAndCropsGiveNothing) {
    auto m = numbered(8, 8);
    EXPECT_EQ(m->snapshotScaledToSize({0, 0}, 0, nullptr), nullptr);
    EXPECT_EQ(m->snapshotScaledToSize({0.01, 0.01}, 0, nullptr), nullptr);  // rounds to nothing
    EXPECT_EQ(m->snapshotScaledToSize({NAN, 4}, 0, nullptr), nullptr);
    auto crop = QBCropDescription::descriptionForImageSize({8, 8});
    crop->setCropRect(Rect(0, 0, 0, 4));
    EXPECT_EQ(m->snapshotScaledToSize({4, 4}, 0, crop), nullptr);
    crop = QBCropDescription::descriptionForImageSize({0, 0});
    crop->setCropRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(m->snapshotScaledToSize({4, 4}, 0, crop), nullptr);
}

}  // namespace
