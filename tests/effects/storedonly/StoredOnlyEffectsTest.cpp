// The effects that only stored documents hold: their pixels, and a stored
// layer that holds all six.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "effects/chain/QBChainArchive.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/frames/QBPhotoFramesNewEffect.h"
#include "effects/model/QBEffectRegistry.h"
#include "effects/storedonly/QBColorContrastEffect.h"
#include "effects/storedonly/QBDetailsEffect.h"
#include "effects/storedonly/QBSaturationEffect.h"
#include "effects/storedonly/QBSplitSaturationEffect.h"
#include "effects/storedonly/QBSplitSaturationGroup.h"
#include "effects/storedonly/QBVibranceEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/archive/KeyedArchiver.h"

namespace archive = umbrix::archive;
namespace fs = std::filesystem;

namespace {

// The stored-layer test requires each of these class names in the decoded chain and in no group of
// a default chain. The non-number test also makes each one by name through the registry, so an
// entry here has to be a registered effect class.
const char* const kStoredOnlyClasses[] = {"QBSplitSaturationEffect", "QBVibranceEffect", "QBColorContrastEffect",
                                          "QBSaturationEffect", "QBDetailsEffect", "QBPhotoFramesNewEffect"};

// Builds a repeatable ARGB test picture with alpha 1. Both sides must be at least 2, since u and v
// divide by w - 1 and h - 1. Green can pass 1: in a 96 x 64 picture the bottom-left pixel has v =
// 1, u = 0 and a pattern step of 189 % 5 = 4, giving 1.0 + 0.2 = 1.2.
std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const float u = float(x) / float(w - 1), v = float(y) / float(h - 1);
            p[0] = 1.0f;
            p[1] = v * (0.5f + 0.5f * u);
            p[2] = v * (1.0f - u) + 0.05f * float((x * 7 + y * 3) % 5);
            p[3] = 0.2f + 0.6f * u * (1.0f - v);
        }
    return img;
}

std::vector<float> pixels(std::initializer_list<float> argb) { return std::vector<float>(argb); }

// Hue comes back in sectors, 0 up to 6, not in degrees, and value is the largest of the three
// colour lanes. For (0.8, 0.4, 0.1) the spread is 0.7, so hue = 0.3 / 0.7 = 0.43 and value = 0.8.
// A gray has no hue and reports 0, which also avoids a division by zero.
void hsv(const float* p, float& hue, float& value) {
    const float r = p[1], g = p[2], b = p[3];
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b)), d = mx - mn;
    value = mx;
    if (d <= 0) {
        hue = 0;
        return;
    }
    hue = mx == r ? (g - b) / d : (mx == g ? 2 + (b - r) / d : 4 + (r - g) / d);
    // Only a red-led colour with more blue than green gets here below zero: (1, 0, 0.5) gives
    // -0.5, which wraps to 5.5.
    if (hue < 0) hue += 6;
}

// Writes itself as `group` holding the group's own effects followed by `extra`.
class GroupWithExtras : public archive::Archivable {
public:
    GroupWithExtras(QBGroupRef group, std::vector<QBEffectRef> extra) : _group(std::move(group)), _extra(std::move(extra)) {}
    // Archives under the wrapped group's class name, so the stored data names the ordinary group
    // and no trace of this wrapper is left for the reader to resolve.
    std::string archiveClassName() const override { return _group->archiveClassName(); }
    // Writes the enabled flag and one effects array, the group's own effects first and the extras
    // after them. The wrapped group itself is not changed.
    void encodeWithCoder(archive::Encoder& coder) const override {
        coder.encodeBool(_group->enabled(), "_enabled");
        std::vector<archive::Object> effects;
        for (const QBEffectRef& e : _group->effects()) effects.emplace_back(e);
        for (const QBEffectRef& e : _extra) effects.emplace_back(e);
        coder.encodeArray(effects, "_effects");
    }

private:
    QBGroupRef _group;
    std::vector<QBEffectRef> _extra;
};

// Parameter identifiers are the class name, an underscore and the suffix, so "QBVibranceEffect"
// with "SecondaryColors" sets "QBVibranceEffect_SecondaryColors". Both lookups are used unchecked,
// so the class and suffix must exist in the registry.
QBEffectRef effectWith(const char* className, std::vector<std::pair<const char*, float>> values) {
    QBEffectRef e = QBEffectRegistry::shared().makeEffect(className);
    for (const auto& [suffix, v] : values) e->parameterWithIdentifier(std::string(className) + "_" + suffix)->setValue(v);
    return e;
}

// The default layer's chain with the split-saturation group after the colour
// filter and the other five appended to groups: colour steps to white
// balance (they see colour there), details to structure, the frame to frames.
archive::Data craftStoredOnlyLayer() {
    auto chain = QBEffectChain::defaultChain();
    std::vector<archive::Object> groups;
    // The groups are walked in chain order and each one is pushed exactly once, wrapped or as it
    // is, so the default order survives apart from the one group inserted below.
    for (const QBGroupRef& g : chain->groups()) {
        const std::string id = g->identifier();
        if (id == "QBWhiteBalanceGroup") {
            groups.emplace_back(std::make_shared<GroupWithExtras>(
                g, std::vector<QBEffectRef>{effectWith("QBVibranceEffect", {{"SecondaryColors", 60}}),
                                            effectWith("QBSaturationEffect", {{"Saturation", -30}}),
                                            effectWith("QBColorContrastEffect", {{"ColorContrast", 50}})}));
        } else if (id == "QBStructureAndDetailsGroup") {
            groups.emplace_back(std::make_shared<GroupWithExtras>(
                g, std::vector<QBEffectRef>{effectWith("QBDetailsEffect", {{"DetailsAmount", 40}, {"DetailsRadius", -20}})}));
        } else if (id == "QBPhotoFramesGroup") {
            groups.emplace_back(std::make_shared<GroupWithExtras>(
                g, std::vector<QBEffectRef>{effectWith("QBPhotoFramesNewEffect", {{"Size", 30}, {"Corners", 20}})}));
        } else {
            groups.emplace_back(g);
        }
        // A separate test rather than another else-if: the colour filter group has already been
        // pushed by the last branch above, and the split-saturation group must land directly
        // behind it. The stored-layer test checks that neighbour.
        if (id == "QBColorFilterGroup") {
            auto split = QBEffectRegistry::shared().makeGroup("QBSplitSaturationGroup");
            const QBEffectRef e = split->effects().at(0);
            e->parameterWithIdentifier("QBSplitSaturationEffect_HSaturation")->setValue(80);
            e->parameterWithIdentifier("QBSplitSaturationEffect_Balance")->setValue(-20);
            groups.emplace_back(split);
        }
    }
    archive::Dictionary root;
    root.set(QBChainArchive::kGroupsKey, archive::Object::array(std::move(groups)));
    root.set(QBChainArchive::kBlendModeKey, archive::Object::number(archive::Number(int64_t(0))));
    auto data = archive::KeyedArchiver::archivedData(archive::Object::dictionary(std::move(root)));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so only
    // compile in void functions. On failure the function goes on to return empty data.
    EXPECT_TRUE(data.ok());
    return data.ok() ? *data : archive::Data();
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened yields empty data, not an exception.
archive::Data readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return archive::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---------------------------------------------------------------------------
// The stored layer

TEST(StoredOnlyLayer, HoldsAllSixAndRendersThemAfterARoundTrip) {
    // Once this file exists, craftStoredOnlyLayer is no longer called, so an edit to that function
    // has no effect on the test until the file is removed and written again.
    const fs::path path = fs::path(UMBRIX_TEST_DATA_DIR) / "stored-only.layer";
    if (!fs::exists(path)) {  // written once, then kept with the sources
        const archive::Data crafted = craftStoredOnlyLayer();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before readFile opens the same path below.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(crafted.data()),
                                                    std::streamsize(crafted.size()));
    }
    std::string error;
    auto chain = QBChainArchive::chainWithData(readFile(path), true, &error);
    ASSERT_TRUE(chain) << error;
    std::vector<std::string> found;
    // Flattens the chain into a list of archive class names, so the check that follows does not
    // depend on which group holds which effect.
    for (const QBGroupRef& g : chain->groups())
        for (const QBEffectRef& e : g->effects()) found.push_back(e->archiveClassName());
    for (const char* name : kStoredOnlyClasses)
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
    const auto& groups = chain->groups();
    const auto split = std::find_if(groups.begin(), groups.end(),
                                    [](const QBGroupRef& g) { return g->identifier() == "QBSplitSaturationGroup"; });
    // Must stop the test here, since the next line steps back from this iterator and reads the
    // group before it.
    ASSERT_NE(split, groups.end());
    EXPECT_EQ((*(split - 1))->identifier(), "QBColorFilterGroup");
    // These are the slider values set while crafting the layer. Small whole numbers are exact in a
    // float, so plain equality is right.
    EXPECT_EQ(chain->parameterWithIdentifier("QBSplitSaturationEffect_HSaturation")->value(), 80.0f);
    EXPECT_EQ(chain->parameterWithIdentifier("QBVibranceEffect_SecondaryColors")->value(), 60.0f);

    auto input = picture(96, 64);
    auto first = chain->processImageNoCache(input);
    ASSERT_TRUE(first);
    // The chain is archived after it has rendered, then decoded into a second chain that renders
    // the same input. Any setting lost or changed on the way that affects the picture shows up in
    // the comparison.
    auto data = QBChainArchive::archivedData(*chain);
    ASSERT_TRUE(data.ok());
    auto again = QBChainArchive::chainWithData(*data, true, &error);
    ASSERT_TRUE(again) << error;
    auto second = again->processImageNoCache(input);
    ASSERT_TRUE(second);
    // 16 bytes per pixel, four floats. Comparing bytes asks for identical bits, so even a
    // last-place rounding difference fails.
    EXPECT_EQ(0, std::memcmp(first->data(), second->data(), 96 * 64 * 16));

    // A fresh layer never holds them.
    auto fresh = QBEffectChain::defaultChain();
    for (const QBGroupRef& g : fresh->groups()) {
        EXPECT_NE(g->identifier(), "QBSplitSaturationGroup");
        for (const QBEffectRef& e : g->effects())
            for (const char* name : kStoredOnlyClasses) EXPECT_NE(e->archiveClassName(), name);
    }
}

// ---------------------------------------------------------------------------
// Per-pixel effects

TEST(StoredOnlyEffects, SplitSaturationAtItsDefaultsGivesTheInputBack) {
    const auto f = QBSplitSaturationEffect::factorsFor(50, 0, 50, 0, 0);
    // Five ARGB pixels: two grays in floats 0 to 7, then three colours from float 8 on. The last
    // has red above 1 and green below 0 to show that nothing is cut to 0..1.
    std::vector<float> in = pixels({1, 0.3f, 0.3f, 0.3f, 0.5f, 0.9f, 0.9f, 0.9f, 1, 0.8f, 0.4f, 0.1f, 1, 0.2f, 0.5f, 0.9f,
                                    1, 1.05f, -0.02f, 0.5f});
    std::vector<float> out(in.size());
    QBSplitSaturationEffect::processPixels(in.data(), out.data(), in.size() / 4, f);
    // Grays are exact to single precision; colours come back through the
    // chroma constants' round trip (1.403 x 0.713 = 1.0003), unclamped.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], in[i], 1e-5) << i;
    for (std::size_t i = 8; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 2e-3) << i;
    // Float 17 is the red lane of the fifth pixel, 1.05 on the way in, so a clamp would bring it
    // to exactly 1 and fail here.
    EXPECT_GT(out[17], 1.0f);  // not clamped
    // Not-a-number pixels are copied, not asserted on.
    std::vector<float> odd = pixels({1, std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.3f});
    std::vector<float> oddOut(4);
    QBSplitSaturationEffect::processPixels(odd.data(), oddOut.data(), 1, f);
    // A not-a-number never compares equal to anything, itself included, so this lane is tested
    // with isnan while the green lane next to it can use equality.
    EXPECT_TRUE(std::isnan(oddOut[1]));
    EXPECT_EQ(oddOut[2], 0.2f);
}

TEST(StoredOnlyEffects, SaturationAtMinusHundredPutsTheLumaInAllFourLanes) {
    std::vector<float> in = pixels({1, 0.8f, 0.4f, 0.1f, 0.3f, 0.2f, 0.9f, 0.5f});
    std::vector<float> out(in.size());
    QBSaturationEffect::processPixels(in.data(), out.data(), 2, QBSaturationEffect::factorFor(-100));
    for (std::size_t p = 0; p < 2; ++p) {
        // The alpha lane is expected to be overwritten as well. For the first pixel the luma is
        // 0.2392 + 0.2348 + 0.0114 = 0.4854, so its alpha of 1 has to come out as 0.4854 too.
        const float y = 0.299f * in[4 * p + 1] + 0.587f * in[4 * p + 2] + 0.114f * in[4 * p + 3];
        for (std::size_t l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(out[4 * p + l], y);
    }
    // Zero is the neutral factor 1. The ends are not symmetric: +100 reaches only 1.4, while -100
    // above takes all the colour away.
    EXPECT_FLOAT_EQ(QBSaturationEffect::factorFor(0), 1.0f);
    EXPECT_FLOAT_EQ(QBSaturationEffect::factorFor(100), 1.4f);
}

TEST(StoredOnlyEffects, VibranceLeavesPureRedsAlone) {
    // Two things hold these still in vibranceReference: hue 0 gives the weight w = 0, which
    // removes the boost, and a saturation of 1 makes the last mix return the original saturation
    // whatever the slider did.
    std::vector<float> reds = pixels({1, 1, 0, 0, 1, 0.5f, 0, 0, 1, 1, 0.02f, 0.02f + 0.0f});
    reds[10] = 0.0f, reds[11] = 0.0f;  // (1, 0, 0) twice more: fully saturated
    for (float v : {-100.0f, 0.0f, 33.3f, 100.0f}) {
        std::vector<float> out(reds.size());
        QBVibranceEffect::processPixels(reds.data(), out.data(), reds.size() / 4, QBVibranceEffect::factorFor(v));
        for (std::size_t i = 0; i < reds.size(); ++i) EXPECT_NEAR(out[i], reds[i], 1e-6) << "slider " << v;
    }
    // A blue far from red takes the full change.
    std::vector<float> blue = pixels({1, 0.3f, 0.4f, 0.8f}), out(4);
    QBVibranceEffect::processPixels(blue.data(), out.data(), 1, QBVibranceEffect::factorFor(100));
    // This blue has hue (4 - 0.1 / 0.5) / 6 = 0.633, so it lies 0.367 of a turn from red, past the
    // 0.3 where the weight reaches 1. The spread between blue and red must grow beyond its input
    // value of 0.5.
    EXPECT_GT(out[3] - out[1], blue[3] - blue[1]);
}

namespace {

// The colour filter's hue, saturation and lightness in double precision
// (hue from the first largest lane in the order R, G, B).
void hslReference(const float* p, double& h, double& s, double& l) {
    const double r = p[1], g = p[2], b = p[3];
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    l = (mx + mn) / 2;
    h = s = 0;
    // Grays leave with hue and saturation 0. Going on would divide by a zero spread.
    if (d <= 0) return;
    // Saturation can pass 1 when lanes lie outside 0..1: the table's (1.05, 0.3, -0.03) has l =
    // 0.51 and s = 1.08 / 0.98 = 1.10.
    s = d / (l > 0.5 ? 2 - mx - mn : mx + mn);
    h = (mx == r ? (g - b) / d + (g < b ? 6 : 0) : (mx == g ? (b - r) / d + 2 : (r - g) / d + 4)) / 6;
}

// Hue is a fraction of a turn, as hslReference gives it. For h = 0, s = 1, l = 0.5, q is 1 and p
// is 0; red is read at 1/3 and gets q, green at 0 and blue at 2/3 get p, which makes pure red.
void rgbReference(double h, double s, double l, double* o) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    auto lane = [&](double t) {
        // One wrap is enough because h stays within a single turn and the lanes are at most a
        // third of a turn away.
        t = t < 0 ? t + 1 : (t > 1 ? t - 1 : t);
        return t < 1.0 / 6 ? p + (q - p) * 6 * t : (t < 0.5 ? q : (t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6 : p));
    };
    o[0] = lane(h + 1.0 / 3), o[1] = lane(h), o[2] = lane(h - 1.0 / 3);
}

void vibranceReference(const float* p, double a, double* o) {
    double h, s, l;
    hslReference(p, h, s, l);
    // Distance from red around the hue circle, at most half a turn, so hues just below 1 count as
    // close to red as hues just above 0.
    const double d = h > 0.5 ? 1 - h : h;
    // No effect within 0.01875 of a turn (6.75 degrees) of red, full effect beyond 0.3 (108
    // degrees), linear between. A distance of 0.15 gives 0.13125 / 0.28125 = 0.47.
    const double w = d <= 0.01875 ? 0 : (d > 0.3 ? 1 : (d - 0.01875) / (0.3 - 0.01875));
    // Largest at a saturation of 0.5 and falling to 0 at 0 and 1; lighter colours get more through
    // l + 1.
    const double k = (l + 1) * (1 - 2 * std::fabs(s - 0.5)) * w * 0.5;
    // A factor of 0.5 is neutral: both formulas return s there, so they meet without a step. Above
    // it, k drives the boost; below it, a larger k means a stronger cut.
    const double s1 = a >= 0.5 ? s + 10 * (a - 0.5) * 2 * k * s : s + (2 * a * (1 - k) * s - s) * (1 - 2 * a);
    // Pulls the new saturation back towards the old one by the old saturation itself, so strong
    // colours move little and a fully saturated one not at all.
    const double s2 = s1 + (s - s1) * s;
    o[0] = o[1] = o[2] = l;
    // A negative or zero saturation keeps the gray of lightness l set just above; values over 1
    // are limited to 1 before the conversion.
    if (s2 >= 0 && std::min(s2, 1.0) != 0) rgbReference(h, std::min(s2, 1.0), l, o);
}

void splitSaturationReference(const float* p, const QBSplitSaturationEffect::Factors& f, double* o) {
    double h, s, l;
    hslReference(p, h, s, l);
    const double deg = 360 * h;
    // Weight of the warm scaling: 1 within 60 degrees of red on either side, 0 from 120 to 240,
    // linear between, so 90 and 270 degrees both give 0.5. Grays have hue 0 and count as warm,
    // which does not matter as they have practically no chroma to scale.
    const double warm = deg < 60 || deg > 300 ? 1 : (deg < 120 ? 1 - (deg - 60) / 60 : (deg > 240 ? (deg - 240) / 60 : 0));
    auto luma = [](const double* c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
    // Rebuilds RGB from luma and two colour differences, with k scaling only the differences. k =
    // 0 gives a gray of luma y.
    auto scaled = [](double y, double cb, double cr, double k, double* c) {
        c[0] = y + 1.403 * k * cr, c[1] = y - 0.344 * k * cb - 0.714 * k * cr, c[2] = y + 1.77 * k * cb;
    };
    const double in[3] = {p[1], p[2], p[3]};
    const double y = luma(in), cb0 = 0.565 * (in[2] - y), cr0 = 0.713 * (in[0] - y);
    double cool[3], warmC[3], m[3], shadows[3], highlights[3];
    scaled(y, cb0, cr0, f.cs, cool);
    scaled(y, cb0, cr0, f.ws, warmC);
    for (int i = 0; i < 3; ++i) m[i] = cool[i] + (warmC[i] - cool[i]) * warm;
    // Luma and colour differences are measured again on the warm/cool mix, because the rounded
    // constants shift them slightly. The shadow and highlight scaling works on these, not on the
    // input's.
    const double y2 = luma(m), cb = 0.565 * (m[2] - y2), cr = 0.713 * (m[0] - y2);
    scaled(y2, cb, cr, f.ss, shadows);
    scaled(y2, cb, cr, f.hs, highlights);
    // Highlight share, rising with slope 2 around a luma of 0.5 - bal. With bal = 0 a luma of 0.25
    // or less gives 0, 0.4 gives 0.3, and 0.75 or more gives 1.
    const double v = std::clamp(2 * (y2 + f.bal - 0.5) + 0.5, 0.0, 1.0);
    for (int i = 0; i < 3; ++i) o[i] = shadows[i] + (highlights[i] - shadows[i]) * v;
}

// Twenty ARGB pixels, with black, white, a gray, near-grays and one colour outside 0..1. The
// alphas of 0.5 and 0.3 let the alpha check tell a copied lane from one that is simply set to 1.
const std::vector<float> kColourTable = pixels({
    0.5f, 0.8f, 0.4f, 0.1f,    1, 0.2f, 0.5f, 0.9f,    1, 0.6f, 0.6f, 0.6f,    0.3f, 0.1f, 0.7f, 0.3f,
    1, 0.9f, 0.9f, 0.2f,       1, 0.05f, 0.02f, 0.08f, 1, 0.97f, 0.99f, 0.9f,  1, 0.45f, 0.5f, 0.55f,
    1, 0.7f, 0.2f, 0.65f,      1, 1.05f, 0.3f, -0.03f, 1, 0.0f, 0.0f, 0.0f,    1, 0.3f, 0.31f, 0.3f,
    1, 0.2f, 0.8f, 0.8f,       1, 0.62f, 0.1f, 0.1f,   1, 1.0f, 1.0f, 1.0f,    1, 0.33f, 0.2f, 0.95f,
    1, 0.9f, 0.85f, 0.8f,      1, 0.8f, 0.78f, 0.1f,   1, 0.75f, 0.1f, 0.02f,  1, 0.4f, 0.1f, 0.12f,
});

// Runs `process` over the table alone and over the table followed by an
// infinite pixel (which sends the table's pixels through the effects'
// general form) and checks both against `reference` at 2e-6, alpha kept.
template <typename Process, typename Reference>
void expectTableFollows(Process&& process, Reference&& reference) {
    const std::size_t count = kColourTable.size() / 4;
    std::vector<float> withInfinite = kColourTable;
    withInfinite.insert(withInfinite.end(), {1, std::numeric_limits<float>::infinity(), 0.5f, 0.5f});
    std::vector<float> alone(kColourTable.size()), beside(withInfinite.size());
    process(kColourTable.data(), alone.data(), count);
    process(withInfinite.data(), beside.data(), count + 1);
    // Stops before the appended infinite pixel: it is there for its effect on the others, and its
    // own result is not checked.
    for (std::size_t p = 0; p < count; ++p) {
        double expected[3];
        reference(&kColourTable[4 * p], expected);
        EXPECT_EQ(alone[4 * p], kColourTable[4 * p]) << p;
        EXPECT_EQ(beside[4 * p], kColourTable[4 * p]) << p;
        for (int l = 0; l < 3; ++l) {
            EXPECT_NEAR(alone[4 * p + 1 + l], expected[l], 2e-6) << "pixel " << p << " lane " << l;
            EXPECT_NEAR(beside[4 * p + 1 + l], expected[l], 2e-6) << "pixel " << p << " lane " << l;
        }
    }
}

}  // namespace

TEST(StoredOnlyEffects, VibranceAndSplitSaturationFollowTheirFormulas) {
    for (float v : {-100.0f, -30.0f, 0.0f, 60.0f, 100.0f}) {
        // The helper's messages name only pixel and lane, so the trace adds which slider value was
        // running.
        SCOPED_TRACE("vibrance " + std::to_string(v));
        const float a = QBVibranceEffect::factorFor(v);
        expectTableFollows([&](const float* in, float* out, std::size_t n) { QBVibranceEffect::processPixels(in, out, n, a); },
                           [&](const float* p, double* o) { vibranceReference(p, a, o); });
    }
    for (const auto& f : {QBSplitSaturationEffect::factorsFor(80, -20, 50, 30, 0),
                          QBSplitSaturationEffect::factorsFor(20, 60, 90, -50, 70),
                          QBSplitSaturationEffect::factorsFor(100, 100, 0, 100, -100)}) {
        SCOPED_TRACE("split saturation " + std::to_string(f.hs) + " " + std::to_string(f.bal));
        expectTableFollows(
            [&](const float* in, float* out, std::size_t n) { QBSplitSaturationEffect::processPixels(in, out, n, f); },
            [&](const float* p, double* o) { splitSaturationReference(p, f, o); });
    }
}

TEST(StoredOnlyEffects, ColorContrastKeepsHueAndBrightestLane) {
    std::vector<float> in = pixels({1, 0.8f, 0.4f, 0.1f, 1, 0.2f, 0.5f, 0.9f, 1, 0.6f, 0.6f, 0.6f, 0.4f, 0.1f, 0.7f, 0.3f});
    std::vector<float> out(in.size());
    QBColorContrastEffect::processPixels(in.data(), out.data(), 4, QBColorContrastEffect::factorFor(100));
    for (std::size_t p = 0; p < 4; ++p) {
        float h0, v0, h1, v1;
        hsv(&in[4 * p], h0, v0);
        hsv(&out[4 * p], h1, v1);
        // The gray third pixel has hue 0 on the way in, so this also asks that it does not pick up
        // a noticeable tint.
        EXPECT_NEAR(h1, h0, 1e-5) << p;
        EXPECT_NEAR(v1, v0, 1e-6) << p;
        EXPECT_EQ(out[4 * p], in[4 * p]);  // alpha kept
    }
    EXPECT_FLOAT_EQ(QBColorContrastEffect::factorFor(0), 1.0f);
}

namespace {

// Colour contrast worked out step by step in double precision: the
// tone-weighted lanes, their saturation, then the HSV colour of the input's
// hue and brightest lane with that saturation.
void colorContrastReference(const float* p, double c, double* o) {
    // A float literal widened to double, so the reference uses the single-precision value of the
    // constant rather than the closer double one.
    const double e = 2.7182817f;
    const double r = p[1], g = p[2], b = p[3], m = (r + g + b) / 3;
    // Three bell curves over the pixel's mean, each 1 at its own centre: dark at 0, middle at 0.5,
    // light at 1. The middle one is half as wide. At m = 0.5 the weights are 0.158, 1 and 0.158.
    const double wd = std::exp(-std::pow(e * m, 2)), wm = std::exp(-std::pow(2 * e * (m - 0.5), 2)),
                 wl = std::exp(-std::pow(e * (m - 1), 2));
    // The dark share keeps the lane as it is, the middle share stretches it around 0.5 and the
    // light share around 1. Dividing by the weights' sum makes c = 1 return x. With c = 2, m = 0.5
    // and x = 0.6 the result is 0.826 / 1.315 = 0.63.
    auto lane = [&](double x) { return (wd * x + wm * ((x - 0.5) * c + 0.5) + wl * ((x - 1) * c + 1)) / (wd + wm + wl); };
    const double nr = lane(r), ng = lane(g), nb = lane(b);
    const double nmax = std::max({nr, ng, nb}), nmin = std::min({nr, ng, nb});
    const double s = nmax - nmin <= 0 ? 0 : (nmax - nmin) / nmax;
    // From here the input's own lanes supply brightness and hue; the weighted lanes have
    // contributed only the saturation s. A gray input or a zero saturation therefore returns V in
    // all three lanes.
    const double V = std::max({r, g, b}), d = V - std::min({r, g, b});
    o[0] = o[1] = o[2] = V;
    if (s <= 0 || d <= 0) return;
    double h = V == r ? (g - b) / d : (V == g ? 2 + (b - r) / d : 4 + (r - g) / d);
    if (h < 0) h += 6;
    const double f = h - std::floor(h), pp = V * (1 - s), q = V * (1 - s * f), t = V * (1 - s * (1 - f));
    const double sectors[6][3] = {{V, t, pp}, {q, V, pp}, {pp, V, t}, {pp, q, V}, {t, pp, V}, {V, pp, q}};
    // For (0.2, 0.5, 0.9) the hue is 4 - 0.3 / 0.7 = 3.57, which picks row 3 with blue brightest.
    // The remainder keeps the index in the table when a tiny negative hue plus 6 rounds to exactly
    // 6.
    for (int l = 0; l < 3; ++l) o[l] = sectors[int(h) % 6][l];
}

}  // namespace

TEST(StoredOnlyEffects, ColorContrastFollowsTheToneWeightedFormula) {
    for (float amount : {1.0f, 50.0f, 100.0f}) {
        SCOPED_TRACE("amount " + std::to_string(amount));
        const float c = QBColorContrastEffect::factorFor(amount);
        expectTableFollows(
            [&](const float* in, float* out, std::size_t n) { QBColorContrastEffect::processPixels(in, out, n, c); },
            [&](const float* p, double* o) { colorContrastReference(p, c, o); });
    }
}

TEST(StoredOnlyEffects, DetailsWritesItsThreeLinesInOrder) {
    auto effect = QBEffectRegistry::shared().makeEffect("QBDetailsEffect");
    effect->parameterWithIdentifier("QBDetailsEffect_DetailsAmount")->setValue(60);
    auto in = picture(80, 50);
    auto out = QBImage::createWithSize(80, 50);
    QBPreprocessor context;
    context.setImage(in, nullptr, umbrix::Size{160, 100}, umbrix::Rect(0, 0, 80, 50), CamData());
    // Capturing starts after the context is set up, so the text compared is what processImage
    // itself prints.
    testing::internal::CaptureStderr();
    effect->processImage(in, out, nullptr, &context);
    const std::string err = testing::internal::GetCapturedStderr();
    // Radius 11 scaled by the crop ratio 160 / 80.
    EXPECT_TRUE(std::regex_search(err, std::regex("^22\\.000000\\n"
                                                  "split_color_image_to_gray_details: [0-9]+\\.[0-9]{3} ms\\n"
                                                  "details all: [0-9]+\\.[0-9]{3} ms\\n$")))
        << err;
    for (std::size_t i = 0; i < 80 * 50; ++i) {
        ASSERT_EQ(out->data()[4 * i], in->data()[4 * i]);  // alpha kept
        // The input's green reaches 1.1 in the bottom-left pixel, so this range check covers more
        // than tame input. A not-a-number lane fails it too, since both comparisons are then
        // false.
        for (int l = 1; l < 4; ++l) ASSERT_TRUE(out->data()[4 * i + l] >= 0.0f && out->data()[4 * i + l] <= 1.0f);
    }
}

TEST(StoredOnlyEffects, NonNumbersPassWithoutAnAbort) {
    auto in = picture(40, 30);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A step of 7 visits all four lanes in turn. Since a pixel has four floats, even positions are
    // alpha or green and receive infinity, while odd ones are red or blue and receive
    // not-a-number.
    for (std::size_t i = 0; i < 40 * 30 * 4; i += 7) in->data()[i] = (i % 2) ? nan : std::numeric_limits<float>::infinity();
    for (const char* name : kStoredOnlyClasses) {
        SCOPED_TRACE(name);
        auto effect = QBEffectRegistry::shared().makeEffect(name);
        ASSERT_TRUE(effect);
        // Every parameter with a non-empty identifier goes to its maximum together, so the effect
        // does not run on defaults that might leave the pixels alone.
        for (const QBParameterRef& p : effect->parameters())
            if (p->identifier() && !p->identifier()->empty()) p->setValue(p->maxValue());
        auto out = QBImage::createWithSize(40, 30);
        testing::internal::CaptureStderr();
        effect->processImage(in, out, nullptr, nullptr);
        // Nothing is checked in the output; coming back from processImage is the test. The capture
        // must be ended in each round because gtest allows only one stderr capture at a time.
        testing::internal::GetCapturedStderr();
    }
}

// ---------------------------------------------------------------------------
// Procedural frame

namespace {

// A map with 0.5 in every sample, which the frame tests use as no displacement. The sample count
// has to stay width times height, here 4 x 4 = 16.
QBPhotoFramesNewEffect::Map flatMap() {
    QBPhotoFramesNewEffect::Map m;
    m.width = m.height = 4;
    m.red.assign(16, 0.5f);
    return m;
}

std::vector<float> gray(int w, int h, float v) {
    std::vector<float> p(std::size_t(w) * h * 4, v);
    for (std::size_t i = 0; i < p.size(); i += 4) p[i] = 1.0f;
    return p;
}

}  // namespace

TEST(ProceduralFrame, SizeZeroWhitensOnlyPixelsDisplacedOntoOrPastTheEdge) {
    QBPhotoFramesNewEffect effect;
    ASSERT_FALSE(effect.whiteMap().empty()) << "framesDisplMap1.png is missing from the resources folder";
    const int w = 120, h = 80;
    // The fields are the original picture's size, then the crop's left and bottom offsets and its
    // size. Here the crop is the whole picture.
    const QBPhotoFramesNewEffect::Geometry g{w, h, 0, 0, w, h};
    const auto f = QBPhotoFramesNewEffect::factorsFor(0, 0, 0, 8, 8, 50, 50, w);
    EXPECT_EQ(f.bw, 0.0f);
    const auto in = gray(w, h, 0.4f);
    std::vector<float> out(in.size());
    QBPhotoFramesNewEffect::frameBuffer(in.data(), out.data(), w, h, g, f, effect.whiteMap(), effect.blackMap());
    int white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = out[(std::size_t(y) * w + x) * 4 + 1];
            // Only the two exact values may occur, so a partly blended edge pixel fails as well.
            ASSERT_TRUE(v == 0.4f || v == 1.0f) << x << "," << y << " " << v;
            // Allows a band of 11 pixels on each side: columns 0 to 10 and 109 to 119 for a width
            // of 120.
            const bool nearEdge = x <= 10 || y <= 10 || x >= w - 11 || y >= h - 11;
            if (v == 1.0f) {
                ++white;
                ASSERT_TRUE(nearEdge) << x << "," << y;
            }
        }
    // Without this the loop would also pass for a frame that draws nothing at all.
    EXPECT_GT(white, 0);
    // With no displacement the pixels at original x = 0 or y = 0 are on the
    // edge; x = width - 1 and y = height - 1 still lie inside (the test is
    // X < width - border), so only the left column and bottom row turn white.
    QBPhotoFramesNewEffect::frameBuffer(in.data(), out.data(), w, h, g, f, flatMap(), flatMap());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Original y counts up from the bottom while buffer rows count down, so y = 0 in the
            // picture is row h - 1 here.
            const bool ring = x == 0 || y == h - 1;
            ASSERT_EQ(out[(std::size_t(y) * w + x) * 4 + 1], ring ? 1.0f : 0.4f) << x << "," << y;
        }
}

TEST(ProceduralFrame, OffsetZeroDrawsNoBlackAndCornerCutsAreStraightDiagonals) {
    QBPhotoFramesNewEffect effect;
    const int w = 200, h = 150;
    const QBPhotoFramesNewEffect::Geometry g{w, h, 0, 0, w, h};
    const auto in = gray(w, h, 0.5f);
    std::vector<float> out(in.size());
    const auto noBlack = QBPhotoFramesNewEffect::factorsFor(60, 0, 40, 8, 8, 50, 50, w);
    QBPhotoFramesNewEffect::frameBuffer(in.data(), out.data(), w, h, g, noBlack, effect.whiteMap(), effect.blackMap());
    // Starts at float 1 and steps by 4, so only red is looked at. White can only raise the 0.5
    // gray, so anything lower would be black.
    for (std::size_t i = 1; i < out.size(); i += 4) ASSERT_GE(out[i], 0.5f);
    const auto withBlack = QBPhotoFramesNewEffect::factorsFor(60, 50, 40, 8, 8, 50, 50, w);
    QBPhotoFramesNewEffect::frameBuffer(in.data(), out.data(), w, h, g, withBlack, effect.whiteMap(), effect.blackMap());
    float darkest = 1.0f;
    for (std::size_t i = 1; i < out.size(); i += 4) darkest = std::min(darkest, out[i]);
    EXPECT_LT(darkest, 0.5f);

    // Without displacement and without softness, away from the straight
    // edges a pixel of the lower-left corner is white exactly when x + y lies
    // below e: the cut is a straight diagonal (rows count down).
    const auto hard = QBPhotoFramesNewEffect::factorsFor(60, 0, 100, 0, 0, 50, 50, w);
    QBPhotoFramesNewEffect::frameBuffer(in.data(), out.data(), w, h, g, hard, flatMap(), flatMap());
    const float e = 2.0f * hard.bw * (1.0f + hard.cr);
    // Starts one pixel past the straight border so that the rows and columns it whitens do not mix
    // with the diagonal.
    const int inner = int(hard.bw) + 1;
    // The smallest sum tested is 2 * inner, so this leaves room for pixels inside the cut before
    // the loops run.
    ASSERT_GT(e, float(2 * inner + 2));
    int whites = 0, grays = 0;
    // Runs two pixels past e on both axes, so the square holds pixels on both sides of the
    // diagonal.
    for (int oy = inner; oy <= int(e) + 2; ++oy)
        for (int ox = inner; ox <= int(e) + 2; ++ox) {
            const bool cut = float(ox + oy) < e;
            (cut ? whites : grays)++;
            // oy counts from the bottom, so oy = 0 would be row 149 of 150.
            ASSERT_EQ(out[(std::size_t(h - 1 - oy) * w + ox) * 4 + 1], cut ? 1.0f : 0.5f) << ox << "," << oy;
        }
    EXPECT_GT(whites, 0);
    EXPECT_GT(grays, 0);
}

TEST(ProceduralFrame, ACroppedRenderEqualsThatRegionOfTheFullRender) {
    QBPhotoFramesNewEffect effect;
    const int ow = 300, oh = 200;
    std::vector<float> full = gray(ow, oh, 0.3f);
    // Red varies from pixel to pixel, so a crop read from the wrong place differs in the picture
    // as well as in the frame.
    for (std::size_t i = 1; i < full.size(); i += 4) full[i] = float(i % 97) / 97.0f;
    std::vector<float> fullOut(full.size());
    // Made from the full width ow and shared by both renders. Factors made from the crop's width
    // would describe a different frame.
    const auto f = QBPhotoFramesNewEffect::factorsFor(50, 40, 30, 20, 20, 60, 40, ow);
    QBPhotoFramesNewEffect::frameBuffer(full.data(), fullOut.data(), ow, oh, {ow, oh, 0, 0, ow, oh}, f,
                                        effect.whiteMap(), effect.blackMap());
    // The crop (40, 30) 120 x 90, y from the bottom: rows oh - 30 - 90 .. oh - 30 - 1.
    const int cx = 40, cy = 30, cw = 120, ch = 90, top = oh - cy - ch;
    std::vector<float> region(std::size_t(cw) * ch * 4), regionOut(region.size());
    for (int y = 0; y < ch; ++y)
        std::memcpy(&region[std::size_t(y) * cw * 4], &full[(std::size_t(top + y) * ow + cx) * 4], std::size_t(cw) * 16);
    QBPhotoFramesNewEffect::frameBuffer(region.data(), regionOut.data(), cw, ch, {ow, oh, cx, cy, cw, ch}, f,
                                        effect.whiteMap(), effect.blackMap());
    for (int y = 0; y < ch; ++y)
        ASSERT_EQ(0, std::memcmp(&regionOut[std::size_t(y) * cw * 4], &fullOut[(std::size_t(top + y) * ow + cx) * 4],
                                 std::size_t(cw) * 16))
            << "row " << y;
}
