// Loading through the decoder road: orientation, colour, properties, bad input.
#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <lcms2.h>
#include <tiffio.h>

#include "imaging/ImageDecoder.h"
#include "imaging/ImageLoadLimits.h"
#include "imaging/ImageTypes.h"
#include "imaging/QBImage.h"
#include "imaging/QBImageLoading.h"
#include "imaging/fixtures/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// Loads generated pictures through QBImage, from a path, from bytes and as thumbnails, and checks
// their pixels, size, properties and refusals. A loaded image holds four floats a pixel with alpha
// first, which is why colour c of pixel i is read at 4 * i + 1 + c throughout. Expected values
// come from the fixtures, from a separate lcms2 transform, or from the decoder's own bitmap put
// through the ordinary conversion. The load limits and OpenImageIO's attributes are shared by the
// whole process, so a test that changes them puts them back before it ends. Each test writes into
// its own TempDir.
class ImageLoading : public ::testing::Test {
protected:
    TempDir dir;
};

// Copies width x height x 4 floats as one tight block, so two images can be compared exactly with
// a single ==.
std::vector<float> pixels(const QBImage& image) {
    const float* d = image.data();
    return std::vector<float>(d, d + image.imageWidth() * image.imageHeight() * 4);
}

TEST_F(ImageLoading, EveryOrientationTurnsTheStoredPictureUpright) {
    std::vector<float> reference;
    // Orientation 1 has to come first, because its pixels become the reference for the other
    // seven.
    for (int o = 1; o <= 8; ++o) {
        const auto path = dir / ("o" + std::to_string(o) + ".tif");
        ASSERT_TRUE(fixtures::writeOrientedTiff(path, o)) << o;
        auto image = QBImage::imageWithURL(path);
        ASSERT_TRUE(image) << o;
        // Orientations 5 to 8 swap the axes, yet the size after loading has to be the upright 8 x
        // 6 for all of them.
        EXPECT_EQ(image->imageWidth(), 8u) << o;
        EXPECT_EQ(image->imageHeight(), 6u) << o;
        // Eight pixels of four 4-byte floats make 128 bytes.
        EXPECT_EQ(image->bytesPerRow(), 8u * 16) << o;
        EXPECT_EQ(image->orientation(), 0) << o;
        ASSERT_TRUE(image->imageProperties());
        // Once the pixels are turned the tag has to go from both places, or whoever reads the
        // properties next would turn the picture a second time.
        EXPECT_FALSE(image->imageProperties()->find(umbrix::kImagePropertyOrientation)) << o;
        EXPECT_FALSE(image->imageProperties()->find(umbrix::kImagePropertyTIFFDictionary,
                                                     umbrix::kImagePropertyOrientation))
            << o;
        if (o == 1) {
            reference = pixels(*image);
            // The upright picture's quadrants are where the fixture put them.
            const auto upright = fixtures::orientationPicture(8, 6);
            for (size_t i = 0; i < 8 * 6; ++i)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(reference[4 * i + 1 + c], upright[3 * i + c] / 255.0f, 2.5f / 255.0f) << i;
        } else {
            // Exact equality is right here: turning only moves pixels about, so no value may
            // change.
            EXPECT_EQ(pixels(*image), reference) << "orientation " << o;
        }
    }
}

TEST_F(ImageLoading, JpegWithOrientationSixIsTurnedClockwise) {
    const auto path = dir / "o6.jpg";
    ASSERT_TRUE(fixtures::writeJpeg(path, 40, 30, 6));
    auto image = QBImage::imageWithURL(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageWidth(), 30u);
    EXPECT_EQ(image->imageHeight(), 40u);
    // 30 pixels x 16 bytes make 480 bytes a row, and four lanes of 32 bits make 128 bits a pixel.
    EXPECT_EQ(image->description(), "30 x 40, 480 bytes per row, 128 bits per pixel, 32 bits per component");
    EXPECT_FALSE(image->imageProperties()->find(umbrix::kImagePropertyOrientation));
    EXPECT_FALSE(image->isRaw());
    EXPECT_EQ(image->type(), umbrix::kTypeJPEG);
    // Stored top-left (red 0, green 0) lands top-right once turned clockwise.
    const float* d = image->data();
    // Row 0, last column of a picture now 30 wide.
    const size_t topRight = 29;
    EXPECT_LT(d[4 * topRight + 1], 0.1f);
    EXPECT_LT(d[4 * topRight + 2], 0.1f);
    // Row 39, column 0, which is pixel 1170.
    const size_t bottomLeft = 39 * 30;  // stored bottom-right: red 255, green 255
    EXPECT_GT(d[4 * bottomLeft + 1], 0.9f);
    EXPECT_GT(d[4 * bottomLeft + 2], 0.9f);
}

TEST_F(ImageLoading, DecoderRoadFillsTheShootingDataAndSoftware) {
    const auto path = dir / "exif.jpg";
    ASSERT_TRUE(fixtures::writeJpeg(path, 16, 8, 1));
    auto image = QBImage::imageWithURL(path);
    ASSERT_TRUE(image);
    const ExifData e = image->exifData();
    EXPECT_NEAR(e.shutter, 1.0f / 60.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e.FNumber, 4.0f);  // from ApertureValue 4
    EXPECT_FLOAT_EQ(e.iso_speed, 100.0f);
    EXPECT_FLOAT_EQ(e.focal_len, 50.0f);
    const auto software =
        image->imageProperties()->string(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFSoftware);
    ASSERT_TRUE(software);
    // Pins the entry twice, once against the helper and once against the macros, so the text must
    // be the bundle name, one space and the version.
    EXPECT_EQ(*software, QBSoftwareName());
    EXPECT_EQ(*software, std::string(UMBRIX_BUNDLE_NAME) + " " + UMBRIX_VERSION);
    EXPECT_EQ(image->exportDepth(), 8);
    EXPECT_EQ(image->originalBitsPerComponent(), 8);
    EXPECT_EQ(image->originalAlphaInfo(), umbrix::kAlphaInfoNone);
}

// Feeds small EXIF dictionaries to ExtractTechnnicalInfo and checks which entry wins and that a
// missing one gives 0.
TEST(ImageLoadingExif, FallbacksAndMissingValues) {
    struct Case {
        const char* name;
        umbrix::PropertyDictionary exif;
        // Filled by position: ISO speed, shutter, f-number, focal length. The row "all" shows the
        // order with 200, 0.5, 8 and 35.
        ExifData expected;
    };
    const Case cases[] = {
        {"aperture value only", {{"ApertureValue", 4.0}}, {0, 0, 4.0f, 0}},
        {"f-number wins", {{"ApertureValue", 4.0}, {"FNumber", 2.8}}, {0, 0, 2.8f, 0}},
        {"ISO array takes the last", {{"ISOSpeedRatings", std::vector<double>{100, 800}}}, {800, 0, 0, 0}},
        {"all", {{"ExposureTime", 0.5}, {"ISOSpeedRatings", int64_t{200}}, {"FocalLength", 35.0}, {"FNumber", 8.0}},
         {200, 0.5f, 8.0f, 35.0f}},
        {"nothing", {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        umbrix::ImageProperties p;
        for (const auto& [k, v] : c.exif) p.set(umbrix::kImagePropertyExifDictionary, k, v);
        ExifData e;
        // Fills the record with a pattern that reads as about 3.4e38 in each float, so a field the
        // function forgets to set shows up instead of passing as 0.
        std::memset(&e, 0x7f, sizeof e);
        ExtractTechnnicalInfo(&p, &e);
        EXPECT_FLOAT_EQ(e.iso_speed, c.expected.iso_speed) << c.name;
        EXPECT_FLOAT_EQ(e.shutter, c.expected.shutter) << c.name;
        EXPECT_FLOAT_EQ(e.FNumber, c.expected.FNumber) << c.name;
        EXPECT_FLOAT_EQ(e.focal_len, c.expected.focal_len) << c.name;
    }
    ExtractTechnnicalInfo(nullptr, nullptr);  // no record: nothing happens
}

// Covers 8-bit and 16-bit gray: the value has to be repeated in the three colour lanes and alpha
// has to be exactly 1.
TEST_F(ImageLoading, GrayImagesGiveEqualLanesAndOpaqueAlpha) {
    ASSERT_TRUE(fixtures::writeGrayPng(dir / "g.png"));
    ASSERT_TRUE(fixtures::writeGray16Tiff(dir / "g16.tif"));
    for (const char* name : {"g.png", "g16.tif"}) {
        auto image = QBImage::imageWithURL(dir / name);
        ASSERT_TRUE(image) << name;
        const float* d = image->data();
        // The bounds start at the wrong ends on purpose, so that the pixels themselves pull them
        // apart.
        float lo = 1, hi = 0;
        for (size_t i = 0; i < image->imageWidth() * image->imageHeight(); ++i) {
            EXPECT_EQ(d[4 * i + 0], 1.0f) << name << i;
            EXPECT_EQ(d[4 * i + 1], d[4 * i + 2]) << name << i;
            EXPECT_EQ(d[4 * i + 2], d[4 * i + 3]) << name << i;
            lo = std::min(lo, d[4 * i + 1]);
            hi = std::max(hi, d[4 * i + 1]);
        }
        EXPECT_LT(lo, 0.1f) << name;  // the gray ramp survives the sRGB-curve profile
        EXPECT_GT(hi, 0.3f) << name;
    }
    // An sRGB-curve gray into sRGB keeps the value.
    auto png = QBImage::imageWithURL(dir / "g.png");
    // First colour lane of the fourth pixel, where 30 of 255 is expected, about 0.118, within one
    // 8-bit step.
    EXPECT_NEAR(png->data()[4 * 3 + 1], 30.0f / 255.0f, 1.0f / 255.0f);
    EXPECT_EQ(QBImage::imageWithURL(dir / "g16.tif")->originalBitsPerComponent(), 16);
}

// Computes the expected colours with lcms2 straight from the stored 16-bit samples to floats, then
// compares them with what the loader produced from the same file.
TEST_F(ImageLoading, WideGamutPixelsMatchAnIndependentFloatTransform) {
    const uint32_t w = 16, h = 8;
    ASSERT_TRUE(fixtures::writeWideGamutTiff(dir / "wide.tif", w, h));
    auto image = QBImage::imageWithURL(dir / "wide.tif");
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->originalColorSpace());
    {
        // The embedded profile is kept (compared past the header, which holds a creation date).
        const auto& kept = image->originalColorSpace()->bytes();
        const auto made = fixtures::wideGamutProfile();
        // Must be fatal, because the std::equal below takes no end for the second range and would
        // run past a shorter profile.
        ASSERT_EQ(kept.size(), made.size());
        ASSERT_GT(kept.size(), 128u);
        EXPECT_TRUE(std::equal(kept.begin() + 128, kept.end(), made.begin() + 128));
    }

    const auto icc = fixtures::wideGamutProfile();
    cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    const auto& working = umbrix::workingProfileBytes();
    cmsHPROFILE dst = cmsOpenProfileFromMem(working.data(), static_cast<cmsUInt32Number>(working.size()));
    ASSERT_TRUE(src && dst);
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_16, dst, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(t);
    const auto in = fixtures::wideGamutPixels(w, h);
    std::vector<float> expected(size_t(w) * h * 3);
    // The last argument counts pixels, not samples: 128 here, while the buffers hold 384 values.
    cmsDoTransform(t, in.data(), expected.data(), w * h);
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);

    const float* d = image->data();
    int changed = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        EXPECT_EQ(d[4 * i], 1.0f);
        for (int c = 0; c < 3; ++c) {
            // A float transform can leave 0 to 1 when a wide-gamut colour lies outside the working
            // space, while the loaded pixels stay within that range, so the expectation is clamped
            // before the comparison.
            const float want = std::clamp(expected[3 * i + c], 0.0f, 1.0f);
            EXPECT_NEAR(d[4 * i + 1 + c], want, 2.0f / 65535.0f) << i << " " << c;
            // Compares the stored number with the converted one. Without this count, a picture
            // whose values hardly move would pass even if the profile were ignored.
            if (std::fabs(in[3 * i + c] / 65535.0f - want) > 0.01f) ++changed;
        }
    }
    EXPECT_GT(changed, 10);  // the profile really was applied
}

TEST_F(ImageLoading, UnusableProfileLeavesTheStagingValues) {
    // An RGB picture tagged with a gray profile: no transform can be made, the
    // load goes on with the pre-filled 16-bit values.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grayProfile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(grayProfile, nullptr, &size));
    std::vector<uint8_t> icc(size);
    ASSERT_TRUE(cmsSaveProfileToMem(grayProfile, icc.data(), &size));
    cmsCloseProfile(grayProfile);
    const uint8_t px[2 * 3] = {0, 128, 255, 7, 200, 33};
    OIIO::ImageSpec spec(2, 1, 3, OIIO::TypeDesc::UINT8);
    // The attribute is typed as an array of bytes, since its length is how OpenImageIO learns the
    // size of the profile.
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())), icc.data());
    const std::string path = (dir / "mismatch.tif").string();
    auto out = OIIO::ImageOutput::create(path);
    // The && chain keeps the calls in order and stops at the first failure. close is part of it
    // because writing may only finish there.
    ASSERT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, px) && out->close());

    auto image = QBImage::imageWithURL(path);
    ASSERT_TRUE(image);
    for (int i = 0; i < 6; ++i) {
        // The check below is exact, so the sum is repeated in float just as the load does it: v /
        // 255 x 65535, cut to a whole number, then scaled by about 1/65535. Using v x 257 instead
        // could differ by one step, because the cut falls on a rounded float.
        const auto staged = static_cast<uint16_t>(static_cast<float>(px[i]) / 255.0f * 65535.0f);
        // i / 3 is the pixel and i % 3 the colour: i = 4 reads index 6, the second pixel's green,
        // stored as 200.
        EXPECT_EQ(image->data()[4 * (i / 3) + 1 + i % 3], static_cast<float>(staged) * 1.5259022e-05f) << i;
    }
}

// The colours must come through as stored, not multiplied by alpha. The file's alpha is only
// reported by originalAlphaInfo; the first pixel's working alpha lane is 1.
TEST_F(ImageLoading, UnassociatedAlphaIsNotPremultiplied) {
    ASSERT_TRUE(fixtures::writeRgba16UnassociatedTiff(dir / "rgba.tif"));
    auto image = QBImage::imageWithURL(dir / "rgba.tif");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalAlphaInfo(), umbrix::kAlphaInfoLast);
    EXPECT_EQ(image->originalBitsPerComponent(), 16);
    const float* d = image->data();
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_NEAR(d[1], 60000.0f / 65535.0f, 0.01f);  // premultiplied would be ~0.42
    EXPECT_NEAR(d[2], 30000.0f / 65535.0f, 0.01f);
}

// Covers colour models that are not accepted, cut or senseless data, an oversized header, an empty
// file and a path that does not exist. Every name is tried by path, by bytes and as a thumbnail,
// since each of these entrances has to refuse on its own.
TEST_F(ImageLoading, BadInputGivesNoImage) {
    ASSERT_TRUE(fixtures::writeCmykTiff(dir / "cmyk.tif"));
    ASSERT_TRUE(fixtures::writeLabTiff(dir / "lab.tif"));
    ASSERT_TRUE(fixtures::writeCmykJpeg(dir / "cmyk.jpg", false));
    ASSERT_TRUE(fixtures::writeCmykJpeg(dir / "ycck.jpg", true));
    ASSERT_TRUE(fixtures::writeTruncatedJpeg(dir / "cut.jpg"));
    ASSERT_TRUE(fixtures::writeGiantHeaderTiff(dir / "giant.tif"));
    ASSERT_TRUE(fixtures::writeFile(dir / "empty.jpg", {}));
    ASSERT_TRUE(fixtures::writeFile(dir / "noise.png", std::vector<uint8_t>(300, 0x5a)));
    for (const char* name : {"cmyk.tif", "lab.tif", "cmyk.jpg", "ycck.jpg", "cut.jpg", "giant.tif", "empty.jpg", "noise.png", "missing.jpg"}) {
        EXPECT_FALSE(QBImage::imageWithURL(dir / name)) << name;
        EXPECT_FALSE(QBImage::imageWithData(fixtures::readFile(dir / name))) << name;
        EXPECT_FALSE(QBImage::thumbImageWithURL(dir / name, umbrix::Size{16, 16})) << name;
    }
}

TEST_F(ImageLoading, GiantHeaderIsRefusedByOurCapBeforeAnyAllocation) {
    ASSERT_TRUE(fixtures::writeGiantHeaderTiff(dir / "giant.tif"));
    // Lift the decoder's own guard so that only our cap stands in the way.
    int previous = 0;
    // The guard is a setting of the whole process, so the old value is saved here and put back at
    // the end of the test.
    OIIO::getattribute("limits:imagesize_MB", previous);
    OIIO::attribute("limits:imagesize_MB", 1 << 30);
    auto decoder = umbrix::ImageDecoder::openFile(dir / "giant.tif");
    // Opening has to succeed even at this size, because only the header is read; the refusal
    // belongs to decode.
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->spec().width, 200000);
    umbrix::PlatformBitmap bitmap;
    std::string error;
    EXPECT_FALSE(decoder->decode(&bitmap, &error));
    EXPECT_NE(error.find("size limit"), std::string::npos) << error;
    // An empty buffer after the failed decode shows that the cap was applied before memory was
    // asked for.
    EXPECT_TRUE(bitmap.bytes.empty());
    // Lets go of the file before it is loaded again by the ordinary road.
    decoder.reset();
    EXPECT_FALSE(QBImage::imageWithURL(dir / "giant.tif"));
    EXPECT_FALSE(QBImage::imageWithData(fixtures::readFile(dir / "giant.tif")));
    OIIO::attribute("limits:imagesize_MB", previous);
}

TEST_F(ImageLoading, SizeCapsRefuseBeforeDecoding) {
    ASSERT_TRUE(fixtures::writeJpeg(dir / "j.jpg", 40, 30, 1));
    umbrix::ImageLoadLimits limits;
    // The picture has 40 x 30 = 1200 pixels, just over this cap.
    limits.maxPixels = 1000;
    umbrix::setImageLoadLimits(limits);
    EXPECT_FALSE(QBImage::imageWithURL(dir / "j.jpg"));
    // The pixel cap is raised again so that the side cap of 39, one less than the width, is the
    // only reason left to refuse.
    limits.maxPixels = 250'000'000;
    limits.maxSide = 39;
    umbrix::setImageLoadLimits(limits);
    EXPECT_FALSE(QBImage::imageWithURL(dir / "j.jpg"));
    // The same file has to load once the limits are back, which shows that they alone were in the
    // way. Tests that run later in this process rely on this reset too.
    umbrix::resetImageLoadLimits();
    EXPECT_TRUE(QBImage::imageWithURL(dir / "j.jpg"));
    // Both caps at their defaults: 65535 x 3000 is about 197 million pixels and passes, one more
    // column fails by its side even at height 1, and 20000 x 20000 fails by its pixel count
    // although both sides are allowed. A zero side is refused as well.
    EXPECT_TRUE(umbrix::imageSizeAllowed(65535, 3000));
    EXPECT_FALSE(umbrix::imageSizeAllowed(65536, 1));
    EXPECT_FALSE(umbrix::imageSizeAllowed(20000, 20000));  // 400 MP
    EXPECT_FALSE(umbrix::imageSizeAllowed(0, 10));
}

// The two roads must agree to the last bit, for two turned pictures as well as a gray one.
TEST_F(ImageLoading, DataRoadMatchesTheFileRoad) {
    ASSERT_TRUE(fixtures::writeOrientedTiff(dir / "o7.tif", 7));
    ASSERT_TRUE(fixtures::writeJpeg(dir / "j.jpg", 24, 16, 3));
    ASSERT_TRUE(fixtures::writeGrayPng(dir / "g.png"));
    for (const char* name : {"o7.tif", "j.jpg", "g.png"}) {
        auto fromFile = QBImage::imageWithURL(dir / name);
        auto fromData = QBImage::imageWithData(fixtures::readFile(dir / name));
        ASSERT_TRUE(fromFile && fromData) << name;
        EXPECT_EQ(fromData->imageWidth(), fromFile->imageWidth()) << name;
        EXPECT_EQ(fromData->imageHeight(), fromFile->imageHeight()) << name;
        EXPECT_EQ(pixels(*fromData), pixels(*fromFile)) << name;
        // Bytes carry no file name, so here the type has to be found from the content.
        EXPECT_EQ(fromData->type(), fromFile->type()) << name;
        EXPECT_TRUE(fromData->imageProperties()->find(umbrix::kImagePropertyTIFFDictionary,
                                                      umbrix::kImagePropertyTIFFSoftware));
    }
    EXPECT_FALSE(QBImage::imageWithData({}));
}

// The scale is the larger of the two side ratios, so the thumbnail covers the box and may stick
// out of it on one side.
TEST_F(ImageLoading, ThumbnailFillsTheRequestedBox) {
    ASSERT_TRUE(fixtures::writeJpeg(dir / "wide.jpg", 400, 200, 1));
    auto thumb = QBImage::thumbImageWithURL(dir / "wide.jpg", umbrix::Size{50, 50});
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->imageWidth(), 100u);  // s = max(50/400, 50/200) = 0.25
    EXPECT_EQ(thumb->imageHeight(), 50u);
    EXPECT_EQ(thumb->exifData().shutter, 0.0f);  // the thumbnail road reads no shooting data
    EXPECT_TRUE(thumb->imageProperties()->find(umbrix::kImagePropertyTIFFDictionary,
                                               umbrix::kImagePropertyTIFFSoftware));

    ASSERT_TRUE(fixtures::writeJpeg(dir / "turned.jpg", 400, 200, 6));
    auto turned = QBImage::thumbImageWithURL(dir / "turned.jpg", umbrix::Size{50, 50});
    ASSERT_TRUE(turned);
    // The box is applied to the upright picture: 200 x 400 after the turn, with scale max(50/200,
    // 50/400) = 0.25, gives 50 x 100.
    EXPECT_EQ(turned->imageWidth(), 50u);
    EXPECT_EQ(turned->imageHeight(), 100u);

    // The ratios are 1000/400 = 2.5 and 10/200 = 0.05. The larger one would enlarge the picture,
    // so it keeps its own size.
    auto full = QBImage::thumbImageWithURL(dir / "wide.jpg", umbrix::Size{1000, 10});
    ASSERT_TRUE(full);  // never enlarged
    EXPECT_EQ(full->imageWidth(), 400u);
    EXPECT_EQ(full->imageHeight(), 200u);
}

TEST_F(ImageLoading, ExceptionalTypesAreExactAndCaseSensitive) {
    EXPECT_EQ(QBImage::exceptionalImageTypes(), std::vector<std::string>{"x3f"});
    // The content is 64 equal bytes and no picture at all, so the different answers for the two
    // names can only come from the spelling of the extension.
    ASSERT_TRUE(fixtures::writeFile(dir / "IMG.X3F", std::vector<uint8_t>(64, 1)));
    ASSERT_TRUE(fixtures::writeFile(dir / "img.x3f", std::vector<uint8_t>(64, 1)));
    EXPECT_FALSE(QBImage::canReadImageAtURL(dir / "IMG.X3F"));
    EXPECT_TRUE(QBImage::canReadImageAtURL(dir / "img.x3f"));
    EXPECT_FALSE(QBImage::imageWithURL(dir / "img.x3f"));  // takes the raw road, which fails
    EXPECT_FALSE(QBImage::imageWithURL(dir / "IMG.X3F"));
    ASSERT_TRUE(fixtures::writeJpeg(dir / "ok.jpg", 8, 8));
    EXPECT_TRUE(QBImage::canReadImageAtURL(dir / "ok.jpg"));

    EXPECT_TRUE(QBImage::checkForUnsupportedLibrawFormat("com.adobe.raw-image"));
    EXPECT_TRUE(QBImage::checkForUnsupportedLibrawFormat("public.camera-raw-image"));
    EXPECT_FALSE(QBImage::checkForUnsupportedLibrawFormat("public.jpeg"));
    // Upper-case RAW does not count as a raw type, in line with the case-sensitive extension
    // above.
    EXPECT_FALSE(QBImage::checkForUnsupportedLibrawFormat("com.example.RAW"));
}

// Loads the same three files from six threads at once and requires the pixels of a single-threaded
// run, so state shared between loads would show up as a mismatch.
TEST_F(ImageLoading, ConcurrentLoadsGiveTheSerialResults) {
    ASSERT_TRUE(fixtures::writeWideGamutTiff(dir / "wide.tif"));
    ASSERT_TRUE(fixtures::writeJpeg(dir / "j.jpg", 48, 32, 8));
    ASSERT_TRUE(fixtures::writeGray16Tiff(dir / "g16.tif"));
    const std::vector<std::string> names = {"wide.tif", "j.jpg", "g16.tif"};
    std::vector<std::vector<float>> serial;
    // The references are made before any thread starts, and the threads only read them.
    for (const auto& n : names) serial.push_back(pixels(*QBImage::imageWithURL(dir / n)));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                // Neighbouring threads work on different files in the same round, and each thread
                // moves through all three. The 24 loads come to eight for each file.
                const size_t which = size_t(t + round) % names.size();
                auto image = QBImage::imageWithData(fixtures::readFile(dir / names[which]));
                if (!image || pixels(*image) != serial[which]) ++mismatches;
            }
        });
    // All threads have to finish before the count is read, and before the locals they hold by
    // reference go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A TIFF written with libtiff: width x height pixels of `channels` samples
// (gray, gray + alpha, RGB, RGBA) of `bits`, in either byte order, in strips
// of `rowsPerStrip` rows, uncompressed unless `zip` (deflate, with the
// horizontal predictor when `predictor`). Samples from a fixed pseudo-random
// sequence, extremes included.
bool writeStripTiff(const std::filesystem::path& path, uint32_t width, uint32_t height, int channels, int bits,
                    bool bigEndian, uint32_t rowsPerStrip, bool zip, bool predictor = false) {
    // The b or l after w forces big-endian or little-endian order whatever the machine uses.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, zip ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // The predictor tag belongs to the codec, so libtiff accepts it only after the compression has
    // been set.
    if (zip && predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // With 2 or 4 channels the last sample is extra to gray or RGB. The tag declares it as alpha
    // that has not been multiplied into the colours.
    if (channels == 2 || channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    const size_t samples = size_t(width) * size_t(channels);
    std::vector<uint8_t> row(samples * size_t(bits / 8));
    uint32_t state = 12345;
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        for (size_t i = 0; i < samples; ++i) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same
            // samples on every run.
            state = state * 1664525u + 1013904223u;
            // The high half is used because the low bits of such a generator repeat quickly. When
            // i + y is a multiple of 11 the sample is the maximum, otherwise at multiples of 13 it
            // is 0; a sum of 0 or 143 fits both and gives the maximum.
            const uint32_t v = (i + y) % 11 == 0 ? 0xFFFFu : (i + y) % 13 == 0 ? 0u : state >> 16;
            if (bits == 8) {
                row[i] = uint8_t(v >> 8);
            } else {
                const uint16_t s = uint16_t(v);
                std::memcpy(&row[2 * i], &s, 2);  // libtiff swaps to the file's order
            }
        }
        // TIFFWriteScanline returns 1 on success. A failure ends the loop, and the file is still
        // closed below.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Uncompressed TIFFs, and deflate ones in little-endian files, skip the
// decoder: their rows go from the file (or the bytes), inflated a strip at a
// time, straight into the working floats on all cores. Whatever the strip
// layout, byte order, depth, channels and predictor, the pixels must be
// those of the decoder's own bitmap converted as before.
TEST_F(ImageLoading, UncompressedTiffRowsReadDirectlyEqualTheDecodedOnes) {
    // One file layout; the fields are passed on to writeStripTiff.
    struct Case {
        uint32_t width, height;
        int channels, bits;
        bool bigEndian;
        uint32_t rowsPerStrip;
        bool zip, predictor;
    };
    // 53 rows in strips of 7 leave a short last strip of 4, 200 rows a strip is more than the
    // picture has, and 1 makes every row its own strip. The width of 3001 gives long rows, 18006
    // bytes for 16-bit RGB.
    const Case cases[] = {
        {37, 53, 3, 16, false, 7, false, false},   {37, 53, 3, 16, true, 7, false, false},
        {37, 53, 3, 8, false, 53, false, false},   {37, 53, 1, 16, true, 1, false, false},
        {37, 53, 2, 8, false, 5, false, false},    {37, 53, 4, 16, false, 9, false, false},
        {37, 53, 4, 8, true, 200, false, false},   {3001, 41, 3, 16, false, 3, false, false},
        {3001, 41, 3, 16, true, 41, false, false}, {37, 53, 3, 16, false, 7, true, false},
        {37, 53, 4, 16, false, 7, true, true},     {3001, 41, 3, 8, false, 3, true, true},
        {3001, 41, 1, 16, false, 41, true, true},  {37, 53, 2, 8, false, 1, true, true},
        {37, 53, 3, 16, true, 7, true, true},  // deflate in a big-endian file: the decoder's road
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.channels) + "x" + std::to_string(c.bits) +
                                 (c.bigEndian ? "-be" : "-le") + "-rps" + std::to_string(c.rowsPerStrip) +
                                 (c.zip ? "-zip" : "") + (c.predictor ? "-pred" : "") + "-w" +
                                 std::to_string(c.width) + ".tif";
        ASSERT_TRUE(writeStripTiff(dir / name, c.width, c.height, c.channels, c.bits, c.bigEndian, c.rowsPerStrip,
                                   c.zip, c.predictor))
            << name;
        auto decoder = umbrix::ImageDecoder::openFile(dir / name);
        ASSERT_TRUE(decoder) << name;
        umbrix::PlatformBitmap layout, decoded;
        ASSERT_TRUE(decoder->describe(&layout)) << name;
        // describe supplies the layout without decoding, and readsRowsDirectly decides from it.
        // The expression is false only for deflate in a big-endian file.
        EXPECT_EQ(decoder->readsRowsDirectly(layout), !c.zip || !c.bigEndian) << name;
        // Decoding into a whole bitmap and converting that gives the reference, so the same file
        // passes through both roads.
        ASSERT_TRUE(decoder->decode(&decoded)) << name;
        std::vector<float> expected(size_t(c.width) * c.height * 4);
        ASSERT_TRUE(QBConvertBitmapToWorkingFloat(decoded, expected.data())) << name;
        decoder.reset();
        auto fromFile = QBImage::imageWithURL(dir / name);
        auto fromData = QBImage::imageWithData(fixtures::readFile(dir / name));
        ASSERT_TRUE(fromFile && fromData) << name;
        EXPECT_EQ(fromFile->originalBitsPerComponent(), c.bits) << name;
        EXPECT_EQ(fromFile->originalAlphaInfo(), decoded.alphaInfo) << name;
        // The comparison is exact, so the direct road has to arrive at the very same floats, not
        // merely close ones.
        EXPECT_TRUE(pixels(*fromFile) == expected) << name;
        EXPECT_TRUE(pixels(*fromData) == expected) << name;
    }
}

// A deflate strip whose data is damaged: the load fails with a reason, by
// file and by bytes, and nothing is made of the garbage.
TEST_F(ImageLoading, DamagedDeflateStripIsRefusedWithAReason) {
    // 40 rows in strips of 8 make five deflate strips, with the predictor on.
    ASSERT_TRUE(writeStripTiff(dir / "z.tif", 300, 40, 3, 16, false, 8, true, true));
    std::vector<uint8_t> bytes = fixtures::readFile(dir / "z.tif");
    ASSERT_GT(bytes.size(), 200u);
    // Bytes 20 to 59 lie behind the 8-byte TIFF header, and libtiff writes the directory after the
    // strips, so the file still opens and only the compressed data is wrong. XOR with a nonzero
    // value changes every one of these 40 bytes.
    for (size_t i = 20; i < 60; ++i) bytes[i] ^= 0x5A;  // inside the first strip (written first)
    ASSERT_TRUE(fixtures::writeFile(dir / "bad.tif", bytes));
    EXPECT_FALSE(QBImage::imageWithURL(dir / "bad.tif"));
    // The reason is read right after the failed load, before another load can replace it.
    EXPECT_NE(QBImage::lastLoadError().find("damaged"), std::string::npos) << QBImage::lastLoadError();
    EXPECT_FALSE(QBImage::imageWithData(bytes));
    EXPECT_FALSE(QBImage::lastLoadError().empty());
}

// Writes the fixture set into $UMBRIX_FIXTURE_DIR for the command-line tests;
// skipped otherwise.
TEST(ImageFixtureExport, WriteWhenAsked) {
    const char* dir = std::getenv("UMBRIX_FIXTURE_DIR");
    // A variable that is set but empty counts as not set, so create_directories is not called with
    // an empty path.
    if (!dir || !*dir) GTEST_SKIP() << "UMBRIX_FIXTURE_DIR not set";
    // Creates missing parents as well and accepts a directory that is already there, so the export
    // can be repeated.
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(fixtures::writeAll(dir));
}

}  // namespace
