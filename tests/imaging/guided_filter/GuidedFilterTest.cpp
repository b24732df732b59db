#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <tbb/task_arena.h>

#include "imaging/guided_filter/guided_filter.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/PixelViews.h"

namespace {

// Deterministic values in lo..hi.
std::vector<float> noise(std::size_t count, float lo, float hi, std::uint32_t seed = 2463534242u) {
    std::vector<float> v(count);
    std::uint32_t s = seed;
    for (float& x : v) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = lo + (hi - lo) * float(s >> 8) / float(1u << 24);
    }
    return v;
}

// Box mean over the (2r+1)^2 window with edge replication, in double.
std::vector<double> boxMean(const std::vector<double>& p, int w, int h, int lanes, int r) {
    std::vector<double> out(p.size());
    const double n = double(2 * r + 1) * double(2 * r + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int l = 0; l < lanes; ++l) {
                double s = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
                        s += p[(std::size_t(yy) * w + xx) * lanes + l];
                    }
                out[(std::size_t(y) * w + x) * lanes + l] = s / n;
            }
    return out;
}

// The filter written out directly in double precision; e on every lane but
// lane 0 of four-lane pixels, whose result is the source's.
std::vector<float> reference(const std::vector<float>& src, int w, int h, int lanes, int r, double eps) {
    const double e = eps * eps;
    std::vector<double> I(src.begin(), src.end()), I2(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) I2[i] = I[i] * I[i];
    const auto mu = boxMean(I, w, h, lanes, r), s = boxMean(I2, w, h, lanes, r);
    std::vector<double> a(I.size()), b(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) {
        const double v = s[i] - mu[i] * mu[i];
        const double reg = (lanes == 4 && i % 4 == 0) ? 0.0 : e;
        a[i] = (v + reg) != 0 ? v / (v + reg) : 0.0;
        b[i] = mu[i] - a[i] * mu[i];
    }
    const auto abar = boxMean(a, w, h, lanes, r), bbar = boxMean(b, w, h, lanes, r);
    std::vector<float> out(I.size());
    for (std::size_t i = 0; i < I.size(); ++i)
        out[i] = (lanes == 4 && i % 4 == 0) ? src[i] : float(abar[i] * I[i] + bbar[i]);
    return out;
}

std::vector<float> filter(const std::vector<float>& src, int w, int h, int lanes, float radius, float eps) {
    std::vector<float> out(src.size(), -7.0f);
    if (lanes == 1)
        guided_filter_gray(src.data(), out.data(), std::uint64_t(w), std::uint64_t(h), radius, eps);
    else
        guided_filter_argb(src.data(), out.data(), std::uint64_t(w), std::uint64_t(h), radius, eps);
    return out;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b, int lanes = 1, bool skipLane0 = false) {
    float d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (skipLane0 && lanes == 4 && i % 4 == 0) continue;
        d = std::max(d, std::fabs(a[i] - b[i]));
    }
    return d;
}

}  // namespace

// Both forms against the filter written out in double precision, over sizes
// that leave row stripes or column stripes empty (heights under 16, widths
// under 4, single rows and columns) and radii beyond the image.
TEST(GuidedFilter, MatchesDirectComputation) {
    const struct {
        int w, h;
        float radius, eps;
    } cases[] = {{23, 17, 2.0f, 0.1f}, {19, 7, 3.7f, 0.2f}, {5, 15, 1.0f, 0.05f}, {3, 9, 2.0f, 0.3f},
                 {1, 12, 4.0f, 0.1f},  {12, 1, 2.0f, 0.1f}, {9, 11, 20.0f, 0.2f}, {31, 33, 6.0f, 0.04f}};
    for (const auto& c : cases) {
        for (int lanes : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " r=" << c.radius << " lanes=" << lanes);
            const auto src = noise(std::size_t(c.w) * c.h * lanes, 0.0f, 1.0f, 7u + unsigned(c.w * 131 + c.h));
            const auto out = filter(src, c.w, c.h, lanes, c.radius, c.eps);
            const auto ref = reference(src, c.w, c.h, lanes, int(c.radius), c.eps);
            EXPECT_LT(maxDifference(out, ref), 2e-5f);
        }
    }
}

TEST(GuidedFilter, ConstantImageIsUnchanged) {
    for (float value : {0.0f, 0.3f, 1.0f}) {
        for (float radius : {1.0f, 5.0f, 60.0f}) {
            SCOPED_TRACE(::testing::Message() << value << " r=" << radius);
            const int w = 37, h = 29;
            const std::vector<float> plane(std::size_t(w) * h, value);
            for (float v : filter(plane, w, h, 1, radius, 0.2f)) ASSERT_NEAR(v, value, 1e-5f);
            const std::vector<float> argb(std::size_t(w) * h * 4, value);
            for (float v : filter(argb, w, h, 4, radius, 0.2f)) ASSERT_NEAR(v, value, 1e-5f);
        }
    }
}

// trunc(radius) = 0: every box mean is the pixel itself, the variance is 0
// and the output is the input, exactly. Radii that are negative or not a
// number act the same way.
TEST(GuidedFilter, RadiusBelowOneIsIdentity) {
    const int w = 21, h = 13;
    for (float radius : {0.0f, 0.9f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(radius);
        const auto plane = noise(std::size_t(w) * h, -0.2f, 1.2f);
        EXPECT_EQ(filter(plane, w, h, 1, radius, 0.1f), plane);
        const auto argb = noise(std::size_t(w) * h * 4, 0.0f, 1.0f, 99u);
        EXPECT_EQ(filter(argb, w, h, 4, radius, 0.1f), argb);
    }
}

// Epsilon 0 on texture: a = 1, b = 0 in every window, so the output follows
// the input. A flat patch wider than the window (0/0 in the quotient) takes
// its mean, i.e. stays flat and finite.
TEST(GuidedFilter, ZeroEpsilonFollowsTexture) {
    const int w = 40, h = 24;
    auto plane = noise(std::size_t(w) * h, 0.1f, 0.9f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) plane[std::size_t(y) * w + x] = 0.5f;
    const auto out = filter(plane, w, h, 1, 2.0f, 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_NEAR(out[i], plane[i], 1e-3f) << i;
    }
    auto argb = noise(std::size_t(w) * h * 4, 0.1f, 0.9f, 5u);
    for (std::size_t i = 0; i < argb.size(); i += 4) argb[i] = 1.0f;
    const auto outArgb = filter(argb, w, h, 4, 2.0f, 0.0f);
    EXPECT_LT(maxDifference(outArgb, argb), 1e-3f);
}

// The alpha lane of the ARGB form is the source's, also where it is constant
// (whose variance is 0 with no regularisation), never 0/0.
TEST(GuidedFilter, ArgbAlphaIsSourceAlpha) {
    const int w = 17, h = 11;
    for (bool constantAlpha : {true, false}) {
        auto argb = noise(std::size_t(w) * h * 4, 0.0f, 1.0f, 3u);
        if (constantAlpha)
            for (std::size_t i = 0; i < argb.size(); i += 4) argb[i] = 1.0f;
        const auto out = filter(argb, w, h, 4, 3.0f, 0.1f);
        for (std::size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i], argb[i]) << i;
    }
}

// A step between two flat areas keeps its height with a small epsilon; a
// large one smooths it like a box mean.
TEST(GuidedFilter, PreservesEdgesThatExceedEpsilon) {
    const int w = 48, h = 8;
    std::vector<float> plane(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[std::size_t(y) * w + x] = x < w / 2 ? 0.2f : 0.8f;
    const auto sharp = filter(plane, w, h, 1, 4.0f, 0.05f);
    const auto soft = filter(plane, w, h, 1, 4.0f, 2.0f);
    const std::size_t lo = std::size_t(3) * w + w / 2 - 1, hi = lo + 1;  // either side of the step
    EXPECT_GT(sharp[hi] - sharp[lo], 0.5f);
    EXPECT_LT(soft[hi] - soft[lo], 0.2f);
    EXPECT_NEAR(sharp[std::size_t(3) * w + 2], 0.2f, 1e-5f);
    EXPECT_NEAR(sharp[std::size_t(3) * w + w - 3], 0.8f, 1e-5f);
}

// Serial and parallel runs, and the caller's scratch and the filter's own,
// give the same bits.
TEST(GuidedFilter, ThreadCountAndScratchDoNotChangeTheResult) {
    const int w = 301, h = 67;
    for (int lanes : {1, 4}) {
        SCOPED_TRACE(lanes);
        const auto src = noise(std::size_t(w) * h * lanes, 0.0f, 1.0f, 11u);
        const auto parallel = filter(src, w, h, lanes, 9.5f, 0.1f);
        std::vector<float> serial;
        tbb::task_arena one(1);
        one.execute([&] { serial = filter(src, w, h, lanes, 9.5f, 0.1f); });
        EXPECT_EQ(serial, parallel);

        std::vector<float> scratch(guidedFilterScratchFloats(w, h, lanes), 123.0f);
        std::vector<float> out(src.size());
        if (lanes == 1)
            guided_filter_gray(src.data(), out.data(), w, h, 9.5f, 0.1f, scratch.data());
        else
            guided_filter_argb(src.data(), out.data(), w, h, 9.5f, 0.1f, scratch.data());
        EXPECT_EQ(out, parallel);
    }
}

namespace {

// The filter as its steps over the public box blurs, in single precision:
// m = box(I), d = box(I*I), a = var/(var + e) (0 where var + e = 0),
// b = m - a*m, out = box(a)*I + box(b), alpha from the source.
std::vector<float> steps(const std::vector<float>& I, int w, int h, int lanes, int r, float eps) {
    using namespace umbrix::kernels;
    const float e = eps * eps;
    auto box = [&](const std::vector<float>& src) {
        std::vector<float> dst(src.size());
        if (lanes == 1)
            PXFX_FastBlurPlanarF(PlaneF(dst.data(), w, h), ConstPlaneF(src.data(), w, h), r);
        else
            PXFX_FastBlurARGBFFFF(ImageARGBF(dst.data(), w, h), ConstImageARGBF(src.data(), w, h), std::uint32_t(r));
        return dst;
    };
    std::vector<float> sq(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) sq[i] = I[i] * I[i];
    std::vector<float> m = box(I), d = box(sq);
    for (std::size_t i = 0; i < I.size(); ++i) {
        const float mu = m[i];
        const float var = d[i] - mu * mu;
        const float den = var + ((lanes == 4 && i % 4 == 0) ? 0.0f : e);
        const float q = var / den;
        const float a = den != 0.0f ? q : 0.0f;
        d[i] = a;
        m[i] = mu - a * mu;
    }
    d = box(d);
    m = box(m);
    std::vector<float> out(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) out[i] = (lanes == 4 && i % 4 == 0) ? I[i] : d[i] * I[i] + m[i];
    return out;
}

}  // namespace

// The filter runs its steps fused into two running-sum passes; it must give
// the bits of the steps above on sizes with short stripes and tails, several
// bands of rows and column chunks, radii beyond the image, epsilon 0 over a
// flat patch, and values far outside 0..1.
TEST(GuidedFilter, EqualsItsStepsOverTheBoxBlursBitForBit) {
    const struct {
        int w, h, r;
        float eps;
    } cases[] = {{1, 1, 1, 0.1f},   {3, 40, 2, 0.04f}, {17, 5, 3, 0.2f},   {37, 23, 1, 0.04f},
                 {61, 70, 7, 0.04f}, {130, 9, 200, 0.1f}, {300, 41, 12, 0.04f}, {45, 37, 5, 0.0f}};
    for (const auto& c : cases) {
        for (int lanes : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " r=" << c.r << " lanes=" << lanes);
            auto src = noise(std::size_t(c.w) * c.h * lanes, -0.5f, 3.0f, 17u + unsigned(c.w * 7 + c.h));
            for (int y = 0; y < std::min(c.h, 12); ++y)  // a flat patch: var 0
                for (int x = 0; x < std::min(c.w, 14) * lanes; ++x) src[std::size_t(y) * c.w * lanes + x] = 0.25f;
            const auto want = steps(src, c.w, c.h, lanes, c.r, c.eps);
            const auto got = filter(src, c.w, c.h, lanes, float(c.r) + 0.5f, c.eps);
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                    << i << ": " << got[i] << " vs " << want[i];
        }
    }
}

TEST(GuidedFilter, EmptySizesWriteNothing) {
    std::vector<float> src(4, 0.5f), out(4, -1.0f);
    guided_filter_gray(src.data(), out.data(), 0, 4, 2.0f, 0.1f);
    guided_filter_argb(src.data(), out.data(), 1, 0, 2.0f, 0.1f);
    EXPECT_EQ(out, std::vector<float>(4, -1.0f));
}
