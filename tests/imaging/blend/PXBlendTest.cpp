/*
 * Checks layer blending from single channel values up to whole composited layers. Worked grids pin
 * blendLane, and worked pixels pin blendPixel for the two modes that mix channels. blendPixel then
 * serves as the reference for PX_Blend on buffers and for compositeLayer, which adds opacity, an
 * optional byte mask and a clamp to 0..1. A pixel is four floats with alpha in lane 0; the blends
 * leave that lane alone, while compositeLayer mixes it too. A masked run needs its weight table
 * filled by fillMaskWeights before compositeLayer reads it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/blend/LayerComposite.h"
#include "imaging/blend/PX_Blend.h"

using umbrix::blend::blendLane;
using umbrix::blend::blendPixel;
using umbrix::blend::compositeLayer;

namespace {

// These values are exact in binary floating point, so the inputs add no rounding error of their
// own. They include 0, 1 and the midpoint 0.5, where several modes change formula.
constexpr std::array<float, 4> kBase = {0.0f, 0.25f, 0.5f, 1.0f};
constexpr std::array<float, 5> kLayer = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// One mode's results, with a row for each base value and a column for each layer value. Changing
// the length or order of kBase or kLayer means reworking every table below.
struct ModeGrid {
    // The raw mode number, handed unchanged to blendLane and PX_BlendName. The grid skips 6 and 7,
    // so a mode can't be looked up by its index in kGrid.
    std::int32_t mode;
    // expected[i][j]: base kBase[i], layer kLayer[j]
    std::array<std::array<double, 5>, 4> expected;
};

// Worked out from the formulas (Soft Light: 2a(1 - b) + (2b - 1) sqrt(a)
// above b = 0.5); Exclusion is a + b - 2ab, Hard Mix is 1 where a + b >= 1.
const ModeGrid kGrid[] = {
    {0, {{{          0,        0.25,         0.5,        0.75,           1},
          {          0,        0.25,         0.5,        0.75,           1},
          {          0,        0.25,         0.5,        0.75,           1},
          {          0,        0.25,         0.5,        0.75,           1}}}},  // Normal
    {1, {{{          0,           0,           0,           0,           0},
          {     0.0625,     0.15625,        0.25,       0.375,         0.5},
          {       0.25,       0.375,         0.5, 0.603553391, 0.707106781},
          {          1,           1,           1,           1,           1}}}},  // Soft Light
    {2, {{{          0,           0,           0,         0.5,           1},
          {          0,       0.125,        0.25,       0.625,           1},
          {          0,        0.25,         0.5,        0.75,           1},
          {          0,         0.5,           1,           1,           1}}}},  // Hard Light
    {3, {{{          0,           0,           0,           0,           0},
          {          0,       0.125,        0.25,       0.375,         0.5},
          {          0,        0.25,         0.5,        0.75,           1},
          {          1,           1,           1,           1,           1}}}},  // Overlay
    {4, {{{          0,           0,           0,           0,           0},
          {          0,      0.0625,       0.125,      0.1875,        0.25},
          {          0,       0.125,        0.25,       0.375,         0.5},
          {          0,        0.25,         0.5,        0.75,           1}}}},  // Multiply
    {5, {{{          0,        0.25,         0.5,        0.75,           1},
          {       0.25,      0.4375,       0.625,      0.8125,           1},
          {        0.5,       0.625,        0.75,       0.875,           1},
          {          1,           1,           1,           1,           1}}}},  // Screen
    {8, {{{          0,           0,           0,           0,           1},
          {       0.25, 0.333333333,         0.5,           1,           1},
          {        0.5, 0.666666667,           1,           1,           1},
          {          1,           1,           1,           1,           1}}}},  // Color Dodge
    {9, {{{          0,           0,           0,           0,           0},
          {          0,           0,           0,           0,        0.25},
          {          0,           0,           0, 0.333333333,         0.5},
          {          0,           1,           1,           1,           1}}}},  // Color Burn
    {10, {{{          0,        0.25,         0.5,        0.75,           1},
          {       0.25,         0.5,        0.75,           1,           1},
          {        0.5,        0.75,           1,           1,           1},
          {          1,           1,           1,           1,           1}}}},  // Linear Color Dodge
    {11, {{{          0,           0,           0,           0,           0},
          {          0,           0,           0,           0,        0.25},
          {          0,           0,           0,        0.25,         0.5},
          {          0,        0.25,         0.5,        0.75,           1}}}},  // Linear Color Burn
    {12, {{{          0,           0,           0,           0,           0},
          {          0,        0.25,        0.25,        0.25,        0.25},
          {          0,        0.25,         0.5,         0.5,         0.5},
          {          0,        0.25,         0.5,        0.75,           1}}}},  // Darken
    {13, {{{          0,        0.25,         0.5,        0.75,           1},
          {       0.25,        0.25,         0.5,        0.75,           1},
          {        0.5,         0.5,         0.5,        0.75,           1},
          {          1,           1,           1,           1,           1}}}},  // Lighten
    {14, {{{          0,        0.25,         0.5,        0.75,           1},
          {       0.25,           0,        0.25,         0.5,        0.75},
          {        0.5,        0.25,           0,        0.25,         0.5},
          {          1,        0.75,         0.5,        0.25,           0}}}},  // Difference
    {15, {{{          0,        0.25,         0.5,        0.75,           1},
          {       0.25,       0.375,         0.5,       0.625,        0.75},
          {        0.5,         0.5,         0.5,         0.5,         0.5},
          {          1,        0.75,         0.5,        0.25,           0}}}},  // Exclusion
    {16, {{{          0,           0,           0,           0,           1},
          {     0.0625, 0.0833333333,       0.125,        0.25,           1},
          {       0.25, 0.333333333,         0.5,           1,           1},
          {          1,           1,           1,           1,           1}}}},  // Reflex
    {17, {{{          0,           0,           0,         0.5,           1},
          {          0,           0,        0.25,        0.75,           1},
          {          0,           0,         0.5,           1,           1},
          {          0,         0.5,           1,           1,           1}}}},  // Linear Light
    {18, {{{          0,           0,           0,         0.5,           1},
          {          0,        0.25,        0.25,         0.5,           1},
          {          0,         0.5,         0.5,         0.5,           1},
          {          0,         0.5,           1,           1,           1}}}},  // Pin Light
    {19, {{{          0,           0,           0,           0,           1},
          {          0,           0,        0.25,         0.5,           1},
          {          0,           0,         0.5,           1,           1},
          {          0,           1,           1,           1,           1}}}},  // Vivid Light
    {20, {{{          0,           0,           0,           0,           1},
          {          0,           0,           0,           1,           1},
          {          0,           0,           1,           1,           1},
          {          1,           1,           1,           1,           1}}}},  // Hard Mix
};

// Fills four lanes per pixel, alpha included, from a generator with a fixed seed, so a failing
// pixel index shows up again on the next run.
std::vector<float> pixelsOf(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // The range reaches past 0..1 on both sides, so the buffer tests also cover negative bases,
    // layers above 1 and the final clamp.
    std::uniform_real_distribution<float> d(-0.1f, 1.1f);
    std::vector<float> v(count * 4);
    for (float& x : v) x = d(rng);
    return v;
}

}  // namespace

TEST(PXBlend, NamesOfTheTwentyOneModes) {
    // The position in this array is the mode number. The loop runs to kPXBlendModeCount, so a new
    // mode needs its name added here or the loop reads past the end.
    const char* names[] = {"Normal",      "Soft Light",        "Hard Light", "Overlay",     "Multiply",
                           "Screen",      "Luminosity",        "Color",      "Color Dodge", "Color Burn",
                           "Linear Color Dodge", "Linear Color Burn", "Darken", "Lighten",   "Difference",
                           "Exclusion",   "Reflex",            "Linear Light", "Pin Light", "Vivid Light",
                           "Hard Mix"};
    for (std::int32_t m = 0; m < kPXBlendModeCount; ++m) EXPECT_STREQ(PX_BlendName(m), names[m]) << m;
    // A damaged document's mode reads as Normal.
    EXPECT_STREQ(PX_BlendName(-1), "Normal");
    // 21 is the first number after Hard Mix, which is 20, so together with -1 this tests both ends
    // of the valid range.
    EXPECT_STREQ(PX_BlendName(21), "Normal");
}

TEST(PXBlend, EveryElementwiseModeOnAGridOfBaseAndLayerValues) {
    // Counts the grids visited, so a mode dropped from kGrid fails the test instead of going
    // unchecked.
    int modes = 0;
    for (const ModeGrid& g : kGrid) {
        ++modes;
        // For Multiply, i = 1 and j = 3 pair base 0.25 with layer 0.75 and expect 0.1875. The
        // tolerance of 1e-6 covers float rounding and table entries cut to nine digits, such as
        // 0.333333333.
        for (std::size_t i = 0; i < kBase.size(); ++i)
            for (std::size_t j = 0; j < kLayer.size(); ++j)
                EXPECT_NEAR(blendLane(g.mode, kBase[i], kLayer[j]), g.expected[i][j], 1e-6)
                    << PX_BlendName(g.mode) << " a=" << kBase[i] << " b=" << kLayer[j];
    }
    EXPECT_EQ(modes, 19);  // all but Luminosity and Color, which need whole pixels
}

// Exact comparison matters here: NaN equals nothing, so a 0/0 that slipped through would fail
// instead of passing as a near value.
TEST(PXBlend, DivisionEdgesAndQuirkFreeModes) {
    // Colour Dodge at b = 1 and Colour Burn at b = 0 answer without dividing.
    for (float a : {0.0f, 0.3f, 1.0f}) {
        // With a = 0 the quotient a / (1 - b) would be 0/0 at b = 1, so the constant answer has to
        // come first.
        EXPECT_EQ(blendLane(kPXBlendColorDodge, a, 1.0f), 1.0f);
        // The burn quotient (1 - a) / b is 0/0 for a = 1 and b = 0. The expected result is 0 even
        // for that white base.
        EXPECT_EQ(blendLane(kPXBlendColorBurn, a, 0.0f), 0.0f);
        // Reflex divides a * a by 1 - b, so it meets the same zero divisor as Color Dodge.
        EXPECT_EQ(blendLane(kPXBlendReflex, a, 1.0f), 1.0f);
        // In the grid, Vivid Light burns with 2b in the lower half and dodges with 2b - 1 in the
        // upper half. Layer 0 thus becomes a burn by 0, and layer 1 a dodge by 1.
        EXPECT_EQ(blendLane(kPXBlendVividLight, a, 0.0f), 0.0f);
        EXPECT_EQ(blendLane(kPXBlendVividLight, a, 1.0f), 1.0f);
    }
    // Hard Mix is Vivid Light thresholded at 0.5: 1 exactly where a + b >= 1.
    struct { float a, b, hardMix; } mix[] = {{0.6f, 0.45f, 1}, {0.5f, 0.45f, 0}, {0.3f, 0.75f, 1},
                                             {0.2f, 0.75f, 0}, {1.0f, 0.0f, 1}, {0.0f, 1.0f, 1},
                                             {0.0f, 0.0f, 0}, {0.99f, 0.0f, 0}};
    // The fractional pairs keep their sums clear of 1, so rounding can't flip the answer: 0.6 +
    // 0.45 = 1.05 gives 1, and 0.5 + 0.45 = 0.95 gives 0.
    for (const auto& c : mix) {
        EXPECT_EQ(blendLane(kPXBlendHardMix, c.a, c.b), c.hardMix) << c.a << " " << c.b;
        // At the ends Vivid Light returns constants and the link to Hard Mix breaks: for a = 1, b
        // = 0 it gives 0 while Hard Mix gives 1.
        if (c.b > 0.0f && c.b < 1.0f) {
            EXPECT_EQ(blendLane(kPXBlendVividLight, c.a, c.b) >= 0.5f, c.hardMix == 1.0f) << c.a << " " << c.b;
        }
    }
    // Exclusion is not Screen.
    EXPECT_NEAR(blendLane(kPXBlendExclusion, 0.5f, 0.5f), 0.5f, 1e-7);
    // At a = b = 0.5 the two formulas part: Exclusion takes off 2ab, leaving 1 - 0.5 = 0.5, and
    // Screen takes off ab, leaving 1 - 0.25 = 0.75.
    EXPECT_NEAR(blendLane(kPXBlendScreen, 0.5f, 0.5f), 0.75f, 1e-7);
    // A base below 0.5 takes Overlay's 2ab branch. Multiplying by 2 and by 0.5 is exact in float,
    // so strict equality holds.
    EXPECT_EQ(blendLane(kPXBlendOverlay, 0.2f, 0.5f), 0.2f * 2.0f * 0.5f);
    // Soft Light's root treats a base below 0 as 0 instead of giving NaN.
    EXPECT_NEAR(blendLane(kPXBlendSoftLight, -0.25f, 0.75f), 2.0 * -0.25 * 0.25, 1e-7);
}

TEST(PXBlend, LuminosityAndColorExchangeLumaAndChroma) {
    struct Case {
        std::int32_t mode;
        // Alpha comes first, then the three colour lanes, of which the first carries the 0.299
        // luma weight.
        std::array<float, 4> base, layer;
        // Colour lanes only. The 1.201 in the second case shows that blendPixel doesn't clamp:
        // gray 0.5 plus the red layer's 1 - 0.299 goes past 1.
        std::array<double, 3> expected;
    } cases[] = {
        // Gray base has no chroma: Luminosity gives the layer's luma as gray.
        {kPXBlendLuminosity, {1, 0.5f, 0.5f, 0.5f}, {1, 1, 0, 0}, {0.299, 0.299, 0.299}},
        {kPXBlendColor, {1, 0.5f, 0.5f, 0.5f}, {1, 1, 0, 0}, {1.201, 0.200986418, 0.2010636}},
        {kPXBlendLuminosity, {1, 0.2f, 0.6f, 0.9f}, {1, 0.7f, 0.3f, 0.1f}, {0.08220522, 0.482202307, 0.78217456}},
        {kPXBlendColor, {1, 0.2f, 0.6f, 0.9f}, {1, 0.7f, 0.3f, 0.1f}, {0.81779652, 0.417796651, 0.21782544}},
    };
    for (const Case& c : cases) {
        // -7 lies far from the expected colours, so a write to alpha or a colour lane left
        // unwritten shows up.
        std::array<float, 4> out = {-7, -7, -7, -7};
        blendPixel(c.mode, c.base.data(), c.layer.data(), out.data());
        EXPECT_EQ(out[0], -7.0f) << "alpha is not written";
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[1 + k], c.expected[k], 2e-6) << PX_BlendName(c.mode) << k;
    }
}

TEST(PXBlend, BufferBlendMatchesTheLaneFormulasAndLeavesAlpha) {
    // 300 pixels a row: one full span and a tail, over a few rows.
    const std::size_t w = 300, h = 3, n = w * h;
    // Different seeds keep base and layer unrelated; with equal buffers, a mode that returned the
    // wrong operand could still pass.
    const std::vector<float> base = pixelsOf(n, 1), layer = pixelsOf(n, 2);
    for (std::int32_t mode = 0; mode < kPXBlendModeCount; ++mode) {
        // The random inputs stay near 0..1, so -3 in an alpha lane can only be the initial fill.
        std::vector<float> out(n * 4, -3.0f);
        PX_Blend(mode, base.data(), layer.data(), out.data(), w, h);
        // The layer copy is both source and destination here, so a colour lane must not be
        // overwritten while another lane of that pixel still needs it, as in Luminosity.
        std::vector<float> inPlace = layer;
        PX_Blend(mode, base.data(), inPlace.data(), inPlace.data(), w, h);
        for (std::size_t i = 0; i < n; ++i) {
            std::array<float, 4> expect = {-3.0f, 0, 0, 0};
            // blendPixel starts from the same -3 alpha and writes the colours that both buffer
            // runs must match.
            blendPixel(mode, &base[4 * i], &layer[4 * i], expect.data());
            ASSERT_EQ(out[4 * i], -3.0f) << "alpha written, mode " << mode;
            // In place, the untouched alpha is the layer's own value, not the -3 fill.
            ASSERT_EQ(inPlace[4 * i], layer[4 * i]);
            for (int k = 1; k < 4; ++k) {
                // Vector and scalar code give the same bits.
                ASSERT_EQ(out[4 * i + k], expect[k]) << PX_BlendName(mode) << " pixel " << i << " lane " << k;
                ASSERT_EQ(inPlace[4 * i + k], expect[k]) << PX_BlendName(mode) << " pixel " << i;
            }
        }
    }
    // A mode from a damaged document blends as Normal.
    std::vector<float> out(n * 4, 0.0f);
    // For Normal the colour result is the layer value itself, unclamped, so one lane of each pixel
    // can be compared exactly.
    PX_Blend(42, base.data(), layer.data(), out.data(), w, h);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[4 * i + 2], layer[4 * i + 2]);
}

TEST(LayerComposite, OpacityZeroGivesTheClampedBaseInEveryMode) {
    const std::size_t w = 260, h = 2, n = w * h;
    const std::vector<float> base = pixelsOf(n, 3), layer = pixelsOf(n, 4);
    for (std::int32_t mode = 0; mode < kPXBlendModeCount; ++mode) {
        std::vector<float> out(n * 4);
        // With weight 0, B + (blend - B) * 0 gives back B only while the blend is finite, since
        // infinity times 0 is NaN. This holds the modes that divide to finite results on
        // out-of-range input.
        compositeLayer(mode, base.data(), layer.data(), out.data(), w, h, 0.0f);
        for (std::size_t j = 0; j < n * 4; ++j)
            ASSERT_EQ(out[j], std::min(std::max(base[j], 0.0f), 1.0f)) << PX_BlendName(mode) << " " << j;
    }
}

TEST(LayerComposite, MixMovesFromTheBaseTowardsTheBlendOnAllFourLanes) {
    // One pixel, Multiply: blend = a b on colour lanes, alpha from the layer.
    const float base[4] = {0.5f, 0.5f, 0.2f, 1.0f};
    // Lane 3 shows that the clamp comes after the mix. At opacity 0.25 it is 1 + (-1 - 1) * 0.25 =
    // 0.5; clamping the blend to 0 first would give 0.75.
    const float layer[4] = {1.0f, 0.5f, 1.5f, -1.0f};
    struct { float opacity; std::array<double, 4> expected; } cases[] = {
        // blend = (1, 0.25, 0.3, -1); O = B + (blend - B) o, clamped.
        {1.0f, {1.0, 0.25, 0.3, 0.0}},
        {0.5f, {0.75, 0.375, 0.25, 0.0}},
        {0.25f, {0.625, 0.4375, 0.225, 0.5}},
    };
    for (const auto& c : cases) {
        float out[4];
        // Without a mask and weight table, the opacity argument is the weight of the whole pixel,
        // alpha lane included.
        compositeLayer(kPXBlendMultiply, base, layer, out, 1, 1, c.opacity);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-7) << c.opacity << " lane " << k;
    }
    // Normal at full opacity: the layer's result clamped to 0..1.
    float out[4];
    // Layer lanes 2 and 3 lie outside the range on purpose: 1.5 comes out as 1 and -1 as 0.
    compositeLayer(kPXBlendNormal, base, layer, out, 1, 1, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
}

TEST(LayerComposite, InPlaceAndSeparateOutputAgree) {
    // 513 is one more than 512, so working through a row in power-of-two groups leaves a single
    // pixel over.
    const std::size_t w = 513, h = 3, n = w * h;
    const std::vector<float> base = pixelsOf(n, 5), layer = pixelsOf(n, 6);
    std::vector<std::uint8_t> mask(w * h);
    // The cast wraps modulo 256. As 7 is odd, the bytes run through all 256 values before
    // repeating, so the whole weight table gets used.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = std::uint8_t(i * 7);
    float weights[256];
    umbrix::blend::fillMaskWeights(weights, 0.8f);
    // The run starts at 0, 0 and its sizes all equal the mask's, so pixel i reads mask byte i. The
    // spot check below relies on that.
    umbrix::blend::MaskSampler::RunGeometry run{0, 0, int(w), int(h), int(w), int(h), int(w), int(h)};
    const auto sampler = umbrix::blend::MaskSampler::nearest(mask.data(), int(w), int(h), run);
    // These cover a plain copy, a formula with a square root, a whole-pixel mode and a threshold.
    for (std::int32_t mode : {kPXBlendNormal, kPXBlendSoftLight, kPXBlendLuminosity, kPXBlendHardMix}) {
        // The cast gives both list entries one pointer type, without which the initializer list
        // can't be deduced. The null entry runs the same checks with no mask.
        for (const umbrix::blend::MaskSampler* m : {static_cast<const umbrix::blend::MaskSampler*>(nullptr), &sampler}) {
            std::vector<float> out(n * 4), inPlace = layer;
            compositeLayer(mode, base.data(), layer.data(), out.data(), w, h, 0.8f, m, weights);
            compositeLayer(mode, base.data(), inPlace.data(), inPlace.data(), w, h, 0.8f, m, weights);
            // Comparing bytes is stricter than comparing floats, since 0 and -0 count as
            // different.
            ASSERT_EQ(0, std::memcmp(out.data(), inPlace.data(), out.size() * sizeof(float))) << mode;
            // Spot-check against the pixel formula.
            for (std::size_t i : {std::size_t(0), std::size_t(257), n - 1}) {
                // blendPixel doesn't write lane 0, so the layer's alpha is put there first to be
                // mixed like a colour.
                float blended[4] = {layer[4 * i], 0, 0, 0};
                blendPixel(mode, &base[4 * i], &layer[4 * i], blended);
                // Pixel 257 has mask byte 257 * 7 mod 256 = 7, so it expects weights[7]. The table
                // already includes the 0.8 opacity, which must not be applied again.
                const float wgt = m ? weights[mask[i]] : 0.8f;
                for (int k = 0; k < 4; ++k) {
                    const float b = base[4 * i + k];
                    EXPECT_EQ(out[4 * i + k], std::min(std::max(b + (blended[k] - b) * wgt, 0.0f), 1.0f));
                }
            }
        }
    }
}

TEST(LayerComposite, MaskBytesWeighTheOpacity) {
    // Base 0, layer 1: the output is the pixel's weight.
    const std::size_t w = 4, h = 1;
    // With these constants the mix is 0 + (1 - 0) * weight, so the weight can be read straight
    // from the output.
    std::vector<float> base(w * 4, 0.0f), layer(w * 4, 1.0f), out(w * 4);
    const std::uint8_t mask[4] = {0, 51, 128, 255};
    umbrix::blend::MaskSampler::RunGeometry run{0, 0, 4, 1, 4, 1, 4, 1};
    const auto sampler = umbrix::blend::MaskSampler::nearest(mask, 4, 1, run);
    float weights[256];
    umbrix::blend::fillMaskWeights(weights, 1.0f);
    compositeLayer(kPXBlendNormal, base.data(), layer.data(), out.data(), w, h, 1.0f, &sampler, weights);
    // Indexes 1, 5, 9 and 13 are the first colour lane of pixels 0 to 3. Byte 51 gives 51 / 255 =
    // 0.2.
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[5], 0.2f);
    EXPECT_FLOAT_EQ(out[9], 128.0f / 255.0f);
    // A fully painted byte at full opacity applies the layer fully.
    EXPECT_EQ(out[13], 1.0f);
    // Refilling replaces the earlier table. Its ends must be exact: byte 255 gives the opacity
    // itself and byte 0 gives nothing.
    umbrix::blend::fillMaskWeights(weights, 0.5f);
    EXPECT_EQ(weights[255], 0.5f);
    EXPECT_EQ(weights[0], 0.0f);
}
