// Exports: the encoder options reach the file, every lossless file reads back
// with the exact samples at its depth, and the metadata of a photograph
// survives the export.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "imaging/ImageProperties.h"
#include "imaging/fixtures/ImageFixtures.h"
#include "imaging/ImageWriteOptions.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory, so output names can repeat between tests without
// clashing.
class ImageWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/imagewrite-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all reports a failed cleanup without throwing, and the test
        // result stays as it was.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// A picture with every sample different enough to catch a shifted or
// rounded row: R along x, G along y, B a mix, at 16-bit resolution.
std::shared_ptr<QBImage> gradient(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            p[0] = 1.0f;
            // Dividing by w - 1 makes the last column exactly 1. Width and height must both be at
            // least 2, as a size of 1 would divide 0 by 0.
            p[1] = float(x) / float(w - 1);
            p[2] = float(y) / float(h - 1);
            // Neighbours differ by large jumps that wrap at 65536: in the first row x = 8 gives
            // 63352 and x = 9 gives 71271 - 65536 = 5735. The values are whole steps of 1/65535,
            // so they fit 16-bit samples.
            p[3] = float((x * 7919 + y * 104729) % 65536) / 65535.0f;
        }
    return img;
}

using fixtures::expectedQuantStep;
using fixtures::firstQuantStep;

TEST_F(ImageWriteTest, EncoderOptionsReachTheFile) {
    auto img = gradient(96, 64);
    // The depth has to be set before the bitmap is made, because the bitmap carries its samples at
    // that depth. The JPEG half below sets 8 and makes a new one.
    img->setExportDepth(16);
    auto bitmap = img->newCGImageForExport();
    ASSERT_TRUE(bitmap);
    struct Case {
        umbrix::TiffCompression compression;
        // Serves both as the file name and as the compression name expected from the decoder.
        const char* tag;
    };
    for (const Case c : {Case{umbrix::TiffCompression::None, "none"}, Case{umbrix::TiffCompression::Zip, "zip"},
                         Case{umbrix::TiffCompression::Lzw, "lzw"}}) {
        SCOPED_TRACE(c.tag);
        umbrix::ImageWriteOptions options;
        options.tiffCompression = c.compression;
        const fs::path out = dir_ / (std::string(c.tag) + ".tif");
        std::string error;
        ASSERT_TRUE(bitmap->writeToFile(out.string(), nullptr, &error, options)) << error;
        auto in = OIIO::ImageInput::open(out.string());
        ASSERT_TRUE(in);
        EXPECT_EQ(in->spec().get_string_attribute("compression"), c.tag);
    }
    img->setExportDepth(8);
    auto eight = img->newCGImageForExport();
    for (int quality : {40, 75, 92, 100}) {
        SCOPED_TRACE(quality);
        umbrix::ImageWriteOptions options;
        options.jpegQuality = quality;
        const fs::path out = dir_ / ("q" + std::to_string(quality) + ".jpg");
        std::string error;
        ASSERT_TRUE(eight->writeToFile(out.string(), nullptr, &error, options)) << error;
        // A JPEG file stores no quality number, only the quantisation tables scaled by it, so the
        // option is checked through the first table step.
        EXPECT_EQ(firstQuantStep(out), expectedQuantStep(quality));
    }
    EXPECT_EQ(umbrix::ImageWriteOptions{}.jpegQuality, 92);
}

TEST_F(ImageWriteTest, LosslessFilesReadBackEqualAtTheirDepth) {
    auto img = gradient(301, 203);  // odd sizes: partial strips and rows
    for (int depth : {8, 16}) {
        img->setExportDepth(depth);
        auto bitmap = img->newCGImageForExport();
        ASSERT_TRUE(bitmap);
        // Reading at the file's own depth avoids a conversion, which could hide or cause a
        // rounding difference.
        const OIIO::TypeDesc type = depth == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
        for (const char* name : {"none.tif", "zip.tif", "lzw.tif", "level0.png", "level9.png"}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " + name);
            umbrix::ImageWriteOptions options;
            // The part before the dot names the compression, so "zip.tif" parses "zip". The PNG
            // names are not compressions; for them the level set below is what matters.
            umbrix::parseTiffCompression(std::string(name).substr(0, std::string(name).find('.')),
                                         &options.tiffCompression);
            options.pngLevel = std::string(name) == "level9.png" ? 9 : 0;
            const fs::path out = dir_ / (std::to_string(depth) + name);
            std::string error;
            ASSERT_TRUE(bitmap->writeToFile(out.string(), nullptr, &error, options)) << error;
            auto in = OIIO::ImageInput::open(out.string());
            ASSERT_TRUE(in);
            ASSERT_EQ(in->spec().width, 301);
            ASSERT_EQ(in->spec().height, 203);
            ASSERT_EQ(in->spec().nchannels, 3);
            // The comparison spans bytesPerRow times height, while the decoder packs its rows. It
            // thus also requires an export bitmap of three channels without row padding: 301 * 3 =
            // 903 bytes a row at 8 bits, 1806 at 16.
            std::vector<std::uint8_t> back(bitmap->bytesPerRow * bitmap->height);
            ASSERT_TRUE(in->read_image(0, 0, 0, 3, type, back.data()));
            EXPECT_EQ(std::memcmp(back.data(), bitmap->bytes.bytes(), back.size()), 0);
        }
    }
}

// TIFF strips are compressed on all cores and placed behind the encoder's
// own tags. Many strips (several compression windows), a last strip cut
// short, padded rows, 1 to 4 channels, both depths, plain and deflate: the
// samples read back exactly, by libtiff too, with the tags the file claims.
TEST_F(ImageWriteTest, TiffStripsReadBackExactlyWithTheirTags) {
    struct Case {
        std::size_t width, height;
        int components, bits;
        std::size_t padding;  // bytes past each row
        umbrix::TiffCompression compression;
    };
    // The first case has 1500 * 4 * 2 = 12000 bytes a row and about 36 MB in total, enough for
    // many strips. The others add row padding, odd widths, a single channel and an image of one
    // row.
    const Case cases[] = {
        {1500, 3001, 4, 16, 0, umbrix::TiffCompression::Zip}, {1500, 3001, 3, 8, 5, umbrix::TiffCompression::Zip},
        {1501, 1203, 3, 16, 2, umbrix::TiffCompression::None}, {1500, 901, 1, 8, 0, umbrix::TiffCompression::None},
        {37, 1, 3, 16, 0, umbrix::TiffCompression::Zip},        {4099, 97, 1, 16, 0, umbrix::TiffCompression::Zip},
    };
    // A fixed seed makes the noise the same in each run, so a failure can be repeated.
    std::uint32_t state = 99;
    for (const Case& c : cases) {
        const bool zip = c.compression == umbrix::TiffCompression::Zip;
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                 std::to_string(c.components) + "-" + std::to_string(c.bits) +
                                 (zip ? "-zip" : "-none") + ".tif";
        SCOPED_TRACE(name);
        umbrix::PlatformBitmap bitmap;
        bitmap.width = c.width;
        bitmap.height = c.height;
        bitmap.components = c.components;
        bitmap.bitsPerComponent = c.bits;
        bitmap.colorModel = c.components >= 3 ? umbrix::ColorModel::RGB : umbrix::ColorModel::Monochrome;
        // The alpha position and alphaInfo describe the same thing in two fields and must agree.
        bitmap.alpha = c.components == 4 ? umbrix::PlatformBitmap::AlphaPosition::Last
                                         : umbrix::PlatformBitmap::AlphaPosition::None;
        bitmap.alphaInfo = c.components == 4 ? umbrix::kAlphaInfoLast : umbrix::kAlphaInfoNone;
        const std::size_t rowBytes = c.width * std::size_t(c.components) * std::size_t(c.bits / 8);
        bitmap.bytesPerRow = rowBytes + c.padding;
        bitmap.bytes = umbrix::ImageBuffer::allocate(bitmap.bytesPerRow * c.height);
        // Smooth runs (which the predictor flattens), noise and the extremes.
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t i = 0; i < bitmap.bytesPerRow; ++i) {
                // Unsigned overflow wraps modulo 2^32, which this generator relies on. It advances
                // for each byte, used or not.
                state = state * 1664525u + 1013904223u;
                const std::uint8_t smooth = std::uint8_t((i / 7 + y) & 0xFF);
                // Bytes 0 to 4095 of a row are smooth with 0xFF at multiples of 997, and bytes
                // 4096 to 8191 are noise, taken from the top bits because the low ones repeat
                // quickly. Padding is filled too, so padding written into the file would show up
                // as wrong samples.
                bitmap.row(y)[i] = (i / 4096) % 2 ? std::uint8_t(state >> 24) : (i % 997 == 0 ? 0xFF : smooth);
            }
        umbrix::ImageWriteOptions options;
        options.tiffCompression = c.compression;
        const fs::path out = dir_ / name;
        std::string error;
        ASSERT_TRUE(bitmap.writeToFile(out.string(), nullptr, &error, options)) << error;

        auto in = OIIO::ImageInput::open(out.string());
        ASSERT_TRUE(in);
        ASSERT_EQ(in->spec().width, int(c.width));
        ASSERT_EQ(in->spec().height, int(c.height));
        ASSERT_EQ(in->spec().nchannels, c.components);
        EXPECT_EQ(in->spec().get_string_attribute("compression"), zip ? "zip" : "none");
        std::vector<std::uint8_t> back(rowBytes * c.height);
        ASSERT_TRUE(in->read_image(0, 0, 0, c.components, c.bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16,
                                   back.data()));
        bool same = true;
        // The decoder's rows are packed and the bitmap's may be padded, so the two strides differ
        // and rows are compared one at a time. The loop stops at the first difference.
        for (std::size_t y = 0; y < c.height && same; ++y)
            same = std::memcmp(back.data() + y * rowBytes, bitmap.row(y), rowBytes) == 0;
        EXPECT_TRUE(same);

        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_TRUE(tif);
        // The predictor starts at 1, meaning none, and keeps that value for uncompressed files,
        // where the tag is not asked for.
        std::uint16_t compression = 0, predictor = 1;
        std::uint32_t rowsPerStrip = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        if (zip) TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);  // a codec tag: none without compression
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        EXPECT_EQ(compression, zip ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
        EXPECT_EQ(predictor, zip ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        ASSERT_GT(rowsPerStrip, 0u);
        // Rounds up so that a short last strip counts: 3001 rows at 64 a strip would give 3064 /
        // 64 = 47, the last one holding 57 rows.
        EXPECT_EQ(TIFFNumberOfStrips(tif), (c.height + rowsPerStrip - 1) / rowsPerStrip);
        std::vector<std::uint8_t> strip(TIFFStripSize(tif));
        // If the first comparison already failed, this loop is skipped and the check after it
        // fails as well.
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif) && same; ++s) {
            // The result is the number of decoded bytes. It is smaller for a short last strip, so
            // the row count below comes from it and not from rowsPerStrip.
            const tmsize_t n = TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
            ASSERT_GT(n, 0) << "strip " << s;
            for (std::size_t r = 0; r < std::size_t(n) / rowBytes && same; ++r) {
                const std::uint8_t* row = strip.data() + r * rowBytes;
                // Row r of strip s is image row s * rowsPerStrip + r; with 64 rows a strip, row 3
                // of strip 2 is row 131. Copying rowBytes leaves the padding out.
                std::vector<std::uint8_t> expected(bitmap.row(s * rowsPerStrip + r), bitmap.row(s * rowsPerStrip + r) + rowBytes);
                if (c.bits == 16 && TIFFIsByteSwapped(tif)) {
                    for (std::size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(expected[i], expected[i + 1]);
                }
                same = std::memcmp(row, expected.data(), rowBytes) == 0;
            }
        }
        EXPECT_TRUE(same) << "libtiff's strips";
        TIFFClose(tif);
    }
}

// ---- Metadata -----------------------------------------------------------

std::vector<std::uint8_t> adobeRgbProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    // One curve serves all three channels, so it is freed once, after the profile has been created
    // from it.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Adobe RGB (1998)");
    // Sets the description by which exiftool identifies the profile, so it can be told apart from
    // the one expected in the exports.
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second one fills the vector.
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

std::string run(const std::string& command) { return fixtures::commandOutput(command); }

// The value exiftool prints for TAG (one "-s -s -s" line), empty if none.
std::string tag(const fs::path& file, const std::string& name) {
    // With three -s options exiftool prints the bare value, and its error text is discarded, so a
    // file it cannot read gives an empty string too.
    std::string v = run("exiftool -s -s -s -" + name + " '" + file.string() + "' 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Builds a tagged photograph, loads it as an image, exports it in four formats and reads the tags
// back with exiftool, a reader independent of the writer under test.
TEST_F(ImageWriteTest, PhotographMetadataSurvivesEveryFormat) {
    if (run("command -v exiftool").empty()) GTEST_SKIP() << "exiftool is not installed";
    // A photograph as a camera and an editor leave it: EXIF with an unknown
    // aperture range in LensInfo, XMP with language alternatives and an ISO
    // date, an Adobe RGB profile.
    const fs::path photo = dir_ / "photo.jpg";
    {
        OIIO::ImageSpec spec(64, 48, 3, OIIO::TypeDesc::UINT8);
        const auto icc = adobeRgbProfile();
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())), icc.data());
        std::vector<std::uint8_t> px(64 * 48 * 3, 128);
        auto out = OIIO::ImageOutput::create(photo.string());
        ASSERT_TRUE(out && out->open(photo.string(), spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()));
        // The file must be complete on disk before exiftool rewrites it in place.
        out->close();
    }
    // The two undef values leave the lens aperture unknown, which exiftool prints as "f/?". An
    // export that turned them into numbers would change that text.
    run("exiftool -q -overwrite_original -Make=Canon '-Model=EOS Test' '-LensInfo=24 70 undef undef' "
        "'-DateTimeOriginal=2024:05:06 07:08:09' '-ModifyDate=2024:05:06 07:08:10' "
        "'-ImageDescription=A test scene' '-Copyright=(c) Tester' -ExposureTime=1/125 -FNumber=5.6 -ISO=200 "
        "'-XMP-dc:Description=A test scene' '-XMP-dc:Rights=(c) Tester' "
        "'-XMP-xmp:ModifyDate=2024:05:06 07:08:10+02:00' '" + photo.string() + "'");
    // The output of the exiftool call above is not looked at. This check stops the test if the
    // tags were not written, so that a later mismatch points at the export.
    ASSERT_EQ(tag(photo, "LensInfo"), "24-70mm f/?");

    auto image = QBImage::imageWithPath(photo.string());
    ASSERT_TRUE(image);
    auto bitmap = image->newCGImageForExport();
    ASSERT_TRUE(bitmap);
    // The expected profile is measured, not assumed: a probe written without properties carries
    // the bitmap's own profile. If the write fails the name is empty and the assertion below stops
    // the test.
    const std::string workingProfile = [&] {
        const fs::path probe = dir_ / "probe.tif";
        std::string error;
        bitmap->writeToFile(probe.string(), nullptr, &error);
        return tag(probe, "ProfileDescription");
    }();
    ASSERT_FALSE(workingProfile.empty());

    for (const char* name : {"out.jpg", "out.tif", "out.png", "out.webp"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir_ / name;
        std::string error;
        ASSERT_TRUE(bitmap->writeToFile(out.string(), image->imageProperties().get(), &error)) << error;
        EXPECT_EQ(tag(out, "Make"), "Canon");
        EXPECT_EQ(tag(out, "Model"), "EOS Test");
        EXPECT_EQ(tag(out, "LensInfo"), "24-70mm f/?");
        EXPECT_EQ(tag(out, "DateTimeOriginal"), "2024:05:06 07:08:09");
        // The group is named because the photograph also has an XMP ModifyDate, with a time zone,
        // which could be returned instead.
        EXPECT_EQ(tag(out, "IFD0:ModifyDate"), "2024:05:06 07:08:10");
        EXPECT_EQ(tag(out, "ExposureTime"), "1/125");
        EXPECT_EQ(tag(out, "FNumber"), "5.6");
        // The -a option also prints duplicate tags, so copies of a text in EXIF and XMP are both
        // seen.
        const std::string all = run("exiftool -s -s -s -a -ImageDescription -Copyright -Description -Rights '" +
                                    out.string() + "'");
        // "x-default" is the language marker of XMP alternatives. It belongs to the structure and
        // must not end up inside the text.
        EXPECT_EQ(all.find("x-default"), std::string::npos) << all;
        // The photograph's properties come from a file with an Adobe RGB profile, but the exported
        // samples are described by the bitmap's profile, so that one has to be in the file.
        EXPECT_EQ(tag(out, "ProfileDescription"), workingProfile);
        // And the file still decodes.
        auto in = OIIO::ImageInput::open(out.string());
        ASSERT_TRUE(in);
        std::vector<std::uint8_t> px(64 * 48 * 3);
        // Success is enough here: JPEG and WebP may be lossy, so the samples are not compared.
        EXPECT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, px.data())) << in->geterror();
    }
}

}  // namespace
