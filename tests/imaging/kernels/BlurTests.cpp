/*
 * Tests the blur kernels by closeness to slow double-precision references, by bit equality with a
 * plain single-precision replay, and by bit equality between different ways of running one kernel:
 * in place, stripe by stripe, on one thread or several. Bits are compared where the float
 * operations should be the same and in the same order, and a tolerance is used where the reference
 * calculates differently. Buffers are often prefilled with NaN or a value the blur cannot produce,
 * to expose pixels left unwritten. The vector form set by setBoxBlurVectors stays in force between
 * calls, so the test that changes it sets it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <tbb/task_arena.h>

#include "BlurTestSupport.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/VectorSupport.h"

using namespace umbrix::kernels;
using blurtest::randomPlane;

namespace {

// Compares representations, not values: 0.0 and -0.0 differ here, while NaNs with identical bits
// match. The sizes are compared first so that memcmp stays inside both buffers.
bool bitEqual(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Widens got before subtracting, so the comparison adds no single-precision rounding of its own.
// want must be at least as long as got, whose length drives the loop.
double maxDiff(const std::vector<float>& got, const std::vector<double>& want) {
    double m = 0;
    for (std::size_t i = 0; i < got.size(); ++i) m = std::max(m, std::fabs(double(got[i]) - want[i]));
    return m;
}

template <typename F>
void runSerially(F&& f) {
    // An arena with one slot leaves room for just the calling thread, so parallel loops started
    // inside f get no helpers. execute returns once f is done, so results f writes through
    // references are ready afterwards.
    tbb::task_arena arena(1);
    arena.execute(f);
}

struct Size2 {
    int w, h;
};

}  // namespace

// ---------------------------------------------------------------- box blurs

TEST(FastBlurPlanarF, RadiusZeroIsABitExactCopy) {
    // Values spread over several binades: an incremental running sum would not
    // reproduce them exactly.
    auto src = randomPlane(37, 23, 1, -3.0f, 1000.0f);
    // Coming from a neighbour such as 500, a running sum would add 1e-8 - 500, which rounds to
    // -500, and so end at 0 instead of 1e-8. Only a real copy keeps this value.
    src[5] = 1e-8f;
    src[6] = 1.0f;
    std::vector<float> dst(src.size(), -1.0f);
    PXFX_FastBlurPlanarF(PlaneF(dst.data(), 37, 23), ConstPlaneF(src.data(), 37, 23), 0);
    EXPECT_TRUE(bitEqual(dst, src));

    std::vector<float> argb = randomPlane(37 * 4, 23, 2, -3.0f, 1000.0f), out(argb.size(), -1.0f);
    PXFX_FastBlurARGBFFFF(ImageARGBF(out.data(), 37, 23), ConstImageARGBF(argb.data(), 37, 23), 0);
    EXPECT_TRUE(bitEqual(out, argb));
}

TEST(FastBlurPlanarF, MatchesTheWindowMeanForNarrowImagesAndHugeRadii) {
    // Widths below 4 leave column stripes empty; radii beyond the image make
    // every clamp bite. Every output is the mean of the edge-replicated window.
    const Size2 sizes[] = {{1, 1}, {1, 7}, {2, 5}, {3, 9}, {4, 4}, {5, 1}, {17, 3}, {33, 20}};
    // Radius 40 means 81 x 81 = 6561 samples per window, while the largest picture here has 660
    // pixels, so edge copies dominate the sum.
    const int radii[] = {1, 2, 3, 7, 40};
    for (const Size2 s : sizes)
        for (int r : radii) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " r=" << r);
            const auto src = randomPlane(s.w, s.h, unsigned(s.w * 100 + s.h + r));
            std::vector<float> dst(src.size(), NAN);
            PXFX_FastBlurPlanarF(PlaneF(dst.data(), s.w, s.h), ConstPlaneF(src.data(), s.w, s.h), r);
            // The inputs lie between 0 and 1, so the bound is an absolute error. It leaves room
            // for the rounding that single-precision running sums pick up, which the double
            // reference hardly has.
            EXPECT_LT(maxDiff(dst, blurtest::referenceBox(src, s.w, s.h, 1, r, r)), 2e-6);

            const auto argb = randomPlane(s.w * 4, s.h, unsigned(s.w * 7 + s.h + r));
            std::vector<float> out(argb.size(), NAN);
            PXFX_FastBlurARGBFFFF(ImageARGBF(out.data(), s.w, s.h), ConstImageARGBF(argb.data(), s.w, s.h),
                                  uint32_t(r));
            EXPECT_LT(maxDiff(out, blurtest::referenceBox(argb, s.w, s.h, 4, r, r)), 2e-6);
        }
}

TEST(FastBlurPlanarF, HugeRadiusFavoursTheEdgePixels) {
    // 3 x 1 row (0, 0, 1), radius 100: the window of the last pixel holds 101
    // copies of the right edge out of 201, far from the plain mean 1/3.
    const std::vector<float> src = {0, 0, 1};
    std::vector<float> dst(3);
    // With one row the vertical window reads the same row 201 times, which cancels one factor of
    // the 201 * 201 divisor and leaves the horizontal count. The window of the last pixel spans
    // columns -98 to 102, and those from 2 to 102 read the 1: 101 of them. Each step left loses
    // one.
    PXFX_FastBlurPlanarF(PlaneF(dst.data(), 3, 1), ConstPlaneF(src.data(), 3, 1), 100);
    EXPECT_NEAR(dst[2], 101.0 / 201.0, 1e-6);
    EXPECT_NEAR(dst[1], 100.0 / 201.0, 1e-6);
    EXPECT_NEAR(dst[0], 99.0 / 201.0, 1e-6);
}

TEST(FastBlurPlanarF, FollowsTheRowByRowSinglePrecisionArithmetic) {
    // The kernel runs several rows side by side; each must still see exactly
    // the sequence of float operations of the one-row-at-a-time algorithm.
    // Pictures taller than the kernel's blocks of rows and wider than its
    // column chunks carry the column sums across both.
    // Every vector form of the A,R,G,B horizontal step this processor runs.
    std::vector<BoxBlurVectors> forms{BoxBlurVectors::Plain};
    // A form is added only if the processor reports support for it, so the number of cases varies
    // between machines. Plain is in the list regardless.
    if (vectorSupport().avx2) forms.push_back(BoxBlurVectors::Avx2);
    if (vectorSupport().avx512f) forms.push_back(BoxBlurVectors::Widest);
    const Size2 sizes[] = {{3, 13}, {64, 29}, {101, 17}, {37, 150}, {530, 131}};
    for (const BoxBlurVectors form : forms)
    for (const Size2 s : sizes)
        for (int r : {1, 4, 9, 60})
            for (int lanes : {1, 4}) {
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " r=" << r << " lanes=" << lanes
                                                << " form=" << int(form));
                // The choice lasts beyond this call and is put back to Widest at the end of the
                // loop body. The check in between is an EXPECT, not an ASSERT, because an early
                // return would leave the changed form in place for later tests.
                setBoxBlurVectors(form);
                const auto src = randomPlane(s.w * lanes, s.h, unsigned(r + s.w + lanes), -5.0f, 300.0f);
                std::vector<float> want(src.size(), NAN), got(src.size(), NAN);
                // The reference must run over the same stripes as the kernel. Each stripe begins a
                // new row sum, so one pass over the full width would accumulate other rounding
                // errors and differ in the last bits.
                for (int i = 0; i < kBoxBlurColumnStripes; ++i) {
                    const IndexSpan sp = stripeBounds(s.w, i, kBoxBlurColumnStripes);
                    blurtest::scalarFastBlurColumns(want, src, s.w, s.h, r, sp.begin, sp.end, lanes);
                }
                if (lanes == 1)
                    PXFX_FastBlurPlanarF(PlaneF(got.data(), s.w, s.h), ConstPlaneF(src.data(), s.w, s.h), r);
                else
                    PXFX_FastBlurARGBFFFF(ImageARGBF(got.data(), s.w, s.h), ConstImageARGBF(src.data(), s.w, s.h),
                                          uint32_t(r));
                EXPECT_TRUE(bitEqual(got, want));
                setBoxBlurVectors(BoxBlurVectors::Widest);
            }
}

TEST(FastBlurColumnPlanarF, WritesOnlyItsColumnsAndClampsTheRange) {
    const int w = 20, h = 6, r = 3;
    const auto src = randomPlane(w, h, 9);
    // The source lies between 0 and 1, so a blur cannot yield -7 and a column still holding it was
    // not written.
    std::vector<float> full(src.size()), part(src.size(), -7.0f);
    PXFX_FastBlurPlanarF(PlaneF(full.data(), w, h), ConstPlaneF(src.data(), w, h), r);
    // 5..10 is the second of the four stripes: same running sums, same bits.
    // Other ranges start their row sums elsewhere and agree to rounding.
    PXFX_FastBlurColumnPlanarF(PlaneF(part.data(), w, h), ConstPlaneF(src.data(), w, h), r, 5, 10);
    // The end is exclusive and the start is raised to 0, so -10..0 becomes 0..0 and writes
    // nothing.
    PXFX_FastBlurColumnPlanarF(PlaneF(part.data(), w, h), ConstPlaneF(src.data(), w, h), r, -10, 0);  // empty
    PXFX_FastBlurColumnPlanarF(PlaneF(part.data(), w, h), ConstPlaneF(src.data(), w, h), r, 18, 99);  // 18..19
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = part[std::size_t(y) * w + x];
            const float want = full[std::size_t(y) * w + x];
            if (x >= 5 && x < 10)
                EXPECT_EQ(v, want) << x << "," << y;
            else if (x >= 18)
                EXPECT_NEAR(v, want, 1e-6) << x << "," << y;
            else
                EXPECT_EQ(v, -7.0f) << x << "," << y;
        }

    // The ARGB column form: the four stripes run one by one give the whole.
    const auto argb = randomPlane(w * 4, h, 10);
    std::vector<float> whole(argb.size()), cols(argb.size(), -7.0f);
    PXFX_FastBlurARGBFFFF(ImageARGBF(whole.data(), w, h), ConstImageARGBF(argb.data(), w, h), r);
    // Source and destination are separate buffers, so a finished stripe cannot change what a later
    // one reads.
    for (int i = 0; i < kBoxBlurColumnStripes; ++i) {
        const IndexSpan sp = stripeBounds(w, i, kBoxBlurColumnStripes);
        PXFX_FastBlurColumnARGBFFFF(ImageARGBF(cols.data(), w, h), ConstImageARGBF(argb.data(), w, h), r, sp.begin,
                                    sp.end);
    }
    EXPECT_TRUE(bitEqual(cols, whole));
}

// In place, the rows a band overwrites are kept in a ring of r + band rows
// for the rows below that still subtract them: cases where the ring is the
// whole picture, where it wraps many times, and where the radius reaches
// past the bottom edge.
TEST(FastBlur, InPlaceEqualsOutOfPlaceBitForBit) {
    struct Case {
        int w, h, r;
    };
    // Radius 80 on 41 rows makes every window reach past both the top and the bottom. Radius 150
    // gives a window of 301 rows, exactly the height of its picture.
    const Case cases[] = {{53, 41, 0}, {53, 41, 1}, {53, 41, 5}, {53, 41, 80}, {37, 700, 1},
                          {37, 700, 7}, {37, 700, 100}, {37, 700, 300}, {29, 301, 150}, {61, 250, 31}};
    for (const Case& c : cases) {
        const auto plane = randomPlane(c.w, c.h, 3);
        std::vector<float> out(plane.size()), inPlace = plane;
        PXFX_FastBlurPlanarF(PlaneF(out.data(), c.w, c.h), ConstPlaneF(plane.data(), c.w, c.h), c.r);
        // Source and destination are the same memory here, so out had to come from the untouched
        // plane to serve as the expected result.
        PXFX_FastBlurPlanarF(PlaneF(inPlace.data(), c.w, c.h), ConstPlaneF(inPlace.data(), c.w, c.h), c.r);
        EXPECT_TRUE(bitEqual(inPlace, out)) << "plane " << c.w << "x" << c.h << " r=" << c.r;

        const auto argb = randomPlane(c.w * 4, c.h, 5);
        std::vector<float> argbOut(argb.size()), argbInPlace = argb;
        PXFX_FastBlurARGBFFFF(ImageARGBF(argbOut.data(), c.w, c.h), ConstImageARGBF(argb.data(), c.w, c.h),
                              uint32_t(c.r));
        PXFX_FastBlurARGBFFFF(ImageARGBF(argbInPlace.data(), c.w, c.h),
                              ConstImageARGBF(argbInPlace.data(), c.w, c.h), uint32_t(c.r));
        EXPECT_TRUE(bitEqual(argbInPlace, argbOut)) << "argb " << c.w << "x" << c.h << " r=" << c.r;
    }
}

TEST(FastBlurARGBFFFF, OverlappingBuffersReadTheSourceAsItWas) {
    // The destination starts one row into the source.
    const int w = 23, h = 90, r = 9;
    // The extra row makes room for the shift: both views are h rows high but begin one row apart.
    const auto argb = randomPlane(w * 4, h + 1, 7);
    std::vector<float> want(std::size_t(w) * 4 * h), shared = argb;
    PXFX_FastBlurARGBFFFF(ImageARGBF(want.data(), w, h), ConstImageARGBF(argb.data(), w, h), r);
    // Destination row y is source row y + 1, so writing a row destroys one that the windows of the
    // next rows still need. Equal pointers alone therefore do not reveal the overlap.
    PXFX_FastBlurARGBFFFF(ImageARGBF(shared.data() + w * 4, w, h), ConstImageARGBF(shared.data(), w, h), r);
    EXPECT_TRUE(bitEqual(std::vector<float>(shared.begin() + w * 4, shared.end()), want));
}

TEST(FastBlurPlanarFDeathTest, AssertsItsArguments) {
    // In this style the death test re-executes the test binary instead of continuing in a forked
    // copy, which matters once earlier tests have started worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> buf(16);
    // The pattern is matched against what the dying process prints, so it pins the wording of the
    // condition and the function name, and changing either means changing it here.
    EXPECT_DEATH(PXFX_FastBlurPlanarF(PlaneF(buf.data(), 4, 4), ConstPlaneF(buf.data(), 4, 4), -1),
                 "width > 0 && height > 0 && radius >= 0.*PXFX_FastBlurPlanarF");
    EXPECT_DEATH(PXFX_FastBlurPlanarF(PlaneF(buf.data(), 0, 4), ConstPlaneF(buf.data(), 0, 4), 1),
                 "width > 0 && height > 0 && radius >= 0");
}

TEST(FastBlurARGBFFFF, DividesBySquaredWindowPerPixelOnAllLanes) {
    // A constant image stays constant on every lane, alpha included.
    const int w = 9, h = 7;
    std::vector<float> src(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < src.size(); i += 4) {
        src[i] = 1.0f;
        src[i + 1] = 0.25f;
        src[i + 2] = 0.5f;
        src[i + 3] = 0.75f;
    }
    std::vector<float> dst(src.size());
    // Radius 2 sums 25 samples. The lane values are multiples of 0.25, so sums such as 6.25 and
    // 18.75 are exact in float, and dividing them by 25 returns the input exactly. That is why
    // bits can be compared.
    PXFX_FastBlurARGBFFFF(ImageARGBF(dst.data(), w, h), ConstImageARGBF(src.data(), w, h), 2);
    EXPECT_TRUE(bitEqual(dst, src));
}

// ------------------------------------------------------ three-pass Gaussian

TEST(FastGaussianBlurPlanarF, SmallRadiiCopyAndRadiusThreeIsThreeBoxPassesOfOne) {
    const int w = 31, h = 19;
    const auto src = randomPlane(w, h, 4, -2.0f, 50.0f);
    // The radii tested fit a box radius of r / 3 in integer division: 0, 1 and 2 give 0, which is
    // a copy, 3 gives 1, and 10 gives 3.
    for (int r : {0, 1, 2}) {
        std::vector<float> dst(src.size(), NAN);
        PXFX_FastGaussianBlurPlanarF(PlaneF(dst.data(), w, h), ConstPlaneF(src.data(), w, h), r);
        EXPECT_TRUE(bitEqual(dst, src)) << "r=" << r;
    }
    std::vector<float> a(src.size()), b(src.size()), got(src.size());
    // The passes alternate between two buffers, src to a, a to b, b to a, so no pass reads what it
    // is writing and the final result ends in a.
    PXFX_FastBlurPlanarF(PlaneF(a.data(), w, h), ConstPlaneF(src.data(), w, h), 1);
    PXFX_FastBlurPlanarF(PlaneF(b.data(), w, h), ConstPlaneF(a.data(), w, h), 1);
    PXFX_FastBlurPlanarF(PlaneF(a.data(), w, h), ConstPlaneF(b.data(), w, h), 1);
    PXFX_FastGaussianBlurPlanarF(PlaneF(got.data(), w, h), ConstPlaneF(src.data(), w, h), 3);
    EXPECT_TRUE(bitEqual(got, a));

    // In place gives the same bits; radius 10 -> box radius 3.
    std::vector<float> outOfPlace(src.size()), inPlace = src;
    PXFX_FastGaussianBlurPlanarF(PlaneF(outOfPlace.data(), w, h), ConstPlaneF(src.data(), w, h), 10);
    PXFX_FastGaussianBlurPlanarF(PlaneF(inPlace.data(), w, h), ConstPlaneF(inPlace.data(), w, h), 10);
    EXPECT_TRUE(bitEqual(inPlace, outOfPlace));
}

// ------------------------------------------------------------- Gaussian

TEST(GaussianBlurF, MatchesDirectTwoDimensionalConvolution) {
    // Sigma 5 reaches 5 pixels to each side, more than the first three sizes hold, so edge
    // extension supplies much of the sum there.
    const Size2 sizes[] = {{1, 1}, {2, 3}, {3, 1}, {40, 33}, {150, 70}};
    for (float sigma : {0.5f, 1.3f, 5.0f})
        for (const Size2 s : sizes) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " sigma=" << sigma);
            const auto src = randomPlane(s.w, s.h, unsigned(s.w + s.h));
            std::vector<float> dst(src.size(), NAN);
            PXFX_GaussianBlurF(PlaneF(dst.data(), s.w, s.h), ConstPlaneF(src.data(), s.w, s.h), sigma);
            EXPECT_LT(maxDiff(dst, blurtest::referenceGaussian(src, s.w, s.h, 1, sigma)), 1e-6);

            const auto argb = randomPlane(s.w * 4, s.h, unsigned(s.w * 3 + s.h));
            std::vector<float> out(argb.size(), NAN);
            PXFX_GaussianBlurARGBFFFF(ImageARGBF(out.data(), s.w, s.h), ConstImageARGBF(argb.data(), s.w, s.h),
                                      sigma);
            EXPECT_LT(maxDiff(out, blurtest::referenceGaussian(argb, s.w, s.h, 4, sigma)), 1e-6);
        }
}

TEST(GaussianBlurF, KernelSupportIs3x3ForHalfAnd11x11ForFive) {
    for (auto [sigma, k] : {std::pair{0.5f, 3}, std::pair{5.0f, 11}, std::pair{1.0f, 3}, std::pair{2.5f, 7}}) {
        // The widest kernel reaches 5 pixels from the centre at 10 and so stays within columns 5
        // to 15. The borders play no part, and the output is the kernel itself.
        const int n = 21, c = 10;
        std::vector<float> src(n * n, 0.0f), dst(n * n);
        src[c * n + c] = 1.0f;
        PXFX_GaussianBlurF(PlaneF(dst.data(), n, n), ConstPlaneF(src.data(), n, n), sigma);
        int minX = n, maxX = -1;
        for (int x = 0; x < n; ++x) {
            // Checks for exactly zero because the outer weights can be tiny: with the formula in
            // gaussianKernel2D, sigma 0.5 gives a neighbour about 1.5e-13 of the centre weight,
            // still nonzero in float. A threshold would measure the width too small.
            if (dst[c * n + x] != 0.0f) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
        EXPECT_EQ(maxX - minX + 1, k) << "sigma " << sigma;
        double sum = 0;
        for (float v : dst) sum += v;
        // The response to a single 1 adds up to the sum of the weights, so this shows that the
        // kernel is normalised.
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
}

TEST(GaussianBlurF, InPlaceEqualsOutOfPlaceAndNonPositiveSigmaCopies) {
    const int w = 70, h = 90;
    const auto src = randomPlane(w, h, 5);
    std::vector<float> out(src.size()), inPlace = src;
    PXFX_GaussianBlurF(PlaneF(out.data(), w, h), ConstPlaneF(src.data(), w, h), 5.0f);
    PXFX_GaussianBlurF(PlaneF(inPlace.data(), w, h), ConstPlaneF(inPlace.data(), w, h), 5.0f);
    EXPECT_TRUE(bitEqual(inPlace, out));

    const auto argb = randomPlane(w * 4, h, 6);
    std::vector<float> a(argb.size()), b = argb;
    PXFX_GaussianBlurARGBFFFF(ImageARGBF(a.data(), w, h), ConstImageARGBF(argb.data(), w, h), 2.0f);
    PXFX_GaussianBlurARGBFFFF(ImageARGBF(b.data(), w, h), ConstImageARGBF(b.data(), w, h), 2.0f);
    EXPECT_TRUE(bitEqual(a, b));

    // NaN is not covered by a plain sigma <= 0 test, since comparisons with NaN are false, yet it
    // has to copy like 0 and -1.
    for (float sigma : {0.0f, -1.0f, NAN}) {
        std::vector<float> c(src.size(), -1.0f);
        PXFX_GaussianBlurF(PlaneF(c.data(), w, h), ConstPlaneF(src.data(), w, h), sigma);
        EXPECT_TRUE(bitEqual(c, src)) << sigma;
    }
}

// ------------------------------------------------------------ 8-bit box

TEST(BoxBlurARGBFFFF, OutputIsOnMultiplesOf1Over255WithOpaqueAlpha) {
    const int w = 23, h = 17;
    auto src = randomPlane(w * 4, h, 7, -0.2f, 1.2f);  // out of range values clamp
    // Element 0 is the alpha lane of the first pixel, where the output must be 1.0 whatever came
    // in.
    src[0] = NAN;
    for (int r : {-1, 0, 1, 2, 3, 8, 100}) {
        std::vector<float> dst(src.size(), NAN);
        PXFX_BoxBlur_ARGBFFFF(ImageARGBF(dst.data(), w, h), ConstImageARGBF(src.data(), w, h), r);
        for (std::size_t i = 0; i < dst.size(); ++i) {
            const float v = dst[i];
            // Comparisons with NaN are false, so an element still holding the NaN prefill fails
            // here.
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            // Recovers the nearest byte value and then asks for exactly that byte over 255, so a
            // result merely close to a step is refused.
            const float b = std::round(v * 255.0f);
            ASSERT_EQ(v, b / 255.0f) << "r=" << r << " i=" << i;
            if (i % 4 == 0) {
                ASSERT_EQ(v, 1.0f);
            }
        }
    }
}

TEST(BoxBlurARGBFFFF, BoxSizeIsOddAndEdgesAreExtended) {
    // 1 x 5 image, R lane 0,0,255,0,0 in bytes. Radius 2 and 3 both give a
    // 3 x 3 box: the peak spreads to its two neighbours only (85 = 255/3).
    const int w = 5, h = 1;
    std::vector<float> src(w * 4, 0.0f);
    src[2 * 4 + kLaneR] = 1.0f;
    for (int r : {2, 3}) {
        std::vector<float> dst(src.size());
        PXFX_BoxBlur_ARGBFFFF(ImageARGBF(dst.data(), w, h), ConstImageARGBF(src.data(), w, h), r);
        // The image is one row high, so the 3 x 3 box reads the bright pixel three times: 3 * 255
        // / 9 = 85.
        const float want[] = {0, 85, 85, 85, 0};
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst[x * 4 + kLaneR], want[x] / 255.0f) << "r=" << r << " x=" << x;
    }
    // Tiny images and windows far larger than the image.
    for (const Size2 size : {Size2{1, 1}, Size2{2, 1}, Size2{3, 2}, Size2{1, 3}}) {
        const auto tiny = randomPlane(size.w * 4, size.h, 17);
        std::vector<float> out(tiny.size(), NAN);
        PXFX_BoxBlur_ARGBFFFF(ImageARGBF(out.data(), size.w, size.h), ConstImageARGBF(tiny.data(), size.w, size.h), 9);
        // Only alpha is checked for these sizes; the purpose is that windows wider than the image
        // run through and write their output.
        for (std::size_t i = 0; i < out.size(); i += 4) EXPECT_EQ(out[i], 1.0f);
    }
    // In place is allowed.
    auto img = randomPlane(9 * 4, 8, 11);
    std::vector<float> out(img.size());
    // The separate output has to be made first, because the next call overwrites img.
    PXFX_BoxBlur_ARGBFFFF(ImageARGBF(out.data(), 9, 8), ConstImageARGBF(img.data(), 9, 8), 4);
    PXFX_BoxBlur_ARGBFFFF(ImageARGBF(img.data(), 9, 8), ConstImageARGBF(img.data(), 9, 8), 4);
    EXPECT_TRUE(bitEqual(img, out));
}

// ------------------------------------------------------------ fast_blur

TEST(FastBlur, TruncatesTheIntegerMean) {
    const std::uint8_t src[] = {1, 2, 2};
    std::uint8_t dst[3] = {};
    int32_t scratch[3];
    // The vertical radius comes before the horizontal one, so 0, 1 means a window of one row by
    // three columns. The scratch array holds one int per column.
    fast_blur(ConstByteChannel(src, 3, 1, 3, 1), ByteChannel(dst, 3, 1, 3, 1), 0, 1, scratch);
    EXPECT_EQ(dst[1], 1);  // 5 / 3
    EXPECT_EQ(dst[0], 1);  // (1+1+2) / 3
    EXPECT_EQ(dst[2], 2);  // (2+2+2) / 3
}

TEST(FastBlur, MatchesTheTruncatedWindowMeanOnAStridedChannel) {
    std::mt19937 rng(12);
    for (const Size2 size : {Size2{13, 11}, Size2{1, 1}, Size2{2, 3}, Size2{3, 2}})
    for (auto [rx, ry] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 2}, std::pair{3, 2}, std::pair{20, 30}}) {
        const int w = size.w, h = size.h;
        // One channel (byte 2) of a 3-byte-per-pixel image with row padding.
        const std::ptrdiff_t stride = w * 3 + 5;
        // The padding makes rows longer than w * 3 bytes, so code that assumes tightly packed rows
        // would read the wrong samples. 0xEE marks the bytes the blur must leave alone.
        std::vector<std::uint8_t> src(std::size_t(stride) * h), dst(src.size(), 0xEE);
        for (auto& b : src) b = std::uint8_t(rng());
        std::vector<int32_t> scratch(w);
        fast_blur(ConstByteChannel(src.data() + 2, w, h, stride, 3), ByteChannel(dst.data() + 2, w, h, stride, 3),
                  ry, rx, scratch.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long long s = 0;
                for (int dy = -ry; dy <= ry; ++dy)
                    for (int dx = -rx; dx <= rx; ++dx)
                        s += src[std::size_t(blurtest::clampi(y + dy, 0, h - 1)) * stride +
                                 std::size_t(blurtest::clampi(x + dx, 0, w - 1)) * 3 + 2];
                // Integer division drops the fraction, as the kernel must. The largest window has
                // 61 * 41 = 2501 samples, so sums reach at most 2501 * 255 = 637755 and fit easily
                // in the 32-bit scratch values.
                const long long want = s / ((2 * ry + 1) * (2 * rx + 1));
                ASSERT_EQ(dst[std::size_t(y) * stride + std::size_t(x) * 3 + 2], want) << x << "," << y;
                ASSERT_EQ(dst[std::size_t(y) * stride + std::size_t(x) * 3], 0xEE);  // other bytes untouched
            }
    }
}

TEST(FastBlurARGB, BlursRGBAndLeavesAlphaUnwritten) {
    const int w = 6, h = 4;
    std::vector<std::uint8_t> src(w * h * 4), dst(src.size(), 0x5A);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 37);
    // The source comes first here, unlike in the PXFX calls, and the radii are again vertical,
    // then horizontal.
    fast_blur_argb(ConstImageARGB8(src.data(), w, h), ImageARGB8(dst.data(), w, h), 1, 2);
    for (int lane = 0; lane < 4; ++lane) {
        std::vector<std::uint8_t> want(w * h);
        std::vector<int32_t> scratch(w);
        std::vector<std::uint8_t> plane(w * h);
        // Pulls one lane out into a tight plane and blurs it alone. The packed result must match,
        // which shows that neighbouring lanes do not leak into each other.
        for (int i = 0; i < w * h; ++i) plane[i] = src[i * 4 + lane];
        fast_blur(ConstByteChannel(plane.data(), w, h, w, 1), ByteChannel(want.data(), w, h, w, 1), 1, 2,
                  scratch.data());
        for (int i = 0; i < w * h; ++i)
            EXPECT_EQ(dst[i * 4 + lane], lane == kLaneA ? 0x5A : want[i]) << "lane " << lane << " i " << i;
    }
}

// -------------------------------------------------- serial vs parallel

TEST(BlurConcurrency, SerialAndParallelRunsAreBitIdentical) {
    const int w = 523, h = 301;
    const auto plane = randomPlane(w, h, 13);
    const auto argb = randomPlane(w * 4, h, 14);
    auto runAll = [&]() {
        std::vector<std::vector<float>> out;
        std::vector<float> p(plane.size()), a(argb.size());
        PXFX_FastBlurPlanarF(PlaneF(p.data(), w, h), ConstPlaneF(plane.data(), w, h), 17);
        // push_back stores a copy, so p can be reused by the next kernel. The order of these calls
        // gives the kernel number printed on failure: 0 is this blur and 5 the 8-bit box.
        out.push_back(p);
        PXFX_FastGaussianBlurPlanarF(PlaneF(p.data(), w, h), ConstPlaneF(plane.data(), w, h), 25);
        out.push_back(p);
        PXFX_GaussianBlurF(PlaneF(p.data(), w, h), ConstPlaneF(plane.data(), w, h), 5.0f);
        out.push_back(p);
        PXFX_FastBlurARGBFFFF(ImageARGBF(a.data(), w, h), ConstImageARGBF(argb.data(), w, h), 9);
        out.push_back(a);
        PXFX_GaussianBlurARGBFFFF(ImageARGBF(a.data(), w, h), ConstImageARGBF(argb.data(), w, h), 3.0f);
        out.push_back(a);
        PXFX_BoxBlur_ARGBFFFF(ImageARGBF(a.data(), w, h), ConstImageARGBF(argb.data(), w, h), 6);
        out.push_back(a);
        return out;
    };
    std::vector<std::vector<float>> serial;
    // Both runs use the same inputs and differ only in how many threads may take part, so a
    // mismatch means that a result depends on how the work was divided or scheduled.
    runSerially([&] { serial = runAll(); });
    const auto parallel = runAll();
    ASSERT_EQ(serial.size(), parallel.size());
    for (std::size_t i = 0; i < serial.size(); ++i) EXPECT_TRUE(bitEqual(serial[i], parallel[i])) << "kernel " << i;
}
