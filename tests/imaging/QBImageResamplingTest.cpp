#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/QBImage.h"

using umbrix::Rect;
using umbrix::Size;

namespace {

// An image whose lanes are f(x, y) at each pixel centre (picture coordinates,
// y up); A is lane index based so lanes can be told apart.
template <class F>
std::shared_ptr<QBImage> makeImage(std::size_t w, std::size_t h, F f) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c) {
            const double x = c + 0.5, y = h - r - 0.5;
            const float v = static_cast<float>(f(x, y));
            float* px = p + (r * w + c) * 4;
            px[0] = 1.0f;
            px[1] = v;
            px[2] = v * 0.5f;
            px[3] = 1.0f - v;
        }
    return image;
}

// Distinct value per pixel, all in 0..1.
std::shared_ptr<QBImage> makeNumbered(std::size_t w, std::size_t h) {
    return makeImage(w, h, [w, h](double x, double y) {
        return (std::floor(y) * w + std::floor(x)) / static_cast<double>(w * h);
    });
}

std::shared_ptr<QBImage> makeRaw(std::shared_ptr<QBImage> image, std::int32_t mode) {
    CamData raw = CamDataDefault();
    raw.default_temperature = 5100.0f;
    raw.pre_mul[0] = 2.1f;
    image->setCamData(raw);
    image->setMode(mode);
    return image;
}

std::vector<float> bytesOf(const QBImage& image) {
    return std::vector<float>(image.data(), image.data() + image.imageWidth() * image.imageHeight() * 4);
}

// Memory row `row` (top first) of the image, `count` pixels from column `col`.
const float* pixelAt(const QBImage& image, std::size_t col, std::size_t row) {
    return image.data() + (row * image.imageWidth() + col) * 4;
}

}  // namespace

TEST(QBImageResampling, WholeImageQuarterScaleGives1000x750) {
    auto image = QBImage::createWithSize(4000, 3000);
    std::memset(image->data(), 0, image->dataSize());
    Size newSize;
    umbrix::ImageBuffer buffer = image->newDataFromRect(Rect(0, 0, 4000, 3000), Size{1000, 1000}, &newSize, true);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(newSize, (Size{1000, 750}));
    EXPECT_EQ(buffer.size(), 1000u * 750u * 16u);
}

TEST(QBImageResampling, FractionalRectAtUnitScaleIsAPlainRowCopy) {
    const std::size_t W = 160, H = 90;
    auto image = makeNumbered(W, H);
    Size newSize;
    umbrix::ImageBuffer buffer = image->newDataFromRect(Rect(10.5, 20.25, 100, 50), Size{100, 50}, &newSize, true);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(newSize, (Size{101, 51}));
    // x0 = 10, y1 = 71: result row i is source row (H - 71 + i) from column 10.
    for (std::size_t i = 0; i < 51; ++i)
        ASSERT_EQ(0, std::memcmp(buffer.floats() + i * 101 * 4, pixelAt(*image, 10, H - 71 + i), 101 * 16)) << i;
}

TEST(QBImageResampling, RectangleBeyondTheRightEdgeIsShortenedBeforeScaling) {
    auto image = makeNumbered(200, 100);
    // 30 pixels past the edge: w becomes 70, so s = 35 / 70 = 0.5 (not 0.35).
    Size newSize;
    umbrix::ImageBuffer buffer = image->newDataFromRect(Rect(130, 0, 100, 100), Size{35, 100}, &newSize, true);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(newSize, (Size{35, 50}));  // x0 = 65, x1 = 100; y1 = 50
}

TEST(QBImageResampling, UnitRectAtOriginTakesTheBottomRows) {
    const std::size_t W = 40, H = 30;
    auto image = makeNumbered(W, H);
    auto cut = image->QBImageFromRect(Rect(0, 0, 10, 10), Size{10, 10}, true);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->imageWidth(), 10u);
    ASSERT_EQ(cut->imageHeight(), 10u);
    EXPECT_EQ(cut->bytesPerRow(), 160u);
    for (std::size_t i = 0; i < 10; ++i)
        ASSERT_EQ(0, std::memcmp(pixelAt(*cut, 0, i), pixelAt(*image, 0, H - 10 + i), 160)) << i;
}

TEST(QBImageResampling, RawReceiverInExportModeIsNeverWritten) {
    for (bool highQuality : {true, false}) {
        for (Size target : {Size{40, 30}, Size{13, 9}}) {
            auto image = makeRaw(makeNumbered(40, 30), QBImage::kModeExport);
            const std::vector<float> before = bytesOf(*image);
            auto cut = image->QBImageFromRect(Rect(0, 0, 40, 30), target, highQuality);
            ASSERT_TRUE(cut);
            auto part = image->QBImageFromRect(Rect(3.5, 2, 20, 20), target, highQuality);
            ASSERT_TRUE(part);
            EXPECT_EQ(image->mode(), QBImage::kModeExport);
            EXPECT_EQ(cut->mode(), QBImage::kModeExport);
            EXPECT_EQ(part->mode(), QBImage::kModeExport);
            EXPECT_EQ(0, std::memcmp(before.data(), image->data(), before.size() * sizeof(float)))
                << "receiver changed (hq " << highQuality << ")";
        }
    }
    // At unit scale the linear result equals the source within rounding of
    // the two powers.
    auto image = makeRaw(makeNumbered(40, 30), QBImage::kModeExport);
    auto cut = image->QBImageFromRect(Rect(0, 0, 40, 30), Size{40, 30}, true);
    ASSERT_TRUE(cut);
    for (std::size_t i = 0; i < 40 * 30 * 4; ++i)
        ASSERT_NEAR(cut->data()[i], image->data()[i], 2e-6f + 2e-6f * image->data()[i]) << i;
}

// Readers on other threads may cut from the same raw image at once: nothing
// is switched in place, so every result is the same and the source intact.
TEST(QBImageResampling, ConcurrentCutOutsOfARawImageAgree) {
    auto image = makeRaw(makeNumbered(120, 90), QBImage::kModeExport);
    const std::vector<float> before = bytesOf(*image);
    auto reference = image->QBImageFromRect(Rect(10, 5, 90, 70), Size{30, 30}, true);
    ASSERT_TRUE(reference);
    std::vector<std::shared_ptr<QBImage>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) results[t] = image->QBImageFromRect(Rect(10, 5, 90, 70), Size{30, 30}, true);
        });
    for (auto& th : threads) th.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(0, std::memcmp(r->data(), reference->data(), reference->dataSize()));
    }
    EXPECT_EQ(0, std::memcmp(before.data(), image->data(), before.size() * sizeof(float)));
    EXPECT_EQ(image->mode(), QBImage::kModeExport);
}

TEST(QBImageResampling, RawPreviewAndNonRawSourcesKeepTheirValues) {
    auto raw = makeRaw(makeNumbered(20, 10), QBImage::kModePreview);
    auto cut = raw->QBImageFromRect(Rect(0, 0, 20, 10), Size{20, 10}, true);
    ASSERT_TRUE(cut);
    EXPECT_EQ(raw->mode(), QBImage::kModePreview);
    EXPECT_EQ(cut->mode(), QBImage::kModeExport);  // results are linear
    EXPECT_NEAR(cut->data()[5 * 4 + 1], std::pow(raw->data()[5 * 4 + 1], 2.4f), 1e-6f);

    auto plain = makeNumbered(20, 10);
    auto copy = plain->QBImageFromRect(Rect(0, 0, 20, 10), Size{20, 10}, true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(0, std::memcmp(copy->data(), plain->data(), plain->dataSize()));
    EXPECT_EQ(copy->camData().default_temperature, 6500.0f);
}

TEST(QBImageResampling, ResultCarriesTheReceiversMetadata) {
    auto image = makeNumbered(64, 48);
    image->setType("public.tiff");
    image->setExportDepth(16);
    image->setOriginalBitsPerComponent(16);
    image->setOriginalAlphaInfo(3);
    image->setRestoreAlpha(true);
    ExifData exif = ExifDataEmpty();
    exif.iso_speed = 400;
    image->setExifData(exif);
    auto small = image->QBImageConstrainedToSize(Size{16, 16});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->imageWidth(), 16u);
    EXPECT_EQ(small->imageHeight(), 12u);
    EXPECT_EQ(small->bytesPerRow(), 16u * 16u);
    EXPECT_EQ(small->bitsPerPixel(), 128u);
    EXPECT_EQ(small->type(), "public.tiff");
    EXPECT_EQ(small->exportDepth(), 16);
    EXPECT_EQ(small->originalBitsPerComponent(), 16);
    EXPECT_EQ(small->originalAlphaInfo(), 3u);
    EXPECT_TRUE(small->restoreAlpha());
    EXPECT_EQ(small->exifData().iso_speed, 400.0f);
}

// Rectangles outside the picture are clamped to it or give nothing, and never
// read outside the buffer (this test is meant to run under AddressSanitizer).
TEST(QBImageResampling, BadRectanglesAreClampedOrEmpty) {
    const std::size_t W = 50, H = 40;
    auto image = makeNumbered(W, H);
    struct Case {
        Rect rect;
        Size size;
        Size expect;  // (0, 0) = empty
    } cases[] = {
        {Rect(-10, -5, 30, 20), Size{30, 20}, Size{20, 15}},     // negative origin clamped
        {Rect(-10, -5, 30, 20), Size{10, 7.5}, Size{10, 8}},     // ... and scaled (s = 0.5)
        {Rect(40, 30, 30, 30), Size{30, 30}, Size{10, 10}},      // past both far edges
        {Rect(0, 0, 500, 400), Size{25, 20}, Size{25, 20}},      // far too big: the whole picture
        {Rect(60, 0, 10, 10), Size{10, 10}, Size{}},             // disjoint, right
        {Rect(-20, -20, 10, 10), Size{10, 10}, Size{}},          // disjoint, below left
        {Rect(0, 0, 0, 10), Size{10, 10}, Size{}},               // zero width
        {Rect(0, 0, 10, -3), Size{10, 10}, Size{}},              // negative height
        {Rect(0, 0, 10, 10), Size{0, 10}, Size{}},               // zero target
        {Rect(0, 0, 10, 10), Size{-4, 10}, Size{}},              // negative target
        {Rect(std::nan(""), 0, 10, 10), Size{10, 10}, Size{}},   // not a number
        {Rect(0, 0, 10, 10), Size{std::nan(""), 10}, Size{}},
        {Rect(0, 0, HUGE_VAL, HUGE_VAL), Size{50, 40}, Size{50, 40}},
        {Rect(5, 5, 50, 40), Size{50, 40}, Size{45, 35}},        // not the whole image: origin counts
    };
    for (bool hq : {true, false})
        for (const Case& k : cases) {
            Size newSize{-1, -1};
            umbrix::ImageBuffer buffer = image->newDataFromRect(k.rect, k.size, &newSize, hq);
            EXPECT_EQ(newSize, k.expect) << k.rect.minX() << "," << k.rect.minY() << " " << k.rect.width() << "x"
                                         << k.rect.height();
            EXPECT_EQ(static_cast<bool>(buffer), k.expect.width > 0);
            if (buffer) {
                EXPECT_EQ(buffer.size(), static_cast<std::size_t>(k.expect.width * k.expect.height * 16));
            }
            auto cut = image->QBImageFromRect(k.rect, k.size, hq);
            EXPECT_EQ(static_cast<bool>(cut), k.expect.width > 0);
        }
    // The clamped cut at unit scale holds the pixels of the clamped rectangle:
    // (5, 5, 45, 35) -> rows 0..34 from the top, columns 5..49.
    auto cut = image->QBImageFromRect(Rect(5, 5, 50, 40), Size{50, 40}, true);
    ASSERT_TRUE(cut);
    for (std::size_t i = 0; i < 35; ++i)
        ASSERT_EQ(0, std::memcmp(pixelAt(*cut, 0, i), pixelAt(*image, 5, i), 45 * 16)) << i;

    auto empty = QBImage::create();
    Size newSize;
    EXPECT_FALSE(empty->newDataFromRect(Rect(0, 0, 1, 1), Size{1, 1}, &newSize, true));
    EXPECT_FALSE(empty->cropByRect(Rect(0, 0, 1, 1), 0.0));
}

// Shrinking a zone plate 10x through the image interface leaves no moire
// where the rings are finer than the result can hold.
TEST(QBImageResampling, ZonePlateShrunkTenfoldKeepsEnergyAboveNyquistSmall) {
    const std::size_t side = 600;
    const double rmax = 290, c = side / 2.0;
    auto image = makeImage(side, side, [&](double x, double y) {
        const double r2 = (x - c) * (x - c) + (y - c) * (y - c);
        return r2 > rmax * rmax ? 0.5 : 0.5 + 0.5 * std::cos(M_PI * r2 / (2 * rmax));
    });
    auto small = image->QBImageConstrainedToSize(Size{60, 60});
    ASSERT_TRUE(small);
    ASSERT_EQ(small->imageWidth(), 60u);
    // Source frequency r / (2 rmax) cycles a pixel; the new Nyquist limit
    // (0.05) is at r = 29. Beyond 2x that only above-Nyquist content remains.
    double sum = 0;
    int n = 0;
    for (std::size_t r = 0; r < 60; ++r)
        for (std::size_t col = 0; col < 60; ++col) {
            const double x = (col + 0.5) * 10, y = (60 - r - 0.5) * 10;
            const double rad = std::hypot(x - c, y - c);
            if (rad < 58 || rad > rmax - 20) continue;
            const double d = pixelAt(*small, col, r)[1] - 0.5;
            sum += d * d;
            ++n;
        }
    EXPECT_LT(std::sqrt(sum / n), 0.01);
}

TEST(QBImageResampling, CropWithoutRotationEqualsTheRowCopy) {
    const std::size_t W = 64, H = 48;
    auto image = makeNumbered(W, H);
    for (Rect rect : {Rect(0, 0, 64, 48), Rect(7, 5, 30, 20), Rect(33, 27, 31, 21)}) {
        auto cropped = image->cropByRect(rect, 0.0);
        auto copied = image->QBImageFromRect(rect, rect.size, true);
        ASSERT_TRUE(cropped);
        ASSERT_TRUE(copied);
        ASSERT_EQ(cropped->imageWidth(), copied->imageWidth());
        ASSERT_EQ(cropped->imageHeight(), copied->imageHeight());
        EXPECT_EQ(0, std::memcmp(cropped->data(), copied->data(), copied->dataSize()))
            << rect.minX() << "," << rect.minY();
    }
}

TEST(QBImageResampling, CropOfFractionalSizeTruncates) {
    auto image = makeNumbered(120, 100);
    auto cropped = image->cropByRect(Rect(3.25, 4.75, 99.5, 80.2), 0.01);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->imageWidth(), 99u);
    EXPECT_EQ(cropped->imageHeight(), 80u);
    EXPECT_EQ(cropped->bytesPerRow(), 1584u);
    EXPECT_EQ(cropped->dataSize(), 1584u * 80u);
}

// On a linear ramp the interpolation is close enough to check the geometry
// (the cubic kernel is off by < 3e-4 here; half a pixel of misplacement
// would be off by about 1e-3):
// sample point (x, y) + c + R(theta)(p - c), counter-clockwise in y-up terms.
TEST(QBImageResampling, CropRotatesCounterClockwiseAboutTheRectangleCentre) {
    const std::size_t W = 200, H = 160;
    const auto ramp = [&](double x, double y) { return 0.1 + 0.5 * x / W + 0.3 * y / H; };
    auto image = makeImage(W, H, ramp);
    const std::vector<float> before = bytesOf(*image);
    struct Case {
        Rect rect;
        double theta;
    } cases[] = {{Rect(50, 40, 100, 80), M_PI / 2}, {Rect(60.5, 30.25, 80.7, 70.3), 0.3},
                 {Rect(40, 50, 90, 60), -0.0873}};
    for (const Case& k : cases) {
        auto cropped = image->cropByRect(k.rect, k.theta);
        ASSERT_TRUE(cropped);
        const double cx = k.rect.width() / 2, cy = k.rect.height() / 2;
        const std::size_t w = cropped->imageWidth(), h = cropped->imageHeight();
        for (std::size_t m = 0; m < h; ++m)
            for (std::size_t i = 0; i < w; ++i) {
                const double px = i + 0.5 - cx, py = h - m - 0.5 - cy;
                const double qx = k.rect.minX() + cx + std::cos(k.theta) * px - std::sin(k.theta) * py;
                const double qy = k.rect.minY() + cy + std::sin(k.theta) * px + std::cos(k.theta) * py;
                if (qx < 3 || qy < 3 || qx > W - 3 || qy > H - 3) continue;
                ASSERT_NEAR(pixelAt(*cropped, i, m)[1], ramp(qx, qy), 4e-4) << "theta " << k.theta << " at " << i << "," << m;
            }
    }
    EXPECT_EQ(0, std::memcmp(before.data(), image->data(), before.size() * sizeof(float)));
}

TEST(QBImageResampling, CropLeavesUncoveredPixelsZeroAndKeepsTheMode) {
    auto image = makeRaw(makeImage(40, 30, [](double, double) { return 0.8; }), QBImage::kModeExport);
    // Half of the rectangle lies left of the picture.
    auto cropped = image->cropByRect(Rect(-20, 0, 40, 30), 0.0);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->mode(), QBImage::kModeExport);
    EXPECT_TRUE(cropped->isRaw());
    EXPECT_EQ(pixelAt(*cropped, 2, 15)[1], 0.0f);
    EXPECT_EQ(pixelAt(*cropped, 2, 15)[0], 0.0f);
    EXPECT_FLOAT_EQ(pixelAt(*cropped, 30, 15)[1], 0.8f);
    // Entirely outside: all zero.
    auto outside = image->cropByRect(Rect(500, 500, 8, 8), 0.4);
    ASSERT_TRUE(outside);
    for (std::size_t i = 0; i < 8 * 8 * 4; ++i) ASSERT_EQ(outside->data()[i], 0.0f);
    // No pixels at all.
    EXPECT_FALSE(image->cropByRect(Rect(0, 0, 0.9, 10), 0.0));
    EXPECT_FALSE(image->cropByRect(Rect(0, 0, 10, 10), std::nan("")));
    EXPECT_FALSE(image->cropByRect(Rect(0, 0, HUGE_VAL, 10), 0.0));
}
