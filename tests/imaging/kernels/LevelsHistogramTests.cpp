/*
 * Checks the levels histogram kernel and its bitmap renderer from single values up to drawn
 * pixels. Synthetic ARGB float pictures are counted into a LevelsHistogram, which is then rendered
 * into an RGBA byte buffer whose alpha tells where bars stand. The bin rule is checked on fixed
 * values first, because the later comparison with a scalar loop takes its expected bins from
 * levelsBin. The rendering tests then build on counting: they derive bar columns, heights and
 * colours from known pixel counts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <tbb/task_arena.h>

#include "imaging/kernels/LevelsHistogram.h"

using namespace umbrix::kernels;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Picture {
    int w = 0, h = 0;
    std::vector<float> argb;
};

using Rgb = std::array<float, 3>;

// Calls the generator once per pixel in row order on one thread, so a generator that draws from a
// seeded engine gives the same picture on every run.
Picture picture(int w, int h, const std::function<Rgb(int x, int y)>& at) {
    // The cast comes first so that the whole product is computed in size_t rather than int.
    Picture p{w, h, std::vector<float>(std::size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            float* px = p.argb.data() + (std::size_t(y) * w + x) * 4;
            px[0] = 1.0f;
            px[1] = c[0];
            px[2] = c[1];
            px[3] = c[2];
        }
    return p;
}

Picture flat(int w, int h, float v) {
    return picture(w, h, [v](int, int) { return Rgb{v, v, v}; });
}

// The stride is in bytes: four floats of four bytes make 16 per pixel, with no padding between
// rows.
LevelsHistogram count(const Picture& p, int bins) {
    LevelsHistogram hist;
    countLevels(p.argb.data(), p.w, p.h, std::size_t(p.w) * 16, bins, hist);
    return hist;
}

struct Bitmap {
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (std::size_t(y) * pw + x) * 4; }
    // The columns with any drawn pixel.
    std::vector<int> litColumns() const {
        std::vector<int> cols;
        for (int x = 0; x < pw; ++x)
            for (int y = 0; y < ph; ++y)
                if (at(x, y)[3]) {
                    // One drawn pixel is enough, and leaving the inner loop here keeps a column
                    // from being listed twice. The result is in ascending order, which the
                    // comparisons with literal lists rely on.
                    cols.push_back(x);
                    break;
                }
        return cols;
    }
    // Rows of column x that are drawn.
    int litRows(int x) const {
        int n = 0;
        for (int y = 0; y < ph; ++y) n += at(x, y)[3] ? 1 : 0;
        return n;
    }
};

// The buffer starts as 0xAB, so a pixel the renderer leaves unwritten has nonzero alpha and counts
// as drawn. An expected empty column list therefore also demands that the background is cleared.
Bitmap draw(const LevelsHistogram& hist, int type, int pw, int ph) {
    Bitmap b{pw, ph, std::vector<uint8_t>(std::size_t(pw) * ph * 4, 0xAB)};
    fillLevelsBitmap(hist, type, b.rgba.data(), pw, ph);
    return b;
}

// The midpoint stays clear of the bin borders, where rounding could tip a value into the
// neighbour. Bin 100 of 256 gives 100.5 / 256, about 0.3926.
float centreOfBin(int bin, int bins) { return (float(bin) + 0.5f) / float(bins); }

}  // namespace

TEST(LevelsHistogram, ValuesGoToTheirBinsClampedAndNaNNowhere) {
    struct Case {
        float v;
        // -1 stands for no bin. No index equals it, so the loop below then expects zero
        // everywhere. Near the first border, 0.0039 * 256 is 0.9984 and stays in bin 0, while 1 /
        // 256 is exactly where bin 1 begins.
        int bin;
    } cases[] = {{0.5f, 128}, {0.0f, 0}, {-3.0f, 0}, {-kInf, 0}, {1.0f, 255}, {1.2f, 255}, {kInf, 255},
                 {0.99999994f, 255}, {1.0f / 256, 1}, {0.0039f, 0}, {kNaN, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(levelsBin(c.v, 256), c.bin) << c.v;
        // Six equal pixels, so the chosen bin must hold 6 in all three channels.
        const LevelsHistogram hist = count(flat(3, 2, c.v), 256);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 256; ++i) EXPECT_EQ(hist.channel(ch)[i], i == c.bin ? 6u : 0u) << c.v << " bin " << i;
    }
}

TEST(LevelsHistogram, CountsEqualAPlainLoopWhateverTheThreads) {
    // Odd sizes, out-of-range values, NaN and infinities; more rows than one
    // stripe takes, so the parallel path runs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.3f, 1.3f);
    const float specials[] = {kNaN, kInf, -kInf, 0.0f, 1.0f};
    const Picture p = picture(333, 517, [&](int x, int y) {
        Rgb c{d(rng), d(rng), d(rng)};
        // About one pixel in 97 gets a special value in one channel, leaving the other two
        // ordinary. A NaN must then drop out of its own channel without taking the rest of the
        // pixel along.
        if ((x * 7 + y) % 97 == 0) c[(x + y) % 3] = specials[(x + y) % 5];
        return c;
    });
    for (int bins : {256, 512, 7}) {
        // Three blocks of bins follow one another, one per channel. Comparing the whole vector
        // checks this storage order as well as the counts.
        std::vector<uint64_t> expected(std::size_t(bins) * 3, 0);
        for (std::size_t i = 0; i < p.argb.size(); i += 4)
            for (int c = 0; c < 3; ++c) {
                // The extra 1 skips alpha, and a negative bin marks a NaN that must not be
                // counted.
                const int b = levelsBin(p.argb[i + 1 + c], bins);
                if (b >= 0) ++expected[std::size_t(c) * bins + b];
            }
        EXPECT_EQ(count(p, bins).counts, expected) << bins;
        tbb::task_arena serial(1);
        LevelsHistogram one;
        serial.execute([&] { one = count(p, bins); });
        EXPECT_EQ(one.counts, expected) << bins;
    }
}

TEST(LevelsHistogram, RenderingTable) {
    const int nb = 256;
    struct Case {
        const char* name;
        Picture picture;
        int pw;
        std::vector<int> litColumns;  // each filling the whole height
    };
    // Pictures with counts just in bin 0 or bin 255 draw nothing, yet bin 255 does show once an
    // inner bin is filled too. The end bins can thus be drawn but do not set the scale.
    const Case cases[] = {
        {"flat grey: one spike", flat(40, 40, 0.5f), 256, {128}},
        {"all black: nothing", flat(40, 40, 0.0f), 256, {}},
        {"all white: nothing", flat(40, 40, 1.0f), 256, {}},
        {"all above white: nothing", flat(40, 40, 1.7f), 256, {}},
        {"clipped whites show in the last column", picture(40, 40, [](int x, int) {
             return x < 20 ? Rgb{0.5f, 0.5f, 0.5f} : Rgb{1.2f, 1.2f, 1.2f};
         }),
         256, {128, 255}},
        {"clipped whites hidden when narrower than the bins", picture(40, 40, [](int x, int) {
             // With 200 columns the last one shows trunc(199 * 256 / 200) = 254, so bin 255 has no
             // column. Bin 128 moves to column 100, since 100 * 256 / 200 = 128.
             return x < 20 ? Rgb{0.5f, 0.5f, 0.5f} : Rgb{1.2f, 1.2f, 1.2f};
         }),
         200, {100}},
        {"NaN skipped", picture(40, 40, [](int x, int) {
             return x % 2 ? Rgb{kNaN, kNaN, kNaN} : Rgb{0.5f, 0.5f, 0.5f};
         }),
         256, {128}},
        // 200 columns over 256 bins: column 78 shows bin 99, column 79 bin 101.
        {"a bin no column shows", flat(40, 40, centreOfBin(100, nb)), 200, {}},
        {"trunc(x * nb / pw)", flat(40, 40, centreOfBin(101, nb)), 200, {79}},
        {"a 30-pixel picture draws", flat(5, 6, 0.5f), 256, {128}},
    };
    for (const Case& c : cases) {
        const Bitmap b = draw(count(c.picture, nb), 0, c.pw, 50);
        EXPECT_EQ(b.litColumns(), c.litColumns) << c.name;
        // 800 or 1600 pixels in one bin far exceed the cap of a fortieth of the picture, so these
        // bars reach the top.
        for (int x : c.litColumns) EXPECT_EQ(b.litRows(x), 50) << c.name << " column " << x;
    }
}

TEST(LevelsHistogram, BarsScaleToTheCappedInnerPeakAndShadeByType) {
    // 4000 pixels (cap 100): red 30 in bin 20, the rest in bin 10; green and
    // blue flat in bin 40.
    const int nb = 256, pw = 256, ph = 50;
    const Picture p = picture(100, 40, [&](int x, int y) {
        const int i = y * 100 + x;
        const float r = i >= 100 && i < 130 ? centreOfBin(20, nb) : centreOfBin(10, nb);
        return Rgb{r, centreOfBin(40, nb), centreOfBin(40, nb)};
    });
    const LevelsHistogram hist = count(p, nb);
    EXPECT_EQ(levelsPeak(hist, 0), 100u);  // 3970 capped at 4000 / 40
    EXPECT_EQ(levelsPeak(hist, 1), 100u);

    const Bitmap combined = draw(hist, 0, pw, ph);
    // Bin 20: top = 50 - 30 * 50 / 100 = 35; the top row is the edge.
    EXPECT_EQ(combined.litRows(20), 15);
    // The shade factor grows with the bin. For bin 20 it is 0.7234, so the edge is trunc(21.7) =
    // 21 and the red body trunc(184.5) = 184.
    const double f20 = 0.7 + 0.3 * 20 / 256;
    const uint8_t edge20 = uint8_t(30 * f20), red20 = uint8_t(255 * f20);
    EXPECT_EQ(std::vector<int>(combined.at(20, 35), combined.at(20, 35) + 4),
              (std::vector<int>{edge20, edge20, edge20, 255}));
    EXPECT_EQ(std::vector<int>(combined.at(20, 36), combined.at(20, 36) + 4), (std::vector<int>{red20, 0, 0, 255}));
    EXPECT_EQ(combined.at(20, 34)[3], 0);
    // Green and blue overlap in bin 40: cyan, with a full-height bar.
    const double f40 = 0.7 + 0.3 * 40 / 256;
    const uint8_t on40 = uint8_t(255 * f40);
    EXPECT_EQ(std::vector<int>(combined.at(40, 10), combined.at(40, 10) + 4), (std::vector<int>{0, on40, on40, 255}));
    // Row 0 is the edge row of this full-height bar. Its red is nonzero, unlike the cyan body
    // below.
    EXPECT_EQ(combined.at(40, 0)[0], uint8_t(30 * f40));

    struct TypeCase {
        // 1 to 3 pick red, green or blue alone, and 4 keeps what the three channels share. Here
        // they share no bin, so 4 draws nothing, and 5 must draw nothing either.
        int type;
        std::vector<int> columns;
        std::array<int, 4> pixelAt40;
    } types[] = {{1, {10, 20}, {0, 0, 0, 0}},
                 {2, {40}, {0, on40, 0, 255}},
                 {3, {40}, {0, 0, on40, 255}},
                 {4, {}, {0, 0, 0, 0}},
                 {5, {}, {0, 0, 0, 0}}};
    for (const TypeCase& t : types) {
        const Bitmap b = draw(hist, t.type, pw, ph);
        EXPECT_EQ(b.litColumns(), t.columns) << t.type;
        const uint8_t* px = b.at(40, 10);
        EXPECT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), t.pixelAt40) << t.type;
    }
    // Overlap: a grey picture is white where all three stand, darkened by f.
    const Bitmap overlap = draw(count(flat(40, 40, 0.5f), nb), 4, pw, ph);
    // The factor is 0.85, giving trunc(216.75) = 216. Row 0 is compared on purpose: this type
    // shows the body colour right up to the top, with no darker edge row.
    const uint8_t on128 = uint8_t(255 * (0.7 + 0.3 * 128 / 256));
    EXPECT_EQ(std::vector<int>(overlap.at(128, 0), overlap.at(128, 0) + 4),
              (std::vector<int>{on128, on128, on128, 255}));
}

TEST(LevelsHistogram, EmptyInputCountsAndDrawsNothing) {
    LevelsHistogram hist;
    countLevels(nullptr, 10, 10, 160, 256, hist);
    // Even without a source the counts are sized for three channels of 256 bins, so later readers
    // can index them.
    EXPECT_EQ(hist.counts, std::vector<uint64_t>(768, 0));
    const Picture p = flat(4, 4, 0.5f);
    countLevels(p.argb.data(), 0, 4, 0, 256, hist);
    EXPECT_EQ(hist.counts, std::vector<uint64_t>(768, 0));
    // The peak divides the bar height, so its cap must stay at 1 or more even when there are no
    // pixels.
    EXPECT_EQ(levelsPeakCap(0, 0), 1u);
    EXPECT_TRUE(draw(hist, 0, 64, 10).litColumns().empty());
    // A histogram never counted has no bins.
    EXPECT_TRUE(draw(LevelsHistogram{}, 0, 64, 10).litColumns().empty());
    // Nothing is asserted here: the call passes by returning without touching the null
    // destination.
    fillLevelsBitmap(hist, 0, nullptr, 64, 10);
}
