/*
 * Checks that a QBImage comes back from the keyed archiver as it went in, and that an archive with
 * inconsistent contents fails to decode. The round-trip tests build an image, pass it through
 * roundTrip and compare the two. The forged ones bypass the QBImage encoder: a Forge lists sizes
 * and lengths, decodeForged writes them through a ForgedImage, and the real decoder must accept or
 * refuse the bytes. Each test calls registerArchiveClass before it archives anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/QBImage.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace archive = umbrix::archive;

namespace {

std::shared_ptr<QBImage> richImage() {
    auto img = QBImage::createWithSize(6, 4);
    // The 6 x 4 x 4 = 96 floats run from 0 to 95/96, all different, so a shifted or swapped sample
    // shows up in the byte comparison.
    for (std::size_t i = 0; i < 6 * 4 * 4; ++i) img->data()[i] = float(i) / 96.0f;
    CamData c = CamDataDefault();
    c.default_temperature = 4875.5f;
    c.rgbMax = 65520;
    c.cam_xyz[2][1] = -0.125;
    c.rgb_cam[0][2] = 0.3333333333333333;
    img->setCamData(c);
    img->setExifData(ExifData{800.0f, 1.0f / 250.0f, 2.8f, 50.0f});
    img->setType("public.camera-raw-image");
    img->setOriginalBitsPerComponent(16);
    img->setExportDepth(16);
    img->setOriginalAlphaInfo(umbrix::kAlphaInfoNoneSkipLast);
    img->setRestoreAlpha(true);
    img->setMode(QBImage::kModePreview);
    // A copy of the working profile with one bit changed keeps the same length, so only comparing
    // the bytes can show that the decoder mixed up the two profiles.
    std::vector<std::uint8_t> original = umbrix::workingProfileBytes();
    original[0] ^= 1;  // different bytes from the working space
    img->setOriginalColorSpace(umbrix::IccProfile::fromBytes(original));
    auto props = std::make_shared<umbrix::ImageProperties>();
    props->set("PixelWidth", std::int64_t(6));
    props->set("Description", std::string("test"));
    props->set("{Exif}", "ExposureTime", 0.004);
    props->set("{Exif}", "ISOSpeedRatings", std::vector<double>{100, 800});
    props->set("{TIFF}", "Make", std::string("Maker"));
    props->set("{GPS}", "Altitude", 12.5);
    img->setImageProperties(props);
    return img;
}

// Failures are recorded with EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one. After a failure the caller gets null and has to assert on
// it before use.
std::shared_ptr<QBImage> roundTrip(const QBImage& img) {
    auto bytes = archive::KeyedArchiver::archivedData(img);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
    if (!bytes) return nullptr;
    auto back = archive::KeyedUnarchiver::unarchiveObjectOfClass<QBImage>(*bytes);
    EXPECT_TRUE(back) << (back ? "" : back.error().message);
    return back ? *back : nullptr;
}

TEST(QBImageArchiveTest, RoundTripKeepsEveryField) {
    QBImage::registerArchiveClass();
    auto img = richImage();
    auto back = roundTrip(*img);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageWidth(), 6u);
    EXPECT_EQ(back->imageHeight(), 4u);
    EXPECT_EQ(back->bytesPerRow(), 96u);
    EXPECT_EQ(back->bitsPerPixel(), 128u);
    EXPECT_EQ(back->bitsPerComponent(), 32u);
    EXPECT_EQ(back->type(), img->type());
    EXPECT_EQ(back->originalBitsPerComponent(), 16);
    EXPECT_EQ(back->exportDepth(), 16);
    EXPECT_EQ(back->originalAlphaInfo(), umbrix::kAlphaInfoNoneSkipLast);
    EXPECT_TRUE(back->restoreAlpha());
    EXPECT_EQ(back->mode(), QBImage::kModePreview);
    ASSERT_TRUE(back->hasData());
    EXPECT_EQ(std::memcmp(back->data(), img->data(), img->dataSize()), 0);
    const CamData a = img->camData(), b = back->camData();
    // Comparing the whole record byte by byte also covers fields added to CamData later.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    const ExifData ea = img->exifData(), eb = back->exifData();
    EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0);
    ASSERT_TRUE(back->colorSpace());
    EXPECT_EQ(back->colorSpace()->bytes(), umbrix::workingProfileBytes());
    ASSERT_TRUE(back->originalColorSpace());
    EXPECT_EQ(back->originalColorSpace()->bytes(), img->originalColorSpace()->bytes());
    ASSERT_TRUE(back->imageProperties());
    EXPECT_EQ(*back->imageProperties(), *img->imageProperties());

    // Equal images archive to equal bytes.
    EXPECT_EQ(*archive::KeyedArchiver::archivedData(*img), *archive::KeyedArchiver::archivedData(*back));
}

TEST(QBImageArchiveTest, DataLessAndPlainImagesRoundTrip) {
    QBImage::registerArchiveClass();
    auto nd = richImage()->copyNoData();
    auto back = roundTrip(*nd);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasData());
    EXPECT_EQ(back->imageWidth(), 6u);

    // An image from create() has zero bits per pixel and no profiles, and these must come back as
    // zero and null, not as working defaults.
    auto plain = roundTrip(*QBImage::create());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bitsPerPixel(), 0u);
    EXPECT_EQ(plain->colorSpace(), nullptr);
    EXPECT_EQ(plain->originalColorSpace(), nullptr);
    EXPECT_TRUE(plain->isRaw());  // the all-zero record survives as it was
}

// Writes an archive under the class name "QBImage" with whatever keys a test wants.
class ForgedImage : public archive::Archivable {
public:
    explicit ForgedImage(std::function<void(archive::Encoder&)> f) : f_(std::move(f)) {}
    // The archived name leads the unarchiver to QBImage, so the forged keys reach its decoder.
    std::string archiveClassName() const override { return "QBImage"; }
    void encodeWithCoder(archive::Encoder& coder) const override { f_(coder); }

private:
    std::function<void(archive::Encoder&)> f_;
};

struct Forge {
    // The defaults agree with each other: 2 pixels x 16 bytes = 32 per row, and 3 rows x 32 = 96
    // bytes of data.
    std::int64_t width = 2, height = 3, bpr = 32, bpp = 128, bpc = 32;
    std::size_t dataBytes = 96, camBytes = 320, exifBytes = 16;
    bool withData = true, withCam = true, withExif = true;
    // While this stays null, decodeForged leaves the key out of the archive.
    archive::Object properties;
    std::int64_t alphaInfo = 0;
};

archive::Result<std::shared_ptr<QBImage>> decodeForged(const Forge& f) {
    // The lambda holds f by reference, which works because archivedData runs it before
    // decodeForged returns.
    ForgedImage forged([&](archive::Encoder& c) {
        c.encodeInt64(f.height, "_imageHeight");
        c.encodeInt64(f.width, "_imageWidth");
        c.encodeInt64(f.bpp, "_bitsPerPixel");
        c.encodeInt64(f.bpc, "_bitsPerComponent");
        c.encodeInt64(f.bpr, "_bytesPerRow");
        c.encodeInt64(f.alphaInfo, "_originalAlphaInfo");
        if (!f.properties.isNull()) c.encodeObject(f.properties, "_imageProperties");
        if (f.withData) c.encodeData(archive::Data(f.dataBytes, 0), "_data");
        if (f.withCam) c.encodeData(archive::Data(f.camBytes, 0), "_camData");
        if (f.withExif) c.encodeData(archive::Data(f.exifBytes, 0), "_exifData");
    });
    auto bytes = archive::KeyedArchiver::archivedData(forged);
    EXPECT_TRUE(bytes);
    return archive::KeyedUnarchiver::unarchiveObjectOfClass<QBImage>(*bytes);
}

TEST(QBImageArchiveTest, HostileArchivesAreRejected) {
    QBImage::registerArchiveClass();
    // Without this check the rejections below could all come from a mistake in the shared
    // defaults.
    ASSERT_TRUE(decodeForged(Forge{}));  // the well-formed baseline decodes

    struct Case { const char* what; std::function<void(Forge&)> edit; };
    // Several cases keep the other fields consistent so that a simple size check would miss them.
    // The negative width has a matching row size, -2 x 16 = -32. In the size overflow the row size
    // 2^40 x 16 = 2^44 is right, but 2^30 rows make 2^74 bytes, too many for 64 bits. In the row
    // size overflow 2^61 x 16 = 2^65 wraps to 0, which would match the stored 0. The alpha info
    // 2^33 would become 0 if cut to 32 bits.
    const Case cases[] = {
        {"data one byte short", [](Forge& f) { f.dataBytes = 95; }},
        {"data one byte long", [](Forge& f) { f.dataBytes = 97; }},
        {"bytes per row too large", [](Forge& f) { f.bpr = 64; }},
        {"bytes per row too small", [](Forge& f) { f.bpr = 16; }},
        {"bits per pixel", [](Forge& f) { f.bpp = 64; }},
        {"bits per component", [](Forge& f) { f.bpc = 16; }},
        {"negative width", [](Forge& f) { f.width = -2; f.bpr = -32; }},
        {"size overflow", [](Forge& f) { f.width = std::int64_t(1) << 40; f.height = std::int64_t(1) << 30; f.bpr = std::int64_t(1) << 44; }},
        {"row size overflow", [](Forge& f) { f.width = std::int64_t(1) << 61; f.bpr = 0; f.height = 1; }},
        {"camera data short", [](Forge& f) { f.camBytes = 319; }},
        {"camera data long", [](Forge& f) { f.camBytes = 321; }},
        {"camera data missing", [](Forge& f) { f.withCam = false; }},
        {"shooting data short", [](Forge& f) { f.exifBytes = 15; }},
        {"shooting data long", [](Forge& f) { f.exifBytes = 17; }},
        {"shooting data missing", [](Forge& f) { f.withExif = false; }},
        {"data-less with odd bits", [](Forge& f) { f.withData = false; f.bpp = 64; }},
        {"alpha info beyond 32 bits", [](Forge& f) { f.alphaInfo = std::int64_t(1) << 33; }},
        {"properties not a dictionary", [](Forge& f) { f.properties = archive::Object::string("x"); }},
        {"properties holding data",
         [](Forge& f) {
             // The outer object is a valid dictionary here, so the decoder has to look at the
             // values inside to refuse it.
             archive::Dictionary d;
             d.set("blob", archive::Object::data({1, 2}));
             f.properties = archive::Object::dictionary(d);
         }},
    };
    for (const Case& c : cases) {
        // A fresh Forge for each case keeps one edit from leaking into the next.
        Forge f;
        c.edit(f);
        auto r = decodeForged(f);
        EXPECT_FALSE(r) << c.what;
    }
    // Without pixel data a data-less image with consistent sizes is fine.
    Forge ok;
    ok.withData = false;
    auto r = decodeForged(ok);
    ASSERT_TRUE(r);
    EXPECT_FALSE((*r)->hasData());
}

}  // namespace
