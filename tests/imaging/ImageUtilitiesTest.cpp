/*
 * Checks the imaging helpers against fixed expected values: digests, bitmap creation and rotation,
 * the gray filter, application name replacement, CPU feature flags, type identifiers and image
 * properties. The tests share no state, so they can run in any order. The rotation tests draw
 * their input with a helper that stores a pixel's coordinates in its colour bytes, so a moved
 * pixel tells where it came from. The CPU test compares against what the kernel reports and is
 * skipped if that list is empty. The properties test makes a round trip, from a decoder's spec to
 * grouped properties and back to a fresh spec.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <set>
#include <sstream>

#include "imaging/Bitmap8.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/QBCommon.h"
#include "imaging/QBImage.h"
#include "imaging/QBMD5.h"
#include "imaging/QBSaturationFilter.h"
#include "imaging/SimdDetect.h"

namespace {

TEST(MD5Test, RFC1321Vectors) {
    struct Case { const char* in; const char* md5; };
    // The lengths matter as much as the text. 62 characters leave no room in a 64-byte block for
    // the padding and length, so a second block is needed; 80 characters fill one block and carry
    // 16 bytes over.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(umbrix::MD5OfString(c.in), c.md5) << c.in;
        EXPECT_EQ(umbrix::MD5OfData(c.in, std::strlen(c.in)), c.md5) << c.in;
    }
    // An empty vector may hand out a null data pointer, so the digest of zero bytes must not
    // depend on the pointer.
    EXPECT_EQ(umbrix::MD5OfData(std::vector<std::uint8_t>{}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Test, StringStopsAtFirstNulButDataDoesNot) {
    // The explicit length 7 keeps the inner NUL and "def"; built from the literal alone, the
    // string would end after "abc" and the test would prove nothing.
    const std::string withNul("abc\0def", 7);
    EXPECT_EQ(umbrix::MD5OfString(withNul), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(umbrix::MD5OfData(withNul.data(), withNul.size()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(umbrix::MD5OfString(std::string("\0abc", 4)), "d41d8cd98f00b204e9800998ecf8427e");
    // UTF-8 text is digested as its bytes.
    EXPECT_EQ(umbrix::MD5OfString("\xc3\xa9"), umbrix::MD5OfData("\xc3\xa9", 2));
}

// Bytes 1 and 2 hold x and y modulo 256. In a 300 pixel wide bitmap column 256 stores 0 again, so
// tests that read positions back use a small one.
std::shared_ptr<umbrix::Bitmap8> gradientBitmap(std::size_t w, std::size_t h) {
    auto bm = CreateARGBBitmapContextAlphaSkip(w, h, false);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* p = bm->pixel(x, y);
            p[0] = 255;
            p[1] = static_cast<std::uint8_t>(x);
            p[2] = static_cast<std::uint8_t>(y);
            p[3] = 7;
        }
    return bm;
}

TEST(RotationTest, SizesByAngle) {
    auto bm = gradientBitmap(300, 200);
    struct Case { float angle; std::size_t w, h; };
    // Quarter turns are reduced modulo 360 (450 and -270 both act as 90) and swap the sides. The
    // other angles expect a square of the longer side plus 20, here 300 + 20 = 320, whatever the
    // angle.
    for (Case c : {Case{450, 200, 300}, Case{-90, 200, 300}, Case{90, 200, 300}, Case{270, 200, 300},
                   Case{-270, 200, 300}, Case{180, 300, 200}, Case{-180, 300, 200},
                   Case{45, 320, 320}, Case{-30, 320, 320}, Case{359.5f, 320, 320}}) {
        auto r = imageRotated(bm, c.angle);
        ASSERT_TRUE(r) << c.angle;
        // This compares pointers: a real rotation must return a new bitmap and not the input.
        EXPECT_NE(r, bm);
        EXPECT_EQ(r->width, c.w) << c.angle;
        EXPECT_EQ(r->height, c.h) << c.angle;
        EXPECT_EQ(r->bytesPerRow, 4 * c.w);
        EXPECT_EQ(r->layout, bm->layout);
    }
    // Whole turns hand back the very same object, so the caller then shares its pixels with the
    // input.
    for (float same : {0.0f, 720.0f, -360.0f}) EXPECT_EQ(imageRotated(bm, same), bm) << same;
    EXPECT_EQ(imageRotated(nullptr, 90), nullptr);
}

TEST(RotationTest, PixelsTurnCounterClockwise) {
    // With 6 by 4 pixels, +90 moves (x, y) to (y, 5 - x), -90 moves it to (3 - y, x) and 180 moves
    // it to (5 - x, 3 - y). The expectations below follow from these.
    auto bm = gradientBitmap(6, 4);
    // +90: the top-left corner goes to the bottom-left, the top-right to the top-left.
    auto r = imageRotated(bm, 90);
    EXPECT_EQ(r->pixel(0, 5)[1], 0);
    EXPECT_EQ(r->pixel(0, 5)[2], 0);
    EXPECT_EQ(r->pixel(0, 0)[1], 5);
    EXPECT_EQ(r->pixel(0, 0)[2], 0);
    auto l = imageRotated(bm, -90);  // top-left goes to the top-right
    EXPECT_EQ(l->pixel(3, 0)[1], 0);
    EXPECT_EQ(l->pixel(3, 0)[2], 0);
    auto h = imageRotated(bm, 180);
    EXPECT_EQ(h->pixel(5, 3)[1], 0);
    EXPECT_EQ(h->pixel(0, 0)[1], 5);
    EXPECT_EQ(h->pixel(0, 0)[2], 3);

    // A general angle keeps the picture centred: the centre pixel of a
    // uniform square lands at the centre of the larger square, corners stay clear.
    auto sq = CreateARGBBitmapContextAlphaSkip(40, 40, false);
    for (std::size_t y = 0; y < 40; ++y)
        for (std::size_t x = 0; x < 40; ++x) {
            std::uint8_t* p = sq->pixel(x, y);
            p[0] = p[1] = p[2] = p[3] = 200;
        }
    auto g = imageRotated(sq, 45);
    ASSERT_EQ(g->width, 60u);
    EXPECT_EQ(g->pixel(30, 30)[0], 200);
    EXPECT_EQ(g->pixel(30, 4)[0], 200);   // the diamond reaches ~1.7 px from the top
    // The turned square covers |dx| + |dy| up to about 28.3 around the centre. This pixel is 27.5
    // away on both axes, 55 in sum, so it must still hold the zero of a fresh bitmap.
    EXPECT_EQ(g->pixel(2, 2)[0], 0);
    EXPECT_EQ(g->pixel(57, 57)[0], 0);
}

TEST(BitmapContextTest, LayoutsAndFailure) {
    auto skip = CreateARGBBitmapContext(5, 3);
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->layout, umbrix::Bitmap8::Layout::XRGB);
    EXPECT_EQ(skip->bytesPerRow, 20u);
    // 3 rows of 20 bytes make 60. Fresh contexts start zeroed, which the clear corners in the
    // rotation test depend on.
    for (std::size_t i = 0; i < 60; ++i) ASSERT_EQ(skip->pixels.bytes()[i], 0);
    auto pre = CreateARGBBitmapContextAlphaSkip(5, 3, false);
    EXPECT_EQ(pre->layout, umbrix::Bitmap8::Layout::ARGBPremultiplied);

    // Reading the captured text also ends the capture, so a new one is started for the second
    // failure. The message is compared whole, without a newline.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateARGBBitmapContext(0, 3), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
    testing::internal::CaptureStderr();
    // 2^40 pixels of 4 bytes in 4 rows would take 2^44 bytes. Such a request must end in null and
    // the message, not in an exception.
    EXPECT_EQ(CreateARGBBitmapContextAlphaSkip(std::size_t(1) << 40, 4, true), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
}

TEST(SaturationFilterTest, GrayInAllFourLanes) {
    auto img = QBImage::createWithSize(3, 2);
    const float px[4] = {1, 1, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) std::memcpy(img->data() + 4 * i, px, sizeof px);
    // The last pixel becomes A = 0 with R, G and B at 1, so a filter that weighted or multiplied
    // by A would give a different gray.
    img->data()[4 * 5 + 0] = 0.0f;  // A does not count
    img->data()[4 * 5 + 2] = 1.0f;
    img->data()[4 * 5 + 3] = 1.0f;
    auto out = QBImage::createWithSize(3, 2);
    QBSaturationFilter::grayscaleImage(*img, *out);
    for (std::size_t i = 0; i < 5; ++i)
        for (int l = 0; l < 4; ++l) ASSERT_EQ(out->data()[4 * i + l], 0.299f);
    // Float addition depends on grouping, and the comparison is exact. The sum is therefore paired
    // as (A + R) + (G + B); another order could differ in the last bit.
    const float all = (0.0f * 0.0f + 0.299f) + (0.587f + 0.114f);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(out->data()[20 + l], all);
    // In place gives the same.
    QBSaturationFilter::grayscaleImage(*img, *img);
    EXPECT_EQ(std::memcmp(img->data(), out->data(), img->dataSize()), 0);
}

TEST(QBCommonTest, ApplicationNameReplacement) {
    EXPECT_EQ(QBCommon::applicationName(), "Umbrix RW");
    struct Case { const char* in; const char* out; };
    // Matching ignores case and takes the whole word. The replacement contains the search word
    // itself, so the scan has to go on behind the inserted text; adjacent matches must both be
    // replaced.
    for (Case c : {Case{"About Umbrix", "About Umbrix RW"}, Case{"UMBRIX and umbrix", "Umbrix RW and Umbrix RW"},
                   Case{"uMbRiXuMbRiX!", "Umbrix RWUmbrix RW!"}, Case{"Umbri x", "Umbri x"},
                   Case{"", ""}}) {
        EXPECT_EQ(QBCommon::stringWithCorrectAppNameFromString(c.in), c.out) << c.in;
    }
}

TEST(SimdDetectTest, FlagsAgreeWithCpuinfo) {
    // Detection runs before the flags are read.
    simd_detect();
    const SimdFeatures f = simd_features();
    EXPECT_EQ(f.SSE41_or_42, (f.SSE41 || f.SSE42) ? 1 : 0);
#if defined(__x86_64__)
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(in, line)) {
        // Matches lines that start with "flags". The list repeats for each processor, so the first
        // one is enough.
        if (line.rfind("flags", 0) == 0) {
            std::istringstream ss(line.substr(line.find(':') + 1));
            std::string w;
            while (ss >> w) flags.insert(w);
            break;
        }
    }
    if (flags.empty()) GTEST_SKIP() << "no cpuinfo flags";
    auto has = [&](const char* n) { return flags.count(n) ? 1 : 0; };
    EXPECT_EQ(f.MMX, has("mmx"));
    EXPECT_EQ(f.SSE, has("sse"));
    EXPECT_EQ(f.SSE2, has("sse2"));
    // Linux lists SSE3 under the name "pni".
    EXPECT_EQ(f.SSE3, has("pni"));
    EXPECT_EQ(f.SSSE3, has("ssse3"));
    EXPECT_EQ(f.SSE41, has("sse4_1"));
    EXPECT_EQ(f.SSE42, has("sse4_2"));
    EXPECT_EQ(f.FMA3, has("fma"));
    EXPECT_EQ(f.x64, has("lm"));
    // The kernel may hide flags (AVX without saved registers, AMD extensions
    // under a hypervisor), so for these a reported flag must be detected.
    EXPECT_GE(f.AVX, has("avx"));
    EXPECT_GE(f.SSE4a, has("sse4a"));
    EXPECT_GE(f.FMA4, has("fma4"));
    EXPECT_GE(f.XOP, has("xop"));
    std::int32_t r[4];
    // Leaf 0 reports the highest basic leaf; the feature bits are in leaf 1, so at least 1 is
    // needed.
    cpuid(r, 0, 0);
    EXPECT_GE(r[0], 1);
#endif
}

TEST(ImageTypesTest, TableLookups) {
    EXPECT_EQ(umbrix::typeIdentifierForFormat("jpeg"), "public.jpeg");
    EXPECT_EQ(umbrix::typeIdentifierForFormat("tiff"), "public.tiff");
    EXPECT_EQ(umbrix::typeIdentifierForFormat("png"), "public.png");
    // For raw files the extension picks the identifier: DNG has its own, NEF falls under the
    // general camera one. Case and a leading dot do not matter, and unknown names give an empty
    // string.
    EXPECT_EQ(umbrix::typeIdentifierForFormat("raw", "NEF"), "public.camera-raw-image");
    EXPECT_EQ(umbrix::typeIdentifierForFormat("raw", ".dng"), "com.adobe.raw-image");
    EXPECT_EQ(umbrix::typeIdentifierForFormat("nonsense"), "");
    EXPECT_EQ(umbrix::typeIdentifierForExtension(".JPG"), "public.jpeg");
    EXPECT_EQ(umbrix::typeIdentifierForExtension("cr2"), "public.camera-raw-image");
    EXPECT_EQ(umbrix::typeIdentifierForExtension(""), "");
    EXPECT_EQ(umbrix::formatNameForTypeIdentifier("public.png"), "png");
    EXPECT_EQ(umbrix::preferredExtensionForTypeIdentifier("public.tiff"), "tif");
    // Every raw identifier contains "raw"; no other one does.
    for (const auto& e : umbrix::imageTypeTable())
        EXPECT_EQ(std::string(e.identifier).find("raw") != std::string::npos,
                  std::string(e.formatName) == "raw")
            << e.identifier;
}

TEST(ImagePropertiesTest, GroupsFromDecoderMetadataAndBack) {
    // The spec's size and sample type are the source of PixelWidth, PixelHeight and Depth, which
    // are not attributes: UINT16 becomes 16.
    OIIO::ImageSpec spec(40, 30, 3, OIIO::TypeDesc::UINT16);
    spec.attribute("Orientation", 6);
    spec.attribute("Make", "Maker");
    spec.attribute("ExposureTime", 0.008f);
    spec.attribute("FNumber", 5.6f);
    // A prefix such as "Exif:" selects the group and is dropped from the key, while ExposureTime
    // without a prefix still lands in {Exif}.
    spec.attribute("Exif:PhotographicSensitivity", 400);
    spec.attribute("Exif:FocalLength", 35.0f);
    spec.attribute("GPS:Latitude", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 3), std::vector<float>{1, 2, 3}.data());
    spec.attribute("oiio:ColorSpace", "sRGB");
    spec.attribute("Description", "a picture");
    std::vector<std::uint8_t> blob(100, 1);
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, 100), blob.data());

    const auto p = umbrix::ImageProperties::fromImageSpec(spec);
    EXPECT_EQ(p.integer("Orientation"), 6);
    // Orientation is kept twice, at the top level and in {TIFF}.
    EXPECT_EQ(p.integer("{TIFF}", "Orientation"), 6);
    EXPECT_EQ(p.string("{TIFF}", "Make"), "Maker");
    // 0.008f widened to double is not exactly 0.008, hence the tolerance.
    EXPECT_NEAR(*p.number("{Exif}", "ExposureTime"), 0.008, 1e-7);
    EXPECT_NEAR(*p.number("{Exif}", "FNumber"), 5.6, 1e-6);
    EXPECT_EQ(p.integer("{Exif}", "PhotographicSensitivity"), 400);
    EXPECT_EQ(p.number("{GPS}", "Latitude"), 3.0);  // last element of an array
    EXPECT_EQ(p.integer("PixelWidth"), 40);
    EXPECT_EQ(p.integer("PixelHeight"), 30);
    EXPECT_EQ(p.integer("Depth"), 16);
    EXPECT_EQ(p.string("Description"), "a picture");
    EXPECT_EQ(p.find("oiio:ColorSpace"), nullptr);
    EXPECT_EQ(p.find("ICCProfile"), nullptr);
    EXPECT_EQ(p.find("{Exif}", "Nothing"), nullptr);
    EXPECT_FALSE(p.integer("{Nothing}", "x").has_value());

    OIIO::ImageSpec back(40, 30, 3, OIIO::TypeDesc::UINT16);
    p.applyTo(back);
    EXPECT_EQ(back.get_int_attribute("Orientation"), 6);
    EXPECT_EQ(back.get_string_attribute("Make"), "Maker");
    EXPECT_NEAR(back.get_float_attribute("ExposureTime"), 0.008f, 1e-7);
    EXPECT_EQ(back.get_int_attribute("Exif:PhotographicSensitivity"), 400);
    // Values derived from the spec's size must not return as attributes, since the new spec
    // carries its own size.
    EXPECT_EQ(back.find_attribute("PixelWidth"), nullptr);
}

}  // namespace
