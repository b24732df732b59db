// Stopwatch, summed-area tables and 12-bit equalisation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "imaging/numeric/CLAHE.h"
#include "imaging/numeric/IntegralImage.h"
#include "imaging/numeric/PX_Timer.h"

TEST(PX_Timer, ReadsZeroUntilStoppedAndOnlyTheLastIntervalCounts) {
    PX_Timer timer;
    EXPECT_EQ(timer.timeElapsedInSeconds(), 0.0);
    timer.startTimer();
    EXPECT_EQ(timer.timeElapsedInMilliseconds(), 0.0);  // not stopped yet
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    timer.stopTimer();
    const double first = timer.timeElapsedInSeconds();
    EXPECT_GE(first, 0.030);
    EXPECT_DOUBLE_EQ(timer.timeElapsedInMilliseconds(), first * 1000.0);
    EXPECT_DOUBLE_EQ(timer.timeElapsedInMinutes(), first / 60.0);
    timer.startTimer();
    timer.stopTimer();
    EXPECT_LT(timer.timeElapsedInSeconds(), first);

    PX_Timer endOnly;
    endOnly.setMarks(std::nullopt, PX_Timer::Clock::now());
    EXPECT_EQ(endOnly.timeElapsedInSeconds(), 0.0);
}

namespace {

// A 5 x 4 picture of two floats per pixel: lane 0 = 10 y + x, lane 1 = -1.
struct Table {
    static constexpr int W = 5, H = 4, S = 2;
    std::vector<float> source = std::vector<float>(W * H * S);
    std::vector<double> table = std::vector<double>(W * H * S, -7.0);
    Table() {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                source[(y * W + x) * S] = float(10 * y + x);
                source[(y * W + x) * S + 1] = -1.0f;
            }
        integral_image(source.data(), table.data(), W, H, S);
    }
    double mean(int x0, int y0, int x1, int y1) const {
        double s = 0;
        int n = 0;
        for (int y = std::max(y0, 0); y <= std::min(y1, H - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, W - 1); ++x, ++n) s += 10 * y + x;
        return s / n;
    }
    double area(int x0, int y0, int x1, int y1) const {
        return integral_image_get_area(table.data(), W, H, S, x0, y0, x1, y1);
    }
};

}  // namespace

TEST(IntegralImage, SumsInTheSourceLayoutAndAreaMeans) {
    const Table t;
    EXPECT_EQ(t.table[((Table::H - 1) * Table::W + Table::W - 1) * Table::S], 5 * (0 + 10 + 20 + 30) + 4 * 10);
    EXPECT_EQ(t.table[1], -7.0);  // the other lane is not written
    struct Case { int x0, y0, x1, y1; };
    for (const Case c : {Case{0, 0, 4, 3}, Case{1, 1, 3, 2}, Case{0, 2, 2, 3}, Case{2, 0, 4, 1}, Case{-3, -1, 1, 1},
                         Case{-2, 1, 2, 3}, Case{3, -5, 9, 9}}) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " .. " << c.x1 << "," << c.y1);
        EXPECT_DOUBLE_EQ(t.area(c.x0, c.y0, c.x1, c.y1), t.mean(c.x0, c.y0, c.x1, c.y1));
    }
    // The corner pixel with radius 2 averages the 3 x 3 pixels inside.
    EXPECT_DOUBLE_EQ(integral_image_get_area_with_radius(t.table.data(), Table::W, Table::H, Table::S, 0, 0, 2),
                     t.mean(0, 0, 2, 2));
    // Zero cells: the raw table value at (x1, y1).
    EXPECT_EQ(t.area(3, 1, 2, 2), t.table[(2 * Table::W + 2) * Table::S]);
    // A negative x1 or y1 compares as unsigned and becomes the last column or row.
    EXPECT_DOUBLE_EQ(t.area(1, 1, -1, -1), t.mean(1, 1, 4, 3));
}

TEST(IntegralImage, CoordinatesThatWouldReadOutsideTheTableGiveZero) {
    const Table t;
    EXPECT_EQ(t.area(7, 1, 9, 2), 0.0);    // x0 - 1 past the last column
    EXPECT_EQ(t.area(1, 9, 3, 12), 0.0);   // y0 - 1 past the last row
    EXPECT_EQ(t.area(9, 9, 12, 12), 0.0);
    EXPECT_EQ(integral_image_get_area(t.table.data(), 0, 4, 2, 0, 0, 1, 1), 0.0);
    EXPECT_EQ(integral_image_get_area(nullptr, 5, 4, 2, 0, 0, 1, 1), 0.0);
}

TEST(CLAHE, StatusCodesComeBeforeTheClipLimitShortcut) {
    std::vector<uint16_t> image(64 * 32, 700);
    struct Case { uint32_t xres, yres; uint16_t lo, hi; uint32_t rx, ry; float clip; int code; };
    const Case cases[] = {
        {64, 32, 0, 4095, 17, 2, 1.0f, -1}, {64, 32, 0, 4095, 2, 17, 1.0f, -2}, {64, 32, 0, 4095, 5, 2, 1.0f, -3},
        {64, 32, 0, 4095, 2, 5, 1.0f, -4},  {64, 32, 0, 4096, 2, 2, 1.0f, -5},  {64, 32, 9, 9, 2, 2, 1.0f, -6},
        {64, 32, 0, 4095, 1, 2, 1.0f, -7},  {64, 32, 0, 4095, 0, 2, 3.0f, -7},  {64, 32, 0, 4095, 2, 2, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint16_t> work(image);
        EXPECT_EQ(CLAHE(work.data(), c.xres, c.yres, c.lo, c.hi, c.rx, c.ry, 256, c.clip), c.code);
        EXPECT_EQ(work, image);
    }
}

TEST(CLAHE, EqualisesTwelveBitValuesWithinTheRange) {
    const uint32_t w = 64, h = 32;
    std::vector<uint16_t> image(w * h);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = uint16_t((i * 37) % 5000);  // some above 4095
    // A negative limit clips at 16384 counts: nothing is clipped here, which
    // equals any limit high enough to clip nothing.
    std::vector<uint16_t> negative(image), huge(image);
    ASSERT_EQ(CLAHE(negative.data(), w, h, 100, 3000, 4, 2, 512, -1.0f), 0);
    ASSERT_EQ(CLAHE(huge.data(), w, h, 100, 3000, 4, 2, 512, 1e6f), 0);
    EXPECT_EQ(negative, huge);
    for (uint16_t v : negative) {
        ASSERT_GE(v, 100);
        ASSERT_LE(v, 3000);
    }
    // 16 x 16 pixels per region: a power-of-two count, divided by shifting;
    // 16 x 8 sub-regions too, and 16 x 6 are not (6 rows per region below).
    std::vector<uint16_t> odd(w * 24);
    for (uint32_t i = 0; i < odd.size(); ++i) odd[i] = uint16_t((i * 53) % 4096);
    ASSERT_EQ(CLAHE(odd.data(), w, 24, 0, 4095, 4, 4, 0, 2.0f), 0);
    for (uint16_t v : odd) ASSERT_LE(v, 4095);
}
