/*
 * Checks the structure effect from its parameter list down to the floats of its rendered pixels.
 * Small fill functions paint synthetic pictures, an effect from the registry renders a copy of
 * them in place, and the output is compared with the input, with a separately computed guided base
 * or with a plain reference calculation. Picture and crop width travel in a QBPreprocessor, and
 * their ratio scales the blur radii. The last part repeats the clarity and structure stages as
 * simple loops and demands the same bits from the stage functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBPictureRatio.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/structure/QBStructureAndDetailsGroup.h"
#include "effects/structure/QBStructureEffect.h"
#include "effects/structure/StructureStages.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/guided_filter/guided_filter.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/PixelViews.h"

namespace {

using Fill = float (*)(int x, int y, int lane, int w, int h);

// Pixels are four interleaved floats, rows packed without padding, and the fills treat lane 0 as
// alpha. The fill is a plain function pointer, so a lambda passed here cannot capture anything.
std::shared_ptr<QBImage> makeImage(int w, int h, Fill fill) {
    auto img = QBImage::createWithSize(std::size_t(w), std::size_t(h));
    float* p = img->data();
    // With w = 3, the pixel at x = 2, y = 1 has index 5 and occupies floats 20 to 23. The cast
    // keeps the index arithmetic in size_t.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int l = 0; l < 4; ++l) p[(std::size_t(y) * w + x) * 4 + l] = fill(x, y, l, w, h);
    return img;
}

// Soft shapes, a hard edge and fine texture; alpha 0.5 so a written alpha shows.
float scene(int x, int y, int lane, int w, int h) {
    if (lane == 0) return 0.5f;
    const float fx = float(x) / float(w), fy = float(y) / float(h);
    const float dx = fx - 0.3f, dy = fy - 0.5f;
    // The disc peaks at 0.4 at (0.3, 0.5) and has fallen to half where 60 times the squared
    // distance reaches 1, about 0.13 of the picture away.
    const float disc = 0.4f / (1.0f + 60.0f * (dx * dx + dy * dy));
    // The phase advances per pixel, not per fraction of the width, so the texture repeats about
    // every 3.7 columns and 4.8 rows at any picture size. That keeps fine detail present in small
    // test images.
    const float texture = 0.04f * std::sin(float(x) * 1.7f) * std::cos(float(y) * 1.3f);
    const float edge = fx > 0.7f ? 0.3f : 0.0f;
    return std::min(1.0f, 0.1f + 0.3f * fx + disc + texture + edge + 0.03f * float(lane) * fy);
}

// The scene pushed slightly outside 0..1 on every lane.
float outside(int x, int y, int lane, int w, int h) {
    if (lane == 0) return 1.0f;
    return scene(x, y, lane, w, h) * 1.1f - 0.05f;
}

// Takes a snapshot, so a picture can still be compared after a later render has overwritten the
// image.
std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

// Goes through the registry, so the registration under kClassName is exercised as well. The result
// is null if the registry hands back another type; the first test asserts on that.
std::shared_ptr<QBStructureEffect> makeEffect() {
    auto e = std::dynamic_pointer_cast<QBStructureEffect>(
        QBEffectRegistry::shared().makeEffect(QBStructureEffect::kClassName));
    return e;
}

// Takes the identifier without its prefix: "Clarity" becomes "QBStructureEffect_Clarity". The
// assertion leaves this helper only, so after an unknown suffix the calling test carries on with
// the slider unset.
void set(QBStructureEffect& e, const char* suffix, float v) {
    auto p = e.parameterWithIdentifier(QBStructureEffect::identifier(suffix));
    ASSERT_TRUE(p) << suffix;
    p->setValue(v);
}

// Renders a copy of `src` in place, as the chain does.
std::vector<float> render(QBStructureEffect& effect, const QBImage& src, double pictureWidth = 0,
                          double cropWidth = 0) {
    // Working on a copy keeps `src` usable as the reference and lets one source feed several
    // renders.
    auto img = src.copy();
    QBPreprocessor pre;
    // A width of 0 stands for the image's own width, which gives a picture ratio of 1. Passing 180
    // and 90 gives 2.
    const double wd = double(src.imageWidth());
    // The height of 1000 is arbitrary, since the ratio is taken from the widths.
    pre.setImage(img, nullptr, umbrix::Size{pictureWidth > 0 ? pictureWidth : wd, 1000},
                 umbrix::Rect(0, 0, cropWidth > 0 ? cropWidth : wd, 1000), CamDataDefault());
    effect.processImage(img, img, nullptr, &pre);
    return pixels(*img);
}

}  // namespace

// Pins the parameter order, because the tables below address rows by position. Between them they
// cover positions 0 to 11: three pictogram headings, two plain separators and seven sliders.
TEST(QBStructureEffect, ParametersInOrderAndGroup) {
    auto e = makeEffect();
    ASSERT_TRUE(e);
    const QBParameterList& p = e->parameters();
    // Has to stop the test on a mismatch, since the loops below index the list without a further
    // range check.
    ASSERT_EQ(p.size(), std::size_t(QBStructureEffect::kParameterCount));

    const struct {
        std::size_t position;
        const char* title;
        const char* image;
    } pictograms[] = {{0, "Clarity", "clarity_icon"},
                      {4, "Structure", "structure_icon"},
                      {8, "Micro Structure", "microstructure_icon"}};
    for (const auto& row : pictograms) {
        auto pic = std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(p[row.position]);
        ASSERT_TRUE(pic) << row.position;
        EXPECT_EQ(pic->name().value_or(""), row.title);
        EXPECT_EQ(pic->pictogramImageName(), row.image);
    }
    for (std::size_t position : {3u, 7u}) {
        auto sep = std::dynamic_pointer_cast<QBSepparatorParameter>(p[position]);
        ASSERT_TRUE(sep) << position;
        // The row must be a separator without a pictogram, so this second cast has to fail.
        EXPECT_FALSE(std::dynamic_pointer_cast<QBPicWithTitleSeparatorParameter>(p[position]));
        EXPECT_FALSE(sep->name().has_value());
        EXPECT_FALSE(sep->representsTab());
    }

    const struct {
        std::size_t position;
        const char* id;
        const char* title;
        float min, max;
    } sliders[] = {{1, "QBStructureEffect_Clarity", "Clarity", 0, 100},
                   {2, "QBStructureEffect_ClarityHP", "Protection", 0, 100},
                   {5, "QBStructureEffect_LStructureAmountGlobal", "Amount", -100, 100},
                   {6, "QBStructureEffect_LStructureHP", "Protection", 0, 100},
                   {9, "QBStructureEffect_MStructureAmountGlobal", "Amount", -100, 100},
                   {10, "QBStructureEffect_StructureAmountMicro", "Boost", 0, 100},
                   {11, "QBStructureEffect_MStructureHP", "Protection", 0, 100}};
    for (const auto& row : sliders) {
        const QBParameterRef& s = p[row.position];
        EXPECT_EQ(s->identifier().value_or(""), row.id);
        EXPECT_EQ(s->name().value_or(""), row.title);
        EXPECT_EQ(s->minValue(), row.min);
        EXPECT_EQ(s->maxValue(), row.max);
        EXPECT_EQ(s->defaultValue(), 0.0f);
        EXPECT_EQ(s->value(), 0.0f);
    }
    EXPECT_EQ(e->alternateEffect(), 0);
    EXPECT_TRUE(e->bypassOnDefaultParametersForCamData(CamDataDefault()));

    auto g = QBEffectRegistry::shared().makeGroup(QBStructureAndDetailsGroup::kClassName);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name(), "Clarity & Structure");
    // The size is asserted because front() is read right after it.
    ASSERT_EQ(g->effects().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QBStructureEffect>(g->effects().front()));
}

// The arguments follow the slider order: clarity, its protection, structure, its protection,
// micro, boost, micro protection. Sliders from 0 to 100 are divided by 100, so 40 gives 0.4. The
// two amounts from -100 to 100 map to 0..1 with rest in the middle: -100 gives 0, 0 gives 0.5 and
// 100 gives 1.
TEST(QBStructureEffect, FactorsAndDetailFactor) {
    const QBStructureEffect::Factors rest = QBStructureEffect::factorsFor(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(rest.clarity, 0.0f);
    EXPECT_EQ(rest.structure, 0.5f);
    EXPECT_EQ(rest.micro, 0.5f);
    EXPECT_EQ(rest.boost, 0.0f);
    const QBStructureEffect::Factors full = QBStructureEffect::factorsFor(100, 50, -100, 100, 100, 40, 25);
    EXPECT_FLOAT_EQ(full.clarity, 1.0f);
    EXPECT_FLOAT_EQ(full.clarityProtection, 0.5f);
    EXPECT_EQ(full.structure, 0.0f);
    EXPECT_FLOAT_EQ(full.structureProtection, 1.0f);
    EXPECT_EQ(full.micro, 1.0f);
    EXPECT_FLOAT_EQ(full.boost, 0.4f);
    EXPECT_FLOAT_EQ(full.microProtection, 0.25f);

    // The result multiplies the detail above the guided base. A factor of 0 leaves the base alone,
    // the resting 0.5 gives 1 and so keeps the detail as it is, and 1 amplifies it 5.6 times.
    EXPECT_EQ(QBStructureEffect::detailFactor(0.0f), 0.0f);
    EXPECT_EQ(QBStructureEffect::detailFactor(0.25f), 0.5f);
    EXPECT_EQ(QBStructureEffect::detailFactor(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(QBStructureEffect::detailFactor(1.0f), 5.6f);
}

// Radii grow with input width times picture ratio, so a preview looks like the full render. Width
// 1024 at ratio 1 would give blur radii of 50 and 20, a structure radius of 46.08 and an edge
// sigma of 1.5, against 100, 40, 92.16 and 2 at width 2048.
TEST(QBStructureEffect, RadiiFollowTheWholePictureWidth) {
    const QBStructureEffect::Radii full = QBStructureEffect::radiiFor(2048, 1.0f);
    EXPECT_EQ(full.clarityBlur, 100);
    EXPECT_EQ(full.clarityMaskBlur, 40);
    EXPECT_FLOAT_EQ(full.structure, 92.16f);
    EXPECT_FLOAT_EQ(full.microStructure, 9.216f);
    EXPECT_FLOAT_EQ(full.pyramidSpatial, 20.0f);
    EXPECT_FLOAT_EQ(full.edgeSigma, 2.0f);

    // A half-size preview halves every radius before truncation and the part
    // of the edge sigma above 1.
    for (std::size_t width : {2048u, 1999u, 6000u, 333u}) {
        const QBStructureEffect::Radii big = QBStructureEffect::radiiFor(width, 1.0f);
        const QBStructureEffect::Radii half = QBStructureEffect::radiiFor(width / 2, 1.0f);
        // Odd widths lose a column in the integer division: 1999 becomes 999, a ratio of about
        // 0.49975. Comparing with exactly 0.5 would fail.
        const float exactHalf = float(width / 2) / float(width);
        EXPECT_FLOAT_EQ(half.structure, big.structure * exactHalf) << width;
        EXPECT_FLOAT_EQ(half.microStructure, big.microStructure * exactHalf) << width;
        EXPECT_FLOAT_EQ(half.pyramidSpatial, big.pyramidSpatial * exactHalf) << width;
        EXPECT_FLOAT_EQ(half.edgeSigma - 1.0f, (big.edgeSigma - 1.0f) * exactHalf) << width;
        // The blur radii are truncated to integers, so they are checked against the formula and
        // not against the scaled larger radius. Width 1999 gives 97 and width 999 gives 48, while
        // 97 times their ratio is about 48.5.
        EXPECT_EQ(half.clarityBlur, int32_t(50.0f * float(width / 2) / 1024.0f)) << width;
        EXPECT_EQ(half.clarityMaskBlur, int32_t(20.0f * float(width / 2) / 1024.0f)) << width;
    }

    // A crop showing half the picture's width at the same input width doubles them.
    const QBStructureEffect::Radii cropped = QBStructureEffect::radiiFor(1024, 2.0f);
    // Both cases describe 2048 columns of the whole picture, 1024 times 2 and 2048 times 1, so
    // even the float radii must match exactly.
    const QBStructureEffect::Radii whole = QBStructureEffect::radiiFor(2048, 1.0f);
    EXPECT_EQ(cropped.clarityBlur, whole.clarityBlur);
    EXPECT_EQ(cropped.structure, whole.structure);
    EXPECT_EQ(cropped.edgeSigma, whole.edgeSigma);

    QBPreprocessor pre;
    // Without a preprocessor, or with sizes still at zero, the ratio falls back to 1 instead of
    // dividing by zero.
    EXPECT_EQ(QBPictureRatio(nullptr), 1.0f);
    EXPECT_EQ(QBPictureRatio(&pre), 1.0f);  // zero sizes
    // The ratio needs no image. The widths give 4000 / 1000 = 4, while the heights would give 6,
    // so this also shows which side counts.
    pre.setImage(nullptr, nullptr, umbrix::Size{4000, 3000}, umbrix::Rect(0, 0, 1000, 500), CamDataDefault());
    EXPECT_EQ(QBPictureRatio(&pre), 4.0f);

    // Absurd ratios stay within the box blurs' radius range.
    const QBStructureEffect::Radii huge = QBStructureEffect::radiiFor(100000, 1.0e6f);
    // Unlimited, the radius would be 50 * 100000 * 1000000 / 1024, about 4.9 billion, which does
    // not fit an int32_t. The limit therefore has to apply before the conversion to an integer.
    EXPECT_EQ(huge.clarityBlur, 65535);
}

// At rest the output must match in every float. The 0.5 alpha matters here: a stage that ran
// needlessly and wrote an opaque alpha would show.
TEST(QBStructureEffect, DefaultsGiveTheInputBackExactly) {
    auto src = makeImage(61, 37, scene);
    auto e = makeEffect();
    EXPECT_EQ(render(*e, *src), pixels(*src));

    // Into another image as well, alpha included; protection alone does nothing.
    set(*e, "ClarityHP", 80);
    set(*e, "LStructureHP", 80);
    set(*e, "MStructureHP", 80);
    // The target starts at zero, so returning early without copying the input would be noticed.
    // In-place rendering cannot reveal that.
    auto out = makeImage(61, 37, [](int, int, int, int, int) { return 0.0f; });
    QBPreprocessor pre;
    pre.setImage(src, nullptr, umbrix::Size{61, 37}, umbrix::Rect(0, 0, 61, 37), CamDataDefault());
    e->processImage(src, out, nullptr, &pre);
    EXPECT_EQ(pixels(*out), pixels(*src));
}

// On a flat field the high-pass is 0.5, and an overlay with gray 0.5 returns the value itself: 2 *
// 0.2 * 0.5 = 0.2, and 1 - 2 * 0.2 * 0.5 = 0.8. The mask is fully on there, so this identity, and
// not a zero weight, keeps the colour. The tolerance covers rounding.
TEST(QBStructureEffect, ClarityLeavesFlatFieldsAlone) {
    const float colours[][3] = {{0.2f, 0.5f, 0.8f}, {0.3f, 0.31f, 0.7f}, {0.9f, 0.1f, 0.45f}};
    for (const auto& c : colours) {
        // The fill must be a lambda without captures, so the colour reaches it through static
        // variables.
        static float r, g, b;
        r = c[0], g = c[1], b = c[2];
        auto src = makeImage(48, 32, [](int, int, int lane, int, int) {
            return lane == 0 ? 0.5f : lane == 1 ? r : lane == 2 ? g : b;
        });
        for (float protection : {0.0f, 60.0f}) {
            auto e = makeEffect();
            set(*e, "Clarity", 100);
            set(*e, "ClarityHP", protection);
            // Ratio 4 makes the blurs real on a picture 48 wide: the radii become 9 and 3, where
            // ratio 1 would give 2 and 0.
            const std::vector<float> in = pixels(*src), out = render(*e, *src, 4000, 1000);
            for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 2e-6f) << i;
        }
    }
}

TEST(QBStructureEffect, ClarityRaisesLocalContrastAndProtectionHoldsItBack) {
    auto src = makeImage(128, 64, scene);
    auto spread = [](const std::vector<float>& px) {
        // Mean absolute difference of neighbouring G lanes (texture contrast).
        double s = 0;
        // Starts at the second pixel; i + 2 is its lane 2 and i - 2 the same lane of the pixel
        // before. The step from the end of one row to the start of the next is counted too, alike
        // in each picture.
        for (std::size_t i = 4; i < px.size(); i += 4) s += std::fabs(px[i + 2] - px[i - 2]);
        return s;
    };
    auto e = makeEffect();
    set(*e, "Clarity", 100);
    const std::vector<float> boosted = render(*e, *src, 256, 128);
    set(*e, "ClarityHP", 100);
    // Clarity is still 100 from above, so protection is the one thing that changed. It pulls a
    // pixel back in proportion to its brightness: at a mean of 0.6, full protection undoes 60
    // percent of the change.
    const std::vector<float> protectedOut = render(*e, *src, 256, 128);
    const double before = spread(pixels(*src));
    EXPECT_GT(spread(boosted), before);
    EXPECT_LT(spread(protectedOut), spread(boosted));
    for (std::size_t i = 0; i < boosted.size(); i += 4) ASSERT_EQ(boosted[i], 0.5f);  // alpha kept
}

// An amount of -100 gives a detail factor of 0, which leaves the clamped guided base. The other
// amount stays at 0, and its stage must not alter a bit, or the exact comparison fails.
TEST(QBStructureEffect, StructureAtMinus100ReturnsTheGuidedBase) {
    auto src = makeImage(90, 50, scene);
    for (const char* amount : {"LStructureAmountGlobal", "MStructureAmountGlobal"}) {
        auto e = makeEffect();
        set(*e, amount, -100);
        const double pictureWidth = 180;  // ratio 2
        const std::vector<float> out = render(*e, *src, pictureWidth, 90);

        const QBStructureEffect::Radii radii = QBStructureEffect::radiiFor(90, 2.0f);
        // Both amounts are compared with the same filter and differ in radius: 8.1 for structure
        // and 0.81 for micro structure at 90 columns and ratio 2.
        const float radius = std::string(amount) == "LStructureAmountGlobal" ? radii.structure : radii.microStructure;
        std::vector<float> base(out.size());
        guided_filter_argb(src->data(), base.data(), 90, 50, radius, 0.04f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Alpha comes from the source, not from the filtered base, and colour is clamped to
            // 0..1.
            const float expected = i % 4 == 0 ? 0.5f : std::clamp(base[i], 0.0f, 1.0f);
            ASSERT_EQ(out[i], expected) << amount << " " << i;
        }
    }
}

TEST(QBStructureEffect, StructureAmountScalesDetail) {
    auto src = makeImage(96, 64, scene);
    auto detailEnergy = [](const std::vector<float>& px) {
        double s = 0;
        for (std::size_t i = 4; i < px.size(); i += 4) s += std::fabs(px[i + 1] - px[i - 3]);
        return s;
    };
    const double before = detailEnergy(pixels(*src));
    double previous = 0;
    // The amounts must ascend, since each energy is compared with the one before. Zero is left out
    // because it reproduces the source, which is measured separately as `before`.
    for (float amount : {-100.0f, -50.0f, 50.0f, 100.0f}) {
        auto e = makeEffect();
        set(*e, "LStructureAmountGlobal", amount);
        const double energy = detailEnergy(render(*e, *src));
        EXPECT_GT(energy, previous) << amount;
        if (amount < 0) {
            EXPECT_LT(energy, before) << amount;
        }
        if (amount > 0) {
            EXPECT_GT(energy, before) << amount;
        }
        previous = energy;
    }
}

TEST(QBStructureEffect, StructureProtectionInvertsBrightDetail) {
    // A white base with k = 5.6 and full protection: the detail factor drops
    // to -0.38, so a small dip below white comes out above the base (clamped
    // to 1) instead of deeper.
    auto src = makeImage(40, 40, [](int x, int y, int lane, int, int) {
        if (lane == 0) return 1.0f;
        return (x == 20 && y == 20) ? 0.97f : 1.0f;
    });
    auto e = makeEffect();
    set(*e, "LStructureAmountGlobal", 100);
    // Taking the base as 1, the dip of 0.03 is multiplied by 5.6 and lands near 0.83.
    const std::vector<float> sharp = render(*e, *src);
    set(*e, "LStructureHP", 100);
    const std::vector<float> protectedOut = render(*e, *src);
    // Lane 1 of the dip pixel: (20 * 40 + 20) * 4 + 1 = 3281.
    const std::size_t centre = (20 * 40 + 20) * 4 + 1;
    EXPECT_LT(sharp[centre], 0.97f);
    EXPECT_GT(protectedOut[centre], sharp[centre]);
}

// Boost is the case in which alpha does not survive: the source has 0.5 and the output must have
// 1. The change is summed over the colour lanes alone, so the new alpha cannot satisfy the check
// by itself.
TEST(QBStructureEffect, BoostSharpensLumaAndWritesOpaqueAlpha) {
    auto src = makeImage(96, 64, scene);
    auto e = makeEffect();
    set(*e, "StructureAmountMicro", 100);
    const std::vector<float> out = render(*e, *src);
    const std::vector<float> in = pixels(*src);
    double changed = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i], 1.0f);
        for (int l = 1; l < 4; ++l) {
            ASSERT_GE(out[i + l], 0.0f);
            ASSERT_LE(out[i + l], 1.0f);
            changed += std::fabs(out[i + l] - in[i + l]);
        }
    }
    EXPECT_GT(changed, 0.0);

    // Full protection on a white picture: every lane keeps its value.
    auto white = makeImage(32, 32, [](int, int, int, int, int) { return 1.0f; });
    set(*e, "MStructureHP", 100);
    // Boost is still at 100 on this effect, so the white picture does go through the sharpening.
    const std::vector<float> kept = render(*e, *white);
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], 1.0f);
}

TEST(QBStructureEffect, OutputsFiniteOnLanesOutsideTheUnitRange) {
    auto src = makeImage(70, 45, outside);
    const struct {
        const char* suffix;
        float value;
    } cases[] = {{"Clarity", 100},         {"ClarityHP", 100},    {"LStructureAmountGlobal", 100},
                 {"LStructureAmountGlobal", -100}, {"LStructureHP", 100}, {"MStructureAmountGlobal", 100},
                 {"MStructureAmountGlobal", -60},  {"StructureAmountMicro", 100}, {"MStructureHP", 100}};
    // Collects the settings of all cases. Where a suffix occurs twice the later value wins, so it
    // ends with structure at -100 and micro structure at -60.
    auto all = makeEffect();
    for (const auto& c : cases) {
        auto e = makeEffect();
        set(*e, c.suffix, c.value);
        // Protection alone leaves the effect at rest, so some Clarity is added to make it process
        // the picture.
        if (std::string(c.suffix).find("HP") != std::string::npos) set(*e, "Clarity", 50);
        set(*all, c.suffix, c.value);
        for (float v : render(*e, *src)) ASSERT_TRUE(std::isfinite(v)) << c.suffix;
    }
    for (float v : render(*all, *src)) ASSERT_TRUE(std::isfinite(v));
}

TEST(QBStructureEffect, ScratchComesFromThePoolAndGoesBack) {
    auto src = makeImage(64, 48, scene);
    auto e = makeEffect();
    set(*e, "Clarity", 60);
    set(*e, "LStructureAmountGlobal", 50);
    set(*e, "MStructureAmountGlobal", 30);
    set(*e, "StructureAmountMicro", 40);
    auto img = src->copy();
    QBPreprocessor pre;
    pre.setImage(img, nullptr, umbrix::Size{64, 48}, umbrix::Rect(0, 0, 64, 48), CamDataDefault());
    e->processImage(img, img, nullptr, &pre);
    // One pooled image serves every stage in turn.
    EXPECT_EQ(pre.recycledImageCount(), 1u);
    // A second run draws from the pool instead of growing it, and gives the same picture.
    const std::vector<float> first = pixels(*img);
    // The pixels of the first run are saved above because the pool's scratch image is about to be
    // used again.
    auto again = src->copy();
    pre.setImage(again, nullptr, umbrix::Size{64, 48}, umbrix::Rect(0, 0, 64, 48), CamDataDefault());
    e->processImage(again, again, nullptr, &pre);
    // Separate input and output take the same pooled scratch. `again` is compared only after this
    // call, so the call must not touch its pixels either.
    e->processImage(src->copy(), src->copy(), nullptr, &pre);  // other images of the same size
    EXPECT_EQ(pixels(*again), first);
    EXPECT_EQ(pre.recycledImageCount(), 1u);
}

namespace {

// std::max and std::min return their first argument on a tie or a NaN, so -0.0 and NaN pass
// through unchanged. Swapping the arguments could alter bits that the comparison below looks at.
inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Clarity one pass at a time over the public box blurs: high-pass of luma
// against the blurred picture, mask of moderate detail (60/255..195/255),
// blurred mask, overlay with the gray detail weighted by it, protection.
void clarityPassByPass(std::vector<float>& work, int w, int h, float c, float pc, int blurRadius, int maskRadius) {
    using namespace umbrix::kernels;
    const std::size_t n = std::size_t(w) * h;
    std::vector<float> blurred(n * 4), mask(n), maskBlurred(n);
    // The picture is blurred into a buffer of its own, because the high-pass needs the original
    // and the blurred pixel together. `work` must stay unchanged until the mask has been built and
    // blurred.
    PXFX_FastBlurARGBFFFF(ImageARGBF(blurred.data(), w, h), ConstImageARGBF(work.data(), w, h), uint32_t(blurRadius));
    auto hp = [&](std::size_t i) {
        const float* p = &work[i * 4];
        const float* q = &blurred[i * 4];
        return 0.5f + umbrix::structure::luma(p[1], p[2], p[3]) - umbrix::structure::luma(q[1], q[2], q[3]);
    };
    // The mask is 1 where luma differs from its surroundings by at most about 0.265. Flat areas
    // (0.5) count, strong edges do not, which keeps the overlay weaker around them.
    for (std::size_t i = 0; i < n; ++i) mask[i] = (hp(i) >= 0.23529412f && hp(i) <= 0.7647059f) ? 1.0f : 0.0f;
    PXFX_FastBlurPlanarF(PlaneF(maskBlurred.data(), w, h), ConstPlaneF(mask.data(), w, h), maskRadius);
    for (std::size_t i = 0; i < n; ++i) {
        float* px = &work[i * 4];
        // Must be read before the lanes are written, since hp() looks at the pixel being changed.
        const float gray = clamp01(hp(i));
        const float a = clamp01(maskBlurred[i] * c);
        // Taken once from the unmodified pixel; computing it inside the lane loop would mix in
        // lanes already written.
        const float wgt = ((px[1] + px[2] + px[3]) / 3.0f) * pc;
        for (int l = 1; l < 4; ++l) {
            const float v = px[l];
            // Gray above 0.5 brightens and below it darkens. With gray 0.7, a value of 0.25
            // becomes 0.35 and 0.75 becomes 0.85.
            const float o = clamp01(v < 0.5f ? 2.0f * v * gray : 1.0f - 2.0f * (1.0f - v) * (1.0f - gray));
            // Both blends keep this exact form, because a rearranged expression may round
            // differently. With v = 0.25, o = 0.35 and a = 0.2, r is 0.27; a protection weight of
            // 0.5 then brings it back to 0.26.
            const float r = v + (o - v) * a;
            px[l] = r + (v - r) * wgt;
        }
    }
}

// Structure one pass at a time: the guided base, then the detail blend.
void structurePassByPass(std::vector<float>& work, int w, int h, float k, float p, float radius) {
    std::vector<float> base(work.size());
    guided_filter_argb(work.data(), base.data(), std::uint64_t(w), std::uint64_t(h), radius, 0.04f);
    // Runs from 1 without protection to 1.3 at full protection.
    const float protect = 0.29999995f * p + 1.0f;
    for (std::size_t i = 0; i < work.size(); i += 4)
        for (std::size_t l = 1; l < 4; ++l) {
            const float b = base[i + l];
            const float d = work[i + l] - b;
            // The gain that replaces k at full protection falls as the base gets brighter. For k =
            // 5.6 and p = 1, a black base keeps 5.6, while a white one gets -4.6 * 1.3 + 5.6 =
            // -0.38, which turns the detail around.
            const float A = (1.0f - k) * (protect * b) + k;
            work[i + l] = clamp01(b + d * k + (A * d - d * k) * p);
        }
}

// Compares bytes, which is stricter than == for zeros (0.0 and -0.0 differ) and lets identical
// NaNs match.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// The stages run their per-pixel steps on the box blurs' finished rows, in
// vectors; they must give the bits of the steps run one pass at a time, on
// sizes with empty and short column stripes, tails, several bands of rows,
// and lanes outside 0..1 and at the overlay's branch point.
TEST(QBStructureEffect, StagesEqualTheirPassByPassFormBitForBit) {
    const struct {
        int w, h, blurRadius, maskRadius;
        float structureRadius;
    } cases[] = {{1, 9, 2, 1, 1.5f}, {3, 40, 1, 3, 2.0f}, {37, 23, 5, 2, 7.9f}, {300, 70, 29, 11, 27.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        auto img = makeImage(c.w, c.h, outside);
        std::vector<float> src = pixels(*img);
        // Puts exactly 0.5 into every lane in turn, since 37 is not a multiple of 4 and the hits
        // go 1, 38, 75, 112. This exercises the v < 0.5 decision at its limit.
        for (std::size_t i = 1; i < src.size(); i += 37) src[i] = 0.5f;

        std::vector<float> want = src, got = src;
        clarityPassByPass(want, c.w, c.h, 0.4f, 0.3f, c.blurRadius, c.maskRadius);
        // The caller supplies the stage's scratch: four floats per pixel for the blurred picture
        // and one per pixel for each mask.
        std::vector<float> blurred(src.size()), mask(src.size() / 4), maskBlurred(src.size() / 4);
        umbrix::structure::clarityStage(got.data(), c.w, c.h, 0.4f, 0.3f, c.blurRadius, c.maskRadius,
                                        blurred.data(), mask.data(), maskBlurred.data());
        EXPECT_TRUE(sameBits(got, want)) << "clarity";

        // One factor below 1 and one above, so detail is both softened and strengthened and 1 - k
        // takes both signs.
        for (float k : {0.2f, 2.1f}) {
            // Both forms work in place, so each factor starts again from the untouched source.
            std::vector<float> wantS = src, gotS = src, base(src.size());
            structurePassByPass(wantS, c.w, c.h, k, 0.25f, c.structureRadius);
            umbrix::structure::structureStage(gotS.data(), c.w, c.h, k, 0.25f, c.structureRadius, base.data());
            EXPECT_TRUE(sameBits(gotS, wantS)) << "structure k=" << k;
        }
    }
}
