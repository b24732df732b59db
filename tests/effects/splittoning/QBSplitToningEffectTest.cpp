/*
 * Checks the split toning effect from its parameter list and presets down to the arithmetic on
 * single pixels. Sliders are turned into factors by factorsFor, and the pixel code then tints
 * highlights and shadows, rebuilds the colour around the pixel's luma and clamps it to 0..1.
 * Because that rebuilding is not an exact identity, the pixel tests compare with its formula, with
 * a second render or with the luma, and skip clamped pixels where clamping would spoil the
 * comparison. Slider colours are updated later on the main queue, so their test has to run that
 * queue by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/model/QBColorParameter.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/splittoning/QBSplitToningGroup.h"
#include "effects/splittoning/QBSplitToningPreset.h"
#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

using umbrix::archive::Object;

namespace {

struct Rgb {
    float r, g, b;
};

// Builds an image one pixel high with four floats per pixel. Colour sits in lanes 1 to 3; lane 0
// gets a fixed 0.5 so that a test can see whether toning leaves it alone.
std::shared_ptr<QBImage> pixelsImage(const std::vector<Rgb>& px) {
    auto img = QBImage::createWithSize(px.size(), 1);
    float* p = img->data();
    for (std::size_t i = 0; i < px.size(); ++i) {
        p[4 * i] = 0.5f;
        p[4 * i + 1] = px[i].r;
        p[4 * i + 2] = px[i].g;
        p[4 * i + 3] = px[i].b;
    }
    return img;
}

Rgb at(const QBImage& img, std::size_t i) {
    const float* p = img.data() + 4 * i;
    return {p[1], p[2], p[3]};
}

// The weights add up to 1, so a gray pixel's luma is its own level: 0.7 in each lane gives 0.7.
float luma(Rgb c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// Eight chosen colours, among them black, white and mid gray, followed by 200 random ones, 208 in
// all. The seed is fixed so that repeated runs see the same pixels. The distribution's exact
// numbers may differ between standard libraries, so no expected result may be written down for a
// random pixel.
std::vector<Rgb> samplePixels() {
    std::vector<Rgb> v{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.2f, 0.1f},
                       {0.1f, 0.6f, 0.3f}, {0.2f, 0.3f, 0.8f}, {0.75f, 0.75f, 0.2f}, {0.3f, 0.1f, 0.4f}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int i = 0; i < 200; ++i) v.push_back({d(rng), d(rng), d(rng)});
    return v;
}

// Creates the effect by class name through the registry, so the registration is exercised too. The
// parameter list is asked for once here, before a test changes values or runs the main queue.
// EXPECT is used because ASSERT needs a function that returns void.
std::shared_ptr<QBSplitToningEffect> makeEffect() {
    auto e = std::dynamic_pointer_cast<QBSplitToningEffect>(
        QBEffectRegistry::shared().makeEffect(QBSplitToningEffect::kClassName));
    EXPECT_TRUE(e);
    e->parameters();
    return e;
}

// Writes a slider by the last part of its identifier. A failed ASSERT leaves this helper but does
// not end the calling test.
void set(QBSplitToningEffect& e, const char* suffix, float v) {
    auto p = e.parameterWithIdentifier(QBSplitToningEffect::identifier(suffix));
    ASSERT_TRUE(p) << suffix;
    p->setValue(v);
}

// Renders in place, with one image as both source and destination. Each call builds a new image,
// so the input pixels stay available for comparison.
std::shared_ptr<QBImage> rendered(QBSplitToningEffect& e, const std::vector<Rgb>& px) {
    auto img = pixelsImage(px);
    e.processImage(img, img, nullptr, nullptr);
    return img;
}

}  // namespace

TEST(QBSplitToningEffect, ParametersInOrder) {
    auto e = makeEffect();
    const auto& p = e->parameters();
    // One preset strip, four plain separators, two titled separators and seven sliders.
    ASSERT_EQ(p.size(), 14u);
    struct Row {
        std::size_t pos;
        const char* id;
        const char* title;
        float min, max, def;
    };
    // Protection and Amount start at 100 and the rest at 0. Both saturations being 0 is what keeps
    // the untouched effect from tinting.
    const Row rows[] = {{3, "QBSplitToningEffect_HighlightsHue", "Tint", 0, 360, 0},
                        {4, "QBSplitToningEffect_HighlightsSaturation", "Saturation", 0, 100, 0},
                        {5, "QBSplitToningEffect_HighlightsProt", "Protection", 0, 100, 100},
                        {7, "QBSplitToningEffect_Balance", "Balance", -100, 100, 0},
                        {10, "QBSplitToningEffect_ShadowsHue", "Tint", 0, 360, 0},
                        {11, "QBSplitToningEffect_ShadowsSaturation", "Saturation", 0, 100, 0},
                        {13, "QBSplitToningEffect_Amount", "Amount", 0, 100, 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(p[r.pos]->identifier().value_or(""), r.id);
        EXPECT_EQ(p[r.pos]->name().value_or(""), r.title);
        EXPECT_EQ(p[r.pos]->minValue(), r.min);
        EXPECT_EQ(p[r.pos]->maxValue(), r.max);
        EXPECT_EQ(p[r.pos]->defaultValue(), r.def);
        EXPECT_EQ(p[r.pos]->value(), r.def);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<QBColorParameter>(p[3]));
    EXPECT_TRUE(std::dynamic_pointer_cast<QBColorParameter>(p[10]));
    EXPECT_EQ(p[3]->gradientColors().size(), 6u);
    for (std::size_t sep : {1u, 6u, 8u, 12u}) {
        auto s = std::dynamic_pointer_cast<QBSepparatorParameter>(p[sep]);
        ASSERT_TRUE(s) << sep;
        // The first cast accepts a separator; this one makes sure it is not the titled kind, which
        // belongs at positions 2 and 9.
        EXPECT_FALSE(std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(p[sep])) << sep;
        EXPECT_FALSE(s->name()) << sep;
    }
    auto hi = std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(p[2]);
    auto lo = std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(p[9]);
    ASSERT_TRUE(hi && lo);
    EXPECT_EQ(hi->name().value_or(""), "Highlights");
    EXPECT_EQ(hi->pictogramImageName(), "highlights_icon");
    EXPECT_EQ(lo->name().value_or(""), "Shadows");
    EXPECT_EQ(lo->pictogramImageName(), "shadows_icon");

    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(p[0]);
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->virtualParameter());
    EXPECT_EQ(strip->identifier().value_or(""), "SplitToningPreset");
    EXPECT_EQ(strip->cellClass().value_or(""), "QBSplitToningPresetsCell");
    ASSERT_EQ(strip->values()->size(), 8u);
    // The strip's eight presets must not count as a change, or an untouched effect would look
    // edited.
    EXPECT_FALSE(e->hasChangedValues());
}

TEST(QBSplitToningEffect, PresetsSetTheSevenValues) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext ctx(&undo);
    auto e = makeEffect();
    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(e->parameters()[0]);
    auto first = strip->values()->at(0).as<QBSplitToningPreset>();
    ASSERT_TRUE(first);
    // Each preset in the strip refers back to the effect that owns the strip; applyToEffect and
    // matchesEffect work on that effect.
    EXPECT_EQ(first->effect(), e);
    ASSERT_EQ(first->gradientColors().size(), 2u);
    EXPECT_FLOAT_EQ(first->gradientColors()[0].red, 71.0f / 255.0f);
    EXPECT_FLOAT_EQ(first->gradientColors()[1].blue, 62.0f / 255.0f);
    ASSERT_TRUE(first->applyToEffect());
    // Paired by index with the positions below: highlight hue, saturation and protection, balance,
    // shadow hue and saturation, then amount. The strip and the separators are skipped.
    const float expected[7] = {232, 52, 100, 80, 220, 100, 11};
    const std::size_t positions[7] = {3, 4, 5, 7, 10, 11, 13};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(e->parameters()[positions[k]]->value(), expected[k]) << k;
    EXPECT_TRUE(first->matchesEffect());
    auto last = strip->values()->at(7).as<QBSplitToningPreset>();
    ASSERT_TRUE(last);
    // Matching goes by the slider values, so applying the first preset must not make the last one
    // match.
    EXPECT_FALSE(last->matchesEffect());
}

TEST(QBSplitToningPreset, CopyAndArchiveKeepColoursAndValuesOnly) {
    auto e = makeEffect();
    auto p = QBSplitToningPreset::presetWithGradientColors({{0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}}, e,
                                                           {{"QBSplitToningEffect_Amount", 42}});
    // Selected is set because the two routes treat it differently: copyValue clears it, while the
    // archive brings it back as true. Neither route carries the link to the effect.
    p->setSelected(true);
    auto copy = std::dynamic_pointer_cast<QBSplitToningPreset>(p->copyValue());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->effect(), nullptr);
    EXPECT_FALSE(copy->selected());
    EXPECT_EQ(copy->gradientColors(), p->gradientColors());
    EXPECT_EQ(copy->parametersWithValues(), p->parametersWithValues());

    auto bytes = umbrix::archive::KeyedArchiver::archivedData(Object(p));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    auto q = back.value().as<QBSplitToningPreset>();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->effect(), nullptr);
    EXPECT_TRUE(q->selected());
    ASSERT_EQ(q->gradientColors().size(), 2u);
    EXPECT_NEAR(q->gradientColors()[1].green, 0.5f, 1e-6f);
    EXPECT_EQ(q->parametersWithValues(), p->parametersWithValues());
    // The colours and values came through both routes, so selected alone has to be enough to make
    // two presets unequal.
    EXPECT_FALSE(q->isEqualToValue(*copy));  // selected differs
    q->setSelected(false);
}

TEST(QBSplitToningEffect, ArchiveStoresTheSlidersButNotTheStrip) {
    auto e = makeEffect();
    set(*e, "HighlightsHue", 35);
    set(*e, "ShadowsSaturation", 50);
    auto bytes = umbrix::archive::KeyedArchiver::archivedData(Object(std::static_pointer_cast<QBEffect>(e)));
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto back = umbrix::archive::KeyedUnarchiver::unarchive(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    auto loaded = back.value().as<QBSplitToningEffect>();
    ASSERT_TRUE(loaded);
    // Both values differ from their default of 0, so they can only have come from the archive.
    EXPECT_EQ(loaded->parameters()[3]->value(), 35);
    EXPECT_EQ(loaded->parameters()[11]->value(), 50);
    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(loaded->parameters()[0]);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->values()->size(), 8u);
    // The loaded effect has a full strip whose presets refer to it and not to the effect that was
    // archived. Otherwise applying one would change the wrong effect.
    EXPECT_EQ(strip->values()->at(0).as<QBSplitToningPreset>()->effect(), loaded);
}

TEST(QBSplitToningEffect, Factors) {
    // The arguments are highlight hue, saturation and protection, balance, shadow hue and
    // saturation, then amount. Hues are divided by 360, so 360 gives 1 and 180 gives 0.5.
    // Saturations are scaled to at most 0.75, and protection 50 becomes 0.5.
    auto f = QBSplitToningEffect::factorsFor(360, 100, 50, 0, 180, 100, 100);
    EXPECT_NEAR(f.hH, 1.0f, 1e-6f);
    EXPECT_NEAR(f.sH, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(f.hS, 0.75f);
    EXPECT_FLOAT_EQ(f.sS, 0.75f);
    EXPECT_FLOAT_EQ(f.hP, 0.5f);
    EXPECT_FLOAT_EQ(f.amt, 1.0f);
    // Hue 360 is red again for the protection colour.
    EXPECT_FLOAT_EQ(f.pure[0], 1.0f);
    EXPECT_NEAR(f.pure[1], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(f.pure[2], 0.0f);
    const struct {
        float balance, bal;
    } balances[] = {{-100, 0.3f}, {-50, 0.4f}, {0, 0.5f}, {50, 0.6f}, {100, 0.7f}};
    // Balance moves the factor by at most 0.2 around 0.5: -50 gives 0.5 - 0.1 = 0.4.
    for (auto b : balances)
        EXPECT_NEAR(QBSplitToningEffect::factorsFor(0, 0, 100, b.balance, 0, 0, 100).bal, b.bal, 1e-6f) << b.balance;
    const struct {
        float amount, amt;
    } amounts[] = {{0, 0}, {25, 0.5f}, {50, 1}, {75, 1}, {100, 1}};
    // The amount is divided by 50 and capped at 1, so 25 gives 0.5 and 75 gives the same result as
    // 100.
    for (auto a : amounts)
        EXPECT_FLOAT_EQ(QBSplitToningEffect::factorsFor(0, 0, 100, 0, 0, 0, a.amount).amt, a.amt) << a.amount;
    // Pure colours of the six sector starts and one between.
    const struct {
        float hue, r, g, b;
    } pures[] = {{0, 1, 0, 0},   {60, 1, 1, 0},   {120, 0, 1, 0}, {180, 0, 1, 1},
                 {240, 0, 0, 1}, {300, 1, 0, 1}, {30, 1, 0.5f, 0}};
    // Hue 30 lies halfway between red at 0 and yellow at 60, so red stays at 1 and green reaches
    // 0.5.
    for (auto p : pures) {
        auto g = QBSplitToningEffect::factorsFor(p.hue, 0, 100, 0, 0, 0, 100);
        EXPECT_NEAR(g.pure[0], p.r, 1e-5f) << p.hue;
        EXPECT_NEAR(g.pure[1], p.g, 1e-5f) << p.hue;
        EXPECT_NEAR(g.pure[2], p.b, 1e-5f) << p.hue;
    }
}

TEST(QBSplitToningEffect, HighlightTintSaturationReachesOnePointOneTwoFive) {
    // Highlights saturation 100 gives 1.5 x 0.75 = 1.125 for the tint colour.
    auto f = QBSplitToningEffect::factorsFor(0, 100, 100, 0, 0, 100, 100);
    EXPECT_FLOAT_EQ(1.5f * f.hS, 1.125f);
    float rgb[3];
    // With lightness 0.5 the upper level is 0.5 + 1.125 - 0.5 x 1.125 = 1.0625 and the lower one
    // is 1 - 1.0625 = -0.0625. The function must return both as they are: clamping here would
    // alter the tint before the later steps use it.
    QBSplitToningEffect::colorFromHSL(0.0f, 1.5f * f.hS, 0.5f, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0625f);
    EXPECT_FLOAT_EQ(rgb[1], -0.0625f);
    EXPECT_NEAR(rgb[2], -0.0625f, 1e-5f);  // 1/3 below 0 wraps to just under 2/3
    // Saturation 0.75 gives the levels 0.875 and 0.125, which stay within 0..1.
    QBSplitToningEffect::colorFromHSL(1.0f / 3.0f, 0.75f, 0.5f, rgb);  // green, shadows at 100
    EXPECT_NEAR(rgb[0], 0.125f, 1e-6f);
    EXPECT_NEAR(rgb[1], 0.875f, 1e-6f);
    EXPECT_NEAR(rgb[2], 0.125f, 1e-6f);
}

TEST(QBSplitToningEffect, HueSaturationLightnessGuardsItsDenominators) {
    float h, s, l;
    // An ordinary case first: for pure red the largest lane is 1 and the smallest 0, so lightness
    // is 0.5 and saturation 1.
    QBSplitToningEffect::hueSaturationLightness(1.0f, 0.0f, 0.0f, h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    // Lanes outside 0..1 can make either saturation denominator zero. The saturation must then be
    // 0 and not the result of a division by zero.
    QBSplitToningEffect::hueSaturationLightness(0.3f, -0.3f, 0.0f, h, s, l);  // mx + mn = 0
    EXPECT_EQ(s, 0.0f);
    QBSplitToningEffect::hueSaturationLightness(1.5f, 0.5f, 1.0f, h, s, l);  // 2 - mx - mn = 0
    EXPECT_EQ(s, 0.0f);
    // The largest and smallest lanes add up to 2.7, so the denominator is 2 - 2.7 = -0.7. Dividing
    // would give a negative saturation, so 0 is expected here as well.
    QBSplitToningEffect::hueSaturationLightness(1.8f, 0.9f, 1.0f, h, s, l);  // negative denominator
    EXPECT_EQ(s, 0.0f);
}

TEST(QBSplitToningEffect, DefaultsPassColourThroughTheLumaReconstruction) {
    auto e = makeEffect();
    const auto px = samplePixels();
    auto img = rendered(*e, px);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const Rgb c = px[i];
        // Repeats the conversion to luma and two colour differences and back. The coefficients are
        // rounded, so the result is close to the input but not equal to it; expecting the input
        // itself would fail at this tolerance. White comes through as white, since both
        // differences add up to 0 for it.
        const float Y = luma(c);
        const float Cb = -0.1687f * c.r - 0.3313f * c.g + 0.5f * c.b;
        const float Cr = 0.5f * c.r - 0.4187f * c.g - 0.0813f * c.b;
        const float expect[3] = {Y + 1.402f * Cr, Y - 0.34414f * Cb - 0.71414f * Cr, Y + 1.772f * Cb};
        const Rgb o = at(*img, i);
        const float got[3] = {o.r, o.g, o.b};
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(got[k], std::fmin(1.0f, std::fmax(0.0f, expect[k])), 2e-6f) << i << " lane " << k;
        // Lane 0 is not a colour lane and must come out as pixelsImage wrote it.
        EXPECT_EQ(img->data()[4 * i], 0.5f);
    }
}

TEST(QBSplitToningEffect, GrayPixelTakesTheTint) {
    auto e = makeEffect();
    set(*e, "HighlightsHue", 0);  // red
    set(*e, "HighlightsSaturation", 100);
    set(*e, "ShadowsHue", 240);  // blue
    set(*e, "ShadowsSaturation", 100);
    // Light and dark enough to weight one tint clearly, not so far that a lane is clamped.
    auto img = rendered(*e, {{0.7f, 0.7f, 0.7f}, {0.15f, 0.15f, 0.15f}, {0.5f, 0.5f, 0.5f}});
    const Rgb bright = at(*img, 0), dark = at(*img, 1);
    EXPECT_GT(bright.r, bright.g + 0.05f);
    EXPECT_GT(bright.r, bright.b + 0.05f);
    EXPECT_GT(dark.b, dark.r + 0.05f);
    EXPECT_GT(dark.b, dark.g + 0.05f);
    // Tinting shifts the lanes against each other but has to keep the luma, so 0.7 and 0.15 come
    // back within the tolerance.
    EXPECT_NEAR(luma(bright), 0.7f, 1e-4f);
    EXPECT_NEAR(luma(dark), 0.15f, 1e-4f);

    // Mid gray at balance 0 is weighted 0.5 between both tints, at +100 0.9
    // towards the highlight tint (redder), at -100 0.1 (bluer).
    set(*e, "Balance", 100);
    // The hues and saturations set above still apply, so Balance is the one thing that differs
    // between these two renders.
    const Rgb warm = at(*rendered(*e, {{0.5f, 0.5f, 0.5f}}), 0);
    set(*e, "Balance", -100);
    const Rgb cool = at(*rendered(*e, {{0.5f, 0.5f, 0.5f}}), 0);
    EXPECT_GT(warm.r - warm.b, 0.1f);
    EXPECT_GT(cool.b - cool.r, 0.1f);
}

TEST(QBSplitToningEffect, SaturatedPixelKeepsItsColourInTheTintSteps) {
    // s = 1: both tint steps give back the pixel's own colour, so the
    // result is the reconstruction of the input whatever the tints.
    auto e = makeEffect();
    set(*e, "HighlightsHue", 200);
    set(*e, "HighlightsSaturation", 80);
    set(*e, "ShadowsHue", 40);
    set(*e, "ShadowsSaturation", 90);
    // Each pixel has one lane at 0 and a lightness of at most 0.5, which makes its saturation
    // exactly 1. For the last one that is (0.5 - 0) / (0.5 + 0).
    const std::vector<Rgb> px{{1.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.0f}, {0.2f, 0.0f, 0.5f}};
    auto toned = rendered(*e, px);
    // A fresh effect at its defaults supplies the plain reconstruction, so its small rounding
    // differences cancel out of the comparison.
    auto plain = rendered(*makeEffect(), px);
    for (std::size_t i = 0; i < px.size(); ++i) {
        EXPECT_NEAR(at(*toned, i).r, at(*plain, i).r, 1e-5f) << i;
        EXPECT_NEAR(at(*toned, i).g, at(*plain, i).g, 1e-5f) << i;
        EXPECT_NEAR(at(*toned, i).b, at(*plain, i).b, 1e-5f) << i;
    }
}

TEST(QBSplitToningEffect, AmountSaturatesAtFifty) {
    const auto px = samplePixels();
    auto at100 = makeEffect(), at50 = makeEffect(), at25 = makeEffect();
    // All three effects get the same tint. The first keeps the default Amount of 100, so Amount
    // alone separates them.
    for (auto* e : {at100.get(), at50.get(), at25.get()}) {
        set(*e, "HighlightsHue", 35);
        set(*e, "HighlightsSaturation", 60);
        set(*e, "ShadowsHue", 220);
        set(*e, "ShadowsSaturation", 50);
        set(*e, "HighlightsProt", 40);
    }
    set(*at50, "Amount", 50);
    set(*at25, "Amount", 25);
    auto a = rendered(*at100, px), b = rendered(*at50, px), c = rendered(*at25, px);
    // 16 bytes are the four floats of a pixel. The images must agree bit for bit, because 50 and
    // 100 both give an amount factor of exactly 1.
    ASSERT_EQ(std::memcmp(a->data(), b->data(), px.size() * 16), 0);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const Rgb full = at(*a, i), half = at(*c, i), in = px[i];
        // The halfway rule below holds for the blend before clamping. A lane that sits at 0 or 1
        // may have been cut off, so such pixels are left out.
        if (full.r <= 0 || full.r >= 1 || full.g <= 0 || full.g >= 1 || full.b <= 0 || full.b >= 1) continue;
        EXPECT_NEAR(half.r - in.r, 0.5f * (full.r - in.r), 1e-5f) << i;
        EXPECT_NEAR(half.g - in.g, 0.5f * (full.g - in.g), 1e-5f) << i;
        EXPECT_NEAR(half.b - in.b, 0.5f * (full.b - in.b), 1e-5f) << i;
    }
}

TEST(QBSplitToningEffect, LumaIsPreservedUpToTheReconstruction) {
    const auto px = samplePixels();
    // The columns are highlight hue and saturation, balance, then shadow hue and saturation. The
    // rows cover both ends of the balance range; protection and amount stay at 100.
    const struct {
        float hh, hs, bal, sh, ss;
    } settings[] = {{35, 60, 0, 220, 50}, {0, 100, 100, 240, 100}, {287, 35, 80, 128, 32}, {120, 20, -100, 300, 70}};
    for (auto s : settings) {
        auto e = makeEffect();
        set(*e, "HighlightsHue", s.hh);
        set(*e, "HighlightsSaturation", s.hs);
        set(*e, "Balance", s.bal);
        set(*e, "ShadowsHue", s.sh);
        set(*e, "ShadowsSaturation", s.ss);
        auto img = rendered(*e, px);
        int checked = 0;
        for (std::size_t i = 0; i < px.size(); ++i) {
            const Rgb o = at(*img, i);
            if (o.r <= 0 || o.r >= 1 || o.g <= 0 || o.g >= 1 || o.b <= 0 || o.b >= 1) continue;  // clamped
            ++checked;
            ASSERT_NEAR(luma(o), luma(px[i]), 1e-4f) << "pixel " << i << " hue " << s.hh;
        }
        // Clamped pixels were skipped, so this makes sure that more than 100 of the 208 were
        // compared and the loop did not pass by checking next to nothing.
        EXPECT_GT(checked, 100) << s.hh;
    }
}

TEST(QBSplitToningEffect, ProtectionPullsBrightTonesTowardsThePaleHue) {
    // The slider runs against the pull: 0 lets the protection colour in, while the second effect
    // keeps the default of 100 for comparison.
    auto prot = makeEffect(), none = makeEffect();
    for (auto* e : {prot.get(), none.get()}) {
        set(*e, "HighlightsHue", 240);
        set(*e, "HighlightsSaturation", 100);
    }
    set(*prot, "HighlightsProt", 0);
    // With the weight of luma times luma, the bright pixel gets 0.81 and the dark one 0.0025.
    const std::vector<Rgb> px{{0.9f, 0.9f, 0.9f}, {0.05f, 0.05f, 0.05f}};
    auto a = rendered(*prot, px), b = rendered(*none, px);
    // The bright pixel moves towards P' = (0.25, 0.25, 1): its red drops.
    EXPECT_LT(at(*a, 0).r, at(*b, 0).r - 0.01f);
    // A dark pixel barely moves (weight Y x Y).
    EXPECT_NEAR(at(*a, 1).r, at(*b, 1).r, 3e-3f);
}

TEST(QBSplitToningEffect, OddPixelsStayInRange) {
    auto e = makeEffect();
    set(*e, "HighlightsSaturation", 100);
    set(*e, "ShadowsSaturation", 100);
    set(*e, "HighlightsProt", 0);
    // NaN fails both range comparisons below, so the checks also prove that no NaN reaches the
    // output. Infinite, negative and too large lanes have to end up within 0..1 too.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto img = rendered(*e, {{nan, 0.5f, 0.5f}, {inf, -inf, 0.2f}, {1.5f, 0.5f, 1.0f}, {-0.3f, 0.3f, 0.0f}});
    for (std::size_t i = 0; i < 4; ++i) {
        const Rgb o = at(*img, i);
        for (float v : {o.r, o.g, o.b}) {
            EXPECT_GE(v, 0.0f) << i;
            EXPECT_LE(v, 1.0f) << i;
        }
    }
}

TEST(QBSplitToningEffect, DecorationsFollowOnTheMainQueue) {
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto e = makeEffect();
    // Runs what creating the effect has queued, so the later steps see only the work caused by
    // their own writes.
    main.runOnce();
    auto hue = std::dynamic_pointer_cast<QBColorParameter>(e->parameters()[3]);
    auto sat = e->parameters()[4];
    ASSERT_TRUE(hue);

    set(*e, "HighlightsHue", 120);
    ASSERT_EQ(sat->gradientColors().size(), 2u);
    EXPECT_EQ(sat->gradientColors()[1], (QBColor{1, 0, 0, 1}));  // still hue 0 until the main queue runs
    // The saturation track takes its colours from the hue slider. After the queue has run, its far
    // end shows hue 120 at full strength, which is pure green.
    main.runOnce();
    ASSERT_EQ(sat->gradientColors().size(), 2u);
    EXPECT_NEAR(sat->gradientColors()[0].red, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(sat->gradientColors()[1].red, 0.0f, 1e-5f);
    EXPECT_NEAR(sat->gradientColors()[1].green, 1.0f, 1e-5f);
    EXPECT_NEAR(sat->gradientColors()[1].blue, 0.0f, 1e-5f);

    set(*e, "HighlightsSaturation", 50);
    // The represented colour needs hue and saturation together, so it is read only after the
    // queued update for the second slider has run.
    main.runOnce();
    auto c = hue->representedColor();
    ASSERT_TRUE(c);
    // Hue 120, saturation 0.5, brightness 0.75.
    EXPECT_NEAR(c->red, 0.375f, 1e-6f);
    EXPECT_NEAR(c->green, 0.75f, 1e-6f);
    EXPECT_NEAR(c->blue, 0.375f, 1e-6f);

    // The shadow controls are decorated the same way.
    set(*e, "ShadowsHue", 240);
    set(*e, "ShadowsSaturation", 100);
    main.runOnce();
    const QBColor track = e->parameters()[11]->gradientColors().back();
    EXPECT_NEAR(track.red, 0.0f, 1e-5f);
    EXPECT_NEAR(track.green, 0.0f, 1e-5f);
    EXPECT_NEAR(track.blue, 1.0f, 1e-5f);
    // At saturation 100 the colour is full blue with brightness 1, compared with 0.75 at
    // saturation 50 above, so brightness rises with saturation.
    auto sc = std::dynamic_pointer_cast<QBColorParameter>(e->parameters()[10])->representedColor();
    ASSERT_TRUE(sc);
    EXPECT_NEAR(sc->red, 0.0f, 1e-5f);
    EXPECT_NEAR(sc->green, 0.0f, 1e-5f);
    EXPECT_NEAR(sc->blue, 1.0f, 1e-5f);
}

TEST(QBSplitToningGroup, NameAndEffects) {
    auto g = std::make_shared<QBSplitToningGroup>();
    EXPECT_EQ(g->name(), "Split Toning");
    EXPECT_EQ(g->identifier(), "QBSplitToningGroup");
    ASSERT_EQ(g->effects().size(), 1u);
    EXPECT_EQ(g->effects()[0]->archiveClassName(), "QBSplitToningEffect");
    EXPECT_FALSE(g->needsProcessingForData(CamDataDefault()));
    // Balance alone makes the group ask for processing, although both saturations are still 0 and
    // no tint is set.
    g->effects()[0]->parameterWithIdentifier("QBSplitToningEffect_Balance")->setValue(10);
    EXPECT_TRUE(g->needsProcessingForData(CamDataDefault()));
}

TEST(QBSplitToningEffect, ChunkedPixelsMatchThePlainSteps) {
    // With the three odd pixels added below there are 211. The odd count leaves a remainder for
    // chunks of any even width, so the leftover path is compared as well.
    std::vector<Rgb> px = samplePixels();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    px.push_back({nan, 0.5f, 0.2f});
    px.push_back({inf, -0.2f, 1.3f});
    px.push_back({0.3f, -0.3f, 0.0f});
    // Chosen to cover no tint at all, a mixed setting, and both ends of balance and protection.
    // Amount 25 gives a partial blend, while 60 is already capped at 1.
    const QBSplitToningEffect::Factors settings[] = {
        QBSplitToningEffect::factorsFor(0, 0, 100, 0, 0, 0, 100),
        QBSplitToningEffect::factorsFor(35, 60, 40, 20, 220, 50, 100),
        QBSplitToningEffect::factorsFor(287, 100, 0, -100, 128, 100, 25),
        QBSplitToningEffect::factorsFor(0, 0, 0, 100, 200, 30, 60)};
    for (const auto& f : settings) {
        // Both functions write over their input, so each needs an image of its own.
        auto a = pixelsImage(px), b = pixelsImage(px);
        QBSplitToningEffect::tonePixels(a->data(), a->data(), px.size(), f);
        QBSplitToningEffect::tonePixelsReference(b->data(), b->data(), px.size(), f);
        // Exact equality over all four lanes, with no tolerance: a change to the arithmetic in one
        // function has to be made in the other too. A NaN in either result would fail as well,
        // since it does not equal itself.
        for (std::size_t i = 0; i < px.size() * 4; ++i) ASSERT_EQ(a->data()[i], b->data()[i]) << i;
    }
}
