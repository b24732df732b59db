// The conversion of decoded bitmaps into the working space: matrix-and-curves
// profiles through our own kernel against Little CMS's exact float
// transform, and untagged or working-profile bitmaps kept exactly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <lcms2.h>

#include "imaging/IccProfile.h"
#include "imaging/ImageDecoder.h"
#include "imaging/MatrixShaperTransform.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "imaging/QBImageLoading.h"
#include "imaging/fixtures/ImageFixtures.h"

namespace {

using umbrix::PlatformBitmap;

// Takes over the handle p: it is closed here whether or not saving worked, so a caller must not
// use it again. A null handle or a failed save gives an empty vector, which the first test checks
// for before it opens the bytes.
std::vector<uint8_t> saveProfile(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    // With a null buffer the call just reports the size needed; the second call then fills a
    // buffer of that size.
    if (p && cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
    }
    if (p) cmsCloseProfile(p);
    return bytes;
}

// Frees the curve it is given, so callers pass a freshly built one and keep no pointer to it. The
// free comes after saveProfile, when the profile is already plain bytes and nothing refers to the
// curve.
std::vector<uint8_t> rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    auto bytes = saveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// Type 4 joins a power segment to a linear one: (a x + b)^g from d upwards and c x below it, with
// p holding g, a, b, c, d. At the joint x = 0.04045 the linear part gives 0.04045 / 12.92 =
// 0.00313. The caller must free the curve or hand it to rgbProfile.
cmsToneCurve* srgbCurve() {
    const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

cmsCIExyY whitePoint(double x, double y) { return cmsCIExyY{x, y, 1.0}; }

// The bytes in icc are used twice: opened as the source of the reference transform and attached to
// the bitmaps under test. The gray flag selects one-channel transforms, a gray target and bitmaps
// with one colour sample a pixel.
struct Case {
    std::string name;
    std::vector<uint8_t> icc;
    bool gray;
};

std::vector<Case> cases() {
    const cmsCIExyY d65 = whitePoint(0.3127, 0.3290);
    std::vector<Case> c;
    c.push_back({"sRGB", saveProfile(cmsCreate_sRGBProfile()), false});
    c.push_back({"Adobe RGB",
                 rgbProfile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                            cmsBuildGamma(nullptr, 563.0 / 256.0)),
                 false});
    c.push_back({"Display P3", rgbProfile(d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgbCurve()),
                 false});
    c.push_back({"ProPhoto-like",
                 rgbProfile(*cmsD50_xyY(), {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                            cmsBuildGamma(nullptr, 1.8)),
                 false});
    {
        // A curve stored as a table (as many camera and scanner profiles
        // have): gamma 2.4 in 1024 entries.
        std::vector<cmsUInt16Number> table(1024);
        // Dividing by 1023, the last index, puts entry 0 at exactly 0 and entry 1023 at exactly
        // 65535, so black and white stay at the ends of the curve.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<cmsUInt16Number>(std::lround(std::pow(i / 1023.0, 2.4) * 65535.0));
        c.push_back({"tabulated curve",
                     rgbProfile(d65, {{0.66, 0.32, 1}, {0.25, 0.70, 1}, {0.14, 0.05, 1}},
                                cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                                             table.data())),
                     false});
    }
    {
        // This case bypasses rgbProfile, so the curve is freed by hand once the profile has been
        // saved.
        cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
        c.push_back({"gray 2.2", saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), g)), true});
        cmsFreeToneCurve(g);
    }
    return c;
}

// The working target of gray sources: the working space's tone curve.
cmsHPROFILE graySRGBProfile() {
    // Little CMS keeps its own copy of the curve in the profile, so the curve can be freed before
    // the profile is used. The caller closes the returned handle.
    cmsToneCurve* curve = srgbCurve();
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return p;
}

cmsHPROFILE workingProfile() {
    const auto& w = umbrix::workingProfileBytes();
    return cmsOpenProfileFromMem(w.data(), static_cast<cmsUInt32Number>(w.size()));
}

// Sample values: every code value of 8-bit sources on each channel alone and
// on all three together, plus a deterministic scatter (16-bit: every 16th
// code, the ends and the scatter).
std::vector<std::array<uint16_t, 3>> samples(int bits) {
    const uint32_t maxCode = bits == 8 ? 255 : 65535;
    const uint32_t stride = bits == 8 ? 1 : 16;
    std::vector<std::array<uint16_t, 3>> s;
    // The counter is 32 bits wide because the 16-bit case steps from 65520 to 65536 to end the
    // loop; a 16-bit counter would wrap to 0 and never finish.
    for (uint32_t v = 0; v <= maxCode; v += stride) {
        const auto c = static_cast<uint16_t>(v);
        s.push_back({c, c, c});
        s.push_back({c, 0, 0});
        s.push_back({0, c, 0});
        s.push_back({0, 0, c});
    }
    // At a stride of 16 the loop above stops at 65520, so full white has to be added separately.
    s.push_back({uint16_t(maxCode), uint16_t(maxCode), uint16_t(maxCode)});
    s.push_back({1, 0, uint16_t(maxCode)});
    // The fixed seed gives the same samples on each run, and unsigned overflow wraps by
    // definition. The shift drops the low eight bits, which repeat after a short period in a
    // generator modulo 2^32.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::array<uint16_t, 3> p{};
        for (auto& c : p) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<uint16_t>((state >> 8) % (maxCode + 1));
        }
        s.push_back(p);
    }
    return s;
}

// A bitmap of the samples in the given layout: gray (first sample of each),
// RGB, or with an alpha slot first; 16-bit optionally big-endian.
PlatformBitmap bitmapOf(const std::vector<std::array<uint16_t, 3>>& s, int bits, bool gray, bool alphaFirst,
                        bool bigEndian, const std::vector<uint8_t>& icc) {
    // The samples become one row without padding: 8-bit RGB has 256 x 4 + 2 + 20000 = 21026
    // samples and so takes 63078 bytes.
    PlatformBitmap b;
    b.width = s.size();
    b.height = 1;
    const int colour = gray ? 1 : 3;
    b.components = colour + (alphaFirst ? 1 : 0);
    b.bitsPerComponent = bits;
    b.alpha = alphaFirst ? PlatformBitmap::AlphaPosition::First : PlatformBitmap::AlphaPosition::None;
    b.alphaInfo = alphaFirst ? umbrix::kAlphaInfoFirst : umbrix::kAlphaInfoNone;
    b.littleEndian = !bigEndian;
    b.colorModel = gray ? umbrix::ColorModel::Monochrome : umbrix::ColorModel::RGB;
    b.bytesPerRow = b.width * b.components * (bits / 8);
    b.bytes = umbrix::ImageBuffer::tryAllocate(b.bytesPerRow);
    b.icc = icc;
    uint8_t* row = b.row(0);
    for (size_t x = 0; x < s.size(); ++x) {
        for (int k = 0; k < b.components; ++k) {
            // With alpha first, slot 0 becomes channel -1, which is filled with the largest code
            // (opaque), and slots 1 to 3 become channels 0 to 2. Without alpha, slot and channel
            // are the same.
            const int c = alphaFirst ? k - 1 : k;
            const uint16_t v = c < 0 ? uint16_t(bits == 8 ? 255 : 65535) : s[x][size_t(c)];
            const size_t at = x * size_t(b.components) + size_t(k);
            if (bits == 8) {
                row[at] = static_cast<uint8_t>(v);
            } else {
                // Swaps the two bytes: 0x1234 is stored as 0x3412. The unswapped branch matches
                // littleEndian = true on a little-endian host.
                const uint16_t stored = bigEndian ? static_cast<uint16_t>(v << 8 | v >> 8) : v;
                std::memcpy(row + 2 * at, &stored, 2);
            }
        }
    }
    return b;
}

// Rounds to the nearest 16-bit code, so 0.5 gives 32767.5 and then 32768. The argument must lie in
// 0..1, as a larger value does not fit the 16-bit result.
uint16_t codeOf(float f) { return static_cast<uint16_t>(std::lround(f * 65535.0f)); }

// Sends the same samples down two paths, Little CMS in double precision and
// QBConvertBitmapToWorkingFloat on a tagged bitmap, and compares the results in units of one
// 16-bit code.
TEST(WorkingSpaceConversion, MatrixAndCurveProfilesMatchLittleCmsFloatTransform) {
    for (const Case& c : cases()) {
        ASSERT_FALSE(c.icc.empty()) << c.name;
        cmsHPROFILE src = cmsOpenProfileFromMem(c.icc.data(), static_cast<cmsUInt32Number>(c.icc.size()));
        cmsHPROFILE dst = c.gray ? graySRGBProfile() : workingProfile();
        ASSERT_TRUE(src && dst) << c.name;
        // The exact reference: Little CMS's float pipeline, no precalculation.
        cmsHTRANSFORM exact = cmsCreateTransform(src, c.gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL, dst,
                                                 c.gray ? TYPE_GRAY_DBL : TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_TRUE(exact) << c.name;
        for (int bits : {8, 16}) {
            // These profiles take our own kernel, not Little CMS.
            EXPECT_TRUE(umbrix::MatrixShaperTransform::create(src, dst, c.gray, bits)) << c.name << " " << bits;
            const auto s = samples(bits);
            const double maxCode = bits == 8 ? 255.0 : 65535.0;
            std::vector<double> in(s.size() * 3), want(s.size() * 3);
            for (size_t i = 0; i < s.size(); ++i)
                for (int k = 0; k < 3; ++k) in[3 * i + size_t(k)] = s[i][size_t(k)] / maxCode;
            // A gray bitmap holds just the first sample of each triple, so the reference is fed
            // the same one. Its single result is repeated on three channels, because the converted
            // bitmap has three colour lanes for gray too.
            if (c.gray) {
                std::vector<double> g(s.size()), o(s.size());
                for (size_t i = 0; i < s.size(); ++i) g[i] = in[3 * i];
                cmsDoTransform(exact, g.data(), o.data(), static_cast<cmsUInt32Number>(s.size()));
                for (size_t i = 0; i < s.size(); ++i) want[3 * i] = want[3 * i + 1] = want[3 * i + 2] = o[i];
            } else {
                cmsDoTransform(exact, in.data(), want.data(), static_cast<cmsUInt32Number>(s.size()));
            }
            for (int layout = 0; layout < 2; ++layout) {
                // Layout 1: an alpha slot first and, at 16 bits, big-endian samples.
                const bool alt = layout == 1;
                const PlatformBitmap b = bitmapOf(s, bits, c.gray, alt, alt && bits == 16, c.icc);
                // Four floats a pixel: alpha in lane 0, then the three colours, hence the offset 4
                // * i + 1 below.
                std::vector<float> out(s.size() * 4);
                ASSERT_TRUE(QBConvertBitmapToWorkingFloat(b, out.data()));
                double worst = 0;
                size_t worstAt = 0;
                int converted = 0;
                for (size_t i = 0; i < s.size(); ++i) {
                    // Alpha must be exactly 1 in both layouts: one has no alpha, the other stores
                    // the largest code in its alpha slot.
                    ASSERT_EQ(out[4 * i], 1.0f);
                    for (int k = 0; k < 3; ++k) {
                        // The float transform can leave 0..1 for colours the target cannot hold,
                        // while the conversion is expected to clamp them, so the reference is
                        // clamped before comparing.
                        const double w = std::clamp(want[3 * i + size_t(k)], 0.0, 1.0) * 65535.0;
                        const double d = std::fabs(codeOf(out[4 * i + 1 + size_t(k)]) - w);
                        if (d > worst) worst = d, worstAt = i;
                        // Counts colour values that moved by more than 64 codes of 65535, about a
                        // quarter of an 8-bit step, which is well beyond rounding.
                        if (std::fabs(in[3 * i + size_t(k)] * 65535.0 - w) > 64) ++converted;
                    }
                }
                // The limit is one 16-bit code, of which the rounding in codeOf can account for up
                // to half.
                EXPECT_LE(worst, 1.0) << c.name << ", " << bits << " bits, layout " << layout << ": sample "
                                      << s[worstAt][0] << " " << s[worstAt][1] << " " << s[worstAt][2];
                // An sRGB source may come out almost unchanged, so a count of moved values would
                // prove nothing for it.
                if (c.name != "sRGB") {
                    EXPECT_GT(converted, 100) << c.name;  // the profile really was applied
                }
            }
        }
        // Released once per case, since both bit depths and both layouts share the transform and
        // the two profiles.
        cmsDeleteTransform(exact);
        cmsCloseProfile(src);
        cmsCloseProfile(dst);
    }
}

TEST(WorkingSpaceConversion, LookupProfilesStayWithLittleCms) {
    // A profile with a lookup table (Lab identity) is not matrix-and-curves.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE working = workingProfile();
    EXPECT_FALSE(umbrix::MatrixShaperTransform::create(lab, working, false, 16));
    // The same profile pair is refused at 32 bits and accepted at 8 in the next line, so the depth
    // alone decides here.
    EXPECT_FALSE(umbrix::MatrixShaperTransform::create(working, working, false, 32));
    EXPECT_TRUE(umbrix::MatrixShaperTransform::create(working, working, false, 8));
    cmsCloseProfile(lab);
    cmsCloseProfile(working);
}

TEST(WorkingSpaceConversion, UntaggedAndWorkingProfileBitmapsKeepTheDecodedValues) {
    // The working profile as another writer would store it: another creation date.
    std::vector<uint8_t> working = umbrix::workingProfileBytes();
    // Byte 27 lies in the creation date of the ICC header. The exclusive or changes it whatever
    // its value, and working is a copy, so the shared profile bytes stay as they are.
    working[27] ^= 0x5;
    for (int bits : {8, 16})
        for (bool gray : {false, true})
            for (const std::vector<uint8_t>* icc : {static_cast<const std::vector<uint8_t>*>(nullptr),
                                                    static_cast<const std::vector<uint8_t>*>(&working)}) {
                if (gray && icc) continue;  // an RGB profile on a gray picture is the mismatch case
                const auto s = samples(bits);
                const PlatformBitmap b = bitmapOf(s, bits, gray, false, false, icc ? *icc : std::vector<uint8_t>());
                std::vector<float> out(s.size() * 4);
                ASSERT_TRUE(QBConvertBitmapToWorkingFloat(b, out.data()));
                for (size_t i = 0; i < s.size(); ++i)
                    for (int k = 0; k < 3; ++k) {
                        // Gray pictures repeat their one sample on the three colour lanes.
                        const uint16_t v = s[i][gray ? 0 : size_t(k)];
                        // The comparison below is exact, so the conversion has to give the same
                        // float as this single division; multiplying by a rounded reciprocal could
                        // differ in the last bit.
                        const float decoded = static_cast<float>(v) / (bits == 8 ? 255.0f : 65535.0f);
                        const float lane = out[4 * i + 1 + size_t(k)];
                        ASSERT_EQ(lane, decoded)
                            << bits << " bits, gray " << gray << ", profile " << (icc != nullptr) << ", sample " << i;
                        // An unchanged picture exports to the values it was read from.
                        ASSERT_EQ(bits == 8 ? QBLaneTo8(lane) : QBLaneTo16(lane), v) << bits << " bits, sample " << i;
                    }
            }
}

// Repeats the exactness check through a real file, so that writing, decoding and loading are
// covered along with the conversion.
TEST(WorkingSpaceConversion, LoadingAnUntaggedOrWorkingProfileFileKeepsTheDecodersValues) {
    fixtures::TempDir dir;
    const uint32_t w = 97, h = 13;
    std::vector<uint16_t> px(size_t(w) * h * 3);
    // The factor 7919 is odd, so the 97 x 13 x 3 = 3783 samples are all different and a swapped
    // channel or pixel would show. For example, sample 0 is 13, sample 1 is 7932 and sample 9
    // wraps to 5748.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint16_t>((i * 7919u + 13u) % 65536u);
    const auto& working = umbrix::workingProfileBytes();
    for (bool tagged : {false, true}) {
        const std::string path = (dir / (tagged ? "working.tif" : "untagged.tif")).string();
        OIIO::ImageSpec spec(int(w), int(h), 3, OIIO::TypeDesc::UINT16);
        if (tagged)
            spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(working.size())), working.data());
        auto out = OIIO::ImageOutput::create(path);
        // The file has to be closed before it is loaded, so that its contents are complete on
        // disk. The chain stops at the first step that fails.
        ASSERT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT16, px.data()) &&
                    out->close());
        auto image = QBImage::imageWithURL(path);
        ASSERT_TRUE(image) << path;
        // One running index covers the whole picture, so the loaded data must have no padding
        // between rows.
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(image->data()[4 * i + 1 + size_t(k)], static_cast<float>(px[3 * i + size_t(k)]) / 65535.0f)
                    << path << " " << i;
    }
}

}  // namespace
