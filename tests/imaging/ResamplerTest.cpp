#include "imaging/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace umbrix;

namespace {

struct Buffer {
    std::size_t width, height;
    std::vector<float> px;
    Buffer(std::size_t w, std::size_t h, float fill = 0.0f) : width(w), height(h), px(w * h * 4, fill) {}
    float* at(std::size_t col, std::size_t row) { return &px[(row * width + col) * 4]; }
    const float* at(std::size_t col, std::size_t row) const { return &px[(row * width + col) * 4]; }
    ResampleSource source() const { return {px.data(), width, height, width * 4}; }
    ResampleTarget target() { return {px.data(), width, height, width * 4}; }
};

// Fills every lane with f(x, y) at the pixel centre, y counting up from the
// bottom edge (picture coordinates).
template <class F>
Buffer picture(std::size_t w, std::size_t h, F f) {
    Buffer b(w, h);
    for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c) {
            const double x = c + 0.5, y = h - r - 0.5;
            float* p = b.at(c, r);
            p[0] = 1.0f;
            p[1] = static_cast<float>(f(x, y));
            p[2] = static_cast<float>(f(x, y));
            p[3] = static_cast<float>(f(x, y));
        }
    return b;
}

// Root-mean-square of (lane 1 - 0.5) over result pixels whose centres lie at
// picture radius [r0, r1] from (cx, cy), measured in source pixels.
double ringResidual(const Buffer& out, double scale, double cx, double cy, double r0, double r1) {
    double sum = 0;
    int n = 0;
    for (std::size_t r = 0; r < out.height; ++r)
        for (std::size_t c = 0; c < out.width; ++c) {
            const double x = (c + 0.5) / scale, y = (out.height - r - 0.5) / scale;
            const double rad = std::hypot(x - cx, y - cy);
            if (rad < r0 || rad > r1) continue;
            const double d = out.at(c, r)[1] - 0.5;
            sum += d * d;
            ++n;
        }
    return n ? std::sqrt(sum / n) : 0.0;
}

// A zone plate whose local frequency grows linearly from 0 at the centre to
// the source Nyquist limit (0.5 cycles a pixel) at radius `rmax`; flat grey
// beyond.
Buffer zonePlate(std::size_t side, double rmax) {
    const double c = side / 2.0;
    return picture(side, side, [&](double x, double y) {
        const double r2 = (x - c) * (x - c) + (y - c) * (y - c);
        if (r2 > rmax * rmax) return 0.5;
        return 0.5 + 0.5 * std::cos(M_PI * r2 / (2.0 * rmax));
    });
}

}  // namespace

TEST(Resampler, LanczosKernelShape) {
    EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
    for (double t : {1.0, 2.0, -1.0, -2.0, 3.0, 3.5, -7.0}) EXPECT_EQ(lanczos3(t), 0.0) << t;
    EXPECT_GT(lanczos3(0.5), 0.5);
    EXPECT_LT(lanczos3(1.5), 0.0);
    EXPECT_DOUBLE_EQ(lanczos3(0.7), lanczos3(-0.7));
}

TEST(Resampler, UnitScaleAtWholePixelOriginCopiesExactly) {
    Buffer src = picture(37, 23, [](double x, double y) { return std::fmod(x * 0.37 + y * 0.11, 1.0); });
    Buffer dst(20, 10);
    ResampleOptions o;
    o.scale = 1.0;
    o.originX = 5;
    o.originY = 4;  // from the bottom: result's last row is source row 23 - 1 - 4
    ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
    for (std::size_t r = 0; r < 10; ++r)
        for (std::size_t c = 0; c < 20; ++c)
            for (int l = 0; l < 4; ++l)
                ASSERT_EQ(dst.at(c, r)[l], src.at(c + 5, r + (23 - 4 - 10))[l]) << c << "," << r;
}

TEST(Resampler, ConstantStaysConstantAtEveryScaleAndEdge) {
    Buffer src(31, 17, 0.625f);
    for (double s : {0.05, 0.1, 0.33, 0.5, 0.9, 1.0, 2.5}) {
        for (double ox : {-40.0, -0.3, 0.0, 7.25, 30.9}) {
            Buffer dst(9, 6, -1.0f);
            ResampleOptions o;
            o.scale = s;
            o.originX = ox;
            o.originY = -ox / 2;
            ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
            for (float v : dst.px) ASSERT_NEAR(v, 0.625f, 1e-5f) << "s=" << s << " ox=" << ox;
        }
    }
}

// A linear ramp is reproduced almost exactly, which pins down the geometry:
// fractional origin, pixel centres and the bottom-up row order.
TEST(Resampler, HonoursFractionalOriginAndBottomUpRows) {
    const std::size_t W = 400, H = 300;
    Buffer src = picture(W, H, [&](double x, double y) { return 0.5 * x / W + 0.5 * y / H; });
    struct Case {
        double s, ox, oy;
    } cases[] = {{0.5, 10.3, 20.7}, {0.25, 33.125, 5.5}, {1.0, 0.5, 0.25}, {0.137, 41.0, 60.9}};
    for (const Case& k : cases) {
        Buffer dst(static_cast<std::size_t>(200 * k.s), static_cast<std::size_t>(150 * k.s));
        ResampleOptions o;
        o.scale = k.s;
        o.originX = k.ox;
        o.originY = k.oy;
        ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
        for (std::size_t r = 0; r < dst.height; ++r)
            for (std::size_t c = 0; c < dst.width; ++c) {
                const double x = k.ox + (c + 0.5) / k.s;
                const double y = k.oy + (dst.height - r - 0.5) / k.s;
                const double margin = 3.0 / std::min(k.s, 1.0) + 1;  // edge clamping bends the ramp
                if (x < margin || y < margin || x > W - margin || y > H - margin) continue;
                ASSERT_NEAR(dst.at(c, r)[1], 0.5 * x / W + 0.5 * y / H, 2e-4)
                    << "s=" << k.s << " at " << c << "," << r;
            }
    }
}

TEST(Resampler, ClipsEveryLaneToUnitRange) {
    // A hard step rings under Lanczos; values outside 0..1 in the source too.
    Buffer src = picture(64, 64, [](double x, double) { return x < 32 ? -0.5 : 1.5; });
    Buffer dst(20, 20);
    ResampleOptions o;
    o.scale = 0.3;
    o.originX = 0.4;
    ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
    float lo = 1, hi = 0;
    for (float v : dst.px) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);

    o.clipToUnit = false;
    ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
    lo = 1;
    for (float v : dst.px) lo = std::min(lo, v);
    EXPECT_LT(lo, -0.4f);
}

TEST(Resampler, PreviewGammaIsAppliedOnReadWithoutTouchingTheSource) {
    Buffer src = picture(50, 40, [](double x, double) { return x < 25 ? 0.2 : 0.6; });
    const std::vector<float> before = src.px;
    Buffer dst(10, 8);
    ResampleOptions o;
    o.scale = 0.2;
    o.transform = ResampleSourceTransform::PreviewGamma;
    ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
    EXPECT_EQ(0, std::memcmp(before.data(), src.px.data(), before.size() * sizeof(float)));
    // Far from the step the result is the encoded constant.
    EXPECT_NEAR(dst.at(0, 4)[1], std::pow(0.2f, 0.41666666f), 1e-5f);
    EXPECT_NEAR(dst.at(9, 4)[1], std::pow(0.6f, 0.41666666f), 1e-5f);

    Buffer nearest(10, 8);
    ASSERT_TRUE(resampleNearestARGBFFFF(src.source(), nearest.target(), o));
    EXPECT_EQ(nearest.at(0, 0)[1], std::pow(0.2f, 0.41666666f));
    EXPECT_EQ(nearest.at(9, 0)[1], std::pow(0.6f, 0.41666666f));
}

// Shrinking a zone plate 10x must not fold its fine rings back as coarse
// moire: where the source frequency lies well above the result's Nyquist
// limit, the result must be flat grey. Point sampling (an unfiltered warp)
// fails this by a wide margin.
TEST(Resampler, ZonePlateShrunkTenfoldShowsNoAliasing) {
    const std::size_t side = 1000;
    const double rmax = 480;
    Buffer src = zonePlate(side, rmax);
    const double s = 0.1;
    Buffer dst(100, 100);
    ResampleOptions o;
    o.scale = s;
    ASSERT_TRUE(resampleARGBFFFF(src.source(), dst.target(), o));
    // Local frequency r / (2 rmax); the new Nyquist limit 0.05 lies at r = 48.
    // Beyond twice that radius only energy above the new Nyquist limit remains.
    const double filtered = ringResidual(dst, s, side / 2.0, side / 2.0, 2 * 48.0, rmax - 30);
    EXPECT_LT(filtered, 0.01);
    // The low frequencies near the centre survive.
    EXPECT_GT(ringResidual(dst, s, side / 2.0, side / 2.0, 0.0, 30.0), 0.2);

    Buffer aliased(100, 100);
    ASSERT_TRUE(resampleNearestARGBFFFF(src.source(), aliased.target(), o));
    EXPECT_GT(ringResidual(aliased, s, side / 2.0, side / 2.0, 2 * 48.0, rmax - 30), 0.1);
}

TEST(Resampler, RejectsUnusableArguments) {
    Buffer src(8, 8, 0.5f), dst(4, 4, 0.25f);
    ResampleOptions o;
    o.scale = 0.5;
    EXPECT_FALSE(resampleARGBFFFF({nullptr, 8, 8, 32}, dst.target(), o));
    EXPECT_FALSE(resampleARGBFFFF({src.px.data(), 0, 8, 32}, dst.target(), o));
    EXPECT_FALSE(resampleARGBFFFF({src.px.data(), 8, 8, 16}, dst.target(), o));
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        o.scale = bad;
        EXPECT_FALSE(resampleARGBFFFF(src.source(), dst.target(), o));
        EXPECT_FALSE(resampleNearestARGBFFFF(src.source(), dst.target(), o));
    }
    o.scale = 0.5;
    o.originX = std::nan("");
    EXPECT_FALSE(resampleARGBFFFF(src.source(), dst.target(), o));
    for (float v : dst.px) EXPECT_EQ(v, 0.25f);
}

TEST(Resampler, TinySourcesAndFarOriginsClampToTheEdges) {
    Buffer one(1, 1);
    one.at(0, 0)[1] = 0.75f;
    Buffer dst(3, 2);
    ResampleOptions o;
    o.scale = 0.01;
    o.originX = -1e9;
    o.originY = 1e9;
    ASSERT_TRUE(resampleARGBFFFF(one.source(), dst.target(), o));
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(dst.at(c, r)[1], 0.75f);

    Buffer strip = picture(5, 1, [](double x, double) { return x / 5; });
    o.scale = 0.5;
    o.originX = 100;
    o.originY = 0;
    ASSERT_TRUE(resampleARGBFFFF(strip.source(), dst.target(), o));
    for (float v : {dst.at(0, 0)[1], dst.at(2, 1)[1]}) EXPECT_FLOAT_EQ(v, 0.9f);
}

// The transform-on-read road filters in the other order; both must agree with
// resampling a source that was encoded beforehand.
TEST(Resampler, TransformOnReadMatchesAnEncodedSource) {
    Buffer src = picture(97, 61, [](double x, double y) { return 0.5 + 0.45 * std::sin(x * 0.7) * std::cos(y * 0.3); });
    Buffer encoded = src;
    for (float& v : encoded.px) v = std::pow(v, 0.41666666f);
    for (double s : {0.3, 0.5, 1.0}) {
        Buffer a(20, 15), b(20, 15);
        ResampleOptions o;
        o.scale = s;
        o.originX = 3.7;
        o.originY = 1.2;
        ASSERT_TRUE(resampleARGBFFFF(encoded.source(), a.target(), o));
        o.transform = ResampleSourceTransform::PreviewGamma;
        ASSERT_TRUE(resampleARGBFFFF(src.source(), b.target(), o));
        for (std::size_t i = 0; i < a.px.size(); ++i) ASSERT_NEAR(a.px[i], b.px[i], 2e-6f) << "s=" << s << " at " << i;
    }
}
