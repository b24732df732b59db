/*
 * Runs the exposure, contrast and whites/blacks effects on small in-memory images and compares
 * single lanes with known results. Pixels hold four floats in the order A, R, G, B, so lane l of
 * pixel i is at i * 4 + l and lane 0 is alpha. Expected values come from apply_exposure, from
 * tables of worked numbers, or from a plain two-pass reference. Exact comparison is used where
 * both sides should do the same arithmetic, and tolerances where rounding or a small weight gets
 * in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "effects/tone/QBWhitesBlacksEffect.h"
#include "imaging/CExposure.h"
#include "imaging/QBPreprocessor.h"
#include "effects/tone/ToneTestSupport.h"

using tonetest::makeFlat;
using tonetest::makePicture;
using tonetest::pixels;

namespace {

// Makes the effect directly, without the registry, and sets the sliders given. Those not named
// keep their defaults, so an empty list yields the neutral effect. Each id must belong to E, since
// the lookup result is used at once.
template <typename E>
std::shared_ptr<E> effectWith(std::initializer_list<std::pair<std::string, float>> values) {
    auto e = std::make_shared<E>();
    for (const auto& [id, v] : values) e->parameterWithIdentifier(id)->setValue(v);
    return e;
}

// One row of pixels (A, R, G, B each) as an image.
std::shared_ptr<QBImage> rowImage(const std::vector<std::vector<float>>& px) {
    // Every inner vector must have four values, as the copy loop reads exactly that many.
    auto img = QBImage::createWithSize(px.size(), 1);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (std::size_t l = 0; l < 4; ++l) img->data()[i * 4 + l] = px[i][l];
    return img;
}

// Renders in place (output == input), as the chain does.
std::vector<float> renderInPlace(QBEffect& effect, const QBImage& src) {
    // Working on a copy keeps src unchanged, so callers can still compare the result with it.
    auto img = src.copy();
    QBPreprocessor pre;
    // The original size and the crop both cover the whole image, which describes an uncropped
    // picture at full scale.
    pre.setImage(img, nullptr, umbrix::Size{double(img->imageWidth()), double(img->imageHeight())},
                 umbrix::Rect(0, 0, double(img->imageWidth()), double(img->imageHeight())), CamDataDefault());
    effect.processImage(img, img, nullptr, &pre);
    return pixels(*img);
}

TEST(ExposureEffect, EveryColourLaneFollowsTheCurveUnclampedAlphaUntouched) {
    const auto src = rowImage({{0.3f, 0.0f, 0.25f, 0.5f}, {0.6f, 0.75f, 1.0f, 1.2f}, {1.0f, -0.1f, 0.1f, 0.9f}});
    // Pairs of slider and curve factor. The two directions are not symmetric: from 1 at slider 0,
    // a full step down takes off 0.35 and a full step up adds 0.5.
    for (const auto& [slider, a] : std::vector<std::pair<float, float>>{{-100, 0.65f}, {0, 1.0f}, {100, 1.5f}}) {
        SCOPED_TRACE(slider);
        auto effect = effectWith<QBExposureEffect>({{"QBExposureEffect_Exposure", slider}});
        // Into a separate output whose alpha must stay as it was.
        auto out = makeFlat(3, 1, 7.0f, 0, 0, 0);
        effect->processImage(src, out, nullptr, nullptr);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(out->data()[i * 4], 7.0f);
            for (std::size_t l = 1; l < 4; ++l)
                EXPECT_EQ(out->data()[i * 4 + l], apply_exposure(src->data()[i * 4 + l], a, 0.9f, 0.5f));
        }
        if (slider == 100) {
            EXPECT_GT(out->data()[4 * 1 + 2], 1.0f);  // white goes past 1: no clamp
            // This lane is 0 in the source, so the curve at 100 must raise even black by more than
            // 0.01.
            EXPECT_GT(out->data()[1], src->data()[1] + 0.01f);
        }
        if (slider == -100) {
            // Red of the second pixel, 0.75 in the source, has to come out visibly darker.
            EXPECT_LT(out->data()[4 * 1 + 1], 0.7f);
        }
    }
}

TEST(ContrastEffect, StretchAboutHalfAndClampAllLanes) {
    struct Case {
        float slider, in, out;
    };
    // The numbers fit (in - 0.5) * k + 0.5 with k = 1.6 at 100, 0.6 at -100 and 1 at 0. At 100 an
    // input of 0.1874 gives -0.00016, which clamps to 0; at -100 white gives 0.5 * 0.6 + 0.5 =
    // 0.8.
    const std::vector<Case> cases{
        {100, 0.1874f, 0.0f}, {100, 0.8126f, 1.0f}, {100, 0.0f, 0.0f}, {100, 1.0f, 1.0f},
        {-100, 0.0f, 0.2f},   {-100, 1.0f, 0.8f},   {-100, 0.5f, 0.5f}, {0, 0.3f, 0.3f},
        {0, -0.2f, 0.0f},     {0, 1.3f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slider << " " << c.in);
        auto effect = effectWith<QBContrastEffect>({{"QBContrastEffect_contrast", c.slider}});
        const auto out = renderInPlace(*effect, *rowImage({{0.5f, c.in, c.in, c.in}}));
        for (int l = 1; l < 4; ++l) EXPECT_NEAR(out[l], c.out, 1e-6f);
        EXPECT_EQ(out[0], 0.5f);
    }
    // Just inside the clipping points values stay strictly inside 0..1.
    auto strong = effectWith<QBContrastEffect>({{"QBContrastEffect_contrast", 100}});
    // With k = 1.6 the clipping points are 0.1875 and 0.8125. These inputs lie 0.0001 inside them
    // and land near 0.00016 and 0.99984.
    const auto inner = renderInPlace(*strong, *rowImage({{1.0f, 0.1876f, 0.8124f, 0.5f}}));
    EXPECT_GT(inner[1], 0.0f);
    EXPECT_LT(inner[2], 1.0f);
    EXPECT_EQ(inner[3], 0.5f);
    // Alpha is only clamped.
    auto flat = effectWith<QBContrastEffect>({{"QBContrastEffect_contrast", 60}});
    // The alpha of 0.4 is the telling one: a stretch about 0.5 would move it, while 0.5 would stay
    // put either way. The other two reach both ends of the clamp.
    const auto alpha = renderInPlace(*flat, *rowImage({{1.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f, 0.5f}, {0.4f, 0.5f, 0.5f, 0.5f}}));
    EXPECT_EQ(alpha[0], 1.0f);
    EXPECT_EQ(alpha[4], 0.0f);
    EXPECT_EQ(alpha[8], 0.4f);
    // Slider 0: nothing changes beyond the clamp and the rounding of
    // going through (x - 0.5) + 0.5.
    auto zero = effectWith<QBContrastEffect>({});
    const auto pic = makePicture(37, 11);
    const auto same = renderInPlace(*zero, *pic);
    const auto before = pixels(*pic);
    // From 0.25 to 1 the subtraction of 0.5 is exact. Below 0.25 the difference is stored in steps
    // of about 3e-8, so low bits can be lost, which the tolerance covers. Only the upper clamp is
    // applied to the expected value, so the picture must hold no negative lanes.
    for (std::size_t i = 0; i < same.size(); ++i)
        EXPECT_NEAR(same[i], std::min(1.0f, before[i]), 3e-8f) << i;
}

// The two passes written out as the system describes them, over a whole
// image each, with the constants as literals.
std::vector<float> whitesBlacksReference(const QBImage& src, float whites, float blacks) {
    const float w = whites / 100.0f, b = blacks / 100.0f;
    // Both factors are piecewise linear and meet at about 1 for slider 0. Whites run from 0.93 to
    // 1.6 and blacks from 0.75 to 1.1; whites at -50 give 0.93 + 0.07 * 0.5 = 0.965.
    const float wf = w < 0 ? 0.93f + 0.06999999f * (w + 1.0f) : 1.0f + 0.6f * w;
    const float bf = b < 0 ? 0.75f + 0.25f * (b + 1.0f) : 1.0f + 0.100000024f * b;
    std::vector<float> out = pixels(src);
    // The second pass reads what the first wrote, clamped, so swapping the passes would change the
    // result.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < out.size(); i += 4) {
            const float R = out[i + 1], G = out[i + 2], B = out[i + 3];
            // Splits the colour into luma and two chroma values. Only luma is altered, so before
            // clamping the three lanes shift by nearly the same amount and the tint is kept.
            const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
            const float Cb = -0.1687f * R - 0.3313f * G + 0.5f * B;
            const float Cr = 0.5f * R - 0.4187f * G - 0.0813f * B;
            float z, weight, Y2;
            if (pass == 0) {
                // The product is taken in double and then narrowed to float. The test compares
                // exactly, so doing this in float could break it in the last bit.
                z = float(double(Y - 1.0f) * 2.718281828459045 * 1.2000000476837158);
                // A bell centred on white, scaled to 2.5 and cut at 1, so luma from about 0.71 up
                // gets the full curve. At 0.6 the weight is about 0.46, and at black about
                // 0.00006.
                weight = std::min(1.0f, std::max(0.0f, 2.5f * std::exp(-z * z)));
                Y2 = Y + (apply_exposure(Y, wf, 0.99f, 0.5f) - Y) * weight;
            } else {
                z = float(double(Y) * 2.718281828459045 * 1.5);
                // The same bell centred on black: luma 0.1 gives 1.5 * 0.847, cut to 1, while luma
                // 0.6 gives only about 0.0038.
                weight = std::min(1.0f, std::max(0.0f, 1.5f * std::exp(-z * z)));
                Y2 = Y + (apply_exposure(Y, bf, 1.0f, 0.5f) - Y) * weight;
            }
            out[i + 1] = std::min(1.0f, std::max(0.0f, Y2 + 1.402f * Cr));
            out[i + 2] = std::min(1.0f, std::max(0.0f, Y2 - 0.34414f * Cb - 0.71414f * Cr));
            out[i + 3] = std::min(1.0f, std::max(0.0f, Y2 + 1.772f * Cb));
        }
    return out;
}

TEST(WhitesBlacksEffect, MatchesTwoWholeImagePasses) {
    const auto pic = makePicture(64, 23);
    for (const auto& [whites, blacks] :
         std::vector<std::pair<float, float>>{{0, 0}, {100, 0}, {-100, 0}, {0, 100}, {0, -100}, {55, -35}}) {
        SCOPED_TRACE(testing::Message() << whites << " " << blacks);
        auto effect = effectWith<QBWhitesBlacksEffect>(
            {{"QBWhitesBlacksEffect_Whites", whites}, {"QBWhitesBlacksEffect_Blacks", blacks}});
        // Compared without tolerance, so the effect may order its work differently but must reach
        // bit-identical floats.
        EXPECT_EQ(renderInPlace(*effect, *pic), whitesBlacksReference(*pic, whites, blacks));
    }
}

TEST(WhitesBlacksEffect, WeightsDecideWhichTonesMove) {
    // Gray pixels (no chroma): black, luma 0.1, 0.6 and 0.8.
    const auto grays = rowImage({{1, 0, 0, 0}, {1, 0.1f, 0.1f, 0.1f}, {1, 0.6f, 0.6f, 0.6f}, {1, 0.8f, 0.8f, 0.8f}});
    auto whites = effectWith<QBWhitesBlacksEffect>({{"QBWhitesBlacksEffect_Whites", 100}});
    // The neutral render is the baseline instead of the input, because both passes still run at
    // slider 0 and can shift a gray slightly.
    auto neutral = effectWith<QBWhitesBlacksEffect>({});
    const auto w = renderInPlace(*whites, *grays);
    const auto n = renderInPlace(*neutral, *grays);
    // Whites +100: black barely moves against the neutral render; 0.8 gets the full curve.
    EXPECT_NEAR(w[1], n[1], 1e-5f);
    // Index 13 is red of the fourth pixel, luma 0.8. Its weight is cut to 1, so it takes the whole
    // curve with factor 1.6.
    EXPECT_NEAR(w[13], std::min(1.0f, apply_exposure(0.8f, 1.6f, 0.99f, 0.5f)), 2e-4f);
    EXPECT_GT(w[13], n[13] + 0.02f);

    auto blacks = effectWith<QBWhitesBlacksEffect>({{"QBWhitesBlacksEffect_Blacks", -100}});
    const auto b = renderInPlace(*blacks, *grays);
    // Blacks -100: luma 0.1 gets the whole 0.75 curve, luma 0.6 almost nothing.
    EXPECT_NEAR(b[5], apply_exposure(n[5], 0.75f, 1.0f, 0.5f), 1e-3f);
    EXPECT_LT(b[5], n[5] - 0.01f);
    // Luma 0.6 has a blacks weight of about 0.0038, so it may move by at most 0.004 of the full
    // curve's shift, plus rounding.
    EXPECT_NEAR(b[9], n[9], 0.004f * std::fabs(apply_exposure(0.6f, 0.75f, 1.0f, 0.5f) - 0.6f) + 1e-5f);
    // The A lane is never written.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(b[i * 4], 1.0f);

    // Both at 0: out-of-range colour lanes are clamped, grays stay close.
    const auto clamped = renderInPlace(*neutral, *rowImage({{0.5f, 1.4f, 0.2f, -0.3f}}));
    for (int l = 1; l < 4; ++l) {
        EXPECT_GE(clamped[l], 0.0f);
        EXPECT_LE(clamped[l], 1.0f);
    }
    EXPECT_EQ(clamped[0], 0.5f);
    EXPECT_NEAR(n[9], 0.6f, 2e-3f);
}

TEST(PointEffects, SkipMismatchedOrEmptyImages) {
    auto exposure = effectWith<QBExposureEffect>({{"QBExposureEffect_Exposure", 50}});
    auto contrast = effectWith<QBContrastEffect>({{"QBContrastEffect_contrast", 50}});
    auto wb = effectWith<QBWhitesBlacksEffect>({{"QBWhitesBlacksEffect_Whites", 50}});
    const auto in = makeFlat(4, 4, 1, 0.3f, 0.3f, 0.3f);
    const auto small = makeFlat(3, 4, 1, 0.9f, 0.9f, 0.9f);
    const auto empty = QBImage::create();
    for (QBEffect* e : std::initializer_list<QBEffect*>{exposure.get(), contrast.get(), wb.get()}) {
        // The output is one column narrower than the input. Its 0.9 differs from the input's 0.3,
        // so a write would show, and it must survive for the next effect in the loop.
        e->processImage(in, small, nullptr, nullptr);
        EXPECT_EQ(small->data()[1], 0.9f);
        e->processImage(empty, empty, nullptr, nullptr);
        // Nothing can be compared for empty or null images; returning without a fault is the whole
        // check.
        e->processImage(nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace
