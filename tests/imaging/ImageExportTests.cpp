// Exports of a chosen type: the encoder properties of the export options
// (depth, quality, TIFF compression) reach the file, the photograph's EXIF
// and its colour profile come along, and a failed write keeps the old file.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/tiffutils.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/fixtures/ImageFixtures.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "imaging/TiffProfileCheck.h"

namespace fs = std::filesystem;

namespace {

// Exports pictures with writeImageOfType into real files and checks the result by other means:
// OpenImageIO, lcms2, searches of the raw bytes, and exiftool where it is installed. The main test
// takes the TIFF from writeSource through QBImage, newCGImageForExport and the writer, once for
// each row of a table; the others build their bitmap and properties directly. The fixture gives
// each test a fresh directory under /tmp and deletes it afterwards. Because that directory starts
// empty, a count of its entries is enough to show that no temporary or partial file was left
// behind.
class ImageExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/imageexport-XXXXXX";
        // mkdtemp overwrites the six X's in place, so the name has to be a writable array and may
        // be copied into dir_ only after the call.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are given back first, since remove_all cannot empty a directory that a test
        // has made unwritable. The error_code overloads keep a failed cleanup from throwing out of
        // TearDown.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Takes lcms2's built-in sRGB profile, replaces its description tag with the given text and
// serialises it, so the colours stay plain sRGB while the profile can be told apart by name.
std::vector<std::uint8_t> profileBytes(const char* description) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    // cmsWriteTag stores its own duplicate of the text, so the original is still ours to free.
    cmsMLUfree(mlu);
    cmsUInt32Number n = 0;
    // With a null buffer this call only reports the size needed; the second call fills a vector of
    // that size.
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<std::uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

// A 16-bit photograph: a smooth gradient, 1/250 s at ISO 400, with an
// embedded profile (written by our own writer, which keeps every EXIF tag).
fs::path writeSource(const fs::path& dir) {
    const std::size_t w = 200, h = 520;  // tall enough for JPEG's banded encoder
    umbrix::PlatformBitmap bitmap;
    bitmap.width = w;
    bitmap.height = h;
    bitmap.components = 3;
    bitmap.bitsPerComponent = 16;
    // Three 16-bit samples make 6 bytes a pixel, so a row is 1200 bytes with no padding.
    bitmap.bytesPerRow = w * 6;
    bitmap.bytes = umbrix::ImageBuffer::tryAllocate(bitmap.bytesPerRow * h);
    for (std::size_t y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<std::uint16_t*>(bitmap.row(y));
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            // Dividing by w - 1 makes the ramp reach both ends: x = 0 gives 0 and x = 199 gives
            // 65535. The vertical ramp in the second channel works the same way.
            p[0] = std::uint16_t(x * 65535 / (w - 1));
            p[1] = std::uint16_t(y * 65535 / (h - 1));
            // The third channel jumps about instead of rising evenly, because the product wraps at
            // 65536: in row 0, x = 1 gives 6979 and x = 10 gives 69790 - 65536 = 4254.
            p[2] = std::uint16_t((x * 7 + y * 13) * 997 % 65536);
        }
    }
    bitmap.icc = profileBytes("Export source profile");
    umbrix::ImageProperties properties;
    properties.set(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifExposureTime, 0.004);
    properties.set(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifISOSpeedRatings, std::int64_t(400));
    properties.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFMake, std::string("Testmaker"));
    const fs::path path = dir / "source.tif";
    std::string error;
    // A fatal ASSERT needs a function returning void, so a failed write is only recorded here and
    // the path is returned all the same; the caller's own check of the loaded image then stops the
    // test.
    EXPECT_TRUE(bitmap.writeToFile(path.string(), &properties, &error)) << error;
    return path;
}

using fixtures::expectedQuantStep;
using fixtures::firstQuantStep;
using fixtures::readBytes;

// Reads the file once and returns a callback over those bytes. The shared pointer keeps them alive
// for as long as a copy of the callback exists, and copies share the one buffer.
umbrix::TiffByteReader fileReader(const fs::path& p) {
    auto bytes = std::make_shared<std::string>(readBytes(p));
    return [bytes](std::uint64_t at, std::size_t n, std::uint8_t* out) {
        // The offset is tested first so that size - at cannot wrap, and n is compared with what
        // remains because at + n could overflow. With 100 bytes, at = 90 and n = 20, 20 exceeds
        // the remaining 10 and the read is refused.
        if (at > bytes->size() || n > bytes->size() - at) return false;
        std::memcpy(out, bytes->data() + at, n);
        return true;
    };
}

// Counts the direct entries of the directory without descending, so a leftover of any name changes
// the result.
int filesIn(const fs::path& dir) {
    return int(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ImageTypesWritable, TheEncodersTypesInTheTablesOrderWithNames) {
    const std::vector<std::string> types = umbrix::writableImageTypeIdentifiers();
    // Must be fatal, because the next check builds a range ending at begin() + 4.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
              (std::vector<std::string>{"public.jpeg", "public.tiff", "public.png", "public.jpeg-2000"}));
    for (const std::string& t : types) {
        EXPECT_EQ(t.find("raw"), std::string::npos) << t;
        // An identifier without a readable name comes back unchanged, as the org.example.unknown
        // check below shows, so a different string means that a name exists.
        EXPECT_NE(umbrix::readableNameForTypeIdentifier(t), t) << "no readable name for " << t;
    }
    EXPECT_EQ(umbrix::readableNameForTypeIdentifier("public.jpeg-2000"), "JPEG 2000");
    EXPECT_EQ(umbrix::readableNameForTypeIdentifier("org.example.unknown"), "org.example.unknown");
    // Identifiers a build without the encoder would not offer still map.
    EXPECT_EQ(umbrix::formatNameForTypeIdentifier("public.pbm"), "pnm");
    EXPECT_EQ(umbrix::typeIdentifierForExtension("sgi"), "com.sgi.sgi-image");
}

TEST_F(ImageExportTest, ExportTableKeepsDepthCompressionExifAndProfile) {
    // The source holds 16 bits a sample, so the table's 8-bit rows need a real reduction and its
    // 16-bit rows show that the depth survives.
    auto image = QBImage::imageWithURL(writeSource(dir_));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->originalBitsPerComponent(), 16);
    ASSERT_TRUE(image->imageProperties());

    struct Row {
        const char* type;
        const char* file;
        int depth;            // asked for (the export image's depth too)
        double quality;       // < 0: not given
        int tiffCompression;  // 0: not given
        OIIO::TypeDesc read;  // what the file holds
        const char* compression;  // the reader's "compression", or "" for any
    };
    const Row rows[] = {
        {umbrix::kTypeJPEG, "out.jpg", 8, 0.85, 0, OIIO::TypeDesc::UINT8, ""},
        {umbrix::kTypeTIFF, "out8.tif", 8, -1, umbrix::kTIFFCompressionLZW, OIIO::TypeDesc::UINT8, "lzw"},
        {umbrix::kTypeTIFF, "out16.tif", 16, -1, umbrix::kTIFFCompressionLZW, OIIO::TypeDesc::UINT16, "lzw"},
        {umbrix::kTypeTIFF, "none.tif", 16, -1, umbrix::kTIFFCompressionNone, OIIO::TypeDesc::UINT16, "none"},
        {umbrix::kTypeTIFF, "deflate.tif", 8, -1, umbrix::kTIFFCompressionDeflate, OIIO::TypeDesc::UINT8, "zip"},
        {umbrix::kTypeTIFF, "packbits.tif", 8, -1, umbrix::kTIFFCompressionPackBits, OIIO::TypeDesc::UINT8,
         "packbits"},
        {umbrix::kTypePNG, "out.png", 16, -1, 0, OIIO::TypeDesc::UINT16, ""},
        {umbrix::kTypeJPEG2000, "out.jp2", 16, -1, 0, OIIO::TypeDesc::UINT16, ""},
        // The type decides the encoder, not the name's extension.
        {umbrix::kTypeJPEG, "named.tif", 8, 0.5, 0, OIIO::TypeDesc::UINT8, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // The depth has to be set before newCGImageForExport makes the bitmap. All rows share one
        // image, so each sets it anew.
        image->setExportDepth(row.depth);
        const std::shared_ptr<umbrix::PlatformBitmap> bitmap = image->newCGImageForExport();
        ASSERT_TRUE(bitmap);
        // Works on a copy, so that the quality or compression of one row does not leak into the
        // next.
        umbrix::ImageProperties properties = *image->imageProperties();
        properties.set(umbrix::kImagePropertyDepth, std::int64_t(row.depth));
        // A negative quality leaves the property out altogether instead of handing the encoder a
        // number outside its range.
        if (row.quality >= 0) properties.set(umbrix::kImageDestinationLossyCompressionQuality, row.quality);
        if (row.tiffCompression)
            properties.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression,
                           std::int64_t(row.tiffCompression));
        const fs::path out = dir_ / row.file;
        std::string error;
        ASSERT_TRUE(umbrix::writeImageOfType(*bitmap, out.string(), row.type, properties, &error)) << error;

        auto in = OIIO::ImageInput::open(out.string());
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::ImageSpec& spec = in->spec();
        // For named.tif this is the check that matters: the reader must recognise a JPEG by its
        // content in spite of the extension.
        EXPECT_EQ(in->format_name(), umbrix::formatNameForTypeIdentifier(row.type));
        EXPECT_EQ(spec.format, row.read);
        if (*row.compression) {
            EXPECT_EQ(spec.get_string_attribute("compression"), row.compression);
        }
        if (row.quality >= 0) {
            // The first quantisation step reveals the quality the encoder really used, without
            // comparing pixels: 0.85 must give the step for 85 and 0.5 the one for 50. Rounding
            // keeps a product that lands just under a whole number from dropping to the quality
            // below.
            EXPECT_EQ(firstQuantStep(out), expectedQuantStep(int(std::lround(row.quality * 100))));
            // These four bytes open JPEG's restart interval segment: the marker FF DD and the
            // segment length 4. The string is given its length explicitly because the zero byte
            // would otherwise end it after two characters.
            EXPECT_NE(readBytes(out).find(std::string("\xFF\xDD\x00\x04", 4)), std::string::npos) << "compressed in bands";
        }
        // The encoder settings are not metadata.
        EXPECT_FALSE(spec.find_attribute(umbrix::kImageDestinationLossyCompressionQuality));
        // The colour profile: present and readable.
        const OIIO::ParamValue* icc = spec.find_attribute("ICCProfile");
        ASSERT_TRUE(icc);
        cmsHPROFILE profile = cmsOpenProfileFromMem(icc->data(), cmsUInt32Number(icc->datasize()));
        EXPECT_TRUE(profile);
        if (profile) cmsCloseProfile(profile);
        // EXIF: OpenImageIO reads it back from every format but JPEG 2000,
        // whose EXIF box only other readers (exiftool) look into.
        if (std::string(row.type) != umbrix::kTypeJPEG2000) {
            EXPECT_NEAR(spec.get_float_attribute("ExposureTime"), 0.004f, 1e-6f);
            // (OpenImageIO's TIFF reader skips the ISO array: read it ourselves.)
            const int iso = in->format_name() == std::string("tiff")
                                ? int(umbrix::tiffExifISOSpeed(fileReader(out)).value_or(0))
                                : std::max(spec.get_int_attribute("Exif:ISOSpeedRatings"),
                                           spec.get_int_attribute("Exif:PhotographicSensitivity"));
            EXPECT_EQ(iso, 400);
            EXPECT_EQ(spec.get_string_attribute("Make"), "Testmaker");
        } else {
            const std::string bytes = readBytes(out);
            const std::size_t box = bytes.find("JpgTiffExif->JP2");
            // Fatal because the checks below use box as an offset into the file.
            ASSERT_NE(box, std::string::npos);
            EXPECT_LT(box, bytes.find("jp2c"));  // before the code stream
            EXPECT_NE(bytes.find("Testmaker", box), std::string::npos);
            // The identifier is 16 characters long, so the TIFF header must start at box + 16. II
            // marks little-endian order, and the length 4 is spelled out because the header
            // contains a zero byte.
            EXPECT_EQ(bytes.compare(box + 16, 4, std::string("II*\0", 4)), 0) << "the TIFF structure right after";
        }
        in->close();
    }
    // Nine exports and source.tif make ten entries.
    EXPECT_EQ(filesIn(dir_), int(std::size(rows)) + 1);  // no temporaries
}

// Each request must fail with a message. No source file is written in this test, so the final
// count of 0 shows that not even a partial output was created.
TEST_F(ImageExportTest, UnwritableTypesAndCodesAreRefusedBeforeAnythingIsWritten) {
    auto image = QBImage::createWithSize(8, 8);
    image->setExportDepth(8);
    auto bitmap = image->newCGImageForExport();
    ASSERT_TRUE(bitmap);
    struct Row {
        const char* type;
        std::int64_t tiffCompression;
    };
    // A compression of 0 means that the property is not set, so the first two rows are refused for
    // their type alone and the third, a writable type, for its compression code alone.
    for (const Row& row : {Row{"org.example.unknown", 0}, Row{umbrix::kTypeCameraRaw, 0},
                           Row{umbrix::kTypeTIFF, 7}}) {
        SCOPED_TRACE(row.type);
        umbrix::ImageProperties properties;
        if (row.tiffCompression)
            properties.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression,
                           row.tiffCompression);
        std::string error;
        EXPECT_FALSE(umbrix::writeImageOfType(*bitmap, (dir_ / "x.tif").string(), row.type, properties, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(filesIn(dir_), 0);
}

std::string run(const std::string& command) { return fixtures::commandOutput(command); }

// GPS and a lens's focal and aperture range (four rationals) reach every
// format where exiftool finds them, with no damaged directory; a range a
// decoder misread as one number (OpenImageIO's TIFF reader does) is left out
// rather than written as nonsense, and never brings the TIFF encoder down.
TEST_F(ImageExportTest, GpsAndTheLensRangeReachEveryFormatAndAMisreadRangeIsLeftOut) {
    if (run("command -v exiftool").empty()) GTEST_SKIP() << "exiftool is not installed";
    umbrix::PlatformBitmap bitmap;
    bitmap.width = 64;
    bitmap.height = 48;
    // Three 8-bit samples a pixel give rows of 192 bytes.
    bitmap.bytesPerRow = 64 * 3;
    bitmap.bytes = umbrix::ImageBuffer::tryAllocate(bitmap.bytesPerRow * bitmap.height);
    std::memset(bitmap.bytes.bytes(), 100, bitmap.bytesPerRow * bitmap.height);
    umbrix::ImageProperties properties;
    properties.set(umbrix::kImagePropertyDepth, std::int64_t(8));
    properties.set(umbrix::kImagePropertyExifDictionary, umbrix::kImagePropertyExifExposureTime, 0.004);
    // Degrees, minutes and seconds. exiftool must give back 48 + 51/60 + 30/3600 = 48.858333 and 2
    // + 17/60 + 40/3600 = 2.294444; the N and E references keep both positive.
    properties.set(umbrix::kImagePropertyGPSDictionary, "Latitude", std::vector<double>{48, 51, 30});
    properties.set(umbrix::kImagePropertyGPSDictionary, "LatitudeRef", std::string("N"));
    properties.set(umbrix::kImagePropertyGPSDictionary, "Longitude", std::vector<double>{2, 17, 40});
    properties.set(umbrix::kImagePropertyGPSDictionary, "LongitudeRef", std::string("E"));
    // The lens range (EXIF tag 0xA432) under the metadata library's own name
    // for it, without the "Exif:" prefix our EXIF dictionary leaves out.
    const OIIO::TagInfo* lensTag = OIIO::tag_lookup("Exif", 0xA432);
    // Checks for a null result before the name is used, and for the prefix because substr(5) below
    // cuts off exactly its five characters.
    ASSERT_TRUE(lensTag && std::string(lensTag->name).rfind("Exif:", 0) == 0);
    const std::string lensRange = std::string(lensTag->name).substr(5);
    // Copied before the lens range is added, so the two sets differ in that entry alone and the
    // misread rows still have to deliver GPS and exposure time.
    umbrix::ImageProperties misread = properties;
    properties.set(umbrix::kImagePropertyExifDictionary, lensRange, std::vector<double>{24, 70, 2.8, 4});
    misread.set(umbrix::kImagePropertyExifDictionary, lensRange, 1.64e31);

    struct Row {
        const char* type;
        const char* file;
        const umbrix::ImageProperties* properties;
        const char* lens;  // exiftool's LensInfo, "-" when absent
    };
    const Row rows[] = {
        {umbrix::kTypeJPEG, "gps.jpg", &properties, "24 70 2.8 4"},
        {umbrix::kTypeTIFF, "gps.tif", &properties, "24 70 2.8 4"},
        {umbrix::kTypePNG, "gps.png", &properties, "24 70 2.8 4"},
        {umbrix::kTypeJPEG2000, "gps.jp2", &properties, "24 70 2.8 4"},
        {umbrix::kTypeTIFF, "misread.tif", &misread, "-"},
        {umbrix::kTypeJPEG, "misread.jpg", &misread, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path out = dir_ / row.file;
        std::string error;
        ASSERT_TRUE(umbrix::writeImageOfType(bitmap, out.string(), row.type, *row.properties, &error)) << error;
        // One line a tag, "-" for none: latitude, longitude, lens range, warnings.
        const std::string tags =
            run("exiftool -f -n -s3 -GPSLatitude -GPSLongitude -LensInfo -ExposureTime -Warning '" + out.string() + "'");
        // The output has five lines in the order of the options. The -n option is what gives
        // decimal degrees and 0.004 rather than formatted text, and the last dash requires that
        // exiftool had no warning to report.
        EXPECT_EQ(tags, std::string("48.8583333333333\n2.29444444444444\n") + row.lens + "\n0.004\n-\n");
    }
}

}  // namespace
