/*
 * Checks the vignette from its slider values down to its pixels. Sliders become settings, settings
 * and a frame become an outline of row spans, the outline becomes a hard byte mask, three box
 * blurs feather that mask, and the mask then steers the pixel step. Many tests call one stage
 * directly and compare it with geometry or a plain reference worked out beside it, while others go
 * through render and so through the effect and its preprocessor. Outline rows count upwards from
 * the picture's bottom, but image and mask buffers start at the top, so the two meet through a row
 * flip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "effects/model/QBEffectRegistry.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/vignette/QBVignetteEffect.h"
#include "effects/vignette/QBVignetteGroup.h"
#include "effects/vignette/VignetteCentre.h"
#include "effects/vignette/VignetteKernel.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/Blurs.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using namespace umbrix::vignette;
using umbrix::archive::KeyedArchiver;
using umbrix::archive::KeyedUnarchiver;
using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

// Working size, original size and crop width are all the same picture, so the scale from original
// to working pixels is 1 and expected outlines can be written straight in pixels. Fields not set
// here keep the values VignetteFrame gives them.
VignetteFrame wholeFrame(int w, int h) {
    VignetteFrame f;
    f.width = w;
    f.height = h;
    f.originalWidth = w;
    f.originalHeight = h;
    f.cropWidth = w;
    return f;
}

// The first five arguments are the default values of the five sliders, in slider order, so the
// centre is the one thing a caller can vary.
VignetteSettings defaults(double cx = 0.5, double cy = 0.5) { return vignetteSettings(0, 50, 0, 0, 0, cx, cy); }

// Whether mask pixel (x, y) (y counted upwards from the working image's bottom) is inside.
bool insideAt(const VignetteMask& m, int W, int H, int x, int yUp) {
    // Flips the row: with H = 160, yUp = 0 reads buffer row 159. The row pointer is indexed with a
    // picture column, so it must already be past any margin the hard mask carries on its left. A
    // byte of 0 means inside and 255 outside.
    return m.rowForImageRow(H - 1 - yUp, W, H)[x] == 0;
}

// The generator is seeded afresh on each call, so equal arguments give an equal picture. Red
// follows a sine across, green rises to the right and blue rises down the buffer, each with a
// little noise and clamped to 0..1 afterwards.
std::shared_ptr<QBImage> gradientImage(int w, int h, uint32_t seed = 3) {
    auto img = QBImage::createWithSize(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    float* d = img->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = d + (std::size_t(y) * w + x) * 4;
            p[0] = 1.0f;
            p[1] = std::clamp(0.5f + 0.3f * std::sin(x * 0.05f) + noise(rng), 0.0f, 1.0f);
            p[2] = std::clamp(float(x) / w + noise(rng), 0.0f, 1.0f);
            p[3] = std::clamp(float(y) / h + noise(rng), 0.0f, 1.0f);
        }
    return img;
}

// Runs the effect on a copy of `source` with the given context geometry.
std::shared_ptr<QBImage> render(QBVignetteEffect& e, const QBImage& source, umbrix::Size original,
                                umbrix::Rect crop) {
    // The effect works in place on this copy and leaves the source as it was, so callers can go on
    // to compute expected values from the source. The preprocessor must have its image and
    // geometry before processImage, because the outline's frame is derived from the original size
    // and the crop.
    auto img = source.copy();
    QBPreprocessor pre;
    pre.setImage(img, nullptr, original, crop, CamDataDefault());
    e.processImage(img, img, nullptr, &pre);
    return img;
}

}  // namespace

TEST(QBVignetteEffect, ParametersInOrderWithCentreLast) {
    QBVignetteEffect e;
    const auto& ps = e.parameters();
    // Stops the test here on a wrong count, since the fixed indexes below would otherwise read
    // past the list.
    ASSERT_EQ(ps.size(), 7u);
    struct Row {
        const char* id;
        const char* name;
        float lo, hi, def;
    } rows[] = {{"QBVignetteEffect_Amount", "Amount", -100, 100, 0},
                {"QBVignetteEffect_Midpoint", "Vignette Size", 0, 100, 50},
                {"QBVignetteEffect_Roundness", "Roundness", -100, 100, 0},
                {"QBVignetteEffect_Feather", "Feather", -100, 100, 0},
                {"QBVignetteEffect_CenterBrightness", "Luminosity", 0, 100, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(*ps[i]->identifier(), rows[i].id);
        EXPECT_EQ(*ps[i]->name(), rows[i].name);
        EXPECT_EQ(ps[i]->minValue(), rows[i].lo);
        EXPECT_EQ(ps[i]->maxValue(), rows[i].hi);
        EXPECT_EQ(ps[i]->defaultValue(), rows[i].def);
        EXPECT_EQ(ps[i]->value(), rows[i].def);
    }
    // The last two entries are not sliders, so they are reached through their own types. The casts
    // give null for any other type, and the assertions stop the test before such a pointer is
    // used.
    auto sep = std::dynamic_pointer_cast<QBSepparatorParameter>(ps[5]);
    ASSERT_TRUE(sep);
    EXPECT_FALSE(sep->representsTab());
    EXPECT_FALSE(sep->name());
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(ps[6]);
    ASSERT_TRUE(cell);
    EXPECT_EQ(*cell->cellClass(), "QBVignetteControlCell");
    // The identifier is present but empty, unlike the separator's name above, which is absent
    // altogether.
    EXPECT_EQ(*cell->identifier(), "");
    ASSERT_TRUE(cell->values());
    ASSERT_EQ(cell->values()->size(), 2u);
    EXPECT_EQ((*cell->values())[0].numberValue().doubleValue(), 0.5);
    EXPECT_EQ((*cell->values())[1].numberValue().doubleValue(), 0.5);
    // A fresh list each call.
    EXPECT_NE(e.defaultParameters()[0], e.defaultParameters()[0]);
}

TEST(QBVignetteEffect, GroupHasOneEffectAndIsRegistered) {
    QBVignetteGroup g;
    EXPECT_EQ(g.name(), "Vignette");
    EXPECT_EQ(g.identifier(), "QBVignetteGroup");
    ASSERT_EQ(g.effects().size(), 1u);
    EXPECT_EQ(g.effects()[0]->archiveClassName(), "QBVignetteEffect");
    EXPECT_TRUE(QBEffectRegistry::shared().makeEffect("QBVignetteEffect"));
    EXPECT_TRUE(QBEffectRegistry::shared().makeGroup("QBVignetteGroup"));
}

// Pins both ends and the default of each slider. Amount is lopsided: -100 gives -0.45 but +100
// gives 1. Size and feather change slope at their defaults: size runs 0.125, 0.5, 0.8, so the
// lower half covers 0.375 and the upper half 0.3, and feather runs 0.05, 0.93, 2.25. The tests
// further down rest on these numbers.
TEST(QBVignetteEffect, SettingsMapping) {
    struct Case {
        float amount, size, round, feather, lum;
        float p, m, r, g, c;
    } cases[] = {
        {0, 50, 0, 0, 0, 0.0f, 0.5f, 0.0f, 0.93f, 0.0f},
        {-100, 0, -100, -100, 100, -0.45f, 0.125f, -1.0f, 0.05f, 0.5f},
        {100, 100, 100, 100, 0, 1.0f, 0.8f, 1.0f, 2.25f, 0.0f},
    };
    for (const auto& k : cases) {
        const auto s = vignetteSettings(k.amount, k.size, k.round, k.feather, k.lum, 0.25, 0.75);
        EXPECT_NEAR(s.p, k.p, 1e-6f);
        EXPECT_NEAR(s.m, k.m, 1e-6f);
        EXPECT_NEAR(s.r, k.r, 1e-6f);
        EXPECT_NEAR(s.g, k.g, 1e-6f);
        EXPECT_NEAR(s.c, k.c, 1e-6f);
        // The centre does not pass through unchanged: given as 0.25, 0.75 it arrives with u at
        // 0.75 and v at 0.25.
        EXPECT_FLOAT_EQ(s.u, 0.75f);
        EXPECT_FLOAT_EQ(s.v, 0.25f);
    }
}

TEST(QBVignetteEffect, DefaultOutlineIsTheInscribedEllipse) {
    const int W = 240, H = 160;
    const auto outline = vignetteOutline(defaults(), wholeFrame(W, H));
    ASSERT_FALSE(outline.spans.empty());
    // Here the scale is 1 and ow / 10 is 24, so 0.93 x 24 = 22.32 is cut to 22.
    EXPECT_EQ(outline.featherRadius, int(0.93f * 24.0f));  // trunc(s * 0.93 * ow / 10)
    const auto mask = vignetteHardMask(outline, W, H);
    ASSERT_FALSE(mask.empty());
    const double a = W / 2.0, b = H / 2.0;
    // Disagreeing pixels are counted and checked once at the end, so a shifted outline gives one
    // failure with its size instead of thousands of messages.
    int disagreements = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Pixel centres are measured as fractions of the half axes, 120 and 80, so the ellipse
            // becomes the unit circle and q < 1 means inside. The distance of sqrt(q) from 1,
            // times the shorter half axis, is the approximate distance to the edge in pixels used
            // for the skip below.
            const double ex = (x + 0.5 - a) / a, ey = (y + 0.5 - b) / b;
            const double q = ex * ex + ey * ey;
            // Far enough from the boundary (about two pixels) the mask must agree.
            if (std::fabs(std::sqrt(q) - 1.0) * std::min(a, b) < 2.0) continue;
            if (insideAt(mask, W, H, x, y) != (q < 1.0)) ++disagreements;
        }
    EXPECT_EQ(disagreements, 0);
    // The extreme rows touch the frame's bottom and top.
    EXPECT_LE(std::abs(outline.spans.front().y), 1);
    EXPECT_NEAR(outline.spans.back().y, H - 1, 1);
}

TEST(QBVignetteEffect, RoundnessHundredGivesCircleOfMeanHalfSide) {
    const int W = 300, H = 200;
    const auto outline = vignetteOutline(vignetteSettings(0, 50, 100, 0, 0, 0.5, 0.5), wholeFrame(W, H));
    ASSERT_FALSE(outline.spans.empty());
    // The circle's radius is (150 + 100) / 2 = 125, more than half the height. It therefore runs
    // from row -25 to row 225, and the outline has to keep rows that lie outside the picture.
    const double h = (150 + 100) / 2.0;
    const double cx = 150, cy = 100;
    // Rows of the picture (the extremes lie outside it, where truncation
    // toward zero moves rows by one).
    for (const auto& s : outline.spans) {
        // Skipping outside rows also keeps the square root real. Inside the picture yc is at most
        // 99.5 either way, which leaves 15625 - 9900.25 under the root, a half width of about
        // 75.7; row -26 would give yc = -125.5 and a negative number.
        const double yc = s.y + 0.5 - cy;
        if (s.y < 0 || s.y >= H) continue;
        const double half = std::sqrt(h * h - yc * yc);
        EXPECT_NEAR((s.left + s.right) / 2.0, cx, 1.0);
        EXPECT_NEAR((s.right - s.left) / 2.0, half, 3.0) << "row " << s.y;
    }
    EXPECT_NEAR(outline.spans.front().y, cy - h, 2.5);
    EXPECT_NEAR(outline.spans.back().y, cy + h, 2.5);
}

TEST(QBVignetteEffect, RoundnessMinusHundredGivesRoundedRectangle) {
    const int W = 300, H = 200;
    const auto outline = vignetteOutline(vignetteSettings(0, 50, -100, 0, 0, 0.5, 0.5), wholeFrame(W, H));
    ASSERT_FALSE(outline.spans.empty());
    // Rows away from the rounded corners (radius about min(OW, OH) / 10) span the full width.
    int fullRows = 0;
    for (const auto& s : outline.spans) {
        // Corners of about 20 rows end before row 25, so rows 25 to 175 must reach both sides,
        // within a pixel of tolerance.
        if (s.y < 25 || s.y > H - 25) continue;
        EXPECT_LE(s.left, 1);
        EXPECT_GE(s.right, W - 1);
        ++fullRows;
    }
    // Without this count the test would pass on an outline with no rows in the middle band, as the
    // loop would then check nothing. A full outline has 151 such rows.
    EXPECT_GT(fullRows, 100);
}

TEST(QBVignetteEffect, MovedCentreMovesTheOutline) {
    const int W = 400, H = 300;
    const double cxRel = 0.3, cyRel = 0.7;
    const auto outline = vignetteOutline(defaults(cxRel, cyRel), wholeFrame(W, H));
    ASSERT_FALSE(outline.spans.empty());
    const auto& spans = outline.spans;
    // The middle span is the widest row of the ellipse. Its half width is 200 about column 120, so
    // it runs from about -80 to 320, and the average is right because spans are not cut to the
    // picture. Cut at column 0 it would average 160.
    const auto& mid = spans[spans.size() / 2];
    EXPECT_NEAR((mid.left + mid.right) / 2.0, cxRel * W, 1.0);
    // The last row number names that row's lower edge, so 1 is added to get the outline's upper
    // edge. Rows 60 to 359 give (60 + 359 + 1) / 2 = 210, which is 0.7 x 300.
    EXPECT_NEAR((spans.front().y + spans.back().y + 1) / 2.0, cyRel * H, 1.0);
}

TEST(QBVignetteEffect, FeatherMinusHundredOnSmallImageGivesHardEdge) {
    const int W = 120, H = 90;  // s * ow below 200
    const auto settings = vignetteSettings(-80, 50, 0, -100, 0, 0.5, 0.5);
    const auto outline = vignetteOutline(settings, wholeFrame(W, H));
    // The radius is 0.05 x 12 = 0.6 cut to 0. With this lowest feather the original must be at
    // least 200 pixels wide before the radius reaches 1.
    EXPECT_EQ(outline.featherRadius, 0);
    const auto mask = vignetteMask(outline, W, H);
    ASSERT_FALSE(mask.empty());
    EXPECT_EQ(mask.width, W);
    for (std::size_t i = 0; i < mask.bytes.size(); ++i) ASSERT_TRUE(mask.bytes[i] == 0 || mask.bytes[i] == 255);
}

TEST(QBVignetteEffect, OutlinePastTheRightEdgeFillsToTheLastColumn) {
    // Size 100 enlarges the outline beyond the frame: middle rows are inside
    // right up to the mask's last column.
    const int W = 100, H = 80;
    const auto outline = vignetteOutline(vignetteSettings(0, 100, 0, -100, 0, 0.5, 0.5), wholeFrame(W, H));
    const auto mask = vignetteHardMask(outline, W, H);
    ASSERT_FALSE(mask.empty());
    // At this feather the radius is 0.05 x 10 = 0.5 cut to 0, so the hard mask has no margin and
    // its last column is also the picture's last column.
    const std::uint8_t* row = mask.bytes.data() + std::size_t(mask.height / 2) * mask.width;
    EXPECT_EQ(row[mask.width - 1], 0);
    EXPECT_EQ(row[0], 0);
}

// Outline and mask are rebuilt from the settings on each run, so a result that hung on thread
// timing or on leftover memory would show as a differing byte. The sizes are compared first
// because memcmp reads the full length of both masks.
TEST(QBVignetteEffect, MaskIsIdenticalOverTwentyRuns) {
    const int W = 517, H = 389;
    const auto settings = vignetteSettings(-40, 37, 63, 20, 10, 0.41, 0.58);
    const auto first = vignetteMask(vignetteOutline(settings, wholeFrame(W, H)), W, H);
    ASSERT_FALSE(first.empty());
    for (int run = 0; run < 20; ++run) {
        const auto again = vignetteMask(vignetteOutline(settings, wholeFrame(W, H)), W, H);
        ASSERT_EQ(again.bytes.size(), first.bytes.size());
        ASSERT_EQ(std::memcmp(again.bytes.data(), first.bytes.data(), first.bytes.size()), 0) << "run " << run;
    }
}

TEST(QBVignetteEffect, ParallelMaskBlurEqualsFastBlur) {
    std::mt19937 rng(11);
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 3},       {7, 5, 0},     {33, 17, 2},     {1500, 140, 40}, {64, 300, 200}, {9, 4, 50},
                 // eight and sixteen columns and one more; a wide window; the widest
                 // window the 32-bit vector form takes (255 (2r+1)^2 < 2^31)
                 // and the first it leaves to the scalar form
                 {8, 5, 2},       {9, 6, 3},     {16, 3, 1},      {17, 2, 5},    {701, 20, 650},  {40, 30, 1450},  {40, 30, 1451}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> src(std::size_t(c.w) * c.h), ours(src.size()), ref(src.size());
        for (auto& b : src) b = std::uint8_t(rng() & 0xff);
        // fast_blur is given one 32-bit integer per column as working space, so this buffer has to
        // follow the width of each case.
        std::vector<int32_t> scratch(std::size_t(c.w));
        fast_blur(umbrix::kernels::ConstByteChannel(src.data(), c.w, c.h, c.w, 1),
                  umbrix::kernels::ByteChannel(ref.data(), c.w, c.h, c.w, 1), c.r, c.r, scratch.data());
        for (const BlurForm form : {BlurForm::Best, BlurForm::Avx2, BlurForm::Plain}) {
            // Each form must match the reference byte for byte, because the feathering blurs its
            // own output again and a difference of one would be carried on. The limit in the case
            // list works out as 255 x 2901 x 2901 = 2146029255 for r = 1450, just below
            // 2147483648, while r = 1451 gives 2148989295.
            parallelByteBoxBlur(src.data(), ours.data(), c.w, c.h, c.r, form);
            EXPECT_EQ(ours, ref) << c.w << "x" << c.h << " r " << c.r << " form " << int(form);
        }
    }
    // The largest sums the vector forms take: a plane of 255 stays 255.
    for (const BlurForm form : {BlurForm::Best, BlurForm::Avx2, BlurForm::Plain}) {
        // The window is 2901 pixels wide on a plane of 40 by 30, so nearly all of it lies outside.
        // If outside pixels counted as zero while the sum was still divided by the whole window,
        // the result would be close to 0 instead of 255.
        std::vector<std::uint8_t> full(std::size_t(40) * 30, 255), blurred(full.size());
        parallelByteBoxBlur(full.data(), blurred.data(), 40, 30, 1450, form);
        EXPECT_EQ(blurred, full) << int(form);
    }
}

// The feathered mask blurs only the parts each next step reads: its bytes
// are the W x H middle of the three blurs of the whole hard mask, for odd and
// even sizes, feather radii 0 to large, centres near the corners.
TEST(QBVignetteEffect, FeatheredMaskIsTheMiddleOfTheWholeBlurs) {
    struct Case {
        int w, h;
        float feather, roundness;
        double cx, cy;
    } cases[] = {{120, 90, -100, 0, 0.5, 0.5}, {517, 389, 20, 63, 0.41, 0.58}, {64, 301, 100, -80, 0.05, 0.95},
                 {33, 17, -40, 10, 0.9, 0.1},  {300, 200, 0, 0, 0.5, 0.5}};
    for (const Case& c : cases) {
        const auto settings = vignetteSettings(-40, 45, c.roundness, c.feather, 0, c.cx, c.cy);
        const auto outline = vignetteOutline(settings, wholeFrame(c.w, c.h));
        const VignetteMask hard = vignetteHardMask(outline, c.w, c.h);
        const VignetteMask mask = vignetteMask(outline, c.w, c.h);
        ASSERT_FALSE(hard.empty());
        ASSERT_EQ(mask.width, c.w);
        ASSERT_EQ(mask.height, c.h);
        // The hard mask has a margin of 2 Rf on each side. The three blurs together reach Rf / 4 +
        // Rf / 2 + Rf, for example 3 + 7 + 14 = 24 when Rf is 14, which is less than the margin of
        // 28, so the way blurs treat the mask's border cannot touch the compared middle.
        const int Rf = outline.featherRadius, MW = hard.width, MH = hard.height;
        std::vector<std::uint8_t> a(hard.bytes.data(), hard.bytes.data() + hard.bytes.size()), b(a.size());
        // The two buffers swap roles at each blur and the last result is in b. The order of the
        // radii matters: each blur rounds back to bytes, so another order could give slightly
        // different values.
        parallelByteBoxBlur(a.data(), b.data(), MW, MH, Rf / 4);
        parallelByteBoxBlur(b.data(), a.data(), MW, MH, Rf / 2);
        parallelByteBoxBlur(a.data(), b.data(), MW, MH, Rf);
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(0, std::memcmp(mask.bytes.data() + std::size_t(y) * c.w,
                                     b.data() + std::size_t(y + 2 * Rf) * MW + 2 * Rf, std::size_t(c.w)))
                << c.w << "x" << c.h << " Rf " << Rf << " row " << y;
    }
}

TEST(QBVignetteEffect, WindowDividerEqualsDivisionUpToTheLargestSum) {
    // Every window size (2r + 1)^2 for r up to 300 and spread up to the
    // largest exact one; sums next to every multiple, where a rounding error
    // would show, and the largest sum.
    std::vector<uint64_t> radii;
    for (uint64_t r = 1; r <= 300; ++r) radii.push_back(r);
    for (uint64_t r = 301; r < 8192; r += 97) radii.push_back(r);
    // Steps of 97 from 301 stop at 8158, so the largest radius that must still be exact is added
    // by hand.
    radii.push_back(8191);
    for (uint64_t r : radii) {
        // Wide integers are needed: for r = 8191 the window holds 268402689 pixels, and 255 times
        // that no longer fits in 32 bits.
        const uint64_t d = (2 * r + 1) * (2 * r + 1);
        const WindowDivider divide(d);
        ASSERT_TRUE(divide.exact()) << "r " << r;
        for (uint64_t k = 0; k <= 255; ++k)
            for (uint64_t s : {k * d, k * d + 1, k * d + d / 2, k * d + d - 1}) {
                // For k = 255 just the first of the four sums is within reach, since a window of
                // bytes cannot add up to more than 255 x d.
                if (s > 255 * d) continue;
                ASSERT_EQ(divide(s), s / d) << "r " << r << " s " << s;
            }
    }
    // The refusal starts at the next radius, 8192, and a window of one pixel is refused as well. A
    // caller has to ask exact() before it relies on the divider.
    EXPECT_FALSE(WindowDivider(uint64_t(2 * 8192 + 1) * (2 * 8192 + 1)).exact());
    EXPECT_FALSE(WindowDivider(1).exact());
}

TEST(QBVignetteEffect, PixelStepDarkensOutsideAndBrightensInside) {
    const int W = 200, H = 140;
    auto flat = QBImage::createWithSize(W, H);
    for (int i = 0; i < W * H; ++i) {
        float* p = flat->data() + std::size_t(i) * 4;
        // An alpha other than 1 shows that this lane is copied, not treated like a colour.
        p[0] = 0.25f;
        p[1] = p[2] = p[3] = 0.6f;
    }
    // Feather -100: Rf = 1, so the corner is fully outside and the centre fully inside.
    QBVignetteEffect e;
    e.parameters()[QBVignetteEffect::kAmount]->setValue(-100);
    e.parameters()[QBVignetteEffect::kFeather]->setValue(-100);
    e.parameters()[QBVignetteEffect::kCenterBrightness]->setValue(60);
    auto out = render(e, *flat, {double(W), double(H)}, {0, 0, double(W), double(H)});
    const float* corner = out->data();
    const float* centre = out->data() + (std::size_t(H / 2) * W + W / 2) * 4;
    EXPECT_EQ(corner[0], 0.25f);  // alpha copied
    // Corner: fully outside (w = 1), no brightening, exposure factor 1 - 0.45.
    EXPECT_FLOAT_EQ(corner[1], std::clamp(apply_exposure(0.6f, 1.0f - 0.45f, 0.9f, 0.5f), 0.0f, 1.0f));
    // Centre: fully inside (w = 0): brightening with c = 0.3, then exposure factor 1.
    const float c = 0.3f, val = 0.6f;
    // With c = 0.3 the grey to blend with is 0.8: 2 x 0.6 x 0.8 + 0.36 x (1 - 1.6) = 0.744, and
    // stretching the distance from 0.5 by 1.105 gives about 0.7696. With c = 0 the same expression
    // returns val unchanged, so zero luminosity brightens nothing.
    const float b = ((2.0f * val * (c + 0.5f) + val * val * (1.0f - 2.0f * (c + 0.5f))) - 0.5f) * (1.0f + 0.35f * c) + 0.5f;
    const float val1 = std::clamp(val + (b - val), 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(centre[1], std::clamp(apply_exposure(val1, 1.0f, 0.9f, 0.5f), 0.0f, 1.0f));
    // These two bounds hold the direction of the change, independently of the formulas repeated
    // above.
    EXPECT_GT(centre[1], 0.6f);
    EXPECT_LT(corner[1], 0.5f);

    // A positive amount screens the outside towards white.
    QBVignetteEffect light;
    light.parameters()[QBVignetteEffect::kAmount]->setValue(100);
    light.parameters()[QBVignetteEffect::kFeather]->setValue(-100);
    auto lit = render(light, *flat, {double(W), double(H)}, {0, 0, double(W), double(H)});
    EXPECT_FLOAT_EQ(lit->data()[1], 1.0f);
}

// Rows run eight pixels a step where the processor allows: bit for bit the
// one-pixel form, on widths with tails, for darkening and lightening with and
// without the inside brightening, with a feathered mask and without one, on
// values outside 0..1, signed zeros, NaN and infinities.
TEST(QBVignetteEffect, EightPixelStepsEqualThePlainForm) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -0.3f, 1.7f, NAN, INFINITY, -INFINITY, 1e-40f, 0.5f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Both ends of this distribution can be drawn, hence the 1 taken off the array size.
    std::uniform_int_distribution<int> pick(0, int(std::size(specials)) - 1);
    // Widths 1 and 7 have no full step of eight, 8 is exactly one step, 9 and 17 leave one pixel
    // over, and 40 is five full steps.
    for (const int W : {1, 7, 8, 9, 17, 40}) {
        const int H = 23;
        std::vector<float> in(std::size_t(W) * H * 4);
        for (float& v : in) v = unit(rng) < 0.1f ? specials[pick(rng)] : unit(rng);
        struct Case {
            float amount, luminosity;
        };
        for (const Case c : {Case{-60, 0}, Case{-100, 70}, Case{45, 0}, Case{100, 30}}) {
            const VignetteSettings st = vignetteSettings(c.amount, 40, 20, -60, c.luminosity, 0.4, 0.55);
            const VignetteOutline outline = vignetteOutline(st, wholeFrame(W, H));
            for (const bool withMask : {true, false}) {
                const VignetteMask mask = withMask ? vignetteMask(outline, W, H) : VignetteMask();
                std::vector<float> vector(in.size()), plain(in.size());
                applyVignette(umbrix::kernels::ImageARGBF(vector.data(), W, H),
                              umbrix::kernels::ConstImageARGBF(in.data(), W, H), mask, st);
                applyVignettePlain(umbrix::kernels::ImageARGBF(plain.data(), W, H),
                                   umbrix::kernels::ConstImageARGBF(in.data(), W, H), mask, st);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    // Comparing bytes tells -0 from +0, which == would not. NaN is let through
                    // separately because its bits may differ between the two forms while the value
                    // is still not a number.
                    const bool same = std::memcmp(&vector[i], &plain[i], sizeof(float)) == 0 ||
                                      (std::isnan(vector[i]) && std::isnan(plain[i]));
                    EXPECT_TRUE(same) << "W " << W << " amount " << c.amount << " lum " << c.luminosity << " mask "
                                      << withMask << " at " << i << ": " << vector[i] << " vs " << plain[i];
                }
            }
        }
    }
}

TEST(QBVignetteEffect, CroppedRenderShowsTheSameOutline) {
    const int ow = 320, oh = 240;
    auto full = gradientImage(ow, oh);
    QBVignetteEffect e;
    e.parameters()[QBVignetteEffect::kAmount]->setValue(-70);
    e.parameters()[QBVignetteEffect::kFeather]->setValue(-60);
    // Centre offsets that are whole pixels in both frames.
    setCentre(e, {0.375, 0.625}, false);
    // The centre falls at 120, 150 in the whole picture and, less the crop's origin of 70, 50, at
    // 50, 100 in the crop. It is a whole pixel in both, so rounding does not shift one outline
    // against the other.
    auto whole = render(e, *full, {double(ow), double(oh)}, {0, 0, double(ow), double(oh)});

    // Crop 180 x 120 at (70, 50) from the bottom-left, rendered at full scale.
    const int cx = 70, cy = 50, cw = 180, ch = 120;
    auto part = QBImage::createWithSize(cw, ch);
    const int top = oh - cy - ch;  // first buffer row of the crop in the whole image
    for (int y = 0; y < ch; ++y)
        std::memcpy(part->data() + std::size_t(y) * cw * 4, full->data() + (std::size_t(top + y) * ow + cx) * 4,
                    std::size_t(cw) * 16);
    // The original size stays 320 x 240 although the picture handed in is 180 x 120. Otherwise the
    // outline would be fitted to the crop instead of showing its part of the whole ellipse.
    auto cropped = render(e, *part, {double(ow), double(oh)}, {double(cx), double(cy), double(cw), double(ch)});
    float worst = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            for (int k = 1; k < 4; ++k)
                worst = std::max(worst, std::fabs(cropped->data()[(std::size_t(y) * cw + x) * 4 + k] -
                                                  whole->data()[(std::size_t(top + y) * ow + cx + x) * 4 + k]));
    // Span ends left of the crop are truncated toward zero in the crop's frame
    // and may sit one column apart; the feather spreads that a little.
    EXPECT_LT(worst, 0.02f);
}

TEST(QBVignetteEffect, TinyPicturesGetTheOutsideStep) {
    for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{2, 7}}) {
        auto img = gradientImage(w, h);
        QBVignetteEffect e;
        e.parameters()[QBVignetteEffect::kAmount]->setValue(-100);
        auto out = render(e, *img, {double(w), double(h)}, {0, 0, double(w), double(h)});
        for (int i = 0; i < w * h; ++i)
            for (int k = 1; k < 4; ++k) {
                const float v = out->data()[i * 4 + k];
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
            }
    }
    // A broken context (a crop far smaller than the working picture would
    // demand an absurd frame) gets the outside step instead of a huge mask.
    {
        auto img = gradientImage(64, 48);
        QBVignetteEffect e;
        e.parameters()[QBVignetteEffect::kAmount]->setValue(-100);
        e.parameters()[QBVignetteEffect::kFeather]->setValue(100);
        // The scale would be 64 / 0.001 = 64000 on an original of 1e7 pixels, a frame of 6.4e11
        // pixels across, far beyond what an int can hold.
        const auto broken = render(e, *img, {1e7, 1e7}, {0, 0, 1e-3, 1e-3});
        const float* p = broken->data();
        EXPECT_FLOAT_EQ(p[1], std::clamp(apply_exposure(img->data()[1], 1.0f - 0.45f, 0.9f, 0.5f), 0.0f, 1.0f));
        // The same numbers put to the outline stage directly: it must report itself invalid, and
        // that is what a caller has to check before building a mask.
        VignetteFrame f = wholeFrame(64, 48);
        f.originalWidth = f.originalHeight = 1e7;
        f.cropWidth = 1e-3;
        EXPECT_FALSE(vignetteOutline(vignetteSettings(0, 50, 0, 100, 0, 0.5, 0.5), f).valid);
    }
    // The same with no context at all.
    auto img = gradientImage(3, 2);
    QBVignetteEffect e;
    e.processImage(img, img, nullptr, nullptr);
}

TEST(QBVignetteEffect, StoredCentreIsValidated) {
    struct Case {
        Object x, y;
        bool accepted;
    } cases[] = {
        {Object::number(Number(0.25)), Object::number(Number(0.8)), true},
        {Object::number(Number(1.03)), Object::number(Number(-0.02)), true},
        {Object::number(Number(7.0)), Object::number(Number(0.5)), false},
        {Object::number(Number(1e300)), Object::number(Number(0.5)), false},
    };
    for (const auto& c : cases) {
        QBVignetteEffect source;
        auto cell = centreParameter(source);
        ASSERT_TRUE(cell);
        // The source takes the odd values here; what is tested is reading them back. The feather
        // of 40 set next shows that a refused centre does not cost the other parameters their
        // stored values.
        cell->updateValues(QBValueList{c.x, c.y}, false);
        source.parameters()[QBVignetteEffect::kFeather]->setValue(40);
        auto bytes = KeyedArchiver::archivedData(source);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        auto back = KeyedUnarchiver::unarchiveObjectOfClass<QBVignetteEffect>(*bytes);
        ASSERT_TRUE(back.ok());
        auto values = centreParameter(**back)->values();
        EXPECT_EQ((*back)->parameters()[QBVignetteEffect::kFeather]->value(), 40.0f);
        // Values slightly outside 0..1, such as 1.03, are kept as stored, while 7 or 1e300 make
        // the centre fall back to 0.5.
        if (c.accepted) {
            EXPECT_EQ((*values)[0].numberValue().doubleValue(), c.x.numberValue().doubleValue());
        } else {
            EXPECT_EQ((*values)[0].numberValue().doubleValue(), 0.5);
        }
        // Whatever is stored, the centre used for the pixels lies in 0..1.
        const auto p = centreFromValues(values);
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
    }
}

TEST(QBVignetteEffect, CentreNamesAndTextForDrivers) {
    EXPECT_STREQ(centreEffectClassForName("vignette"), "QBVignetteEffect");
    EXPECT_STREQ(centreEffectClassForName("lens"), "QBZoomBlurEffect");
    EXPECT_EQ(centreEffectClassForName("grain"), nullptr);
    const auto p = parseCentre("0.35,0.6");
    ASSERT_TRUE(p);
    // Exact comparison is right here, as the parsed text and the literal round to the same double.
    EXPECT_EQ(p->x, 0.35);
    EXPECT_EQ(p->y, 0.6);
    for (const char* bad : {"", "0.3", "0.3,", ",0.4", "a,b", "0.3,0.4,0.5", "nan,0.2", "inf,0"})
        EXPECT_FALSE(parseCentre(bad)) << bad;
    QBVignetteEffect e;
    // Parsing accepts finite numbers outside 0..1. The limit is applied by the time the centre is
    // read back, so 1.7 becomes 1 and -2 becomes 0.
    ASSERT_TRUE(setCentre(e, *parseCentre("1.7,-2"), false));
    const auto c = centreFromValues(centreParameter(e)->values());
    EXPECT_EQ(c.x, 1.0);
    EXPECT_EQ(c.y, 0.0);
}
