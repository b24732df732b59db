/*
 * Exercises the image class on its own: layout, metadata, copying, the switch between linear
 * export pixels and power-encoded preview pixels, and the built-in sRGB profile. Whether an image
 * counts as raw depends on its camera record differing from the default one, and the mode
 * conversions act on raw images only. Most pixel tests therefore start from makeImage, which can
 * plant such a record, and compare snapshots taken with pixels before and after a call. Copies
 * must carry the metadata over while keeping separate handles and buffers, so that editing one
 * image leaves the other alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/QBImage.h"

namespace {

// With raw set, two fields leave their defaults (65535 and 6500), which is enough for isRaw to
// answer true. The pixels run through 0 to 1 in steps of 0.01 in a scattered order: i = 0, 1, 2, 3
// gives 0, 0.37, 0.74, 0.10. As 37 and 101 share no factor, a value comes back only after 101
// floats.
std::shared_ptr<QBImage> makeImage(std::size_t w, std::size_t h, bool raw) {
    auto img = QBImage::createWithSize(w, h);
    if (raw) {
        CamData c = CamDataDefault();
        c.rgbMax = 65520;
        c.default_temperature = 5200.0f;
        img->setCamData(c);
    }
    float* d = img->data();
    for (std::size_t i = 0; i < w * h * 4; ++i) d[i] = float((i * 37) % 101) / 100.0f;
    return img;
}

// Trusts the sizes, so the image needs a buffer of at least width x height x 4 floats. An image
// whose sizes were changed afterwards has to be copied by hand with the real count.
std::vector<float> pixels(const QBImage& img) {
    return std::vector<float>(img.data(), img.data() + img.imageWidth() * img.imageHeight() * 4);
}

TEST(CamDataTest, RecordSizesAndRawTest) {
    EXPECT_EQ(sizeof(CamData), 320u);
    EXPECT_EQ(sizeof(ExifData), 16u);
    CamData def = CamDataDefault();
    EXPECT_FALSE(CamDataIsRaw(def));
    EXPECT_EQ(def.default_temperature, 6500.0f);
    EXPECT_EQ(def.rgbMax, 65535);
    EXPECT_EQ(def.cam_rgb[1][1], 1.0);
    EXPECT_EQ(def.cam_rgb[3][0], 0.0);
    EXPECT_EQ(def.cam_xyz[0][0], 0.0);
    // Any byte different marks raw, including the unused fourth matrix row.
    CamData c = def;
    // Far too small to matter in any calculation, but its bytes are not zero, so a comparison with
    // a tolerance would miss it.
    c.rgb_cam[3][2] = 1e-300;
    EXPECT_TRUE(CamDataIsRaw(c));
    // A plainly initialised image has an all-zero record, which is not the default.
    EXPECT_TRUE(QBImage::create()->isRaw());
    EXPECT_FALSE(QBImage::createWithSize(2, 2)->isRaw());
}

TEST(QBImageTest, PlainInitialisationIsAllZero) {
    auto img = QBImage::create();
    EXPECT_FALSE(img->hasData());
    EXPECT_EQ(img->imageWidth(), 0u);
    EXPECT_EQ(img->bitsPerPixel(), 0u);
    EXPECT_EQ(img->exportDepth(), 0);
    EXPECT_EQ(img->mode(), 0);
    EXPECT_EQ(img->colorSpace(), nullptr);
    EXPECT_EQ(img->originalColorSpace(), nullptr);
    EXPECT_EQ(img->imageProperties(), nullptr);
    EXPECT_EQ(img->CGImage(), nullptr);
    EXPECT_EQ(img->newCGImageForExport(), nullptr);
}

TEST(QBImageTest, LayoutAndDescription) {
    auto img = QBImage::createWithSize(7, 3);
    // Four 32-bit floats make 16 bytes per pixel, and 7 x 16 = 112 with no padding at the end of
    // the row.
    EXPECT_EQ(img->bytesPerRow(), 112u);
    EXPECT_EQ(img->bitsPerPixel(), 128u);
    EXPECT_EQ(img->bitsPerComponent(), 32u);
    EXPECT_EQ(img->dataSize(), 7u * 3u * 16u);
    EXPECT_EQ(img->description(), "7 x 3, 112 bytes per row, 128 bits per pixel, 32 bits per component");
    // Large buffers sit on 2 MB boundaries, small ones on 64 bytes.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img->data()) % 64, 0u);
    // 512 x 256 x 16 = 2,097,152 bytes, so the large alignment already applies at the limit itself
    // and not just above it.
    auto big = QBImage::createWithSize(512, 256);  // exactly 2 MB
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big->data()) % (2u << 20), 0u);
}

TEST(QBImageTest, ExportDepthIsClampedTo8Through16) {
    struct Case { std::int64_t in, out; };
    // Covers both ends and the values just past the top: 17 comes down to 16, while 0 and negative
    // depths rise to 8. 12 shows that depths inside the range pass unchanged.
    for (Case c : {Case{32, 16}, Case{4, 8}, Case{0, 8}, Case{-3, 8}, Case{8, 8}, Case{12, 12},
                   Case{16, 16}, Case{17, 16}}) {
        auto img = QBImage::create();
        img->setExportDepth(c.in);
        EXPECT_EQ(img->exportDepth(), c.out) << c.in;
    }
}

TEST(QBImageTest, OrientationEditsACopyOfTheProperties) {
    auto img = QBImage::create();
    EXPECT_EQ(img->orientation(), 0);
    img->setOrientation(6);
    EXPECT_EQ(img->orientation(), 6);

    // Keeps the dictionary from the first setOrientation alive, so the test can see whether the
    // second call edits it in place or swaps in a new one.
    auto shared = img->imageProperties();
    auto other = img->copyNoData();
    img->setOrientation(3);
    EXPECT_EQ(img->orientation(), 3);
    EXPECT_EQ(shared->integer(umbrix::kImagePropertyOrientation), 6);  // old dictionary untouched
    EXPECT_EQ(other->orientation(), 6);
}

TEST(QBImageTest, NonRawImagesIgnoreModeConversions) {
    // The mode must come out as it went in, too: a conversion that skipped the pixels but still
    // changed the mode would mislabel them.
    for (std::int32_t mode : {0, 1, 7}) {
        auto img = makeImage(5, 4, false);
        img->setMode(mode);
        const auto before = pixels(*img);
        img->convertToPreviewMode();
        img->convertToExportMode();
        EXPECT_EQ(pixels(*img), before);
        EXPECT_EQ(img->mode(), mode);
    }
}

TEST(QBImageTest, RawPreviewModeAppliesThePowerOnce) {
    auto img = makeImage(9, 5, true);
    const auto linear = pixels(*img);
    // makeImage sets no mode, so the image is still in the export mode it was created with and
    // this call has work to do.
    img->convertToPreviewMode();
    EXPECT_EQ(img->mode(), QBImage::kModePreview);
    const auto preview = pixels(*img);
    // The power is 1 / 2.4, so 0.5 becomes about 0.749. Equality is exact, which ties the
    // implementation to the same single-precision result as std::pow with this constant.
    for (std::size_t i = 0; i < linear.size(); ++i)  // every lane, A included
        ASSERT_EQ(preview[i], std::pow(linear[i], 0.41666666f)) << i;
    // A second pass would apply the power again and brighten the pixels further, so the mode has
    // to act as the guard.
    img->convertToPreviewMode();  // already preview: nothing
    EXPECT_EQ(pixels(*img), preview);

    img->convertToExportMode();
    EXPECT_EQ(img->mode(), QBImage::kModeExport);
    const auto back = pixels(*img);
    // Two checks with different strictness: the step back must equal std::pow exactly, while the
    // full round trip may miss the linear value by about 4.8e-7, because both powers round.
    for (std::size_t i = 0; i < linear.size(); ++i) {
        ASSERT_EQ(back[i], std::pow(preview[i], 2.4f)) << i;
        ASSERT_NEAR(back[i], linear[i], 4 * std::numeric_limits<float>::epsilon()) << i;
    }
    img->convertToExportMode();  // already export: nothing
    EXPECT_EQ(pixels(*img), back);
}

TEST(QBImageTest, CopyNoDataAndCopy) {
    auto img = makeImage(4, 3, true);
    img->setType("public.tiff");
    img->setOriginalBitsPerComponent(16);
    img->setExportDepth(12);
    img->setOriginalAlphaInfo(umbrix::kAlphaInfoFirst);
    img->setRestoreAlpha(true);
    img->setMode(1);
    img->setOriginalColorSpace(umbrix::IccProfile::fromBytes(umbrix::workingProfileBytes()));
    ExifData e{200.0f, 0.004f, 5.6f, 35.0f};
    img->setExifData(e);
    img->setOrientation(8);

    // nd takes the metadata alone and c the pixels as well, so one loop can hold both to the same
    // list of fields.
    auto nd = img->copyNoData();
    EXPECT_FALSE(nd->hasData());
    auto c = img->copy();
    ASSERT_TRUE(c->hasData());
    for (const auto& x : {nd, c}) {
        EXPECT_EQ(x->imageWidth(), 4u);
        EXPECT_EQ(x->imageHeight(), 3u);
        // 4 x 16 bytes, reported even by the copy that has no buffer: the layout belongs to the
        // metadata.
        EXPECT_EQ(x->bytesPerRow(), 64u);
        EXPECT_EQ(x->type(), "public.tiff");
        EXPECT_EQ(x->originalBitsPerComponent(), 16);
        EXPECT_EQ(x->exportDepth(), 12);
        EXPECT_EQ(x->originalAlphaInfo(), umbrix::kAlphaInfoFirst);
        EXPECT_TRUE(x->restoreAlpha());
        EXPECT_EQ(x->mode(), 1);
        EXPECT_EQ(x->orientation(), 8);
        CamData a = img->camData(), b;
        x->getCamData(&b);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        ExifData xe = x->exifData();
        EXPECT_EQ(std::memcmp(&xe, &e, sizeof e), 0);
        // Independent colour-space handles over the same bytes.
        ASSERT_TRUE(x->colorSpace());
        // The handles must differ while their bytes agree, so each image owns its profile object
        // and does not lean on the source's.
        EXPECT_NE(x->colorSpace(), img->colorSpace());
        EXPECT_EQ(x->colorSpace()->bytes(), img->colorSpace()->bytes());
        ASSERT_TRUE(x->originalColorSpace());
        EXPECT_NE(x->originalColorSpace(), img->originalColorSpace());
        EXPECT_NE(x->imageProperties(), img->imageProperties());
    }
    EXPECT_EQ(pixels(*c), pixels(*img));
    EXPECT_NE(c->data(), img->data());
    // The source holds values from 0 to 1, so 42 could only show up there if the two images shared
    // a buffer.
    c->data()[0] = 42.0f;
    EXPECT_NE(img->data()[0], 42.0f);
    img->getCamData(nullptr);  // tolerated

    // A copy of a data-less image is data-less; makeEmptyData then allocates once.
    auto c2 = nd->copy();
    EXPECT_FALSE(c2->hasData());
    c2->makeEmptyData();
    ASSERT_TRUE(c2->hasData());
    // The same address after the second call shows that an existing buffer is kept, not replaced
    // and its pixels lost.
    float* p = c2->data();
    c2->makeEmptyData();
    EXPECT_EQ(c2->data(), p);

    // An original space without ICC bytes is not carried over.
    img->setOriginalColorSpace(nullptr);
    EXPECT_EQ(img->copyNoData()->originalColorSpace(), nullptr);
}

TEST(QBImageTest, BufferSmallerThanTheSizesIsNeverRead) {
    auto img = makeImage(4, 4, true);
    // The buffer still has 4 x 4 x 4 = 64 floats, while 8 x 8 pixels would need 256. That is why
    // the snapshot below counts 64 itself and does not go through pixels.
    img->setSize(8, 8);  // sizes now claim four times the buffer
    const auto before = std::vector<float>(img->data(), img->data() + 64);
    img->convertToPreviewMode();
    // The conversion is refused as a whole: the mode stays at export, in step with the untouched
    // pixels.
    EXPECT_EQ(img->mode(), QBImage::kModeExport);
    EXPECT_EQ(std::vector<float>(img->data(), img->data() + 64), before);
    EXPECT_EQ(img->CGImage(), nullptr);
    EXPECT_EQ(img->newCGImageForExport(), nullptr);
}

TEST(QBImageTest, WorkingProfileIsAnSRGBProfile) {
    const auto& bytes = umbrix::workingProfileBytes();
    // An ICC header alone takes 128 bytes, so a usable profile must be longer.
    ASSERT_GT(bytes.size(), 128u);
    // Equal addresses mean that the bytes are kept in one place and handed out by reference, not
    // rebuilt for each caller.
    EXPECT_EQ(&bytes, &umbrix::workingProfileBytes());
    auto cs = QBImage::imageColorSpace();
    ASSERT_TRUE(cs);
    ASSERT_NE(cs->handle(), nullptr);
    EXPECT_EQ(cmsGetColorSpace(cs->handle()), cmsSigRgbData);
    EXPECT_EQ(cs->description(), "sRGB");
    // The bytes do not depend on when the process runs (fixed creation date).
    EXPECT_EQ(bytes[24], 0x07);
    EXPECT_EQ(bytes[25], 0xd0);
    // The encoded version keeps the major number in its top byte, so the shift leaves 4 for a
    // version 4 profile.
    EXPECT_EQ(cmsGetEncodedICCversion(cs->handle()) >> 24, 4u);
    // White maps to D50 white through the profile.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(cs->handle(), TYPE_RGB_FLT, lab, TYPE_Lab_DBL,
                                         INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    float rgb[3] = {1, 1, 1};
    cmsCIELab out;
    cmsDoTransform(t, rgb, &out, 1);
    EXPECT_NEAR(out.L, 100.0, 0.01);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    // Garbage bytes give a handle that opens nothing.
    auto junk = umbrix::IccProfile::fromBytes(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(junk->handle(), nullptr);
    // Unlike the junk bytes, which still give an object with a null handle, an empty vector gives
    // no object at all. Callers have to check both.
    EXPECT_EQ(umbrix::IccProfile::fromBytes(std::vector<std::uint8_t>{}), nullptr);
}

}  // namespace
