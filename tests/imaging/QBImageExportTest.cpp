/*
 * Checks how float pixels become integer or float bitmaps, and what reaches a file when such a
 * bitmap is written. Tests fill an image through uniform, convert it with CreateCGImageFromDataF,
 * CGImage or newCGImageForExport, and inspect the layout and samples of the result. Lanes lie in
 * memory as A, R, G, B, while the bitmaps hold plain RGB or put alpha first or last. The last two
 * tests write a temporary file and read it back with OpenImageIO.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include "imaging/ImageProperties.h"
#include "imaging/QBImage.h"

namespace {

using umbrix::PlatformBitmap;

// Image whose every lane (R, G, B) holds `v`, A = 1.
std::shared_ptr<QBImage> uniform(std::size_t w, std::size_t h, float r, float g, float b) {
    auto img = QBImage::createWithSize(w, h);
    for (std::size_t i = 0; i < w * h; ++i) {
        img->data()[4 * i + 0] = 1.0f;
        img->data()[4 * i + 1] = r;
        img->data()[4 * i + 2] = g;
        img->data()[4 * i + 3] = b;
    }
    return img;
}

// The samples are reached through a byte pointer, and memcpy reads them without needing 2-byte
// alignment. The value is in the machine's byte order.
std::uint16_t u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(QBImageExportTest, LaneToSampleTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float lane; std::uint8_t b8; std::uint16_t b16; };
    // A lane is held to 0..1, NaN counts as 0, and the scaled value loses its fraction instead of
    // being rounded. So 0.999 x 255 = 254.745 gives 254, and 0.5 x 65535 = 32767.5 gives 32767.
    // The lane 1.0000001 lies just above 1 and must not spill past the largest sample.
    const Case cases[] = {
        {1.0f, 255, 65535},  {0.999f, 254, 65469}, {1.5f, 255, 65535}, {-0.2f, 0, 0},
        {nan, 0, 0},         {0.0f, 0, 0},         {0.5f, 127, 32767}, {inf, 255, 65535},
        {-inf, 0, 0},        {1.0000001f, 255, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane);
        EXPECT_EQ(QBLaneTo8(c.lane), c.b8);
        EXPECT_EQ(QBLaneTo16(c.lane), c.b16);
        // The same values through the whole-buffer conversion, in every channel.
        auto img = uniform(3, 2, c.lane, c.lane, c.lane);
        auto bm8 = CreateCGImageFromDataF(img->data(), 3, 2, 8, img->colorSpace());
        ASSERT_TRUE(bm8);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t i = 0; i < 9; ++i) ASSERT_EQ(bm8->row(y)[i], c.b8);
        auto bm16 = CreateCGImageFromDataF(img->data(), 3, 2, 16, img->colorSpace());
        ASSERT_TRUE(bm16);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t i = 0; i < 9; ++i) ASSERT_EQ(u16(bm16->row(y) + 2 * i), c.b16);
    }
}

TEST(QBImageExportTest, DepthLayouts) {
    // Blue is 2.0, outside 0..1, so that the 32-bit case can show that float output is not
    // clamped.
    auto img = uniform(5, 3, 0.25f, 0.5f, 2.0f);
    img->data()[0] = 0.7f;  // the A lane is never exported
    struct Case { std::int64_t depth; int bits; std::size_t bpr; bool isFloat; };
    // Depths between the supported ones go up to the next: 1 becomes 8, while 10 and 12 become 16.
    // Rows carry no padding, so 5 pixels x 3 samples give 15, 30 or 60 bytes.
    for (Case c : {Case{8, 8, 15, false}, Case{16, 16, 30, false}, Case{32, 32, 60, true},
                   Case{1, 8, 15, false}, Case{12, 16, 30, false}, Case{10, 16, 30, false}}) {
        SCOPED_TRACE(c.depth);
        auto bm = CreateCGImageFromDataF(img->data(), 5, 3, c.depth, img->colorSpace());
        ASSERT_TRUE(bm);
        EXPECT_EQ(bm->components, 3);
        EXPECT_EQ(bm->bitsPerComponent, c.bits);
        EXPECT_EQ(bm->bytesPerRow, c.bpr);
        EXPECT_EQ(bm->isFloat, c.isFloat);
        EXPECT_EQ(bm->alpha, PlatformBitmap::AlphaPosition::None);
        EXPECT_EQ(bm->icc, umbrix::workingProfileBytes());
        if (c.bits == 32) {
            float v[3];
            // The offset skips four pixels of 12 bytes and lands on the last pixel of the last
            // row.
            std::memcpy(v, bm->row(2) + 12 * 4, 12);
            EXPECT_EQ(v[0], 0.25f);
            EXPECT_EQ(v[1], 0.5f);
            EXPECT_EQ(v[2], 2.0f);  // floats are copied unchanged
        }
    }
    // With a null buffer or a zero width the result is null, not an empty bitmap.
    EXPECT_EQ(CreateCGImageFromDataF(nullptr, 5, 3, 8, nullptr), nullptr);
    EXPECT_EQ(CreateCGImageFromDataF(img->data(), 0, 3, 8, nullptr), nullptr);
}

TEST(QBImageExportTest, CGImageIsEightBitRGB) {
    auto img = uniform(4, 2, 0.999f, 0.5f, 1.0f);
    auto bm = img->CGImage();
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->bitsPerPixel(), 24);
    EXPECT_EQ(bm->bytesPerRow, 12u);
    EXPECT_EQ(bm->row(1)[9], 254);
    EXPECT_EQ(bm->row(1)[10], 127);
    EXPECT_EQ(bm->row(1)[11], 255);
}

TEST(QBImageExportTest, ExportWithoutRestoreAlphaUsesExportDepth) {
    auto img = uniform(3, 2, 0.1f, 0.2f, 0.3f);
    // These two settings ask for alpha and 8 bits, but they have no effect until restoreAlpha is
    // set: the result has three samples at the export depth of 16.
    img->setOriginalAlphaInfo(umbrix::kAlphaInfoFirst);
    img->setOriginalBitsPerComponent(8);
    img->setExportDepth(16);
    auto bm = img->newCGImageForExport();
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->components, 3);
    EXPECT_EQ(bm->bitsPerComponent, 16);
    EXPECT_EQ(bm->bytesPerRow, 18u);
    // Restore-alpha with a source that had no alpha: the original depth, three samples.
    img->setRestoreAlpha(true);
    img->setOriginalAlphaInfo(umbrix::kAlphaInfoNone);
    bm = img->newCGImageForExport();
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->components, 3);
    EXPECT_EQ(bm->bitsPerComponent, 8);
}

TEST(QBImageExportTest, RestoreAlphaLayouts) {
    struct Case {
        std::uint32_t alphaInfo;
        std::int64_t depth;
        bool first;
        int bits;
    };
    // Each alpha setting here yields four samples, the skip variants included; they differ only in
    // where alpha goes.
    const Case cases[] = {
        {umbrix::kAlphaInfoPremultipliedFirst, 8, true, 8},
        {umbrix::kAlphaInfoFirst, 8, true, 8},
        {umbrix::kAlphaInfoNoneSkipFirst, 8, true, 8},
        {umbrix::kAlphaInfoLast, 8, false, 8},
        {umbrix::kAlphaInfoPremultipliedLast, 8, false, 8},
        {umbrix::kAlphaInfoNoneSkipLast, 16, false, 16},
        {umbrix::kAlphaInfoFirst, 16, true, 16},
        {umbrix::kAlphaInfoLast, 32, false, 32},
        {umbrix::kAlphaInfoPremultipliedFirst, 1, true, 8},   // 1-bit source: 8-bit rows, not 0 bytes
        {umbrix::kAlphaInfoLast, 12, false, 16},
    };
    auto img = uniform(3, 2, 0.999f, 1.5f, 0.5f);
    img->setRestoreAlpha(true);
    // The export depth stays at 8 for the whole loop, so the 16-bit and 32-bit results can only
    // come from the original depth.
    img->setExportDepth(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alphaInfo << " depth " << c.depth);
        img->setOriginalAlphaInfo(c.alphaInfo);
        img->setOriginalBitsPerComponent(c.depth);
        auto bm = img->newCGImageForExport();
        ASSERT_TRUE(bm);
        EXPECT_EQ(bm->components, 4);
        EXPECT_EQ(bm->bitsPerComponent, c.bits);
        // Four samples of bits / 8 bytes are bits / 2 bytes per pixel, so 3 pixels take 12 bytes
        // at 8 bits and 48 at 32 bits.
        EXPECT_EQ(bm->bytesPerRow, static_cast<std::size_t>(c.bits / 2) * 3);
        EXPECT_EQ(bm->alphaInfo, c.alphaInfo);
        EXPECT_EQ(bm->alpha, c.first ? PlatformBitmap::AlphaPosition::First
                                     : PlatformBitmap::AlphaPosition::Last);
        EXPECT_EQ(bm->icc, umbrix::workingProfileBytes());
        // These are sample indexes within a pixel: A, R, G, B with alpha first, otherwise R, G, B,
        // A. Multiplying by s turns them into byte offsets.
        const std::size_t a = c.first ? 0 : 3, r = c.first ? 1 : 0;
        const std::uint8_t* px = bm->row(1) + 2 * bm->bytesPerRow / 3;  // last pixel
        const std::size_t s = static_cast<std::size_t>(c.bits / 8);
        if (c.bits == 8) {
            // Alpha is 1 in the whole image, so premultiplied and straight layouts share the same
            // expected colours.
            EXPECT_EQ(px[a], 255);
            EXPECT_EQ(px[r], 254);
            EXPECT_EQ(px[r + 1], 255);
            EXPECT_EQ(px[r + 2], 127);
        } else if (c.bits == 16) {
            EXPECT_EQ(u16(px + a * s), 65535);
            EXPECT_EQ(u16(px + r * s), 65469);
            EXPECT_EQ(u16(px + (r + 1) * s), 65535);
            EXPECT_EQ(u16(px + (r + 2) * s), 32767);
        } else {
            float v[4];
            std::memcpy(v, px, 16);
            EXPECT_EQ(v[a], 1.0f);
            EXPECT_EQ(v[r], 0.999f);
            // Float samples keep 1.5, where the integer formats above cut it to their maximum.
            EXPECT_EQ(v[r + 1], 1.5f);
        }
    }
}

TEST(QBImageExportTest, SixteenBitTiffCarriesTheWorkingProfile) {
    auto img = uniform(8, 4, 0.25f, 0.5f, 0.75f);
    img->setExportDepth(16);
    auto props = std::make_shared<umbrix::ImageProperties>();
    props->set(umbrix::kImagePropertyTIFFDictionary, "Software", std::string("Umbrix RW"));
    img->setImageProperties(props);
    auto bm = img->newCGImageForExport();
    ASSERT_TRUE(bm);
    // The process id keeps test processes that run at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("qbimage-export-" + std::to_string(::getpid()) + ".tif");
    std::string error;
    ASSERT_TRUE(bm->writeToFile(path.string(), img->imageProperties().get(), &error)) << error;

    auto in = OIIO::ImageInput::open(path.string());
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.width, 8);
    EXPECT_EQ(spec.nchannels, 3);
    EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT16);
    const OIIO::ParamValue* icc = spec.find_attribute("ICCProfile");
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(icc->type().size()), umbrix::workingProfileBytes().size());
    EXPECT_EQ(spec.get_string_attribute("Software"), "Umbrix RW");
    std::vector<std::uint16_t> px(8 * 4 * 3);
    // The arguments select subimage 0, mip level 0 and channels 0 up to but not including 3.
    ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT16, px.data()));
    EXPECT_EQ(px[0], QBLaneTo16(0.25f));
    EXPECT_EQ(px[1], QBLaneTo16(0.5f));
    EXPECT_EQ(px[2], QBLaneTo16(0.75f));
    in->close();
    std::filesystem::remove(path);
}

TEST(QBImageExportTest, AlphaFirstBitmapIsWrittenAsRGBA) {
    auto img = uniform(2, 2, 1.0f, 0.0f, 0.5f);
    img->setRestoreAlpha(true);
    img->setOriginalAlphaInfo(umbrix::kAlphaInfoPremultipliedFirst);
    img->setOriginalBitsPerComponent(8);
    auto bm = img->newCGImageForExport();
    const auto path = std::filesystem::temp_directory_path() /
                      ("qbimage-argb-" + std::to_string(::getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(bm->writeToFile(path.string(), nullptr, &error)) << error;
    auto in = OIIO::ImageInput::open(path.string());
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().nchannels, 4);
    std::uint8_t px[16];
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, px));
    // In memory the pixel is 255, 255, 0, 127 with alpha first. The file must hold 255, 0, 127,
    // 255, so the writer has to move alpha to the end.
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 127);
    EXPECT_EQ(px[3], 255);
    in->close();
    std::filesystem::remove(path);
}

}  // namespace
