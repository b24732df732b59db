// The raw road: LibRaw through RawLoader, camera data, crop box, orientation.
#include <cmath>

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include "imaging/ColorTemperature.h"
#include "imaging/QBImage.h"
#include "imaging/QBImageLoading.h"
#include "imaging/RawLoader.h"
#include "imaging/fixtures/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// Writes two small DNG files into a temporary folder for each test: a 64 x 48 landscape one, and
// one with the same stored layout marked as needing a turn.
class RawLoading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures::writeDng(dir / "tiny.dng"));
        fixtures::DngOptions portrait;
        // Orientation 6 means a quarter turn clockwise for display, so 64 x 48 stored pixels
        // appear as 48 x 64.
        portrait.orientation = 6;
        ASSERT_TRUE(fixtures::writeDng(dir / "portrait.dng", portrait));
    }
    TempDir dir;
};

// Mean of the green lane over a w x h block at (x0, y0).
float meanGreen(const QBImage& image, size_t x0, size_t y0, size_t w, size_t h) {
    // Pixels are laid out A, R, G, B, which puts green at offset 2: at (4, 4) in a 64-wide image
    // that is float (4 x 64 + 4) x 4 + 2 = 1042. The block must lie inside the image and must not
    // be empty, as neither is checked. The sum is kept in double, and only the mean is rounded to
    // float.
    double sum = 0;
    for (size_t y = y0; y < y0 + h; ++y)
        for (size_t x = x0; x < x0 + w; ++x) sum += image.data()[(y * image.imageWidth() + x) * 4 + 2];
    return static_cast<float>(sum / double(w * h));
}

TEST_F(RawLoading, DngGivesCameraDataAndLinearPixelsInPreviewMode) {
    auto image = QBImage::imageWithURL(dir / "tiny.dng");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isRaw());
    EXPECT_EQ(image->imageWidth(), 64u);
    EXPECT_EQ(image->imageHeight(), 48u);
    EXPECT_EQ(image->mode(), QBImage::kModePreview);
    EXPECT_EQ(image->originalBitsPerComponent(), 16);
    EXPECT_EQ(image->exportDepth(), 16);
    // The raw road leaves the fields about the source container empty: no type, no original colour
    // space, alpha info 0. The depth is reported as 16 bits.
    EXPECT_EQ(image->type(), "");
    EXPECT_FALSE(image->originalColorSpace());
    EXPECT_EQ(image->originalAlphaInfo(), 0u);
    ASSERT_TRUE(image->imageProperties());
    EXPECT_FALSE(image->imageProperties()->find(umbrix::kImagePropertyTIFFDictionary,
                                                umbrix::kImagePropertyTIFFSoftware));

    const CamData cam = image->camData();
    EXPECT_EQ(cam.rgbMax, 65520);  // 4095 x 16
    EXPECT_EQ(cam.colors, 3);
    // cam_rgb times rgb_cam must give the identity over the three colours: 1 on the diagonal and 0
    // elsewhere, within 1e-6. This catches a transposed or wrongly normalised inverse, which
    // comparing single entries could miss.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double p = 0;
            for (int k = 0; k < 3; ++k) p += cam.cam_rgb[i][k] * cam.rgb_cam[k][j];
            EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-6) << i << j;
        }
    // With three colours the fourth row has no meaning. It has to stay zero all the same, because
    // the raw test compares the whole record byte by byte.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(cam.cam_rgb[3][j], 0.0);
        EXPECT_EQ(cam.rgb_cam[3][j], 0.0);
        EXPECT_EQ(cam.cam_xyz[3][j], 0.0);
    }

    // As-shot white from LibRaw's own record (cam_mul = 1 / AsShotNeutral).
    auto record = RawLoader::loadDataFromPath((dir / "tiny.dng").string());
    ASSERT_TRUE(record);
    const auto& color = record->data()->imgdata.color;
    // Ratios to green, as only the proportions of the multipliers matter. 2.0 and 1.25 correspond
    // to a neutral of 0.5, 1, 0.8.
    EXPECT_NEAR(color.cam_mul[0] / color.cam_mul[1], 2.0, 1e-3);
    EXPECT_NEAR(color.cam_mul[2] / color.cam_mul[1], 1.25, 1e-3);
    // Works out the expected temperature independently of the loader: each camera channel is
    // weighted by pre_mul / cam_mul, and rgb_cam turns the result into RGB. The image must then
    // hold the same temperature and green value, narrowed to float.
    double white[3];
    for (int c = 0; c < 3; ++c) {
        white[c] = 0;
        for (int k = 0; k < 3; ++k) white[c] += double(color.rgb_cam[c][k] * color.pre_mul[k] / color.cam_mul[k]);
    }
    double t, g;
    RGB_to_Temperature(white, &t, &g);
    EXPECT_FLOAT_EQ(cam.default_temperature, float(t));
    EXPECT_FLOAT_EQ(cam.default_green, float(g));
    // The comparison above would also pass if both sides were wrong in the same way, so the
    // temperature is held to a plausible range as well.
    EXPECT_GT(t, 2000.0);
    EXPECT_LT(t, 15000.0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(cam.pre_mul[c], color.pre_mul[c]);

    const ExifData e = image->exifData();
    // 0.008 s is 1/125.
    EXPECT_NEAR(e.shutter, 0.008f, 1e-6f);
    EXPECT_NEAR(e.FNumber, 5.6f, 1e-5f);
    EXPECT_EQ(e.iso_speed, 400.0f);
    EXPECT_EQ(e.focal_len, 35.0f);

    // Bright top-left quadrant, values within 0..1 after the preview power.
    EXPECT_GT(meanGreen(*image, 4, 4, 8, 8), meanGreen(*image, 40, 30, 8, 8));
    for (size_t i = 0; i < 64 * 48 * 4; ++i) {
        ASSERT_GE(image->data()[i], 0.0f);
        ASSERT_LE(image->data()[i], 1.0f);
    }
}

TEST_F(RawLoading, PortraitDngLoadsUpright) {
    auto image = QBImage::imageWithURL(dir / "portrait.dng");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageWidth(), 48u);
    EXPECT_EQ(image->imageHeight(), 64u);
    // Stored top-left bright quadrant shows top-right once turned clockwise.
    const float topRight = meanGreen(*image, 32, 4, 8, 8);
    EXPECT_GT(topRight, meanGreen(*image, 4, 4, 8, 8) + 0.2f);
    EXPECT_GT(topRight, meanGreen(*image, 32, 50, 8, 8) + 0.1f);
    EXPECT_GT(topRight, meanGreen(*image, 4, 50, 8, 8) + 0.1f);
}

TEST_F(RawLoading, LinearDngLoads) {
    fixtures::DngOptions linear;
    // Stores the pixels as linear raw data, not as a colour filter mosaic. The file must still
    // count as raw and keep its full size.
    linear.linear = true;
    ASSERT_TRUE(fixtures::writeDng(dir / "linear.dng", linear));
    auto image = QBImage::imageWithURL(dir / "linear.dng");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isRaw());
    EXPECT_EQ(image->imageWidth(), 64u);
    EXPECT_EQ(image->imageHeight(), 48u);
}

TEST_F(RawLoading, DataRoadTakesTheRawRoadForRawBytes) {
    // The portrait file shows in one go that the turn is applied for bytes in memory too, not just
    // for files opened by path.
    auto bytes = fixtures::readFile(dir / "portrait.dng");
    auto image = QBImage::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isRaw());
    EXPECT_EQ(image->imageWidth(), 48u);
    EXPECT_EQ(image->imageHeight(), 64u);
    EXPECT_EQ(image->camData().rgbMax, 65520);
}

TEST_F(RawLoading, RecordOpenedFromBytesOutlivesTheCallersCopy) {
    std::unique_ptr<RawRecord> record;
    {
        auto bytes = fixtures::readFile(dir / "tiny.dng");
        record = RawLoader::loadDataFromData(bytes.data(), bytes.size());
        // Wiped before the vector is freed, so a record that only borrowed the memory would read
        // zeros and fail reliably. Freed memory alone might still hold the old bytes and let the
        // test pass.
        std::fill(bytes.begin(), bytes.end(), 0);
    }
    ASSERT_TRUE(record);
    size_t w = 0, h = 0;
    float* data = nullptr;
    // Passes a buffer of four floats per pixel to the caller, who has to release it with
    // std::free, as done below.
    ASSERT_TRUE(RawLoader::extractDataAndRecycle(record->data(), &w, &h, &data));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    // The first lane is alpha, and it comes out opaque.
    EXPECT_EQ(data[0], 1.0f);
    float hi = 0;
    // Looks for the brightest green, since a zeroed source would still give the right sizes and an
    // opaque alpha.
    for (size_t i = 0; i < w * h; ++i) hi = std::max(hi, data[4 * i + 2]);
    EXPECT_GT(hi, 0.5f);
    std::free(data);
    EXPECT_FALSE(RawLoader::loadDataFromData(nullptr, 0));
    EXPECT_FALSE(RawLoader::loadDataFromPath((dir / "missing.dng").string()));
}

// initWithLibrawData with an override size: crop box, portrait swap, refusal.
TEST_F(RawLoading, OverrideSizeCutsACentredBox) {
    struct Case {
        const char* file;
        double w, h;
        bool ok;
        size_t outW, outH;
    };
    // A size of 0 x 0 means no override and gives the full image. Sizes count in the upright view:
    // the portrait file accepts 48 x 64 and refuses 64 x 48, although that is how it is stored.
    // One pixel too many on either side is enough for a refusal.
    const Case cases[] = {
        {"tiny.dng", 0, 0, true, 64, 48},       {"tiny.dng", 64, 48, true, 64, 48},
        {"tiny.dng", 48, 32, true, 48, 32},     {"tiny.dng", 65, 48, false, 0, 0},
        {"tiny.dng", 64, 49, false, 0, 0},      {"portrait.dng", 48, 64, true, 48, 64},
        {"portrait.dng", 32, 48, true, 32, 48}, {"portrait.dng", 64, 48, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Opened afresh for each case, because initWithLibrawData writes its crop box into the
        // record and a later case would inherit it.
        auto record = RawLoader::loadDataFromPath((dir / c.file).string());
        ASSERT_TRUE(record);
        auto image = QBImage::create();
        EXPECT_EQ(image->initWithLibrawData(record->data(), umbrix::Size{c.w, c.h}), c.ok) << c.file << c.w;
        if (!c.ok) continue;
        EXPECT_EQ(image->imageWidth(), c.outW) << c.file << c.w;
        EXPECT_EQ(image->imageHeight(), c.outH) << c.file << c.w;
        const auto& crop = record->data()->imgdata.params.cropbox;
        // True for the landscape crop only. The box is centred: (64 - 48) / 2 = 8 from the left
        // and (48 - 32) / 2 = 8 from the top.
        if (c.w == 48 && c.h == 32) {
            EXPECT_EQ(crop[0], 8u);
            EXPECT_EQ(crop[1], 8u);
            EXPECT_EQ(crop[2], 48u);
            EXPECT_EQ(crop[3], 32u);
        }
    }
}

TEST_F(RawLoading, ZeroMaximumAndZeroMultipliersAreRepaired) {
    struct Case { unsigned maximum; int rgbMax; };
    // The expected values follow from doubling until the maximum reaches at least 32768. 4095
    // needs four doublings (32760 falls just short, then 65520), 16383 needs two and 1 needs
    // fifteen. 40000 is already there and stays as it is. Doubling never gets zero anywhere, so it
    // becomes 65535.
    const Case cases[] = {{0, 65535}, {4095, 65520}, {16383, 65532}, {40000, 40000}, {65535, 65535}, {1, 32768}};
    for (const Case& c : cases) {
        auto record = RawLoader::loadDataFromPath((dir / "tiny.dng").string());
        ASSERT_TRUE(record);
        // A reference into the record, so the edits below are what initWithLibrawData reads.
        auto& color = record->data()->imgdata.color;
        color.maximum = c.maximum;
        // The white calculation divides by these multipliers, so a zero would turn the temperature
        // and green value into infinity or NaN unless it is replaced first.
        color.cam_mul[1] = 0;
        color.cam_mul[3] = 0;
        auto image = QBImage::create();
        // Only the record matters here; a zero maximum may or may not develop.
        image->initWithLibrawData(record->data(), umbrix::Size{0, 0});
        EXPECT_EQ(image->camData().rgbMax, c.rgbMax) << c.maximum;
        EXPECT_TRUE(std::isfinite(image->camData().default_temperature));
        EXPECT_TRUE(std::isfinite(image->camData().default_green));
    }
}

TEST(Pseudoinverse, InvertsTheTransposeAndSurvivesBadMatrices) {
    struct Case {
        const char* name;
        double in[3][3];
        bool singular;
    };
    // The permutation has a zero in its top-left corner, where plain elimination would divide
    // first. The diagonal is easy to follow by hand: 2, 4, 0.5 must give 0.5, 0.25, 2. In the
    // singular case the second row is twice the first, so no inverse exists.
    const Case cases[] = {
        {"camera", {{1.9644, -1.1197, 0.1553}, {-0.2412, 1.6738, -0.4326}, {0.0139, -0.5498, 1.5359}}, false},
        {"permutation (zero first pivot)", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, false},
        {"diagonal", {{2, 0, 0}, {0, 4, 0}, {0, 0, 0.5}}, false},
        {"singular", {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}, true},
        {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
    };
    for (const Case& c : cases) {
        // Left uninitialised, so the function has to write the nine entries itself, also when it
        // finds no inverse.
        double out[3][3];
        pseudoinverse(c.in, out, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                ASSERT_TRUE(std::isfinite(out[i][j])) << c.name;
                if (c.singular) {
                    // Without an inverse the result is exactly the identity, which leaves colours
                    // unchanged and keeps NaN out of the camera matrices.
                    EXPECT_EQ(out[i][j], i == j ? 1.0 : 0.0) << c.name;
                } else {
                    // out = (inᵀ)⁻¹, so outᵀ · in = I.
                    double p = 0;
                    // Summing over the row index k of both matrices multiplies the transpose of
                    // out by in. With the usual row-by-column product, the camera matrix would
                    // fail, as it is not symmetric.
                    for (int k = 0; k < 3; ++k) p += out[k][i] * c.in[k][j];
                    EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-9) << c.name << i << j;
                }
            }
    }
}

}  // namespace
