/*
 * Tests the turning of colour into gray under twelve hue sliders, from the parameter list and the
 * preset swatches down to single pixels. Slider values become Factors, and convertPixels applies
 * these to ARGB float pixels. Arithmetic tests call the static functions directly, while tests of
 * the path need a Fixture, because the choice between gray, conversion and copy depends on the
 * group switch and on the chain above the group. Expected pixels come from apply_exposure, from
 * the plain gray conversion or from a second form of the same conversion.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <random>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/chain/QBEffectChain.h"
#include "effects/colorfilter/QBChannelsEffect.h"
#include "effects/colorfilter/QBColorFilterGroup.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBSepparatorParameter.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/QBSaturationFilter.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

namespace {

// The order is shared by several things: entry n is the slider at parameter 2 + n for luminance
// and 9 + n for saturation, the column n of a preset, and the index n in Factors.
const char* const kLuminance[6] = {"Red", "Yellow", "Green", "Cyan", "Blue", "Violet"};

std::string id(const std::string& suffix) { return std::string(QBChannelsEffect::kClassName) + "_" + suffix; }

// A colour-filter group under a chain owner that answers `fromOriginal`.
struct Fixture {
    // The chain has to be kept although few tests touch it: the effect finds out about its source
    // by asking upward through the group, and the group does not own the chain above it.
    std::unique_ptr<QBEffectChain> chain;
    std::shared_ptr<QBGroup> group;
    std::shared_ptr<QBChannelsEffect> effect;

    explicit Fixture(bool fromOriginal) {
        chain = std::make_unique<QBEffectChain>(std::vector<QBGroupRef>{std::make_shared<QBColorFilterGroup>()},
                                                fromOriginal);
        group = chain->groups()[0];
        // Relies on the channels effect being the first effect of the group; with another one
        // there the cast would give null.
        effect = std::dynamic_pointer_cast<QBChannelsEffect>(group->effects()[0]);
    }
    void set(const std::string& suffix, float v) { effect->parameterWithIdentifier(id(suffix))->setValue(v); }
};

// The height follows from the data: 32 floats with a width of 4 give 32 / 4 / 4 = 2 rows. The data
// must fill whole rows, as the copy writes all of it into an image of just that size.
std::shared_ptr<QBImage> imageOf(const std::vector<float>& argb, std::size_t width) {
    const std::size_t height = argb.size() / 4 / width;
    auto img = QBImage::createWithSize(width, height);
    std::copy(argb.begin(), argb.end(), img->data());
    return img;
}

std::vector<float> pixelsOf(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

// A few saturated and unsaturated colours, 4 x 2.
std::vector<float> colourPatch() {
    return {1, 1, 0, 0,      1, 0, 1, 0,   1, 0, 0, 1,    1, 0.8f, 0.6f, 0.1f,
            1, 0.3f, 0.3f, 0.3f, 1, 0.2f, 0.5f, 0.9f, 1, 0.9f, 0.1f, 0.7f, 1, 0.05f, 0.95f, 0.6f};
}

// The shape does not matter for a conversion that treats each pixel alone, so the whole buffer is
// handed over as one row.
std::vector<float> grayOf(const std::vector<float>& argb) {
    std::vector<float> out(argb.size());
    QBSaturationFilter::grayscaleBuffer(argb.data(), out.data(), argb.size() / 4, 1);
    return out;
}

// Values are given in the order from red to violet, six at most. Those left out stay 0, so a test
// names only the sliders it moves.
QBChannelsEffect::Factors factors(std::initializer_list<float> lum, std::initializer_list<float> sat = {}) {
    float l[6] = {}, s[6] = {};
    std::copy(lum.begin(), lum.end(), l);
    std::copy(sat.begin(), sat.end(), s);
    return QBChannelsEffect::factorsForValues(l, s);
}

// Returns the first colour lane. That is enough for a gray result, where the three lanes are
// equal; tests that give colour back pass `out` to get all four.
float convertOne(float r, float g, float b, const QBChannelsEffect::Factors& f, float* out = nullptr) {
    float in[4] = {1, r, g, b}, o[4];
    QBChannelsEffect::convertPixels(in, o, 1, f);
    if (out) std::copy(o, o + 4, out);
    return o[1];
}

}  // namespace

TEST(QBChannelsEffect, FifteenParametersInOrder) {
    Fixture fx(true);
    // The layout is fixed by position: the strip at 0, a tab at 1, luminance at 2 to 7, a second
    // tab at 8 and saturation at 9 to 14. Code that reaches sliders by index depends on it.
    const QBParameterList& p = fx.effect->parameters();
    ASSERT_EQ(p.size(), 15u);

    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(p[0]);
    ASSERT_TRUE(strip);
    EXPECT_EQ(*strip->identifier(), "ColorFilterPreset1");
    EXPECT_EQ(*strip->cellClass(), "QBColorFilterPresetsCell");
    EXPECT_TRUE(strip->virtualParameter());
    EXPECT_FALSE(strip->canBeAddedToPreset());

    for (std::size_t pos : {std::size_t(1), std::size_t(8)}) {
        auto sep = std::dynamic_pointer_cast<QBSepparatorParameter>(p[pos]);
        ASSERT_TRUE(sep) << pos;
        EXPECT_TRUE(sep->representsTab());
        EXPECT_EQ(*sep->name(), pos == 1 ? "Luminance" : "Saturation");
    }
    const QBColor dark{33 / 255.0f, 33 / 255.0f, 33 / 255.0f, 1};
    for (int n = 0; n < 6; ++n) {
        const auto& lum = p[2 + n];
        const auto& sat = p[9 + n];
        EXPECT_EQ(*lum->identifier(), id(kLuminance[n]));
        EXPECT_EQ(*sat->identifier(), id(std::string("s") + kLuminance[n]));
        EXPECT_EQ(*lum->name(), kLuminance[n]);
        EXPECT_EQ(*sat->name(), kLuminance[n]);
        // Luminance goes both ways from a middle of 0, while saturation can only add to 0. Both
        // therefore rest at 0, and at rest saturation gives no colour back.
        EXPECT_EQ(lum->minValue(), -100);
        EXPECT_EQ(lum->maxValue(), 100);
        EXPECT_EQ(sat->minValue(), 0);
        EXPECT_EQ(sat->maxValue(), 100);
        EXPECT_EQ(lum->value(), 0);
        EXPECT_EQ(sat->value(), 0);
        ASSERT_EQ(lum->gradientColors().size(), 2u);
        EXPECT_EQ(lum->gradientColors()[0], dark);
        EXPECT_EQ(lum->gradientColors()[1], sat->gradientColors()[1]);
    }
    // Parameter 6 is 2 + 4, the luminance slider for blue.
    EXPECT_EQ(p[6]->gradientColors()[1], (QBColor{20 / 255.0f, 47 / 255.0f, 144 / 255.0f, 1}));
    EXPECT_FALSE(fx.effect->bypassOnDefaultParametersForCamData(CamDataDefault()));
}

TEST(QBChannelsEffect, PresetStripHoldsSixSwatchesForTheLuminanceSliders) {
    Fixture fx(true);
    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(fx.effect->parameters()[0]);
    const auto values = strip->values();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 6u);
    // One row per swatch, with the columns in the order of kLuminance. The values are small whole
    // numbers, which floats hold exactly, so they can be compared without a tolerance.
    const float expected[6][6] = {{0, 0, 0, 0, 0, 0},         {73, 20, -51, -73, -20, 51},
                                  {66, 49, 0, -41, -20, 10},    {46, 63, 17, -25, -49, -31},
                                  {-47, 15, 81, 31, -47, -69},  {-100, -90, -69, 56, 100, 53}};
    for (std::size_t n = 0; n < 6; ++n) {
        auto preset = (*values)[n].as<QBColorFilterPreset>();
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->effect(), fx.effect);
        EXPECT_FALSE(preset->selected());
        ASSERT_EQ(preset->parametersWithValues().size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(preset->parametersWithValues()[k].first, id(kLuminance[k]));
            EXPECT_EQ(preset->parametersWithValues()[k].second, expected[n][k]) << n << "," << k;
        }
    }
    EXPECT_EQ((*values)[0].as<QBColorFilterPreset>()->color(), QBColor::calibratedWhite(1));
    EXPECT_EQ((*values)[5].as<QBColorFilterPreset>()->color(),
              (QBColor{115 / 255.0f, 152 / 255.0f, 185 / 255.0f, 1}));
}

TEST(QBChannelsEffect, PresetOneZeroesTheLuminanceSlidersOnly) {
    // The undo context is installed before the fixture is built and stays for the whole test, so
    // that the change made by the swatch finds a manager to register with.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext ctx(&undo);
    Fixture fx(true);
    for (int n = 0; n < 6; ++n) {
        // Every slider gets its own value other than 0, from 10 to 60 for luminance and from 5 to
        // 30 for saturation. A slider that was reset or mixed up with another would show.
        fx.set(kLuminance[n], 10.0f * float(n + 1));
        fx.set(std::string("s") + kLuminance[n], 5.0f * float(n + 1));
    }
    auto strip = std::dynamic_pointer_cast<QBCustomCellParameter>(fx.effect->parameters()[0]);
    auto white = (*strip->values())[0].as<QBColorFilterPreset>();
    EXPECT_FALSE(white->matchesEffect());
    ASSERT_TRUE(white->applyToEffect());
    EXPECT_TRUE(white->matchesEffect());
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(fx.effect->parameters()[2 + n]->value(), 0.0f) << kLuminance[n];
        EXPECT_EQ(fx.effect->parameters()[9 + n]->value(), 5.0f * float(n + 1)) << kLuminance[n];
    }
    // The swatch went through the undoable setter: undo brings the sliders back.
    EXPECT_TRUE(undo.canUndo());
    while (undo.canUndo()) undo.undo();
    // The loop has undone everything there was, yet the slider stands at 10 and not at its default
    // 0. The plain setValue calls above therefore leave no undo step; only the swatch does.
    EXPECT_EQ(fx.effect->parameters()[2]->value(), 10.0f);
}

TEST(QBChannelsEffect, LuminanceFactors) {
    // Above 0 the cases follow 1 + value / 100 x k / 2: a value of 50 with k = 4 gives 1 + 0.5 x 2
    // = 2. At 0 the factor is 1 whatever k is, so a slider at rest changes nothing.
    struct Case {
        float value, k, factor;
    } cases[] = {
        {-100, 2, 0},     {-50, 2, 0.5f}, {0, 2, 1},     {0, 4, 1},   {100, 2, 2},
        {100, 4, 3},      {50, 4, 2},     {100, 1.4000001f, 1.70000005f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QBChannelsEffect::luminanceFactor(c.value, c.k), c.factor) << c.value << " k " << c.k;

    // Same slider travel, different reach: blue triples, yellow only reaches 1.7.
    const auto f = factors({100, 100, 100, 100, 100, 100}, {100, 0, 0, 0, 50, 0});
    EXPECT_FLOAT_EQ(f.lum[0], 2.0f);
    EXPECT_FLOAT_EQ(f.lum[1], 1.7f);
    EXPECT_FLOAT_EQ(f.lum[4], 3.0f);
    // The seventh entry repeats red. Hues past violet run back into red, so a mix of entry n with
    // entry n + 1 also works for n = 5 without wrapping the index.
    EXPECT_EQ(f.lum[6], f.lum[0]);
    EXPECT_EQ(f.sat[6], f.sat[0]);
    EXPECT_FLOAT_EQ(f.sat[4], 0.5f);
    // Compared exactly, unlike the check against 1.7 above, so a slightly different constant for
    // yellow would fail here.
    EXPECT_EQ(f.lum[1], 1.0f + 1.4000001f * 0.5f);
}

TEST(QBChannelsEffect, GrayPixelsPassTheExposureTablesWithMultiplierOne) {
    // Any slider setting: a gray pixel has no saturation, so e = 1.
    const auto f = factors({-100, 80, -30, 100, -100, 40}, {100, 100, 100, 100, 100, 100});
    for (float v : {0.0f, 0.02f, 0.18f, 0.5f, 0.73f, 0.999f, 1.0f}) {
        float out[4];
        convertOne(v, v, v, f, out);
        const float Y = 0.299f * v + 0.587f * v + 0.114f * v;
        // The expected value is sent through apply_exposure and not taken as the luma itself: a
        // multiplier of 1 does not mean that the pixel goes round the tables.
        const float expected = apply_exposure(Y, 1.0f, 1.0f, 0.5f);
        for (int lane = 1; lane < 4; ++lane) EXPECT_NEAR(out[lane], expected, 1e-6) << v;
    }
}

TEST(QBChannelsEffect, PureRedWithRedAtMinusHundredHasWeightPointEight) {
    const auto f = factors({-100, 0, 0, 0, 0, 0});
    // l = 0.5, s = 1, fL = 0: e = 1 + 0.2 x (0 - 1) = 0.8.
    EXPECT_FLOAT_EQ(QBChannelsEffect::exposureWeight(1, 0, 0, f), 0.8f);
    // Multiplier 0.64 with scale 0.8 darkens the luma 0.299 below black.
    EXPECT_EQ(convertOne(1, 0, 0, f), std::clamp(apply_exposure(0.299f, 0.64f, 0.8f, 0.5f), 0.0f, 1.0f));
    // A half-saturated red feels half of it: l = 0.75, s = 1, e = 1 - 0.2 x 0.5 = 0.9.
    EXPECT_FLOAT_EQ(QBChannelsEffect::exposureWeight(1, 0.5f, 0.5f, f), 0.9f);
    const float Y = 0.299f + 0.587f * 0.5f + 0.114f * 0.5f;
    // The multiplier is the weight squared, 0.9 x 0.9 = 0.81. The scale is not the weight: it is
    // 0.8 here just as for pure red, while the cases with a weight of 1 or more use a scale of 1.
    EXPECT_NEAR(convertOne(1, 0.5f, 0.5f, f), apply_exposure(Y, 0.81f, 0.8f, 0.5f), 1e-5);
    // Red at +100 brightens instead (e = 1.2, scale 1).
    EXPECT_FLOAT_EQ(QBChannelsEffect::exposureWeight(1, 0, 0, factors({100, 0, 0, 0, 0, 0})), 1.2f);
    EXPECT_NEAR(convertOne(1, 0, 0, factors({100, 0, 0, 0, 0, 0})), apply_exposure(0.299f, 1.44f, 1.0f, 0.5f), 1e-5);
    // Grays feel nothing.
    EXPECT_EQ(QBChannelsEffect::exposureWeight(0.4f, 0.4f, 0.4f, f), 1.0f);
}

// Hue 1.5 lies between index 1 and index 2, so each of the two factors counts half. The last check
// is exact, because the other four sliders must not enter the result even by a rounding step.
TEST(QBChannelsEffect, HueBetweenSectorsAveragesTheirSliders) {
    // (0.5, 1, 0): h x 6 = 1.5, halfway between yellow and green; l = 0.5, s = 1.
    const float Y = 0.299f * 0.5f + 0.587f;
    EXPECT_FLOAT_EQ(QBChannelsEffect::exposureWeight(0.5f, 1, 0, factors({0, 100, -100, 0, 0, 0})), 0.97f);
    // Yellow 1.7, green 0: mean 0.85, e = 1 - 0.2 x 0.15 = 0.97.
    EXPECT_NEAR(convertOne(0.5f, 1, 0, factors({0, 100, -100, 0, 0, 0})), apply_exposure(Y, 0.97f * 0.97f, 0.8f, 0.5f),
                1e-5);
    // Swapped ends, same mean... almost: green +100 is 2, yellow -100 is 0, mean 1, e = 1.
    EXPECT_NEAR(convertOne(0.5f, 1, 0, factors({0, -100, 100, 0, 0, 0})), apply_exposure(Y, 1.0f, 1.0f, 0.5f), 1e-5);
    // Sliders of other sectors play no part.
    EXPECT_EQ(convertOne(0.5f, 1, 0, factors({-100, 100, -100, 90, -90, 50})),
              convertOne(0.5f, 1, 0, factors({0, 100, -100, 0, 0, 0})));
}

TEST(QBChannelsEffect, SaturationSliderLetsTheHueColourBack) {
    float gray[4], coloured[4];
    convertOne(0.8f, 0.1f, 0.1f, factors({}, {0, 0, 0, 0, 0, 0}), gray);
    convertOne(0.8f, 0.1f, 0.1f, factors({}, {100, 0, 0, 0, 0, 0}), coloured);
    EXPECT_EQ(gray[1], gray[2]);
    EXPECT_EQ(gray[2], gray[3]);
    EXPECT_GT(coloured[1], coloured[2] + 0.3f);
    // A red hue has equal green and blue, but they come back through separate arithmetic, so a
    // small tolerance is needed here.
    EXPECT_NEAR(coloured[2], coloured[3], 1e-3);
    // A blue slider leaves a red pixel gray.
    float other[4];
    convertOne(0.8f, 0.1f, 0.1f, factors({}, {0, 0, 0, 0, 100, 0}), other);
    // Exact equality is right here: the blue factor is not used for a red hue, so both calls do
    // the same arithmetic.
    EXPECT_EQ(other[1], gray[1]);
    EXPECT_EQ(other[2], gray[2]);
}

// In the second pixel max + min is 1.0625 + 0.9375 = 2, so 2 - (max + min) is 0; in the third,
// 0.0625 - 0.0625 is 0. These fractions are exact in binary, so the divisor is truly zero and not
// just small. The last two pixels add NaN, infinity and values near the float limit.
TEST(QBChannelsEffect, LanesJustOutsideTheUnitRangeGiveFiniteOutput) {
    // Values exposure can produce; several make an HSL denominator vanish.
    const std::vector<float> argb{
        1, 1.06f, -0.06f, 0.5f,   1, 1.0625f, 0.9375f, 1.0f,  1, 0.0625f, -0.0625f, 0.0f,
        1, -0.06f, -0.06f, 1.06f, 1, 1.06f, 1.06f, 1.06f,     1, -0.06f, -0.06f, -0.06f,
        1, NAN, 0.5f, INFINITY,   1, 1e30f, -1e30f, 3e38f};
    const auto f = factors({-100, 100, -50, 30, 100, -70}, {100, 40, 0, 100, 60, 20});
    std::vector<float> out(argb.size());
    QBChannelsEffect::convertPixels(argb.data(), out.data(), argb.size() / 4, f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 0) continue;  // A is carried along as it is
        EXPECT_TRUE(std::isfinite(out[i])) << i;
        // The range is checked along with finiteness: even a pixel with NaN in it must end within
        // 0..1, so that later effects do not have to deal with it.
        EXPECT_GE(out[i], 0.0f) << i;
        EXPECT_LE(out[i], 1.0f) << i;
    }
}

TEST(QBChannelsEffect, ResultsOutsideTheUnitRangeAreClampedPerLane) {
    // A brightened red given its colour back: red above 1, the others inside.
    float out[4];
    convertOne(1, 0, 0, factors({100, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}), out);
    // The clamp acts on each lane alone. Red is cut to exactly 1 while green keeps its own value,
    // so the pixel is not scaled as a whole.
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_GT(out[2], 0.0f);
    EXPECT_LT(out[2], 1.0f);
    // A darkened deep blue given its colour back: red below 0.
    convertOne(0, 0, 0.3f, factors({0, 0, 0, 0, -100, 0}, {0, 0, 0, 0, 100, 0}), out);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_GT(out[3], 0.0f);
}

// Rows run eight pixels a step where the processor allows: bit for bit the
// plain blocks, on every row length up to 19 (tails), with lanes a step can
// trip on: grays, ties between channels, signed zeros, values outside 0..1,
// NaN, infinities, huge values, hues at the ends of the circle.
TEST(QBChannelsEffect, EightPixelStepsEqualThePlainForm) {
    // The list also holds 1e-40, which is below the smallest normal float. A processor mode that
    // flushes such values to zero in one form only would make the two results differ.
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.06f, 1.06f, NAN, INFINITY, -INFINITY, 3e38f,
                              -3e38f, 1e-40f, 0.25f, 0.999f};
    // The seed is fixed, so the same pixels come up in each run and a failing length can be
    // studied again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, int(std::size(specials)) - 1);
    const QBChannelsEffect::Factors all[] = {factors({-100, 100, -50, 30, 100, -70}, {100, 40, 0, 100, 60, 20}),
                                             factors({40, -20, 10, 0, 80, -60}, {30, 0, 0, 70, 0, 0}),
                                             factors({}, {})};
    // Lengths 1 to 7 have no full step, 8 and 16 have no tail, and 19 is two steps and a tail of
    // three. The three factor sets go from all sectors moved to none.
    for (const auto& f : all)
        for (std::size_t n = 1; n <= 19; ++n) {
            std::vector<float> argb(4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                argb[4 * i] = unit(rng);
                // About one colour lane in four takes a special value, so ordinary and special
                // pixels end up side by side within the same step of eight.
                for (int c = 1; c < 4; ++c) argb[4 * i + c] = unit(rng) < 0.25f ? specials[pick(rng)] : unit(rng);
                if (i % 5 == 1) argb[4 * i + 2] = argb[4 * i + 1];  // a tie
                // The assignment runs from right to left, so the first colour lane is copied into
                // the other two. It may be a special value itself, which also gives grays made of
                // NaN or infinity.
                if (i % 7 == 3) argb[4 * i + 3] = argb[4 * i + 2] = argb[4 * i + 1];  // gray
            }
            std::vector<float> vector(argb.size()), plain(argb.size());
            QBChannelsEffect::convertPixels(argb.data(), vector.data(), n, f);
            QBChannelsEffect::convertPixelsPlain(argb.data(), plain.data(), n, f);
            // Bytes are compared, since == would accept 0 for -0. Alpha is random and compared
            // too, so a step that lost or moved it would be found.
            EXPECT_EQ(0, std::memcmp(vector.data(), plain.data(), plain.size() * sizeof(float))) << n;
        }
}

TEST(QBChannelsEffect, ConversionInPlaceMatchesSeparateOutput) {
    const auto f = factors({40, -20, 10, 0, 80, -60}, {30, 0, 0, 70, 0, 0});
    auto argb = colourPatch();
    std::vector<float> separate(argb.size());
    // The separate result has to be made first, because the next call overwrites its own input.
    QBChannelsEffect::convertBuffer(argb.data(), separate.data(), 4, 2, f);
    QBChannelsEffect::convertBuffer(argb.data(), argb.data(), 4, 2, f);
    EXPECT_EQ(argb, separate);
}

// The three paths, by layer source and group switch.
TEST(QBChannelsEffect, PathChoice) {
    // The eight cases cover all combinations of the three flags. Conversion needs the group on and
    // either an upper layer or a moved slider. Otherwise a layer from the original source turns
    // gray, and an upper layer keeps its colour.
    struct Case {
        bool fromOriginal, groupOn, sliderMoved;
        QBChannelsEffect::Path path;
    } cases[] = {
        {true, true, false, QBChannelsEffect::Path::Grayscale},   {true, false, false, QBChannelsEffect::Path::Grayscale},
        {true, false, true, QBChannelsEffect::Path::Grayscale},   {true, true, true, QBChannelsEffect::Path::Conversion},
        {false, false, false, QBChannelsEffect::Path::Copy},      {false, false, true, QBChannelsEffect::Path::Copy},
        {false, true, false, QBChannelsEffect::Path::Conversion}, {false, true, true, QBChannelsEffect::Path::Conversion},
    };
    const auto input = colourPatch();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "original " << c.fromOriginal << " on " << c.groupOn << " moved "
                                        << c.sliderMoved);
        Fixture fx(c.fromOriginal);
        if (c.sliderMoved) fx.set("Blue", 60);
        fx.group->setEnabled(c.groupOn);
        // An upper layer counts as changed even with its sliders at rest, because turning its
        // colour input gray is already a change to it.
        EXPECT_EQ(fx.effect->hasChangedValues(), !c.fromOriginal || c.sliderMoved);
        EXPECT_EQ(fx.effect->parentUsesOriginalSource(), c.fromOriginal);

        // The context stays at its default, which says original source. In the upper-layer cases
        // the right path can thus only come from the chain.
        QBPreprocessor context;
        EXPECT_EQ(fx.effect->pathForPreprocessor(&context), c.path);
        auto img = imageOf(input, 4);
        // Input and output are the same image, as in the runner, so each path must cope with
        // overwriting what it reads.
        fx.effect->processImage(img, img, nullptr, &context);
        const auto out = pixelsOf(*img);
        switch (c.path) {
            case QBChannelsEffect::Path::Grayscale: EXPECT_EQ(out, grayOf(input)); break;
            case QBChannelsEffect::Path::Copy: EXPECT_EQ(out, input); break;
            case QBChannelsEffect::Path::Conversion: {
                std::vector<float> expected(input.size());
                // The factors are read from the effect itself. This case thus proves which path
                // was taken and that the current sliders were used, and leaves the arithmetic to
                // the tests above.
                QBChannelsEffect::convertBuffer(input.data(), expected.data(), 4, 2, fx.effect->currentFactors());
                EXPECT_EQ(out, expected);
                break;
            }
        }
    }
}

TEST(QBChannelsEffect, CopyPathIntoAnotherImage) {
    Fixture fx(false);
    fx.group->setEnabled(false);
    const auto input = colourPatch();
    auto in = imageOf(input, 4);
    auto out = QBImage::createWithSize(4, 2);
    // The 32 floats are 4 x 2 pixels of four lanes. They are cleared first, so a copy that did
    // nothing cannot pass by chance.
    std::fill(out->data(), out->data() + 32, 0.0f);
    QBPreprocessor context;
    fx.effect->processImage(in, out, nullptr, &context);
    EXPECT_EQ(pixelsOf(*out), input);
}

// Thumbnail copies of groups have no layer above them: they answer from their
// processing context, like the layer, and are never left in colour while the
// preview is gray.
TEST(QBChannelsEffect, ThumbnailCopyAnswersLikeItsLayer) {
    for (bool fromOriginal : {true, false}) {
        SCOPED_TRACE(fromOriginal);
        Fixture fx(fromOriginal);
        fx.group->setEnabled(false);
        // The copy is taken after the group was switched off and must carry that state along;
        // otherwise the two effects would choose different paths.
        auto thumbGroup = fx.group->copy();
        ASSERT_EQ(thumbGroup->parent(), nullptr);
        auto thumbEffect = std::dynamic_pointer_cast<QBChannelsEffect>(thumbGroup->effects()[0]);
        ASSERT_TRUE(thumbEffect);

        QBPreprocessor mainContext, thumbContext;
        // The thumbnail copy has no chain to ask, so its context is its only source for the
        // answer. The main context gets the same value to keep the comparison fair.
        mainContext.setUsesOriginalSource(fromOriginal);
        thumbContext.setUsesOriginalSource(fromOriginal);
        EXPECT_EQ(thumbEffect->pathForPreprocessor(&thumbContext), fx.effect->pathForPreprocessor(&mainContext));

        const auto input = colourPatch();
        // Two images with the same pixels are needed because both effects write in place; with one
        // image the second would start from the first one's result.
        auto a = imageOf(input, 4), b = imageOf(input, 4);
        fx.effect->processImage(a, a, nullptr, &mainContext);
        thumbEffect->processImage(b, b, b, &thumbContext);
        EXPECT_EQ(pixelsOf(*a), pixelsOf(*b));
        EXPECT_EQ(pixelsOf(*b), fromOriginal ? grayOf(input) : input);
    }
}

// The layer's own answer wins over a context that disagrees.
TEST(QBChannelsEffect, LayerAnswerWinsOverContext) {
    Fixture fx(false);
    fx.group->setEnabled(false);
    QBPreprocessor context;  // says "original source"
    EXPECT_EQ(fx.effect->pathForPreprocessor(&context), QBChannelsEffect::Path::Copy);
    // An effect with no layer and no context finds none: NO.
    QBChannelsEffect loose;
    // Without any source of an answer the effect counts as an upper layer, and so it reports
    // changed values although no slider was moved.
    EXPECT_FALSE(loose.parentUsesOriginalSource());
    EXPECT_TRUE(loose.hasChangedValues());
}

TEST(QBColorFilterGroup, NameAndEffects) {
    QBColorFilterGroup g;
    EXPECT_EQ(g.name(), "Color Filter");
    EXPECT_EQ(g.identifier(), "QBColorFilterGroup");
    ASSERT_EQ(g.effects().size(), 1u);
    EXPECT_EQ(g.effects()[0]->archiveClassName(), "QBChannelsEffect");
    // The group adds no parameters of its own: the fifteen are those of its single effect.
    EXPECT_EQ(g.parameters().size(), 15u);
    EXPECT_TRUE(g.hasTabs());
    // The colour filter refuses the bypass: the group always runs.
    EXPECT_TRUE(g.needsProcessingForData(CamDataDefault()));
}
