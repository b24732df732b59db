#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/tone/ToneMapLookup.h"
#include "effects/tone/ToneMath.h"
#include "imaging/QBPreprocessor.h"

using namespace umbrix::tone;

namespace {

struct FactorCase {
    const char* name;
    std::function<float(float)> factor;
    float atMinus100, atZero, atPlus100;
};

// Slider -100, 0, +100 -> factor, for every slider mapping of the group.
TEST(ToneFactors, SliderEndpoints) {
    const std::vector<FactorCase> table{
        {"exposure multiplier", exposureMultiplier, 0.65f, 1.0f, 1.5f},
        {"contrast factor", contrastFactor, 0.6f, 1.0f, 1.6f},
        {"whites factor", whitesFactor, 0.93f, 1.0f, 1.6f},
        {"blacks factor", blacksFactor, 0.75f, 1.0f, 1.1f},
        {"shadows strength", shadowsStrength, -0.75f, 0.0f, 0.75f},
        {"midtones/highlights strength", rangeStrength, 0.4375f, 0.0f, -0.35f},
    };
    for (const FactorCase& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.factor(-100), c.atMinus100, 1e-6f);
        EXPECT_EQ(c.factor(0), c.atZero);  // the middle is exact
        EXPECT_NEAR(c.factor(100), c.atPlus100, 1e-6f);
    }
    // Both segments meet at exactly 1 just either side of the middle too.
    EXPECT_LT(exposureMultiplier(-1), 1.0f);
    EXPECT_GT(exposureMultiplier(1), 1.0f);
    EXPECT_NEAR(shadowsGain(shadowsStrength(100)), 2.8125f, 1e-6f);
    // Midtones and highlights are not symmetrical.
    EXPECT_NE(-rangeStrength(100), rangeStrength(-100));
}

TEST(ToneFactors, WhitesAndBlacksWeights) {
    // Whites: 1 from about 0.707 up, 0.73 at 0.66, 0.175 at 0.5, ~6e-5 at black.
    EXPECT_EQ(whitesWeight(0.8f), 1.0f);
    EXPECT_EQ(whitesWeight(0.71f), 1.0f);
    EXPECT_LT(whitesWeight(0.70f), 1.0f);
    EXPECT_NEAR(whitesWeight(0.66f), 0.73f, 0.01f);
    EXPECT_NEAR(whitesWeight(0.5f), 0.175f, 0.005f);
    EXPECT_NEAR(whitesWeight(0.0f), 0.00006f, 0.00001f);
    // Blacks: 1 up to about 0.156, 0.53 at 0.25, 0.024 at 0.5, 0.004 at 0.6.
    EXPECT_EQ(blacksWeight(0.0f), 1.0f);
    EXPECT_EQ(blacksWeight(0.1f), 1.0f);
    EXPECT_EQ(blacksWeight(0.155f), 1.0f);
    EXPECT_LT(blacksWeight(0.16f), 1.0f);
    EXPECT_NEAR(blacksWeight(0.25f), 0.53f, 0.01f);
    EXPECT_NEAR(blacksWeight(0.5f), 0.024f, 0.001f);
    EXPECT_NEAR(blacksWeight(0.6f), 0.004f, 0.0005f);
}

TEST(ToneFactors, ShadowsCurveParameters) {
    const float k = shadowsGain(0.75f);
    // Lift at +100: q = 1.90625 where the map is 1, 0.5 where it is 0.5.
    EXPECT_EQ(shadowsLiftQ(1.0f, k), 1.90625f);
    EXPECT_EQ(shadowsLiftQ(0.5f, k), 0.5f);
    // The boost about m only bites above strength 0.3 and away from m = 0.5.
    EXPECT_EQ(shadowsBoost(1.0f, 0.3f), 1.0f);
    EXPECT_EQ(shadowsBoost(0.5f, 0.75f), 1.0f);
    EXPECT_NEAR(shadowsBoost(1.0f, 0.75f), 1.45f, 1e-6f);
    // Deepen at -100: exponents between 1 (map 0.5) and 1.703125 (map 1).
    EXPECT_EQ(shadowsDeepenExponent(0.5f, k), 1.0f);
    EXPECT_EQ(shadowsDeepenExponent(1.0f, k), 1.703125f);
    // Strength 0 takes the deepen branch with exponent 1 everywhere.
    EXPECT_EQ(shadowsDeepenExponent(1.0f, shadowsGain(0.0f)), 1.0f);
    // A pixel at q = 0.5, boost 1 keeps its value: 2c(1 - q) + sqrt(c)(2q - 1) = c.
    EXPECT_EQ(shadowsLiftLane(0.3f, 0.5f, 0.5f, 1.0f), 0.3f);
}

TEST(ToneFactors, MapValuesAndRadii) {
    EXPECT_EQ(shadowsMapValue(0.5f, 0.9f), 0.5f);
    EXPECT_EQ(shadowsMapValue(0.5f, 0.0f), 1.0f);
    EXPECT_NEAR(shadowsMapValue(0.5f, 0.3f), 0.7f, 1e-6f);
    EXPECT_EQ(midtonesMapValue(0.5f), 1.0f);
    EXPECT_LT(midtonesMapValue(0.0f), 0.001f);
    EXPECT_LT(midtonesMapValue(1.0f), 0.001f);
    EXPECT_NEAR(highlightsMapValue(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(highlightsMapValue(0.195f), 0.0f);
    EXPECT_LT(highlightsMapValue(0.0f), -0.2f);  // no lower bound
    EXPECT_EQ(shadowsRadius(500), 50);
    EXPECT_EQ(shadowsRadius(9), 0);
    EXPECT_EQ(rangeRadius(500), 60);
    EXPECT_EQ(rangeRadius(8), 0);
}

TEST(ToneFactors, MidtonesBrightenAndDarkenDiffer) {
    // At map 1 and mid gray: +100 brightens with strength 0.35 (a = 0.7),
    // -100 darkens with 0.4375 (a = 0.875).
    const float up = rangeBrightenLane(0.5f, rangeBrightenAmount(1.0f, rangeStrength(100)));
    const float down = rangeDarkenLane(0.5f, rangeDarkenAmount(1.0f, rangeStrength(-100)));
    EXPECT_NEAR(up, 0.5f + (std::pow(1.5f, 1.7f) - 1.5f) * 0.7f, 1e-6f);
    EXPECT_NEAR(down, 0.5f + (0.125f - 0.5f) * 0.875f, 1e-6f);
    // A negative map value (highlights in the dark) gives no change at all.
    EXPECT_EQ(rangeBrightenAmount(-0.2f, rangeStrength(100)), 0.0f);
    EXPECT_EQ(rangeDarkenAmount(-0.2f, rangeStrength(-100)), 0.0f);
}

// The preview-region example: an input of 100 x 100 showing (200, 300, 400,
// 400) of a 1000 x 1000 picture, with a 500 x 500 map.
TEST(ToneMapLookupTest, PreviewRegionExample) {
    const ToneMapLookup lookup(200, 300, 400, 400, 1000, 1000, 100, 100, 500, 500);
    EXPECT_EQ(lookup.column(0), 100);
    EXPECT_EQ(lookup.row(0), 151);
    // Last column and bottom row: (396 + 200) / 2 and 499 - 300 / 2.
    EXPECT_EQ(lookup.column(99), 298);
    EXPECT_EQ(lookup.row(99), 349);

    QBPreprocessor pre;
    pre.setImage(nullptr, nullptr, umbrix::Size{1000.9, 1000.2}, umbrix::Rect(200.7, 300.4, 400.9, 400.5),
                 CamDataDefault());
    const ToneMapLookup fromContext = ToneMapLookup::fromContext(&pre, 100, 100, 500, 500);
    EXPECT_EQ(fromContext.column(0), 100);  // every value truncated
    EXPECT_EQ(fromContext.row(0), 151);
}

TEST(ToneMapLookupTest, WholePictureAndThumbnailChains) {
    // The thumbnail chain: the input is the picture and the map; identity.
    const ToneMapLookup identity(0, 0, 300, 200, 300, 200, 300, 200, 300, 200);
    EXPECT_TRUE(identity.isIdentity());
    for (int x : {0, 1, 150, 299}) EXPECT_EQ(identity.column(x), x);
    for (int y : {0, 1, 100, 199}) EXPECT_EQ(identity.row(y), y);
    // Full size with a half-size thumbnail: pixel (x, y) reads (x/2, y/2).
    const ToneMapLookup half(0, 0, 300, 200, 300, 200, 300, 200, 150, 100);
    EXPECT_EQ(half.column(299), 149);
    EXPECT_EQ(half.row(0), 0);
    EXPECT_EQ(half.row(199), 99);
    EXPECT_EQ(half.row(1), 0);
}

TEST(ToneMapLookupTest, OutsideValuesStayInsideTheMap) {
    // A rectangle reaching past the picture, negative origins, a map that
    // shows only part of the picture: every lookup lands in the map.
    const std::vector<ToneMapLookup> odd{
        ToneMapLookup(900, 900, 400, 400, 1000, 1000, 100, 100, 500, 500),
        ToneMapLookup(-50, -70, 400, 400, 1000, 1000, 100, 100, 500, 500),
        ToneMapLookup(0, 0, 5000, 5000, 1000, 1000, 100, 100, 500, 500),
        ToneMapLookup(0, 0, 1, 1, 1, 1, 1, 1, 1, 1),
        ToneMapLookup(0, 0, 10, 10, 0, 0, 1, 7, 3, 3),  // no original size: whole picture
    };
    for (const ToneMapLookup& l : odd)
        for (int i = 0; i < 100; ++i) {
            const int x = i % 2 == 0 ? i : 0, y = i;
            EXPECT_GE(l.column(x), 0);
            EXPECT_GE(l.row(y), 0);
            EXPECT_LT(l.column(x), 500);
            EXPECT_LT(l.row(y), 500);
        }
    const ToneMapLookup beyond(900, 900, 400, 400, 1000, 1000, 100, 100, 500, 500);
    EXPECT_EQ(beyond.column(99), 499);
    EXPECT_EQ(beyond.row(0), 0);
    const ToneMapLookup tiny(0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(tiny.column(0), 0);
    EXPECT_EQ(tiny.row(0), 0);

    // No context, or a context without an original size: the input is the
    // whole picture.
    const ToneMapLookup none = ToneMapLookup::fromContext(nullptr, 40, 20, 20, 10);
    EXPECT_EQ(none.column(39), 19);
    EXPECT_EQ(none.row(19), 9);
    QBPreprocessor empty;
    const ToneMapLookup zero = ToneMapLookup::fromContext(&empty, 40, 20, 20, 10);
    EXPECT_EQ(zero.column(39), 19);
    EXPECT_EQ(zero.row(0), 0);
}

}  // namespace
