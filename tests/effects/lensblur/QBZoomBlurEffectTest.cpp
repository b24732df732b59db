#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/lensblur/LensBlurKernel.h"
#include "effects/lensblur/QBZoomBlurEffect.h"
#include "effects/lensblur/QBZoomBlurGroup.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/vignette/VignetteCentre.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/foundation/Localization.h"

using namespace umbrix::lensblur;
using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

std::shared_ptr<QBImage> noiseImage(int w, int h, uint32_t seed = 5, float lo = 0.0f, float hi = 1.0f) {
    auto img = QBImage::createWithSize(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        float* p = img->data() + i * 4;
        p[0] = 1.0f;
        p[1] = d(rng);
        p[2] = d(rng);
        p[3] = d(rng);
    }
    return img;
}

std::shared_ptr<QBImage> render(QBZoomBlurEffect& e, const QBImage& source, umbrix::Size original,
                                umbrix::Rect crop) {
    auto img = source.copy();
    QBPreprocessor pre;
    pre.setImage(img, nullptr, original, crop, CamDataDefault());
    e.processImage(img, img, nullptr, &pre);
    return img;
}

float maxDifference(const QBImage& a, const QBImage& b) {
    float worst = 0;
    const std::size_t n = a.imageWidth() * a.imageHeight() * 4;
    for (std::size_t i = 0; i < n; ++i)
        if (i % 4) worst = std::max(worst, std::fabs(a.data()[i] - b.data()[i]));
    return worst;
}

}  // namespace

TEST(QBZoomBlurEffect, ParametersInOrderWithCentreLast) {
    QBZoomBlurEffect e;
    const auto& ps = e.parameters();
    ASSERT_EQ(ps.size(), 6u);
    struct Row {
        const char* id;
        const char* name;
        float lo, hi, def;
    } rows[] = {{"QBZoomBlurEffect_Amount", "Amount", 0, 100, 0},
                {"QBZoomBlurEffect_Radius", "Radius", 0, 100, 50},
                {"QBZoomBlurEffect_Softness", "Transition", -100, 100, 0},
                {"QBZoomBlurEffect_Opacity", "Opacity", 0, 100, 100}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(*ps[i]->identifier(), rows[i].id);
        EXPECT_EQ(*ps[i]->name(), rows[i].name);
        EXPECT_EQ(ps[i]->minValue(), rows[i].lo);
        EXPECT_EQ(ps[i]->maxValue(), rows[i].hi);
        EXPECT_EQ(ps[i]->defaultValue(), rows[i].def);
    }
    ASSERT_TRUE(std::dynamic_pointer_cast<QBSepparatorParameter>(ps[4]));
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(ps[5]);
    ASSERT_TRUE(cell);
    EXPECT_EQ(*cell->cellClass(), "QBVignetteControlCell");
    const auto c = e.blurCenter();
    EXPECT_EQ(c.x, 0.5);
    EXPECT_EQ(c.y, 0.5);
    umbrix::vignette::setCentre(e, {0.1, 0.3}, false);
    const float fx = 0.1f, fy = 0.3f;
    EXPECT_EQ(e.blurCenter().x, double(fx));
    EXPECT_EQ(e.blurCenter().y, double(fy));
}

TEST(QBZoomBlurEffect, GroupTitleComesFromTheLensBlurKey) {
    std::string seenKey, seenComment;
    auto previous = umbrix::Localization::setTranslator(
        [&](std::string_view key, std::string_view comment) -> std::optional<std::string> {
            if (key == "Lens Blur") {
                seenKey = key;
                seenComment = comment;
            }
            return std::nullopt;
        });
    QBZoomBlurGroup g;
    EXPECT_EQ(g.name(), "Lens Blur");
    umbrix::Localization::setTranslator(previous);
    EXPECT_EQ(seenKey, "Lens Blur");
    EXPECT_EQ(seenComment, "LensBlur");
    EXPECT_EQ(g.identifier(), "QBZoomBlurGroup");
    ASSERT_EQ(g.effects().size(), 1u);
    EXPECT_EQ(g.effects()[0]->archiveClassName(), "QBZoomBlurEffect");
}

TEST(QBZoomBlurEffect, OtherSlidersAreInertWhileAmountIsAtDefault) {
    QBZoomBlurEffect e;
    const auto& ps = e.parameters();
    bool flag = true;
    e.parameterChanged(*ps[QBZoomBlurEffect::kRadius], &flag);
    EXPECT_FALSE(flag);
    e.parameterChanged(*ps[QBZoomBlurEffect::kOpacity], &flag);
    EXPECT_FALSE(flag);
    e.parameterChanged(*ps[QBZoomBlurEffect::kSeparator], &flag);
    EXPECT_FALSE(flag);
    e.parameterChanged(*ps[QBZoomBlurEffect::kAmount], &flag);
    EXPECT_TRUE(flag);
    flag = false;
    e.parameterChanged(*ps[QBZoomBlurEffect::kCentre], &flag);
    EXPECT_TRUE(flag);
    ps[QBZoomBlurEffect::kAmount]->setValue(20);
    flag = false;
    e.parameterChanged(*ps[QBZoomBlurEffect::kSoftness], &flag);
    EXPECT_TRUE(flag);
    ps[QBZoomBlurEffect::kAmount]->setValue(0);
    ps[QBZoomBlurEffect::kRadius]->setValue(80);
    EXPECT_FALSE(e.hasChangedValues());
}

TEST(QBZoomBlurEffect, SettingsMapping) {
    struct Case {
        float amount, radius, transition, opacity;
        float b, rad, tr, op;
    } cases[] = {
        {0, 50, 0, 100, 0.0f, 0.175f, 1.0f, 1.0f},
        {100, 100, -100, 30, 30.0f, 0.35f, 0.5f, 0.5f},
        {50, 0, 100, 0, 15.0f, 0.0f, 2.0f, 0.0f},
        {10, 25, 50, 15, 3.0f, 0.0875f, 1.5f, 0.25f},
    };
    for (const auto& c : cases) {
        const auto s = lensBlurSettings(c.amount, c.radius, c.transition, c.opacity, 0.5, 0.5);
        EXPECT_NEAR(s.b, c.b, 1e-5f);
        EXPECT_NEAR(s.rad, c.rad, 1e-6f);
        EXPECT_NEAR(s.tr, c.tr, 1e-6f);
        EXPECT_NEAR(s.op, c.op, 1e-6f);
    }
}

TEST(QBZoomBlurEffect, RadiusGrowsOutsideTheZone) {
    const auto s = lensBlurSettings(100, 50, 0, 100, 0.5, 0.5);
    LensBlurGeometry g(s, 1024, 512, {1024, 512}, {0, 0, 1024, 512});
    EXPECT_FLOAT_EQ(g.blurScale(), 30.0f);
    EXPECT_EQ(g.rho(512, 256), 1.0f);  // inside the zone
    // Middle of the left side: d about 0.5, rho = 1 + 30 (0.5 - 0.175)^2.
    EXPECT_NEAR(g.rho(0, 256), 1.0f + 30.0f * 0.325f * 0.325f, 0.05f);
    EXPECT_GT(g.rho(0, 0), g.rho(0, 256));
}

TEST(QBZoomBlurEffect, AmountZeroIsTheClampedIdentity) {
    auto img = noiseImage(37, 23, 9, -0.3f, 1.4f);
    QBZoomBlurEffect e;
    e.parameters()[QBZoomBlurEffect::kRadius]->setValue(10);
    umbrix::vignette::setCentre(e, {0.2, 0.9}, false);
    auto out = render(e, *img, {37, 23}, {0, 0, 37, 23});
    for (std::size_t i = 0; i < 37 * 23 * 4; ++i) {
        if (i % 4 == 0) continue;
        ASSERT_EQ(out->data()[i], std::clamp(img->data()[i], 0.0f, 1.0f)) << i;
    }
}

TEST(QBZoomBlurEffect, OpacityZeroReturnsTheInput) {
    auto img = noiseImage(40, 30, 2, -0.2f, 1.2f);
    QBZoomBlurEffect e;
    e.parameters()[QBZoomBlurEffect::kAmount]->setValue(100);
    e.parameters()[QBZoomBlurEffect::kOpacity]->setValue(0);
    auto out = render(e, *img, {40, 30}, {0, 0, 40, 30});
    EXPECT_EQ(std::memcmp(out->data(), img->data(), 40 * 30 * 16), 0);

    // Opacity 30 is the half-way mix of input and full blur.
    QBZoomBlurEffect full, half;
    full.parameters()[QBZoomBlurEffect::kAmount]->setValue(100);
    half.parameters()[QBZoomBlurEffect::kAmount]->setValue(100);
    half.parameters()[QBZoomBlurEffect::kOpacity]->setValue(30);
    auto a = render(full, *img, {40, 30}, {0, 0, 40, 30});
    auto b = render(half, *img, {40, 30}, {0, 0, 40, 30});
    for (std::size_t i = 1; i < 40 * 30 * 4; i += 4)
        EXPECT_NEAR(b->data()[i], img->data()[i] + (a->data()[i] - img->data()[i]) * 0.5f, 1e-6f);
}

TEST(QBZoomBlurEffect, FastFormEqualsDirectForm) {
    struct Case {
        int w, h;
        float amount, radius, transition;
        double cx, cy;
        umbrix::Size original;
        umbrix::Rect crop;
    } cases[] = {
        {160, 120, 100, 0, 0, 0.5, 0.5, {160, 120}, {0, 0, 160, 120}},
        {97, 61, 100, 20, -100, 0.2, 0.8, {194, 122}, {0, 0, 194, 122}},       // half-size preview
        {120, 90, 70, 50, 100, 0.35, 0.6, {400, 300}, {150, 100, 120, 90}},  // crop
        {5, 300, 100, 0, 0, 0.0, 1.0, {5, 300}, {0, 0, 5, 300}},             // radii beyond the width
        {1, 1, 100, 0, 0, 0.5, 0.5, {1, 1}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto s = lensBlurSettings(c.amount, c.radius, c.transition, 100, c.cx, c.cy);
        LensBlurGeometry g(s, c.w, c.h, c.original, c.crop);
        auto src = noiseImage(c.w, c.h, 17);
        auto scratch = QBImage::createWithSize(c.w, c.h);
        auto direct = src->copy();
        auto fast = src->copy();
        lensBlur(ImageARGBF(direct->data(), c.w, c.h), ConstImageARGBF(src->data(), c.w, c.h),
                 ImageARGBF(scratch->data(), c.w, c.h), g, 1.0f, LensBlurForm::Direct);
        lensBlur(ImageARGBF(fast->data(), c.w, c.h), ConstImageARGBF(src->data(), c.w, c.h),
                 ImageARGBF(scratch->data(), c.w, c.h), g, 1.0f, LensBlurForm::Fast);
        EXPECT_LT(maxDifference(*direct, *fast), 1e-5f) << c.w << "x" << c.h;
        if (c.w > 1) {
            EXPECT_GT(maxDifference(*direct, *src), 0.01f);  // it did blur
        }
    }
}

namespace {

// The fast passes in their plainest shape, along one whole line of L
// samples (sample k's R lane at at(k)): running sums of v and k v in double,
// then every sample's tent mean from them, through put(i, rgb).
template <typename At, typename Rho, typename Put>
void plainLine(int L, At&& at, Rho&& rhoAt, Put&& put) {
    auto weightRun = [](int64_t a, int64_t m, double rho) {
        const int64_t count = m - a + 1;
        return count <= 0 ? 0.0 : double(count) - double(a + m) * double(count) * 0.5 / rho;
    };
    std::vector<double> P(3 * std::size_t(L + 1)), Q(3 * std::size_t(L + 1));
    for (int k = 0; k < L; ++k)
        for (int c = 0; c < 3; ++c) {
            P[3 * (k + 1) + c] = P[3 * k + c] + double(at(k)[c]);
            Q[3 * (k + 1) + c] = Q[3 * k + c] + double(k) * double(at(k)[c]);
        }
    for (int i = 0; i < L; ++i) {
        const float rho = rhoAt(i);
        const int64_t m = int64_t(std::ceil(rho)) - 1;
        float rgb[3];
        if (m <= 0) {
            std::copy(at(i), at(i) + 3, rgb);
            put(i, rgb);
            continue;
        }
        const int64_t lo = std::max<int64_t>(i - m, 0), hi = std::min<int64_t>(i + m, L - 1);
        const double invRho = 1.0 / double(rho);
        const double invTotal = 1.0 / (double(2 * m + 1) - double(m) * double(m + 1) * invRho);
        const double wl = i - m < 0 ? weightRun(i + 1, m, rho) : 0.0;
        const double wr = i + m > L - 1 ? weightRun(L - i, m, rho) : 0.0;
        for (int c = 0; c < 3; ++c) {
            const double s0 = P[3 * (hi + 1) + c] - P[3 * lo + c];
            const double sl = double(i) * (P[3 * i + c] - P[3 * lo + c]) - (Q[3 * i + c] - Q[3 * lo + c]);
            const double sr = (Q[3 * (hi + 1) + c] - Q[3 * (i + 1) + c]) -
                              double(i) * (P[3 * (hi + 1) + c] - P[3 * (i + 1) + c]);
            const double sum = s0 - (sl + sr) * invRho + double(at(0)[c]) * wl + double(at(L - 1)[c]) * wr;
            rgb[c] = static_cast<float>(sum * invTotal);
        }
        put(i, rgb);
    }
}

// The vertical pass down each whole column.
void wholeColumnVertical(QBImage& out, const QBImage& src, const LensBlurGeometry& g) {
    const int W = g.width(), H = g.height();
    for (int x = 0; x < W; ++x)
        plainLine(
            H, [&](int r) { return src.data() + (std::size_t(r) * W + x) * 4 + 1; },
            [&](int r) { return g.rho(x, r); },
            [&](int r, const float* rgb) { std::copy(rgb, rgb + 3, out.data() + (std::size_t(r) * W + x) * 4 + 1); });
}

}  // namespace

TEST(QBZoomBlurEffect, FastVerticalPassTakesWholeColumnSums) {
    // The pass keeps only the rows of running sums its windows reach, in
    // blocks of columns: the results must be those of whole columns, bit for
    // bit, whether the kept rows wrap around many times, a few times, or the
    // reach spans the whole height; blocks full and partial; the eight-lane,
    // four-lane and scalar row loops alike. The alpha lane is the source's.
    struct Case {
        int w, h;
        float amount, transition;
        umbrix::Size original;
        umbrix::Rect crop;
    } cases[] = {
        {203, 700, 100, 0, {203, 700}, {0, 0, 203, 700}},            // short reach, the ring wraps often
        {150, 400, 100, 100, {600, 1600}, {300, 0, 150, 400}},       // longer reach, a crop of a larger original
        {9, 60, 100, 0, {9.0 * 200, 60.0 * 200}, {0, 0, 9, 60}},     // reach beyond the height
        {1, 50, 100, -100, {1, 50}, {0, 0, 1, 50}},                  // a single column
        {130, 1, 100, 0, {130, 1}, {0, 0, 130, 1}},                  // a single row
        {2048, 2050, 100, 0, {2048, 2050}, {0, 0, 2048, 2050}},      // larger than the caches: rows streamed out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto s = lensBlurSettings(c.amount, 0, c.transition, 100, 0.4, 0.55);
        LensBlurGeometry plain(s, c.w, c.h, c.original, c.crop);
        LensBlurGeometry tabulated = plain;
        tabulated.tabulate();
        EXPECT_EQ(plain.maxRho(), tabulated.maxRho());
        auto src = noiseImage(c.w, c.h, 29, -0.2f, 1.3f);
        const std::size_t floats = std::size_t(c.w) * c.h * 4;
        for (std::size_t i = 0; i < floats; i += 4) src->data()[i] = 0.25f + float(i / 4 % 7) * 0.1f;
        auto expected = src->copy();
        wholeColumnVertical(*expected, *src, plain);
        for (int lanes : {8, 4, 1})
            for (const LensBlurGeometry* g : {&plain, &tabulated}) {
                SCOPED_TRACE(testing::Message() << "lanes " << lanes);
                setLensBlurLanes(lanes);
                auto out = QBImage::createWithSize(c.w, c.h);
                std::fill(out->data(), out->data() + floats, -7.0f);
                lensBlurVertical(ImageARGBF(out->data(), c.w, c.h), ConstImageARGBF(src->data(), c.w, c.h), *g,
                                 LensBlurForm::Fast);
                setLensBlurLanes(8);
                EXPECT_EQ(std::memcmp(out->data(), expected->data(), std::size_t(c.w) * c.h * 16), 0);
            }
    }
}

namespace {

// The horizontal pass along each whole row, clamped to 0..1 and mixed with
// `original` by op.
void wholeRowHorizontal(QBImage& out, const QBImage& src, const QBImage& original, float op,
                        const LensBlurGeometry& g) {
    const int W = g.width(), H = g.height();
    for (int r = 0; r < H; ++r)
        plainLine(
            W, [&](int x) { return src.data() + (std::size_t(r) * W + x) * 4 + 1; },
            [&](int x) { return g.rho(x, r); },
            [&](int x, const float* rgb) {
                float* o = out.data() + (std::size_t(r) * W + x) * 4 + 1;
                const float* m = original.data() + (std::size_t(r) * W + x) * 4 + 1;
                for (int c = 0; c < 3; ++c) o[c] = m[c] + (std::clamp(rgb[c], 0.0f, 1.0f) - m[c]) * op;
            });
}

}  // namespace

TEST(QBZoomBlurEffect, FastHorizontalPassTakesWholeRowSums) {
    // Runs of neighbouring pixels that share one tap reach and stay inside
    // the row are worked out several at a time; the others (reach changing
    // inside the run, taps past an end, the sharp zone, a row's last few
    // pixels) one by one. Every pixel must get the bits of the plain form:
    // widths with every remainder by 4 and 8, radii from 1 to past the width,
    // values outside 0..1 (clamped), with and without the opacity mix; the
    // eight-lane, four-lane and scalar row loops alike.
    struct Case {
        int w, h;
        float amount, radius, transition;
        umbrix::Size original;
        umbrix::Rect crop;
    } cases[] = {
        {203, 7, 100, 0, 0, {203, 7}, {0, 0, 203, 7}},
        {250, 5, 100, 30, 100, {250, 5}, {0, 0, 250, 5}},
        {131, 4, 60, 10, -100, {524, 16}, {262, 8, 131, 4}},    // a crop of a larger original
        {9, 6, 100, 0, 0, {9.0 * 200, 6.0 * 200}, {0, 0, 9, 6}},  // reach beyond the width
        {17, 3, 100, 0, -60, {17, 3}, {0, 0, 17, 3}},
        {8, 3, 100, 0, 0, {8, 3}, {0, 0, 8, 3}},
        {1, 3, 100, 0, 0, {1, 3}, {0, 0, 1, 3}},
    };
    for (const auto& c : cases) {
        const auto s = lensBlurSettings(c.amount, c.radius, c.transition, 100, 0.45, 0.5);
        LensBlurGeometry plain(s, c.w, c.h, c.original, c.crop);
        LensBlurGeometry tabulated = plain;
        tabulated.tabulate();
        auto src = noiseImage(c.w, c.h, 41, -0.3f, 1.4f);
        auto original = noiseImage(c.w, c.h, 43);
        for (float op : {1.0f, 0.6f}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " op " << op);
            auto expected = src->copy();
            wholeRowHorizontal(*expected, *src, *original, op, plain);
            for (int lanes : {8, 4, 1})
                for (const LensBlurGeometry* g : {&plain, &tabulated}) {
                    SCOPED_TRACE(testing::Message() << "lanes " << lanes);
                    setLensBlurLanes(lanes);
                    auto out = src->copy();
                    const ImageARGBF o(out->data(), c.w, c.h);
                    lensBlurHorizontal(o, ConstImageARGBF(src->data(), c.w, c.h), *g, LensBlurForm::Fast);
                    setLensBlurLanes(8);
                    lensBlurOpacity(o, ConstImageARGBF(original->data(), c.w, c.h), op);
                    EXPECT_EQ(std::memcmp(out->data(), expected->data(), std::size_t(c.w) * c.h * 16), 0);
                }
        }
    }
}

TEST(QBZoomBlurEffect, RadiusTableHoldsThePowersBitForBit) {
    // The table squares (transition 0) or keeps (transition -100) the
    // distance instead of calling the power, except where the square might
    // round otherwise; every entry must be the power's value. Sizes that are
    // and are not multiples of four; centres that put tiny and zero distances
    // on the zone's rim; a large blur scale so that rounding shows in rho.
    struct Case {
        int w, h;
        float amount, radius, transition;
        double cx, cy;
    } cases[] = {
        {1001, 777, 100, 0, 0, 0.5, 0.5},     // zone of radius 0: every distance squared
        {640, 480, 60, 30, 0, 0.31, 0.77},    // a zone; distances from 0 up
        {257, 333, 100, 100, -100, 0.5, 0.5}, // exponent 1
        {3, 5, 100, 0, 0, 0.0, 1.0},          // narrower than one step of four
        {300, 200, 100, 40, 37, 0.6, 0.4},    // another exponent: the plain form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " transition " << c.transition);
        const auto s = lensBlurSettings(c.amount, c.radius, c.transition, 100, c.cx, c.cy);
        // An original 64 times the working size, so B is large.
        const umbrix::Size original{c.w * 64.0, c.h * 64.0};
        const umbrix::Rect crop{c.w * 16.0, c.h * 8.0, double(c.w), double(c.h)};
        LensBlurGeometry plain(s, c.w, c.h, original, crop);
        LensBlurGeometry tabulated = plain;
        tabulated.tabulate();
        int differing = 0;
        for (int32_t r = 0; r < c.h; ++r)
            for (int32_t x = 0; x < c.w; ++x) {
                const float a = plain.rho(x, r);
                const float b = tabulated.rhoRow(r)[x];
                if (std::memcmp(&a, &b, sizeof a) != 0 && ++differing <= 5)
                    ADD_FAILURE() << "x " << x << " row " << r << ": " << a << " vs " << b;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(plain.maxRho(), tabulated.maxRho());
    }
}

TEST(QBZoomBlurEffect, WholeBlurEqualsItsPassesOneByOne) {
    // The last pass mixes with the original as it stores: the same bits as
    // the four passes and the opacity mix run apart, also when the output is
    // the original itself (through two scratch pictures).
    const int W = 83, H = 57;
    const auto s = lensBlurSettings(100, 10, 30, 100, 0.4, 0.6);
    LensBlurGeometry g(s, W, H, {double(W), double(H)}, {0, 0, double(W), double(H)});
    auto src = noiseImage(W, H, 31, -0.1f, 1.1f);
    for (auto form : {LensBlurForm::Fast, LensBlurForm::Direct})
        for (float op : {1.0f, 0.37f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << "op " << op << (form == LensBlurForm::Fast ? " fast" : " direct"));
            auto whole = src->copy();
            auto apart = src->copy();
            auto scratch = QBImage::createWithSize(W, H);
            const ConstImageARGBF original(src->data(), W, H);
            lensBlur(ImageARGBF(whole->data(), W, H), original, ImageARGBF(scratch->data(), W, H), g, op, form);
            const ImageARGBF out(apart->data(), W, H), tmp(scratch->data(), W, H);
            lensBlurVertical(tmp, original, g, form);
            lensBlurHorizontal(out, tmp, g, form);
            lensBlurVertical(tmp, out, g, form);
            lensBlurHorizontal(out, tmp, g, form);
            lensBlurOpacity(out, original, op);
            EXPECT_EQ(std::memcmp(whole->data(), apart->data(), std::size_t(W) * H * 16), 0);
            // Through two scratch pictures, the output being the original itself.
            auto inPlace = src->copy();
            auto second = QBImage::createWithSize(W, H);
            lensBlur(ImageARGBF(inPlace->data(), W, H), ConstImageARGBF(inPlace->data(), W, H),
                     ImageARGBF(scratch->data(), W, H), ImageARGBF(second->data(), W, H), g, op, form);
            EXPECT_EQ(std::memcmp(inPlace->data(), apart->data(), std::size_t(W) * H * 16), 0);
        }
}

TEST(QBZoomBlurEffect, EdgeTapsRepeatTheEdgeRowsAndColumns) {
    // Only row 0 differs from the rest: in the vertical pass the pixel of the
    // top row sees it once directly and once for every tap above the image.
    const int W = 9, H = 12;
    auto src = QBImage::createWithSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* p = src->data() + (std::size_t(y) * W + x) * 4;
            p[0] = 1;
            p[1] = p[2] = p[3] = y == 0 ? 1.0f : 0.0f;
        }
    const auto s = lensBlurSettings(100, 0, 0, 100, 0.5, 0.5);
    // A crop of the original's corner at full scale: large radii on a small picture.
    LensBlurGeometry g(s, W, H, {double(W) * 200, double(H) * 200}, {0, 0, double(W), double(H)});
    for (auto form : {LensBlurForm::Direct, LensBlurForm::Fast}) {
        auto out = QBImage::createWithSize(W, H);
        lensBlurVertical(ImageARGBF(out->data(), W, H), ConstImageARGBF(src->data(), W, H), g, form);
        const int x = 0, r = 0;
        const float rho = g.rho(x, r);
        ASSERT_GT(rho, 2.0f);
        double num = 0, den = 0;
        for (int j = -int(std::ceil(rho)) - 1; j <= int(std::ceil(rho)) + 1; ++j) {
            const double w = std::fabs(j) < rho ? 1.0 - std::fabs(j) / rho : 0.0;
            num += w * (std::clamp(r + j, 0, H - 1) == 0 ? 1.0 : 0.0);
            den += w;
        }
        EXPECT_NEAR(out->data()[1], num / den, 1e-5);
    }
    // A flat picture stays flat everywhere, edges included.
    auto flat = QBImage::createWithSize(W, H);
    for (int i = 0; i < W * H * 4; ++i) flat->data()[i] = 0.4f;
    auto scratch = QBImage::createWithSize(W, H);
    auto out = QBImage::createWithSize(W, H);
    lensBlur(ImageARGBF(out->data(), W, H), ConstImageARGBF(flat->data(), W, H),
             ImageARGBF(scratch->data(), W, H), g, 1.0f, LensBlurForm::Fast);
    for (int i = 0; i < W * H; ++i) EXPECT_NEAR(out->data()[i * 4 + 2], 0.4f, 1e-6f);
}

TEST(QBZoomBlurEffect, CropKeepsTheZoneWhereItIsOnTheOriginal) {
    const int ow = 300, oh = 200;
    auto full = noiseImage(ow, oh, 21);
    QBZoomBlurEffect e;
    e.parameters()[QBZoomBlurEffect::kAmount]->setValue(80);
    e.parameters()[QBZoomBlurEffect::kRadius]->setValue(20);
    umbrix::vignette::setCentre(e, {0.35, 0.6}, false);
    auto whole = render(e, *full, {double(ow), double(oh)}, {0, 0, double(ow), double(oh)});

    const int cx = 90, cy = 40, cw = 160, ch = 120;
    const int top = oh - cy - ch;
    auto part = QBImage::createWithSize(cw, ch);
    for (int y = 0; y < ch; ++y)
        std::memcpy(part->data() + std::size_t(y) * cw * 4, full->data() + (std::size_t(top + y) * ow + cx) * 4,
                    std::size_t(cw) * 16);
    auto cropped = render(e, *part, {double(ow), double(oh)}, {double(cx), double(cy), double(cw), double(ch)});
    // Away from the crop's edges (where taps repeat the crop's own edge) the
    // two renders agree.
    const int margin = 16;
    float worst = 0;
    for (int y = margin; y < ch - margin; ++y)
        for (int x = margin; x < cw - margin; ++x)
            for (int k = 1; k < 4; ++k)
                worst = std::max(worst, std::fabs(cropped->data()[(std::size_t(y) * cw + x) * 4 + k] -
                                                  whole->data()[(std::size_t(top + y) * ow + cx + x) * 4 + k]));
    EXPECT_LT(worst, 1e-5f);
    // The zone's centre is left sharp: pixel at (0.35 ow, 0.6 oh) from the bottom-left.
    const int zx = int(0.35 * ow) - cx, zy = (oh - 1 - int(0.6 * oh)) - top;
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(cropped->data()[(std::size_t(zy) * cw + zx) * 4 + k],
                  part->data()[(std::size_t(zy) * cw + zx) * 4 + k]);
}

TEST(QBZoomBlurEffect, TinyPicturesDoNotCrash) {
    for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{1, 5}}) {
        auto img = noiseImage(w, h);
        QBZoomBlurEffect e;
        e.parameters()[QBZoomBlurEffect::kAmount]->setValue(100);
        e.parameters()[QBZoomBlurEffect::kRadius]->setValue(0);
        auto out = render(e, *img, {double(w), double(h)}, {0, 0, double(w), double(h)});
        for (int i = 0; i < w * h * 4; ++i) EXPECT_TRUE(std::isfinite(out->data()[i]));
        auto again = img->copy();
        e.processImage(again, again, nullptr, nullptr);
    }
}
