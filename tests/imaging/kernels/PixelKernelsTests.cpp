// Edge masks, equalisation and the other per-pixel kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <tbb/task_arena.h>

#include "imaging/CExposure.h"
#include "imaging/kernels/BlurTestSupport.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/DetailEnhancement.h"
#include "imaging/kernels/EdgeMasks.h"
#include "imaging/kernels/HistEq.h"
#include "imaging/kernels/PixelKernels.h"

using namespace umbrix::kernels;

namespace {

// An arena of one slot keeps the parallel loops inside f on the calling thread. The call returns
// after f has finished, so f may capture locals by reference.
template <typename F>
void serially(F&& f) {
    tbb::task_arena arena(1);
    arena.execute(f);
}

// A hand-made 8 x 8 plane: a bright square with a diagonal ramp and a dark dot.
std::vector<float> fixture8x8() {
    std::vector<float> v(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The ramp runs from 0.1 at the top left to 0.8 at the bottom right. The two
            // assignments after it overwrite the square and the dot, giving both hard and soft
            // edges.
            float p = 0.1f + 0.05f * float(x + y);
            if (x >= 2 && x <= 5 && y >= 3 && y <= 6) p = 0.9f;
            if (x == 6 && y == 1) p = 0.0f;
            v[std::size_t(y) * 8 + x] = p;
        }
    return v;
}

std::vector<float> randomARGB(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    // A pixel row is treated as w * 4 plain floats, so alpha is random like the colours. A test
    // that finds alpha 1 in the output thus knows that the kernel wrote it.
    return blurtest::randomPlane(w * 4, h, seed, lo, hi);
}

// Scharr magnitude in double with the centre repeated past the border.
std::vector<double> referenceScharr(const std::vector<double>& b, int w, int h, double amount) {
    static const double kx[3][3] = {{3, 0, -3}, {10, 0, -10}, {3, 0, -3}};
    static const double ky[3][3] = {{3, 10, 3}, {0, 0, 0}, {-3, -10, -3}};
    // The weight falls to zero at amount -0.5 and is 0.575 at 0.65. It scales both gradients, so
    // it scales the magnitude directly until the clamp.
    const double wgt = 0.5 * amount + 0.25;
    std::vector<double> out(b.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double gx = 0, gy = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Each axis falls back to the centre on its own, so a corner neighbour may
                    // keep one valid offset. With a reach of one pixel this equals repeating the
                    // border row or column.
                    const int xx = (x + dx >= 0 && x + dx < w) ? x + dx : x;
                    const int yy = (y + dy >= 0 && y + dy < h) ? y + dy : y;
                    const double v = b[std::size_t(yy) * w + xx];
                    gx += kx[dy + 1][dx + 1] * wgt * v;
                    gy += ky[dy + 1][dx + 1] * wgt * v;
                }
            gx *= 0.11111111;
            gy *= 0.11111111;
            // The gain makes the result saturate early. At amount 0.5 the weight is 0.5, so a
            // vertical step of 0.01 gives 16 * 0.5 * 0.01 / 9 * 10, about 0.089, and steps above
            // roughly 0.1125 clip to 1.
            out[std::size_t(y) * w + x] = std::clamp(10.0 * std::sqrt(gx * gx + gy * gy), 0.0, 1.0);
        }
    return out;
}

// The expected last step of a mask, built on the same apply_exposure so that results can be
// compared exactly. The second argument is amount to the fourth power plus one: 1 at amount 0,
// about 1.1785 at 0.65. A NaN fails the first comparison and becomes 0.
float exposed(float v, float amount) {
    const float e = apply_exposure(v, amount * amount * amount * amount + 1.0f, 0.8f, 0.5f);
    return e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Edge masks

TEST(EdgeMasks, ConstantPlanesHaveNoEdgeAnywhereBeforeTheExposureStep) {
    // The 1 x 1, 1 x 7 and 9 x 1 planes lack neighbours on both sides of an axis, so there the
    // border rule supplies whole columns or rows of the kernel.
    struct Case { int w, h; float value, amount; };
    for (const Case c : {Case{1, 1, 0.5f, 0.65f}, Case{1, 7, 0.3f, 1.0f}, Case{9, 1, 0.9f, 0.0f},
                         Case{8, 8, 0.25f, 0.65f}, Case{13, 5, 1.0f, -1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " value " << c.value);
        // The output starts at -1, which no clamped magnitude can equal, so a skipped pixel fails
        // the test.
        std::vector<float> plane(std::size_t(c.w) * c.h, c.value), out(plane.size(), -1.0f);
        edges::scharrMagnitude(PlaneF(out.data(), c.w, c.h), ConstPlaneF(plane.data(), c.w, c.h), c.amount);
        for (float v : out) ASSERT_EQ(v, 0.0f);
        // The whole mask is then the exposure of 0 everywhere, borders included.
        PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(plane.data(), c.w, c.h), PlaneF(out.data(), c.w, c.h), c.amount);
        for (float v : out) ASSERT_EQ(v, exposed(0.0f, c.amount));
    }
}

TEST(EdgeMasks, AmountMinusHalfGivesZeroMagnitudes) {
    const auto plane = blurtest::randomPlane(17, 11, 3);
    std::vector<float> out(plane.size(), -1.0f);
    // 0.5 * -0.5 + 0.25 is 0, so the kernel weight vanishes and even random input must give exact
    // zeros.
    edges::scharrMagnitude(PlaneF(out.data(), 17, 11), ConstPlaneF(plane.data(), 17, 11), -0.5f);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(EdgeMasks, PlanarMaskMatchesADirectConvolutionOfTheFixture) {
    const auto src = fixture8x8();
    for (float amount : {0.0f, 0.65f, 1.0f}) {
        SCOPED_TRACE(amount);
        // The three stages are run one by one so that the magnitude can be checked before
        // exposure. The same intermediate then predicts the full mask.
        std::vector<float> smoothed(64), magnitude(64), mask(64);
        PXFX_GaussianBlurF(PlaneF(smoothed.data(), 8, 8), ConstPlaneF(src.data(), 8, 8), 5.0f);
        edges::scharrMagnitude(PlaneF(magnitude.data(), 8, 8), ConstPlaneF(smoothed.data(), 8, 8), amount);
        const auto reference = referenceScharr(blurtest::referenceGaussian(src, 8, 8, 1, 5.0f), 8, 8, amount);
        // A float kernel is compared with a double reference that has its own blur, hence a
        // tolerance.
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(magnitude[i], reference[i], 2e-6) << i;
        PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(src.data(), 8, 8), PlaneF(mask.data(), 8, 8), amount);
        // Exact equality holds the combined kernel to the same blur radius, magnitude and exposure
        // as the separate calls above.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(mask[i], exposed(magnitude[i], amount)) << i;
        // In place: the source is read only by the smoothing step.
        std::vector<float> inPlace = src;
        PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(inPlace.data(), 8, 8), PlaneF(inPlace.data(), 8, 8), amount);
        EXPECT_EQ(inPlace, mask);
    }
}

TEST(EdgeMasks, ARGBMaskUsesTheLumaOfTheSmoothedPicture) {
    const auto gray = fixture8x8();
    std::vector<float> argb(64 * 4);
    for (int i = 0; i < 64; ++i) {
        argb[4 * i + 0] = 0.3f;  // alpha: blurred along, never read
        argb[4 * i + 1] = gray[i];
        // Green runs against red and blue is half of red, so swapped luma weights would change the
        // result.
        argb[4 * i + 2] = 1.0f - gray[i];
        argb[4 * i + 3] = 0.5f * gray[i];
    }
    const float amount = 0.65f;
    std::vector<float> out(argb.size());
    PXFX_MakeEdgesMaskARGBFFFF(ConstImageARGBF(argb.data(), 8, 8), ImageARGBF(out.data(), 8, 8), amount);
    // Smoothing comes before the luma here, on all four lanes, as in the kernel's own order.
    const auto blurred = blurtest::referenceGaussian(argb, 8, 8, 4, 5.0f);
    std::vector<double> luma(64);
    for (int i = 0; i < 64; ++i)
        luma[i] = 0.299 * blurred[4 * i + 1] + 0.587 * blurred[4 * i + 2] + 0.114 * blurred[4 * i + 3];
    const auto reference = referenceScharr(luma, 8, 8, amount);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out[4 * i + 0], 1.0f);
        // Rounding from the blur, the luma, the gradient and the exposure all adds up here, so the
        // bound is wider than for the bare magnitude.
        ASSERT_NEAR(out[4 * i + 1], exposed(float(reference[i]), amount), 2e-3) << i;
        ASSERT_EQ(out[4 * i + 1], out[4 * i + 2]);
        ASSERT_EQ(out[4 * i + 1], out[4 * i + 3]);
    }
}

TEST(EdgeMasks, CrossFilterIsUpPlusDownMinusLeftMinusRightOnAllLanes) {
    const auto src = randomARGB(8, 8, 5);
    std::vector<float> out(src.size());
    PXFX_EdgesARGBFFFF(ImageARGBF(out.data(), 8, 8), ConstImageARGBF(src.data(), 8, 8));
    // Coordinates are clamped, so a neighbour outside the picture is the border pixel itself. At x
    // = 0 the left term is the centre value.
    auto at = [&](int x, int y, int l) {
        return double(src[(std::size_t(std::clamp(y, 0, 7)) * 8 + std::clamp(x, 0, 7)) * 4 + l]);
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int l = 0; l < 4; ++l)
                ASSERT_NEAR(out[(std::size_t(y) * 8 + x) * 4 + l],
                            at(x, y - 1, l) + at(x, y + 1, l) - at(x - 1, y, l) - at(x + 1, y, l), 1e-6);
    // With one buffer for both views, a result written too early would be read as the upper or
    // left neighbour of a later pixel. Equality with the separate output rules that out.
    std::vector<float> inPlace = src;
    PXFX_EdgesARGBFFFF(ImageARGBF(inPlace.data(), 8, 8), ConstImageARGBF(inPlace.data(), 8, 8));
    EXPECT_EQ(inPlace, out);
}

// ---------------------------------------------------------------------------
// Identities at amount 0

TEST(PixelKernels, ZeroAmountsGiveTheClampedSourceOrACopy) {
    const int w = 23, h = 9;
    // Values reach from -0.5 to 1.5, so a clamped result and a plain copy differ and the table can
    // tell which one a kernel gives.
    const auto src = randomARGB(w, h, 11, -0.5f, 1.5f);
    std::vector<float> clamped(src);
    for (float& v : clamped) v = std::clamp(v, 0.0f, 1.0f);
    using Kernel = std::function<void(ImageARGBF, ConstImageARGBF)>;
    // The pointer refers to the two vectors above, which outlive the table.
    struct Case { const char* name; Kernel run; const std::vector<float>* expected; };
    const Case cases[] = {
        {"unsharp", [](ImageARGBF d, ConstImageARGBF s) { PXFX_UnsharpMaskF(d, s, 4, 0.0f); }, &clamped},
        {"unsharp 8-bit", [](ImageARGBF d, ConstImageARGBF s) { PXFX_UnsharpMaskF_2(d, s, 3, 0.0f); }, &clamped},
        {"darken", [](ImageARGBF d, ConstImageARGBF s) { PXFX_DarkenHighlightsF(d, s, nullptr, 0.0f, 0.5f); }, &src},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(src.size(), 7.0f);
        c.run(ImageARGBF(out.data(), w, h), ConstImageARGBF(src.data(), w, h));
        // The bytes are compared, so at amount 0 even a last-bit rounding difference or a changed
        // sign of zero fails.
        EXPECT_EQ(0, std::memcmp(out.data(), c.expected->data(), out.size() * sizeof(float)));
        std::vector<float> inPlace = src;
        c.run(ImageARGBF(inPlace.data(), w, h), ConstImageARGBF(inPlace.data(), w, h));
        EXPECT_EQ(0, std::memcmp(inPlace.data(), c.expected->data(), out.size() * sizeof(float)));
    }
}

TEST(PixelKernels, UnsharpSharpensAroundTheBoxMean) {
    // A step: the bright side gets brighter near the edge, the dark side darker.
    const int w = 12, h = 3;
    std::vector<float> src(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int l = 0; l < 4; ++l) src[(std::size_t(y) * w + x) * 4 + l] = x < 6 ? 0.4f : 0.6f;
    std::vector<float> out(src.size());
    // The rows are identical, so averaging vertically changes nothing and the expected means need
    // just three columns. At x = 5 the result is 0.4 - 0.0667 = 0.3333, at x = 6 it is 0.6 +
    // 0.0667 = 0.6667.
    PXFX_UnsharpMaskF(ImageARGBF(out.data(), w, h), ConstImageARGBF(src.data(), w, h), 3, 1.0f);
    // k = 3: at x = 5 the mean is (0.4 + 0.4 + 0.6) / 3.
    EXPECT_NEAR(out[(std::size_t(1) * w + 5) * 4 + 1], 0.4f + (0.4f - 1.4f / 3.0f), 1e-6);
    EXPECT_NEAR(out[(std::size_t(1) * w + 6) * 4 + 1], 0.6f + (0.6f - 1.6f / 3.0f), 1e-6);
    // The window at x = 0 sees just 0.4, so the difference from the mean is zero and the value
    // must survive exactly.
    EXPECT_EQ(out[(std::size_t(1) * w + 0) * 4 + 1], 0.4f);
    EXPECT_EQ(out[(std::size_t(1) * w + 5) * 4 + 0], 0.4f);  // alpha: the clamped source
}

// ---------------------------------------------------------------------------
// Histogram equalisation

TEST(HistEq, StatusCodesInTheirOrder) {
    std::vector<uint8_t> image(64 * 48, 100);
    // Some rows break more than one rule to pin the order. 641 does not divide 64 either, yet -1
    // is expected rather than -3, so the size limit is tested before divisibility. 5 fails to
    // divide 64 for -3 and 48 for -4.
    struct Case { int w, h; uint32_t lo, hi, rx, ry, bins; float clip; int code; };
    const Case cases[] = {
        {64, 48, 0, 255, 641, 641, 256, 1.0f, 0},   // clip 1.0 returns before any check
        {64, 48, 0, 255, 8, 8, 256, 0.995f, 0},
        {64, 48, 0, 255, 641, 2, 256, 3.0f, -1},
        {64, 48, 0, 255, 2, 641, 256, 3.0f, -2},
        {64, 48, 0, 255, 5, 4, 256, 3.0f, -3},
        {64, 48, 0, 255, 4, 5, 256, 3.0f, -4},
        {64, 48, 0, 256, 4, 4, 256, 3.0f, -5},
        {64, 48, 200, 200, 4, 4, 256, 3.0f, -6},
        {64, 48, 0, 255, 1, 4, 256, 3.0f, -7},
        {64, 48, 0, 255, 4, 0, 256, 3.0f, -7},
        {64, 48, 0, 255, 4, 4, 256, 3.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << c.code);
        std::vector<uint8_t> work(image);
        EXPECT_EQ(PXFX_HistEq(Plane8(work.data(), c.w, c.h), c.lo, c.hi, c.rx, c.ry, c.bins, c.clip), c.code);
        // A rejected call must leave the picture untouched, and so must a clip of 1.0 or close to
        // it, although those two return 0. The last row succeeds with a real clip and may change
        // the pixels.
        if (c.code != 0 || c.clip == 1.0f || c.clip == 0.995f) {
            EXPECT_EQ(work, image);
        }
    }
}

TEST(HistEq, TwoByTwoRegionsAgainstAHandComputedMapping) {
    // Four 2 x 2 regions of distinct values; each region maps its values to
    // 63, 127, 191, 255 (cumulative counts 1..4 times 255 / 4) and the
    // sub-regions between blend the neighbouring mappings.
    std::vector<uint8_t> image = {10, 20, 50, 60, 30, 40, 70, 80, 90, 100, 130, 140, 110, 120, 150, 160};
    // Corner pixels use their own region's mapping alone, others blend. 50 at column 2 of the top
    // row maps to 255 on the left and 63 on the right, so it becomes 159. 130 at column 2, row 2
    // averages 255, 255, 255 and 63 to 207.
    const std::vector<uint8_t> expected = {63,  127, 159, 127, 191, 255, 223, 255,
                                           159, 191, 207, 191, 191, 255, 223, 255};
    ASSERT_EQ(PXFX_HistEq(Plane8(image.data(), 4, 4), 0, 255, 2, 2, 256, 3.0f), 0);
    EXPECT_EQ(image, expected);
}

TEST(HistEq, OneBinOverTheFullRangeAndValuesOutsideTheRange) {
    std::vector<uint8_t> image(32 * 32);
    // 7 is odd, so the products modulo 256 run through all byte values. Over 1024 pixels each
    // value occurs four times.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    std::vector<uint8_t> oneBin(image);
    // Bin size 1 + 255 / 1 = 256: every value lands in bin 0, which maps to the maximum.
    ASSERT_EQ(PXFX_HistEq(Plane8(oneBin.data(), 32, 32), 0, 255, 4, 4, 1, 2.0f), 0);
    for (uint8_t v : oneBin) ASSERT_EQ(v, 255);

    std::vector<uint8_t> ranged(image);
    // The source still holds values below 50 and above 200, yet the output must stay inside the
    // range.
    ASSERT_EQ(PXFX_HistEq(Plane8(ranged.data(), 32, 32), 50, 200, 4, 4, 64, 2.0f), 0);
    for (uint8_t v : ranged) {
        ASSERT_GE(v, 50);
        ASSERT_LE(v, 200);
    }
    uint8_t lut[256];
    // The fill shows whether entries outside 50 to 200 are written too: those below must read 0,
    // those above must repeat the entry at 200.
    std::memset(lut, 0xAB, sizeof lut);
    PXFX_MakeLut(lut, 50, 200, 64);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[49], 0);
    EXPECT_EQ(lut[255], lut[200]);
    // Integer division gives a bin size of 1 + 150 / 64 = 3, so 200 lands in bin 150 / 3 = 50.
    EXPECT_EQ(lut[200], (200 - 50) / (1 + 150 / 64));
}

TEST(HistEq, ClipRedistributesTheExcessWithoutLosingCounts) {
    // The counts add up to 48, and the first bin exceeds the limit of 8 by 32. Eight bins of 8 can
    // hold 64, so the excess fits without loss.
    std::vector<uint64_t> h = {40, 0, 3, 0, 1, 0, 0, 4};
    PXFX_ClipHistogram(h.data(), 8, 8);
    uint64_t sum = 0;
    for (uint64_t v : h) {
        // Handing out the excess must not lift another bin over the limit either, including the
        // one that starts at 4.
        EXPECT_LE(v, 8u);
        sum += v;
    }
    EXPECT_EQ(sum, 48u);
}

// ---------------------------------------------------------------------------
// Threshold, vignette, detail enhancement

TEST(PixelKernels, BinarizationAtTheThresholdIsZeroOrOneInverted) {
    const std::vector<float> src = {0.2f, 0.5f, 0.7f, std::numeric_limits<float>::quiet_NaN()};
    struct Case { int invert; std::vector<float> expected; };
    // A value equal to the threshold falls on the same side as larger ones. NaN joins them because
    // it does not compare below. Any nonzero invert acts the same, as 7 shows.
    for (const Case& c : {Case{0, {1, 0, 0, 0}}, Case{1, {0, 1, 1, 1}}, Case{7, {0, 1, 1, 1}}}) {
        std::vector<float> out(4, -1.0f);
        PXFX_Binarization(PlaneF(out.data(), 4, 1), ConstPlaneF(src.data(), 4, 1), c.invert, 0.5f);
        EXPECT_EQ(out, c.expected) << "invert " << c.invert;
    }
}

TEST(PixelKernels, VignetteIsTheSameEveryRunAndOnAnyNumberOfThreads) {
    const int w = 160, h = 100;
    const auto src = randomARGB(w, h, 21);
    for (float roundness : {-0.5f, 0.5f}) {
        SCOPED_TRACE(roundness);
        std::vector<float> first(src.size());
        // The single-threaded result is the reference for the runs below, which use the default
        // number of threads.
        serially([&] {
            PXFX_VignetteF(ImageARGBF(first.data(), w, h), ConstImageARGBF(src.data(), w, h), -0.6f, 0.3f, roundness,
                           0.5f);
        });
        // Scheduling varies between runs, so repeating the call gives a dependence on how rows are
        // split more chances to show.
        for (int run = 0; run < 20; ++run) {
            std::vector<float> out(src.size());
            PXFX_VignetteF(ImageARGBF(out.data(), w, h), ConstImageARGBF(src.data(), w, h), -0.6f, 0.3f, roundness,
                           0.5f);
            ASSERT_EQ(0, std::memcmp(out.data(), first.data(), out.size() * sizeof(float))) << "run " << run;
        }
        // Darkened corners, untouched centre, opaque alpha.
        const std::size_t corner = 0, centre = (std::size_t(h / 2) * w + w / 2) * 4;
        // The negative amount darkens towards the corners, while the centre below must keep its
        // exact value.
        EXPECT_LT(first[corner + 1], src[corner + 1]);
        EXPECT_EQ(first[centre + 1], src[centre + 1]);
        EXPECT_EQ(first[corner], 1.0f);
    }
}

TEST(PixelKernels, DetailEnhancementRebuildsItsLevelsWhenTheSizeChanges) {
    auto run = [](int w, int h, bool recompute) {
        // The seed comes from the width, so two calls with the same size get the same picture and
        // differ just in the recompute flag.
        const auto src = randomARGB(w, h, unsigned(w));
        std::vector<float> out(src.size());
        PXFX_DetailEnhancement(ImageARGBF(out.data(), w, h), ConstImageARGBF(src.data(), w, h), recompute, 1.0f,
                               0.1f, 0.5f, 1.0f, 0.1f, 0.5f, 1.0f, 0.1f, 0.5f, 1.0f, 1.0f);
        return out;
    };
    // This result is dropped: the call leaves levels built for 48 x 32 behind. The next call needs
    // that state, so the order of the calls is part of the test.
    run(48, 32, true);
    const auto smaller = run(24, 16, false);  // without recompute: built for 24 x 16
    EXPECT_EQ(smaller, run(24, 16, true));
    // Now the kept levels are smaller than the picture, the opposite case. Reusing them would
    // leave part of the larger picture without matching data.
    const auto larger = run(64, 40, false);
    EXPECT_EQ(larger, run(64, 40, true));
    for (std::size_t i = 0; i < larger.size(); i += 4) ASSERT_EQ(larger[i], 1.0f);
}

// ---------------------------------------------------------------------------
// Thread count and hostile values

TEST(PixelKernels, SerialAndParallelRunsAgreeBitForBit) {
    // Odd sizes keep rows and stripes from dividing evenly among threads.
    const int w = 131, h = 77;
    const auto src = randomARGB(w, h, 9);
    const auto plane = blurtest::randomPlane(w, h, 10);
    using Run = std::function<std::vector<float>()>;
    auto argb = [&](std::function<void(ImageARGBF, ConstImageARGBF)> f) -> Run {
        // f is captured by value because the parameter is gone once argb returns. The source and
        // the sizes are captured by reference and live until the test ends.
        return [&, f] {
            std::vector<float> out(src.size());
            f(ImageARGBF(out.data(), w, h), ConstImageARGBF(src.data(), w, h));
            return out;
        };
    };
    const std::vector<std::pair<const char*, Run>> runs = {
        {"edges plane", [&] {
             std::vector<float> out(plane.size());
             PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(plane.data(), w, h), PlaneF(out.data(), w, h), 0.65f);
             return out;
         }},
        {"edges argb", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_MakeEdgesMaskARGBFFFF(s, d, 0.3f); })},
        {"cross", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_EdgesARGBFFFF(d, s); })},
        {"unsharp", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_UnsharpMaskF(d, s, 6, 0.8f); })},
        {"unsharp 8-bit", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_UnsharpMaskF_2(d, s, 6, 0.8f); })},
        {"shadows", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_LightenShadowsF(d, s, 0.7f, 0.5f); })},
        {"shadows negative", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_LightenShadowsF(d, s, -0.7f, 0.5f); })},
        {"highlights", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_DarkenHighlightsF(d, s, nullptr, 0.6f, 0.8f); })},
        {"highlights negative", argb([&](ImageARGBF d, ConstImageARGBF s) {
             // Here the optional third image is the source itself, which covers the path the null
             // pointer in the row above leaves out.
             PXFX_DarkenHighlightsF(d, s, &s, -0.6f, 0.8f);
         })},
        {"clarity", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_ClarityF(d, s, 0.8f); })},
        {"vignette", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_VignetteF(d, s, 0.5f, 0.2f, 0.3f, 0.8f); })},
        {"focus", argb([](ImageARGBF d, ConstImageARGBF s) { PXFX_FocusMask(d, s, 0.0f, 0.01f, 0.5f); })},
        {"gray", [&] {
             std::vector<float> out(plane.size());
             rgbaToGrayscale(PlaneF(out.data(), w, h), ConstImageARGBF(src.data(), w, h));
             return out;
         }},
        {"histeq", [&] {
             // HistEq needs sizes that its region counts divide, so a 128 x 64 picture is cut from
             // the first 8192 of the 10087 plane values. Eight by four regions then measure 16 x
             // 16.
             std::vector<uint8_t> bytes(std::size_t(128) * 64);
             for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(plane[i] * 255.0f);
             PXFX_HistEq(Plane8(bytes.data(), 128, 64), 0, 255, 8, 4, 0, 2.5f);
             // Bytes convert to float exactly, so the shared byte comparison below works for this
             // kernel too.
             return std::vector<float>(bytes.begin(), bytes.end());
         }},
    };
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        std::vector<float> serial;
        serially([&] { serial = run(); });
        const std::vector<float> parallel = run();
        ASSERT_EQ(serial.size(), parallel.size());
        // Bitwise equality is stricter than a tolerance: a float sum added up in another order on
        // several threads could already differ in its last bit.
        EXPECT_EQ(0, std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(float)));
    }
}

TEST(PixelKernels, NonFiniteValuesAndParametersNeitherTrapNorReadOutside) {
    const int w = 40, h = 30;
    auto src = randomARGB(w, h, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 13 leaves remainder 1 when divided by 4, so the bad values move through alpha and all
    // colours in turn. Odd indices get NaN and even ones minus infinity.
    for (std::size_t i = 0; i < src.size(); i += 13) src[i] = (i % 2) ? nan : -inf;
    std::vector<float> out(src.size());
    // The calls that follow share this destination and overwrite one another. Their pixels are not
    // compared, so for them the test is that they return.
    const ImageARGBF d(out.data(), w, h);
    const ConstImageARGBF s(src.data(), w, h);
    PXFX_MakeEdgesMaskARGBFFFF(s, d, nan);
    PXFX_UnsharpMaskF(d, s, -3, nan);
    PXFX_LightenShadowsF(d, s, nan, inf);
    PXFX_DarkenHighlightsF(d, s, nullptr, -inf, nan);
    PXFX_ClarityF(d, s, nan);
    PXFX_FocusMask(d, s, 0.0f, nan, inf);
    for (float a : {nan, 0.5f})
        for (float v : {nan, inf, -inf, 0.5f}) PXFX_VignetteF(d, s, a, v, v, v);
    PXFX_DetailEnhancement(d, s, true, nan, nan, nan, 1, 1, 1, inf, 0, 0, 1.0f, 1.0f);
    std::vector<float> plane(std::size_t(w) * h);
    // The first w * h floats of the interleaved buffer serve as a plane here, so the bad values
    // are part of the input.
    PXFX_MakeEdgesMaskPlanarF(ConstPlaneF(src.data(), w, h), PlaneF(plane.data(), w, h), inf);
    // NaN fails both comparisons, so this also proves that the exposure step let none through.
    for (float v : plane) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    std::vector<uint8_t> bytes(std::size_t(w) * h, 9);
    // 4 divides 40 and 3 divides 30, so the region checks pass and the NaN clip gets past the
    // argument tests.
    EXPECT_EQ(PXFX_HistEq(Plane8(bytes.data(), w, h), 0, 255, 4, 3, 256, nan), 0);
    EXPECT_EQ(PXFX_HistEq(Plane8(bytes.data(), w, h), 0, 255, 4, 3, 256, -inf), 0);
}
