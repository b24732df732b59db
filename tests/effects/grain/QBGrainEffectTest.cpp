/*
 * Checks the grain effect by rendering small synthetic images and comparing their pixels with a
 * serial formula kept here. Images are interleaved floats, four per pixel with alpha first, so the
 * helpers read colour from offsets 1 to 3. makePicture or makeFlat builds a source, grain builds
 * an effect with given sliders, and render runs it on a copy, which leaves the source free as
 * input for reference or roundTrip. Those two share grainPixel, so a luma difference from
 * roundTrip shows the grain alone. Further tests cover the generator, the noise row, archiving,
 * the scratch pool and change notifications.
 */
#include <gtest/gtest.h>
#include <random>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "effects/grain/GrainNoise.h"
#include "effects/grain/GrainRandom.h"
#include "effects/grain/QBGrainEffect.h"
#include "effects/grain/QBGrainGroup.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBGroupDelegate.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::kernels::ConstPlaneF;
using umbrix::kernels::PlaneF;

namespace {

// Counts only the effect-changed notifications; the other callbacks are pure stubs, so a test can
// assert exactly how many slider edits reached the group's parent.
struct Recorder : QBGroupDelegate {
    int changes = 0;
    void childDidChangeState(QBChild&, const umbrix::UserInfo*) override {}
    void childDidToggleModifying(QBChild&) override {}
    void groupDidToggleEnabled(QBGroup&, bool) override {}
    void groupDidChangeEffectAtIndex(QBGroup&, std::size_t) override { ++changes; }
    void groupEffectDidChangeModifyingState(QBGroup&, QBEffect&) override {}
};

// Coloured gradients over the whole range, with a white band at the top.
std::shared_ptr<QBImage> makePicture(int w, int h) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + (std::size_t(y) * w + x) * 4;
            px[0] = 1.0f;
            // Integer division sets the band height: 40 rows give 8 white ones, while a height
            // below 5 gives none.
            if (y < h / 5) {
                px[1] = px[2] = px[3] = 1.0f;
                continue;
            }
            // Dividing by w - 1 and h - 1 makes the last column and row reach exactly 1, so both
            // sizes must be greater than 1.
            px[1] = float(x) / float(w - 1);
            // Green stays within 0.2 to 0.8, so no pixel below the band can be pure white.
            px[2] = 0.5f + 0.3f * std::sin(float(x + y) * 0.3f);
            px[3] = float(y) / float(h - 1);
        }
    return img;
}

// Fills the image with one grey v and alpha 1; every fourth float, starting at index 0, is alpha.
std::shared_ptr<QBImage> makeFlat(int w, int h, float v) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    for (std::size_t i = 0; i < std::size_t(w) * h * 4; ++i) img->data()[i] = i % 4 == 0 ? 1.0f : v;
    return img;
}

// Copies the pixels out, so results can be compared with == after the image is gone or rendered
// again.
std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

std::shared_ptr<QBGrainEffect> grain(float amount, float softness = 50, float contrast = 50) {
    auto e = std::make_shared<QBGrainEffect>();
    e->parameterWithIdentifier("QBGrainEffect_Amount")->setValue(amount);
    e->parameterWithIdentifier("QBGrainEffect_Softness")->setValue(softness);
    e->parameterWithIdentifier("QBGrainEffect_Contrast")->setValue(contrast);
    return e;
}

// Renders a fresh copy of `src` in place with a crop `cropWidth` wide.
std::vector<float> render(QBEffect& effect, const QBImage& src, double cropWidth) {
    auto img = src.copy();
    QBPreprocessor pre;
    // The working scale is the image width over the crop width: a 37 pixel wide image with
    // cropWidth 74 renders at 0.5. The height of 100 is arbitrary, as the reference formula uses
    // the width only.
    pre.setImage(img, nullptr, umbrix::Size{cropWidth, 100}, umbrix::Rect(0, 0, cropWidth, 100), CamDataDefault());
    effect.processImage(img, img, nullptr, &pre);
    return pixels(*img);
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// One pixel through luma/chroma and back, with `k` times the grain of the
// blurred noise value n added to the luma.
void grainPixel(const float* in, float* out, float n, float k) {
    const float R = in[1], G = in[2], B = in[3];
    const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
    const float Cb = -0.1687f * R - 0.3313f * G + 0.5f * B;
    const float Cr = 0.5f * R - 0.4187f * G - 0.0813f * B;
    // The noise is centred on 0.5, which leaves g equal to Y. The next line shrinks the offset by
    // 1 - Y, so a pixel with Y = 1 gets none. With Y = 0.5, n = 0.6 and k = 1: g = 0.7, h = 0.6, m
    // is about 0.677, b about 0.568 and Y2 about 0.635.
    const float g = Y + 2.0f * (n - 0.5f);
    const float h = g + (Y - g) * Y;
    const float m = Y + 0.35354882f * (1.0f - Y);
    const float b = Y + (h - Y) * m;
    // Clamping the luma before the chroma is added back, and each channel again afterwards, is
    // part of the expected result; a single clamp at the end would give other values for saturated
    // colours.
    const float Y2 = clamp01(Y + (b - Y) * 2.0f * k);
    out[0] = 1.0f;
    out[1] = clamp01(Y2 + 1.402f * Cr);
    out[2] = clamp01(Y2 - 0.34414f * Cb - 0.71414f * Cr);
    out[3] = clamp01(Y2 + 1.772f * Cb);
}

// The grain written out as one serial pass: slider mapping, noise plane drawn
// top to bottom, Gaussian, luma addition.
std::vector<float> reference(const QBImage& src, float amount, float softness, float contrast, double cropWidth,
                             uint32_t seed) {
    const int w = int(src.imageWidth()), h = int(src.imageHeight());
    // Amount 50, softness 25 and contrast 75 at scale 0.5 give a = 0.5, soft = 0.45, con = 2, k =
    // 0.125, sigma = 1.7875 and q = 16. Both piecewise curves have their knee at the slider's
    // middle, where softness yields 0.5 and contrast 1 from either side.
    const float a = amount == 0 ? 0.0f : amount * 0.01f;
    const float t = softness * 0.01f;
    const float soft = t <= 0.5f ? 0.4f + 0.19999999f * t : 0.5f + 0.70000005f * (t - 0.5f);
    const float u = contrast * 0.01f;
    const float con = u <= 0.5f ? 0.3f + 1.4f * u : 1.0f + 4.0f * (u - 0.5f);
    const auto s = float(double(float(w)) / cropWidth);
    const float k = a * a * s, sigma = soft * 7.0f * s * a + 1.0f, q = con * 16.0f * s;

    std::vector<float> noise(std::size_t(w) * h), blurred(noise.size());
    // One generator runs through the whole plane, three draws per pixel in row order, so pixel i
    // uses draws 3i to 3i + 2. Changing the number or order of draws shifts the pattern of all
    // later pixels.
    umbrix::GrainRandom random(seed);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        const float* px = src.data() + i * 4;
        // Tests compare the output exactly, so even the order of these float additions matters.
        const float L = (0.299f * px[1] + 0.587f * px[2]) + 0.114f * px[3];
        float r = 0;
        // Each draw is scaled to about -0.5 to 0.5; averaging three of them clusters the noise
        // around zero and keeps it within that range.
        for (int d = 0; d < 3; ++d) r += float(random.draw31()) * 0x1p-31f - 0.5f;
        // The swing grows with the pixel's own luma, so black stays at exactly 0.5, the neutral
        // value. With a = 1, q = 16 and L = 0.5, a mean of 0.05 gives 0.9, while 0.1 would give
        // 1.3 and is clamped to 1.
        noise[i] = clamp01(std::sqrt(a) * q * (r * (1.0f / 3.0f)) * L + 0.5f);
    }
    PXFX_GaussianBlurF(PlaneF(blurred.data(), w, h), ConstPlaneF(noise.data(), w, h), sigma);
    std::vector<float> out(noise.size() * 4);
    for (std::size_t i = 0; i < noise.size(); ++i) grainPixel(src.data() + i * 4, out.data() + i * 4, blurred[i], k);
    return out;
}

// Neutral noise and k = 0 leave the luma untouched, so only the conversion and its clamps remain.
// The conversion factors are rounded, so the result need not equal the source exactly; that is why
// tests take this as their grain-free baseline rather than the source itself.
std::vector<float> roundTrip(const QBImage& src) {
    std::vector<float> out(src.imageWidth() * src.imageHeight() * 4);
    for (std::size_t i = 0; i < out.size() / 4; ++i) grainPixel(src.data() + i * 4, out.data() + i * 4, 0.5f, 0.0f);
    return out;
}

float luma(const float* px) { return 0.299f * px[1] + 0.587f * px[2] + 0.114f * px[3]; }

}  // namespace

TEST(QBGrainEffect, ParametersAndGroup) {
    QBGrainEffect e;
    const auto& ps = e.parameters();
    ASSERT_EQ(ps.size(), 3u);
    const struct {
        const char* id;
        const char* title;
        float def;
    } expected[] = {{"QBGrainEffect_Amount", "Amount", 0},
                    {"QBGrainEffect_Softness", "Softness", 50},
                    {"QBGrainEffect_Contrast", "Contrast", 50}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(*ps[i]->identifier(), expected[i].id);
        EXPECT_EQ(*ps[i]->name(), expected[i].title);
        EXPECT_EQ(ps[i]->minValue(), 0.0f);
        EXPECT_EQ(ps[i]->maxValue(), 100.0f);
        EXPECT_EQ(ps[i]->defaultValue(), expected[i].def);
        EXPECT_EQ(ps[i]->archiveClassName(), "QBParameter");
    }
    // The renders compared below depend on new effects starting from this shared seed.
    EXPECT_EQ(e.seed(), QBGrainEffect::kDefaultSeed);

    auto group = QBEffectRegistry::shared().makeGroup("QBGrainGroup");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name(), "Grain");
    ASSERT_EQ(group->effects().size(), 1u);
    EXPECT_EQ(group->effects()[0]->archiveClassName(), "QBGrainEffect");
    EXPECT_TRUE(QBEffectRegistry::shared().makeEffect("QBGrainEffect"));
}

// Each row lists the sliders and scale, then the factors expected from them. The first three rows
// after the zero row vary softness and contrast at full amount; the last sits between the knees
// and the ends of both curves.
TEST(QBGrainEffect, SliderMappingAndDerivedValues) {
    const struct {
        float amount, softness, contrast, scale;
        float a, soft, con, k, sigma, q;
    } rows[] = {
        {0, 50, 50, 1, 0, 0.5f, 1, 0, 1, 16},
        {100, 50, 50, 1, 1, 0.5f, 1, 1, 4.5f, 16},
        {100, 0, 0, 1, 1, 0.4f, 0.3f, 1, 3.8f, 4.8f},
        {100, 100, 100, 1, 1, 0.85f, 3, 1, 6.95f, 48},
        {50, 25, 75, 0.5f, 0.5f, 0.45f, 2, 0.125f, 1.7875f, 16},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.amount << " " << r.softness << " " << r.contrast << " " << r.scale);
        const auto f = QBGrainEffect::factorsFor(r.amount, r.softness, r.contrast, r.scale);
        EXPECT_NEAR(f.amount, r.a, 1e-6);
        EXPECT_NEAR(f.softness, r.soft, 1e-6);
        EXPECT_NEAR(f.contrast, r.con, 1e-6);
        EXPECT_NEAR(f.k, r.k, 1e-6);
        EXPECT_NEAR(f.sigma, r.sigma, 1e-5);
        EXPECT_NEAR(f.q, r.q, 1e-5);
    }
    // The uncapped sigma would be near 6e30 here, so the result must be the cap itself, compared
    // exactly.
    EXPECT_EQ(QBGrainEffect::factorsFor(100, 100, 50, 1e30f).sigma, QBGrainEffect::kMaxSigma);
}

TEST(QBGrainEffect, ContrastChangesTheAmplitudeOnly) {
    const auto low = QBGrainEffect::factorsFor(70, 40, 0, 0.8f);
    const auto high = QBGrainEffect::factorsFor(70, 40, 100, 0.8f);
    // Contrast enters q alone; k and sigma must match exactly because nothing in their inputs
    // differs.
    EXPECT_EQ(low.k, high.k);
    EXPECT_EQ(low.sigma, high.sigma);
    EXPECT_LT(low.q, high.q);

    // Same grain pattern, larger swings of the luma.
    auto src = makeFlat(64, 48, 0.45f);
    const auto base = roundTrip(*src);
    // Subtracting the round trip of the same flat source leaves only the luma change made by the
    // grain, one value per pixel.
    auto deviations = [&](float contrast) {
        const auto out = render(*grain(70, 40, contrast), *src, 64);
        std::vector<double> d;
        for (std::size_t i = 0; i < out.size(); i += 4) d.push_back(double(luma(&out[i])) - luma(&base[i]));
        return d;
    };
    const auto d0 = deviations(0), d50 = deviations(50), d100 = deviations(100);
    auto rms = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return std::sqrt(s / double(v.size()));
    };
    EXPECT_GT(rms(d0), 0.0);
    EXPECT_LT(rms(d0), rms(d50));
    EXPECT_LT(rms(d50), rms(d100));
    double dot = 0;
    for (std::size_t i = 0; i < d0.size(); ++i) dot += d0[i] * d50[i];
    // This is the cosine of the angle between the two deviation lists: 1 would mean one is an
    // exact multiple of the other. Clamping cuts off some of the larger swings, hence the margin
    // down to 0.9.
    EXPECT_GT(dot / (rms(d0) * rms(d50) * double(d0.size())), 0.9) << "the same noise, scaled (up to the clamps)";
}

TEST(QBGrainEffect, MatchesASerialRenderingOfTheSteps) {
    auto src = makePicture(37, 29);
    const struct {
        float amount, softness, contrast;
        // Crops 37, 74 and 20 on a 37 pixel wide image give scales of 1, 0.5 and 1.85.
        double crop;
    } rows[] = {{60, 30, 80, 37}, {100, 100, 100, 74}, {5, 0, 0, 37}, {100, 50, 50, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.amount << " " << r.softness << " " << r.contrast << " " << r.crop);
        auto effect = grain(r.amount, r.softness, r.contrast);
        effect->setSeed(99);
        const auto expected = reference(*src, r.amount, r.softness, r.contrast, r.crop, 99);
        EXPECT_EQ(render(*effect, *src, r.crop), expected);
        std::vector<float> serial;
        // An arena of one thread rules out parallel work. Both runs must equal the reference
        // exactly, so the draws a pixel receives may not depend on how the rows are shared among
        // threads.
        tbb::task_arena(1).execute([&] { serial = render(*effect, *src, r.crop); });
        EXPECT_EQ(serial, expected);
    }
}

TEST(QBGrainEffect, AmountZeroIsOnlyTheLumaChromaRoundTrip) {
    auto src = makePicture(40, 30);
    // Index 1 is the red of pixel 0, index 6 the green of pixel 1 and index 4 the alpha of pixel
    // 1.
    src->data()[1] = 1.5f;   // out of range: clamped
    src->data()[6] = -0.2f;  // and here
    src->data()[4] = 0.3f;   // alpha becomes 1
    // The extreme softness and contrast must not show: with a = 0 both the noise swing and k are
    // zero.
    const auto out = render(*grain(0, 0, 100), *src, 40);
    EXPECT_EQ(out, roundTrip(*src));
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[4], 1.0f);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(out[i] >= 0.0f && out[i] <= 1.0f) << i;
}

TEST(QBGrainEffect, RendersAreRepeatableAndCopiesDrawTheSameGrain) {
    auto src = makePicture(50, 40);
    auto effect = grain(80, 20, 70);
    const auto first = render(*effect, *src, 50);
    // Guards the equalities below, which would also hold if no grain were drawn at all.
    EXPECT_NE(first, roundTrip(*src));
    EXPECT_EQ(render(*effect, *src, 50), first) << "two renders";
    EXPECT_EQ(render(*effect->copy(), *src, 50), first) << "a copy";
    EXPECT_EQ(render(*grain(80, 20, 70), *src, 50), first) << "another effect with the same values (reopened document)";

    effect->setSeed(20240611u);
    const auto seeded = render(*effect, *src, 50);
    EXPECT_NE(seeded, first);
    auto copied = std::dynamic_pointer_cast<QBGrainEffect>(effect->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->seed(), 20240611u);
    EXPECT_EQ(render(*copied, *src, 50), seeded);

    // Through a group copy, as the thumbnail chain is made.
    QBGrainGroup group;
    auto inGroup = std::dynamic_pointer_cast<QBGrainEffect>(group.effects()[0]);
    inGroup->setSeed(7);
    inGroup->parameterWithIdentifier("QBGrainEffect_Amount")->setValue(80);
    inGroup->parameterWithIdentifier("QBGrainEffect_Softness")->setValue(20);
    inGroup->parameterWithIdentifier("QBGrainEffect_Contrast")->setValue(70);
    auto groupCopy = group.copy();
    EXPECT_EQ(render(*groupCopy->effects()[0], *src, 50), render(*inGroup, *src, 50));
}

// The 48 by 40 picture has 8 white rows, or 384 pixels, so more than 768 of the other 1536 must
// change. Only red is compared there, as the grain shifts the luma that all three channels share.
TEST(QBGrainEffect, WhiteGetsNoGrainAndMidTonesTheMost) {
    auto src = makePicture(48, 40);
    const auto out = render(*grain(100, 0, 100), *src, 48);
    const auto base = roundTrip(*src);
    int whites = 0, grained = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        if (src->data()[i + 1] == 1.0f && src->data()[i + 2] == 1.0f && src->data()[i + 3] == 1.0f) {
            ++whites;
            for (int c = 1; c < 4; ++c) ASSERT_EQ(out[i + c], base[i + c]) << i;
        } else if (out[i + 1] != base[i + 1]) {
            ++grained;
        }
    }
    EXPECT_GT(whites, 0);
    EXPECT_GT(grained, int(out.size() / 4 - whites) / 2);
}

TEST(QBGrainEffect, ScaleComesFromTheCropWidthAndFallsBackToOne) {
    auto img = makeFlat(8, 8, 0.5f);
    QBPreprocessor pre;
    // The scale is 500 / 1000 = 0.5: neither the full width of 4000 nor the crop's offset of 100
    // enters into it.
    pre.setImage(img, nullptr, umbrix::Size{4000, 3000}, umbrix::Rect(100, 0, 1000, 3000), CamDataDefault());
    EXPECT_FLOAT_EQ(QBGrainEffect::workingScale(500, &pre), 0.5f);
    EXPECT_EQ(QBGrainEffect::workingScale(500, nullptr), 1.0f);
    // A width that is zero, negative, NaN or infinite cannot give a usable ratio, so the scale has
    // to fall back to exactly 1.
    for (double crop : {0.0, -3.0, std::nan(""), double(INFINITY)}) {
        pre.setImage(img, nullptr, umbrix::Size{4000, 3000}, umbrix::Rect(0, 0, crop, 3000), CamDataDefault());
        EXPECT_EQ(QBGrainEffect::workingScale(500, &pre), 1.0f) << crop;
    }

    // A crop of almost no width: the grain is as wide as it may get, and the
    // render still finishes.
    pre.setImage(img, nullptr, umbrix::Size{4000, 3000}, umbrix::Rect(0, 0, 1e-30, 3000), CamDataDefault());
    auto effect = grain(100);
    effect->processImage(img, img, nullptr, &pre);
    for (std::size_t i = 0; i < 8 * 8 * 4; ++i) ASSERT_TRUE(std::isfinite(img->data()[i]));

    // No context at all: scale 1, own scratch.
    auto lone = makePicture(20, 20);
    effect->processImage(lone, lone, nullptr, nullptr);
    // A 20 pixel image with a crop of 20 also has scale 1, so the render with a context must match
    // the one without.
    EXPECT_EQ(pixels(*lone), render(*effect, *makePicture(20, 20), 20));
}

TEST(QBGrainEffect, ScratchComesFromAndReturnsToThePool) {
    auto src = makePicture(30, 20);
    auto input = src->copy();
    auto output = QBImage::createWithSize(30, 20);
    QBPreprocessor pre;
    pre.setImage(input, nullptr, umbrix::Size{30, 20}, umbrix::Rect(0, 0, 30, 20), CamDataDefault());
    auto effect = grain(50);
    effect->processImage(input, output, nullptr, &pre);
    // The noise and its blurred copy need one float per pixel each, 600 apiece here, while one
    // pooled image holds 2400. The count is read after the render, so it also shows that the image
    // was handed back.
    EXPECT_EQ(pre.recycledImageCount(), 1u) << "both planes fit one pooled image";
    // With separate images the input must come through unchanged; render, by contrast, works in
    // place and must still give the same output.
    EXPECT_EQ(pixels(*input), pixels(*src));
    EXPECT_EQ(pixels(*output), render(*effect, *src, 30));
}

TEST(QBGrainEffect, SoftnessAndContrastAreInertWhileAmountIsZero) {
    // Declared before the group, so it is destroyed after the group that points to it.
    Recorder layer;
    QBGrainGroup group;
    group.setParent(&layer);
    const auto& effect = group.effects()[0];
    auto amount = effect->parameterWithIdentifier("QBGrainEffect_Amount");
    auto softness = effect->parameterWithIdentifier("QBGrainEffect_Softness");
    auto contrast = effect->parameterWithIdentifier("QBGrainEffect_Contrast");

    softness->setValue(10);
    contrast->setValue(90);
    EXPECT_EQ(layer.changes, 0);
    // Softness and contrast were moved from their defaults, yet the effect counts as unchanged
    // because neither can alter the picture at amount 0.
    EXPECT_FALSE(effect->hasChangedValues());
    EXPECT_FALSE(contrast->enabled());

    amount->setValue(30);
    // Raising the amount reports one change and enables contrast, whose next edit is then reported
    // too.
    EXPECT_EQ(layer.changes, 1);
    EXPECT_TRUE(contrast->enabled());
    contrast->setValue(20);
    EXPECT_EQ(layer.changes, 2);
}

// The noise row runs eight pixels a step where the processor allows, each
// lane drawing from its own jumped copy of the generator: every form gives
// the one-pixel values and leaves the generator where that loop leaves it,
// on widths with and without tails and values outside 0..1.
TEST(GrainNoise, EveryFormDrawsTheOnePixelValues) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-0.2f, 1.3f);
    // Widths 1 and 7 never fill a step of eight, 8, 16 and 64 fill it exactly, and 9 and 29 leave
    // tails of 1 and 5.
    for (const std::size_t w : {1u, 7u, 8u, 9u, 16u, 29u, 64u}) {
        std::vector<float> in(w * 4);
        for (float& v : in) v = unit(rng);
        std::vector<float> plain(w);
        umbrix::GrainRandom reference(1234);
        // Starts partway through the sequence, so a form that assumed a freshly seeded generator
        // would fail.
        reference.advance(w * 5);
        umbrix::GrainRandom plainRandom = reference;
        umbrix::grain::noiseRow(in.data(), plain.data(), w, 2.7f, plainRandom, umbrix::grain::NoiseForm::Plain);
        for (const auto form : {umbrix::grain::NoiseForm::Best, umbrix::grain::NoiseForm::Avx2}) {
            std::vector<float> out(w);
            // Each form needs its own copy of the same start state, since noiseRow advances the
            // generator it is given.
            umbrix::GrainRandom random = reference;
            umbrix::grain::noiseRow(in.data(), out.data(), w, 2.7f, random, form);
            EXPECT_EQ(out, plain) << "w " << w << " form " << int(form);
            // Equal next values show that the same number of draws was used, so a following row
            // would continue correctly. The temporary copy keeps plainRandom in place for the
            // second form.
            EXPECT_EQ(random.next(), umbrix::GrainRandom(plainRandom).next()) << "w " << w << " form " << int(form);
        }
    }
}

// Includes n = 0, where advance must change nothing. Five further outputs are compared, since two
// different states could agree on a single one.
TEST(GrainRandom, JumpingAheadLandsWhereSteppingDoes) {
    for (uint64_t n : {0ull, 1ull, 2ull, 3ull, 1000ull, 123457ull}) {
        umbrix::GrainRandom stepped(42), jumped(42);
        for (uint64_t i = 0; i < n; ++i) stepped.next();
        jumped.advance(n);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(stepped.next(), jumped.next()) << n;
    }
    umbrix::GrainRandom a(1), b(2);
    EXPECT_NE(a.next(), b.next());
    umbrix::GrainRandom r(3);
    for (int i = 0; i < 1000; ++i) ASSERT_LE(r.draw31(), umbrix::GrainRandom::kMax31);
}

// The seed is not stored: a document read back draws the default seed's
// grain, and the stored parameters are plain sliders.
TEST(QBGrainEffect, ArchiveKeepsValuesButNotTheSeed) {
    auto effect = grain(40, 70, 30);
    effect->setSeed(77);
    auto bytes = umbrix::archive::KeyedArchiver::archivedData(*effect);
    ASSERT_TRUE(bytes.ok());
    auto back = umbrix::archive::KeyedUnarchiver::unarchiveObjectOfClass<QBGrainEffect>(*bytes);
    ASSERT_TRUE(back.ok());
    auto decoded = *back;
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->parameterWithIdentifier("QBGrainEffect_Amount")->value(), 40);
    EXPECT_EQ(decoded->parameterWithIdentifier("QBGrainEffect_Softness")->value(), 70);
    EXPECT_EQ(decoded->parameterWithIdentifier("QBGrainEffect_Contrast")->value(), 30);
    // The seed 77 set above must be gone, which is what lets the decoded effect match a newly
    // built one in the render below.
    EXPECT_EQ(decoded->seed(), QBGrainEffect::kDefaultSeed);
    auto src = makePicture(24, 18);
    EXPECT_EQ(render(*decoded, *src, 24), render(*grain(40, 70, 30), *src, 24));
}
