/*
 * Checks the glow effect from its sliders to its pixels. Three slider values become a mix, a blur
 * factor and a gain; the blur radius follows from the picture's width, the blur factor and the
 * ratio of whole picture to crop; the picture is then blurred by three box passes, screened over
 * itself and mixed back in. Alpha skips the last two steps and stays blurred. Expected pixels come
 * from two slower computations written here, one built on the library's box blur and one that sums
 * every window directly. The final test covers which slider changes are reported upwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "effects/glow/GlowKernel.h"
#include "effects/glow/QBGlowEffect.h"
#include "effects/glow/QBGlowGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBGroupDelegate.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

// Counts just the reports of a changed effect; the other callbacks do nothing, so they cannot
// disturb the count.
struct Recorder : QBGroupDelegate {
    int changes = 0;
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override {}
    void childDidToggleModifying(QBChild&) override {}
    void groupDidToggleEnabled(QBGroup&, bool) override {}
    void groupDidChangeEffectAtIndex(QBGroup&, std::size_t) override { ++changes; }
    void groupEffectDidChangeModifyingState(QBGroup&, QBEffect&) override {}
};

// A picture with a bright disc, a gradient and an alpha lane that is not
// uniform (so the blurred alpha can be told from the input's).
std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + (std::size_t(y) * w + x) * 4;
            const float dx = float(x - w / 3), dy = float(y - h / 2);
            // The disc has a radius of a third of the height, for example 8 px in a picture 24
            // high. Its hard edge makes the result sensitive to small changes of radius.
            const bool disc = dx * dx + dy * dy < float(h * h) / 9.0f;
            px[0] = (x % 7 == 0) ? 0.5f : 1.0f;
            px[1] = disc ? 0.95f : 0.2f * float(x) / float(w);
            px[2] = disc ? 0.9f : 0.3f;
            px[3] = disc ? 0.85f : 0.1f + 0.4f * float(y) / float(h);
        }
    return img;
}

std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

// A context whose whole picture is `pictureWidth` wide and whose crop is
// `cropWidth` wide.
void loadContext(QBPreprocessor& pre, const std::shared_ptr<QBImage>& img, double pictureWidth, double cropWidth) {
    pre.setImage(img, nullptr, umbrix::Size{pictureWidth, 1000}, umbrix::Rect(0, 0, cropWidth, 1000),
                 CamDataDefault());
}

std::shared_ptr<QBGlowEffect> glow(float amount, float smooth = 0, float threshold = 0) {
    auto e = std::make_shared<QBGlowEffect>();
    e->parameterWithIdentifier("QBGlowEffect_Amount")->setValue(amount);
    e->parameterWithIdentifier("QBGlowEffect_Smooth")->setValue(smooth);
    e->parameterWithIdentifier("QBGlowEffect_Threshold")->setValue(threshold);
    return e;
}

// Renders a fresh copy of `src` with `effect` (output == input, as the chain does).
std::vector<float> render(QBGlowEffect& effect, const QBImage& src, double pictureWidth, double cropWidth) {
    auto img = src.copy();
    QBPreprocessor pre;
    loadContext(pre, img, pictureWidth, cropWidth);
    effect.processImage(img, img, nullptr, &pre);
    return pixels(*img);
}

// The glow written out directly: three box passes at `radius`, then the
// screen with gain g and the mix by a, per lane in double precision.
std::vector<float> reference(const QBImage& src, uint32_t radius, double g, double a) {
    const int w = int(src.imageWidth()), h = int(src.imageHeight());
    std::vector<float> one(std::size_t(w) * h * 4), two(one.size());
    const ConstImageARGBF in(src.data(), w, h);
    // The buffers alternate, so no pass reads the one it is writing, and the third result ends up
    // in one, which is also returned.
    PXFX_FastBlurARGBFFFF(ImageARGBF(one.data(), w, h), in, radius);
    PXFX_FastBlurARGBFFFF(ImageARGBF(two.data(), w, h), ConstImageARGBF(one.data(), w, h), radius);
    PXFX_FastBlurARGBFFFF(ImageARGBF(one.data(), w, h), ConstImageARGBF(two.data(), w, h), radius);
    for (std::size_t i = 0; i < one.size(); ++i) {
        // Leaves the blurred alpha in place, since gain and mix apply to the colours alone.
        if (i % 4 == 0) continue;
        const double c = src.data()[i];
        double s = 1.0 - (1.0 - double(one[i]) * g) * (1.0 - c);
        // The gain can push the blur past 1. With blur 0.95, g 2 and c 0.2 the screen gives 1 +
        // 0.9 x 0.8 = 1.72, which is cut to 1 before the mix.
        s = std::fmin(1.0, std::fmax(0.0, s));
        one[i] = float(c + (s - c) * a);
    }
    return one;
}

// The blur sums in another order than the box blurs above (each of them
// rounds its running sums to single precision): within 2/65535 of them.
constexpr float kTolerance = 2.0f / 65535.0f;

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Results of different length count as infinitely far apart, so no tolerance can accept them.
    float worst = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Three box means of radius r with repeated edges, written out directly in
// double precision: each pass averages the clamped (2r+1) x (2r+1) window.
std::vector<double> exactBlur(const QBImage& src, int r) {
    const int w = int(src.imageWidth()), h = int(src.imageHeight());
    std::vector<double> a(src.data(), src.data() + std::size_t(w) * h * 4), b(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    // At the border the clamped index repeats the edge pixel: with r = 1 and x = 0
                    // the columns read are 0, 0 and 1. The divisor therefore stays (2r + 1)
                    // squared everywhere.
                    double sum = 0;
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            sum += a[(std::size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)) * 4 + c];
                    b[(std::size_t(y) * w + x) * 4 + c] = sum / double((2 * r + 1) * (2 * r + 1));
                }
        // After the swap a holds the newest pass, ready to be read by the next one or returned,
        // and b is free to be overwritten.
        std::swap(a, b);
    }
    return a;
}

}  // namespace

TEST(QBGlowEffect, ParametersAndGroup) {
    QBGlowEffect e;
    const auto& ps = e.parameters();
    ASSERT_EQ(ps.size(), 3u);
    const struct {
        const char* id;
        const char* title;
        float lo, hi, def;
    } expected[] = {{"QBGlowEffect_Amount", "Amount", 0, 100, 0},
                    {"QBGlowEffect_Smooth", "Smooth", -100, 100, 0},
                    {"QBGlowEffect_Threshold", "Threshold", -100, 100, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(*ps[i]->identifier(), expected[i].id);
        EXPECT_EQ(*ps[i]->name(), expected[i].title);
        EXPECT_EQ(ps[i]->minValue(), expected[i].lo);
        EXPECT_EQ(ps[i]->maxValue(), expected[i].hi);
        EXPECT_EQ(ps[i]->defaultValue(), expected[i].def);
        EXPECT_EQ(ps[i]->value(), expected[i].def);
    }
    EXPECT_EQ(e.alternateEffect(), QBEffect::AlternateNone);
    // At its defaults the effect may be skipped altogether, which matters because running it with
    // Amount 0 would still blur the alpha.
    EXPECT_TRUE(e.bypassOnDefaultParametersForCamData(CamDataDefault()));

    auto group = QBEffectRegistry::shared().makeGroup("QBGlowGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->identifier(), "QBGlowGroup");
    EXPECT_EQ(group->name(), "Glow");
    ASSERT_EQ(group->effects().size(), 1u);
    EXPECT_EQ(group->effects()[0]->archiveClassName(), "QBGlowEffect");
    EXPECT_TRUE(QBEffectRegistry::shared().makeEffect("QBGlowEffect"));
}

TEST(QBGlowEffect, SliderFactors) {
    // The rows fit these rules: mix is amount / 50, capped at 1. Smooth is 1 + s / 100 above zero
    // and 1 + 0.9 s / 100 below, so -50 gives 0.55. The gain is 0.7 + 1.3 t / 100 above zero and
    // 0.7 + 0.1 t / 100 below, so 50 gives 1.35 and -50 gives 0.65.
    const struct {
        float amount, smooth, threshold;
        float a, sm, g;
    } rows[] = {
        {0, 0, 0, 0.0f, 1.0f, 0.7f},        {25, -100, -100, 0.5f, 0.1f, 0.6f},
        {50, 100, 100, 1.0f, 2.0f, 2.0f},   {100, 50, 50, 1.0f, 1.5f, 1.35f},
        {10, -50, -50, 0.2f, 0.55f, 0.65f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.amount << " " << r.smooth << " " << r.threshold);
        const auto f = QBGlowEffect::factorsFor(r.amount, r.smooth, r.threshold);
        EXPECT_NEAR(f.mix, r.a, 1e-6);
        EXPECT_NEAR(f.smooth, r.sm, 1e-6);
        EXPECT_NEAR(f.threshold, r.g, 1e-6);
    }
}

TEST(QBGlowEffect, RadiusFollowsThePictureWidthAtTheInputsScale) {
    const float sm0 = QBGlowEffect::factorsFor(0, 0, 0).smooth;
    const float smMin = QBGlowEffect::factorsFor(0, -100, 0).smooth;
    const float smMax = QBGlowEffect::factorsFor(0, 100, 0).smooth;
    // The expected values fit width x ratio x smooth x 9 / 1024, rounded down and then held
    // between 1 and kMaxRadius.
    EXPECT_EQ(QBGlowEffect::blurRadius(1024, sm0, 1.0f), 9u);
    EXPECT_EQ(QBGlowEffect::blurRadius(512, sm0, 2.0f), 9u) << "half-size input of a picture twice the crop";
    EXPECT_EQ(QBGlowEffect::blurRadius(1024, smMin, 1.0f), 1u) << "0.9 px becomes the minimum radius";
    EXPECT_EQ(QBGlowEffect::blurRadius(1024, smMax, 1.0f), 18u);
    EXPECT_EQ(QBGlowEffect::blurRadius(100, sm0, 1.0f), 1u);
    // 6000 x 9 / 1024 is 52.7, so this case tells rounding down from rounding to nearest.
    EXPECT_EQ(QBGlowEffect::blurRadius(6000, sm0, 1.0f), 52u);
    EXPECT_EQ(QBGlowEffect::blurRadius(1024, sm0, 1e30f), QBGlowEffect::kMaxRadius);
    // A NaN must end at the minimum radius, because converting it straight to an integer is
    // undefined.
    EXPECT_EQ(QBGlowEffect::blurRadius(1024, std::nanf(""), 1.0f), 1u);
}

TEST(QBGlowEffect, PictureRatioComesFromTheContextAndFallsBackToOne) {
    auto img = makePicture(8, 8);
    QBPreprocessor pre;
    loadContext(pre, img, 3000, 1500);
    EXPECT_EQ(QBPictureRatio(&pre), 2.0f);
    EXPECT_EQ(QBPictureRatio(nullptr), 1.0f);
    // Zero, negative, NaN and infinite crop widths give no usable ratio, so 1 is used and the
    // radius follows the input's own width.
    for (double crop : {0.0, -5.0, std::nan(""), double(INFINITY)}) {
        loadContext(pre, img, 3000, crop);
        EXPECT_EQ(QBPictureRatio(&pre), 1.0f) << crop;
    }
    loadContext(pre, img, 0, 1500);
    EXPECT_EQ(QBPictureRatio(&pre), 1.0f);
}

// 1024 wide at the input's scale with Smooth 0: exactly three box passes of
// radius 9, and visibly not 8 or 10.
TEST(QBGlowEffect, RendersWithRadiusNineForA1024WidePicture) {
    auto src = makePicture(1024, 24);
    auto effect = glow(40, 0, 20);
    const auto f = QBGlowEffect::factorsFor(40, 0, 20);
    const auto out = render(*effect, *src, 1024, 1024);
    EXPECT_LE(maxDifference(out, reference(*src, 9, f.threshold, f.mix)), kTolerance);
    // A radius one step off must miss by over 100 times the tolerance, which shows that the match
    // above is not just a loose bound.
    EXPECT_GT(maxDifference(out, reference(*src, 8, f.threshold, f.mix)), 100 * kTolerance);
    EXPECT_GT(maxDifference(out, reference(*src, 10, f.threshold, f.mix)), 100 * kTolerance);

    // The same picture with a crop of half its width: W x ratio = 2048, radius 18.
    EXPECT_LE(maxDifference(render(*effect, *src, 2048, 1024), reference(*src, 18, f.threshold, f.mix)), kTolerance);
}

// Both amounts give a mix of exactly 1, so the results must be identical to the bit. Amount 25
// mixes by 0.5 and shows that the slider does have an effect.
TEST(QBGlowEffect, AmountFiftyEqualsAmountHundred) {
    auto src = makePicture(96, 40);
    const auto at50 = render(*glow(50, 30, -20), *src, 96, 96);
    EXPECT_EQ(at50, render(*glow(100, 30, -20), *src, 96, 96));
    EXPECT_NE(at50, render(*glow(25, 30, -20), *src, 96, 96));
}

TEST(QBGlowEffect, AmountZeroKeepsColoursAndTakesTheBlurredAlpha) {
    auto src = makePicture(64, 32);
    const auto out = render(*glow(0, 80, 80), *src, 64, 64);
    // Smooth 80 gives a factor of 1.8, and 64 x 1.8 x 9 / 1024 = 1.01, so the radius is 1. The
    // gain of 0.7 has no influence here: alpha is never screened, and the colours are compared
    // with the source.
    const auto blurred = reference(*src, QBGlowEffect::blurRadius(64, QBGlowEffect::factorsFor(0, 80, 80).smooth, 1),
                                   0.7, 0.0);
    bool alphaMoved = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 0) {
            ASSERT_NEAR(out[i], blurred[i], kTolerance) << i;
            // Without a pixel that moved, the comparison above could also pass on a picture whose
            // alpha the blur leaves as it was.
            alphaMoved |= out[i] != src->data()[i];
        } else {
            ASSERT_EQ(out[i], src->data()[i]) << i;
        }
    }
    EXPECT_TRUE(alphaMoved);
}

TEST(QBGlowEffect, ThresholdHundredDoublesTheBlurBeforeTheScreen) {
    auto src = QBImage::createWithSize(32, 16);
    // Blurring an even picture changes nothing, so gain 2 turns the blurred 0.5 into 1 and the
    // screen gives 1 - (1 - 1) x (1 - 0.5) = 1.
    for (std::size_t i = 0; i < 32 * 16 * 4; ++i) src->data()[i] = i % 4 == 0 ? 1.0f : 0.5f;
    const auto out = render(*glow(100, 0, 100), *src, 32, 32);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-6) << i;
    // Threshold 0 (gain 0.7): 1 - (1 - 0.35)(1 - 0.5) = 0.675.
    const auto plain = render(*glow(100, 0, 0), *src, 32, 32);
    EXPECT_NEAR(plain[1], 0.675f, 1e-6);
}

TEST(QBGlowEffect, SeparateOutputSerialRunAndPoolAgree) {
    auto src = makePicture(77, 45);
    auto effect = glow(35, -30, 60);
    // A picture 200 wide with a crop of 77 gives a ratio other than 1, so the context has a part
    // in each of these runs.
    const auto inPlace = render(*effect, *src, 200, 77);

    auto input = src->copy();
    auto output = QBImage::createWithSize(77, 45);
    QBPreprocessor pre;
    loadContext(pre, input, 200, 77);
    effect->processImage(input, output, nullptr, &pre);
    EXPECT_EQ(pixels(*output), inPlace);
    EXPECT_EQ(pixels(*input), pixels(*src)) << "the input is left alone";
    EXPECT_EQ(pre.recycledImageCount(), 1u) << "the scratch image goes back to the pool";
    effect->processImage(input, output, nullptr, &pre);
    // A second scratch image would raise the count to 2 once it was returned.
    EXPECT_EQ(pre.recycledImageCount(), 1u) << "and is reused";
    EXPECT_EQ(pixels(*output), inPlace);

    std::vector<float> serial;
    // An arena for one thread runs the work serially. Exact equality means that no pixel may
    // depend on how the rows or columns were shared out.
    tbb::task_arena(1).execute([&] { serial = render(*effect, *src, 200, 77); });
    EXPECT_EQ(serial, inPlace);

    // No context: the ratio is 1 and scratch comes from the effect itself.
    auto lone = src->copy();
    effect->processImage(lone, lone, nullptr, nullptr);
    // Equal widths in the context give a ratio of 1, so this render must match the one made
    // without a context.
    EXPECT_EQ(pixels(*lone), render(*effect, *src, 77, 77));
}

TEST(QBGlowEffect, BlurIsTheExactTripleBoxMean) {
    // Row means, then column means through rings of rows in blocks of
    // columns: against the blur written out directly, on pictures narrower
    // and wider than a block (with a partial last block), a single row or
    // column, an odd height, and radii from 1 to past the picture.
    const struct {
        // In the last case the window is 101 px wide on a 3 px picture, so nearly every sample is
        // a repeated edge pixel.
        int w, h, r;
    } cases[] = {{70, 45, 3}, {33, 20, 9}, {32, 9, 1}, {5, 40, 12}, {1, 17, 2}, {40, 1, 6}, {3, 3, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
        auto src = makePicture(c.w, c.h);
        const std::vector<double> exact = exactBlur(*src, c.r);
        std::vector<float> out(exact.size()), scratch(exact.size());
        // A null mix asks for the blur alone, so the result can be compared directly with the
        // exact means.
        umbrix::glow::glowBlur(ImageARGBF(out.data(), c.w, c.h), ConstImageARGBF(src->data(), c.w, c.h),
                               ImageARGBF(scratch.data(), c.w, c.h), uint32_t(c.r), nullptr);
        double worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - exact[i]));
        EXPECT_LT(worst, 1e-6);
        // In place, and with the screen: the screen of the exact blur.
        auto inPlace = src->copy();
        const umbrix::glow::GlowMix screen{1.3, 0.8};
        // Input and output are the same memory, yet the screen needs each original colour after
        // the blur has been computed. Output written too early would show as a difference below.
        umbrix::glow::glowBlur(ImageARGBF(inPlace->data(), c.w, c.h), ConstImageARGBF(inPlace->data(), c.w, c.h),
                               ImageARGBF(scratch.data(), c.w, c.h), uint32_t(c.r), &screen);
        std::vector<float> expected(out.size());
        // Uses the blur from the separate-buffer run above and the same gain and mix, so the
        // in-place run has to match it exactly.
        umbrix::glow::screenAndMixRow(src->data(), out.data(), expected.data(), out.size(), 1.3, 0.8);
        EXPECT_EQ(pixels(*inPlace), expected);
    }
}

TEST(QBGlowEffect, SmoothAndThresholdAreInertWhileAmountIsZero) {
    Recorder layer;
    QBGlowGroup group;
    // The recorder has to be attached before the sliders move, or the zero count below would prove
    // nothing.
    group.setParent(&layer);
    const auto& effect = group.effects()[0];
    auto amount = effect->parameterWithIdentifier("QBGlowEffect_Amount");
    auto smooth = effect->parameterWithIdentifier("QBGlowEffect_Smooth");
    auto threshold = effect->parameterWithIdentifier("QBGlowEffect_Threshold");

    // The new positions are kept but not reported, because at Amount 0 they could not alter any
    // colour.
    smooth->setValue(60);
    threshold->setValue(-40);
    EXPECT_EQ(layer.changes, 0);
    EXPECT_FALSE(effect->hasChangedValues());
    EXPECT_FALSE(smooth->enabled());
    EXPECT_FALSE(group.needsProcessingForData(CamDataDefault()));

    amount->setValue(20);
    // One report, for Amount itself; the two earlier moves are not made up for.
    EXPECT_EQ(layer.changes, 1);
    EXPECT_TRUE(effect->hasChangedValues());
    EXPECT_TRUE(smooth->enabled());
    // With Amount above zero Smooth is enabled, and moving it is reported again.
    smooth->setValue(10);
    EXPECT_EQ(layer.changes, 2);

    amount->setValue(0);  // Amount itself always reports
    EXPECT_EQ(layer.changes, 3);
    threshold->setValue(5);
    EXPECT_EQ(layer.changes, 3);
}
