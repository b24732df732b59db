/*
 * Checks the table that converts working-space colours to a monitor's colours. A table built from
 * the working profile itself must change nothing, and one for a wide-gamut profile must agree with
 * Little CMS's direct transform. An empty profile quietly gives no table, while an unusable one
 * gives no table and a warning. Random input comes from fixed seeds, so each run tests the same
 * colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <lcms2.h>
#include <random>
#include <vector>

#include "imaging/IccProfile.h"
#include "ui/canvas/DisplayLut.h"

using umbrix::DisplayLut;

namespace {

constexpr int N = DisplayLut::kSize;

// Takes ownership of the profile and closes it even when saving fails; the result is then empty.
// The first save call, without a buffer, only asks for the size, and the second fills the bytes.
std::vector<std::uint8_t> saved(cmsHPROFILE p) {
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (p && cmsSaveProfileToMem(p, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(p, bytes.data(), &size);
    }
    if (p) cmsCloseProfile(p);
    return bytes;
}

// Colours as bytes: 4096 random ones, the primaries and secondaries, a grey ramp.
std::vector<std::array<int, 3>> testColours() {
    std::vector<std::array<int, 3>> colours;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 4096; ++i) colours.push_back({byte(rng), byte(rng), byte(rng)});
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 255}) colours.push_back({r, g, b});
    for (int v = 0; v < 256; ++v) colours.push_back({v, v, v});
    return colours;
}

}  // namespace

TEST(DisplayLut, IdentityProfileKeepsTheGrid) {
    const DisplayLut lut = DisplayLut::build(umbrix::workingProfileBytes());
    ASSERT_TRUE(lut.managed()) << lut.warning();
    // N steps along each of three axes, four bytes an entry.
    ASSERT_EQ(lut.byteCount(), static_cast<std::size_t>(N) * N * N * 4);
    const std::uint8_t* p = lut.data();
    int worst = 0;
    // The loops follow the memory order, so p just walks on: entry (r, g, b) starts at byte ((b *
    // N + g) * N + r) * 4. Swapping the loops would compare entries with the wrong colours.
    for (int b = 0; b < N; ++b)
        for (int g = 0; g < N; ++g)
            for (int r = 0; r < N; ++r, p += 4) {
                // r runs fastest in memory.
                worst = std::max({worst, std::abs(p[0] - DisplayLut::gridByte(r)),
                                  std::abs(p[1] - DisplayLut::gridByte(g)), std::abs(p[2] - DisplayLut::gridByte(b))});
                ASSERT_EQ(p[3], 255) << r << "," << g << "," << b;
            }
    EXPECT_LE(worst, 1);
    // The grey axis of an identity lookup is the identity.
    const auto ramp = lut.greyRamp();
    // The ramp has four bytes a grey level, and the first one is compared here.
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(ramp[v * 4], v, 1) << v;
}

// The lookup sampled the way GL samples it against Little CMS's own float
// transform: within 2/255 with the colour moved onto the grid, and worse
// when the raw colour is used as the texture coordinate.
TEST(DisplayLut, WideGamutLookupMatchesTheFloatTransform) {
    const std::vector<std::uint8_t> wide = DisplayLut::wideGamutProfile();
    const DisplayLut lut = DisplayLut::build(wide);
    ASSERT_TRUE(lut.managed()) << lut.warning();

    cmsHPROFILE src = cmsOpenProfileFromMem(umbrix::workingProfileBytes().data(),
                                            static_cast<cmsUInt32Number>(umbrix::workingProfileBytes().size()));
    cmsHPROFILE dst = cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size()));
    // Without optimisation Little CMS runs the full chain of steps for each colour, which keeps
    // its own shortcuts out of the reference.
    cmsHTRANSFORM xf =
        cmsCreateTransform(src, TYPE_RGB_DBL, dst, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(xf, nullptr);

    double worstCentred = 0, worstRaw = 0;
    for (const auto& c : testColours()) {
        double in[3] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}, out[3];
        cmsDoTransform(xf, in, out, 1);
        // GL places the centre of texel i at (i + 0.5) / N. A raw 0 or 1 therefore lies half a
        // texel beyond the first or last centre, and the colours between are shifted too; the
        // centred lookup corrects for this.
        const auto centred = lut.sample(float(in[0]), float(in[1]), float(in[2]), true);
        const auto raw = lut.sample(float(in[0]), float(in[1]), float(in[2]), false);
        for (int ch = 0; ch < 3; ++ch) {
            // The reference can leave 0..1, which bytes can't hold, so it is clamped first. The
            // factor 255 brings it to the scale of sample().
            const double want = std::clamp(out[ch], 0.0, 1.0) * 255.0;
            worstCentred = std::max(worstCentred, std::abs(centred[ch] - want));
            worstRaw = std::max(worstRaw, std::abs(raw[ch] - want));
        }
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    EXPECT_LE(worstCentred, 2.0);
    // Guards the test itself: if both ways did equally well, the correction would not have been
    // exercised.
    EXPECT_LT(worstCentred, worstRaw);
    // Primaries and greys go where a wide-gamut monitor needs them: pure red
    // of the working space is less saturated in the monitor's terms.
    const auto red = lut.sample(1, 0, 0);
    EXPECT_GT(red[0], 180.f);
    EXPECT_GT(red[1], 40.f);
    const auto grey = lut.sample(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(grey[0], grey[1], 1.5f);
    EXPECT_NEAR(grey[1], grey[2], 1.5f);
}

TEST(DisplayLut, NoMonitorProfileMeansNoLookupAndNoWarning) {
    const DisplayLut lut = DisplayLut::build({});
    EXPECT_FALSE(lut.managed());
    EXPECT_TRUE(lut.warning().empty());
    // Without a table the colour passes through, scaled to bytes but not rounded: 0.25 * 255 =
    // 63.75.
    const auto s = lut.sample(0.25f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(s[0], 63.75f);
    EXPECT_FLOAT_EQ(s[2], 255.f);
}

TEST(DisplayLut, UnusableProfilesGiveNoLookupAndAWarning) {
    const std::vector<std::uint8_t> wide = DisplayLut::wideGamutProfile();
    std::vector<std::uint8_t> random(4096);
    std::mt19937 rng(3);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    // Begins with the same bytes as the wide-gamut profile that builds elsewhere; only the zeros
    // that pad it to 20 MiB differ.
    std::vector<std::uint8_t> huge = wide;
    huge.resize(20u << 20, 0);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // A well-formed profile, but for one grey channel and not RGB; the Lab profile below is
    // likewise no RGB monitor. The curve is still the caller's and is freed after the profile has
    // been saved and closed.
    const std::vector<std::uint8_t> gray = saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    const std::vector<std::uint8_t> lab = saved(cmsCreateLab4Profile(nullptr));

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<std::uint8_t>(wide.begin(), wide.begin() + 200)},
        {"random", random},
        {"gray", gray},
        {"lab", lab},
        {"20 MiB", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty bytes mean "no monitor profile", which gives no warning. If saved() failed, the
        // case would test the wrong thing, so it stops here.
        ASSERT_FALSE(c.bytes.empty());
        const DisplayLut lut = DisplayLut::build(c.bytes);
        EXPECT_FALSE(lut.managed());
        EXPECT_FALSE(lut.warning().empty());
    }
}
