// Raw development and white balance: the curve, the balance multipliers, the
// white-point measurement, the per-pixel development and the colour shift of
// ordinary images.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/ColorTemperature.h"
#include "imaging/QBEVWBFilter.h"
#include "imaging/QBImage.h"

namespace {

// A raw record that changes little: unit multipliers, white level 65536
// (scale 1), cam_rgb identity and rgb_cam = `gain` x identity.
CamData simpleRawRecord(double gain = 1.0) {
    CamData c = CamDataDefault();
    c.rgbMax = 65536;
    c.default_temperature = 5200.0f;
    c.default_green = 1.1f;
    for (int i = 0; i < 3; ++i) c.rgb_cam[i][i] = gain;
    return c;
}

// A record in the shape the raw loader makes: rgb_cam of a camera, cam_rgb
// its inverse, unequal pre_mul, a 12-bit white level.
CamData cameraRecord() {
    CamData c;
    std::memset(&c, 0, sizeof c);
    const double m[3][3] = {{1.80, -0.62, -0.18}, {-0.22, 1.51, -0.29}, {0.03, -0.55, 1.52}};
    double inv[3][3];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, r = (i + 1) % 3, s = (i + 2) % 3;
            inv[i][j] = (m[a][r] * m[b][s] - m[a][s] * m[b][r]) / det;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            c.rgb_cam[i][j] = m[i][j];
            c.cam_rgb[i][j] = inv[i][j];
        }
    c.pre_mul[0] = 2.1f;
    c.pre_mul[1] = 1.0f;
    c.pre_mul[2] = 1.6f;
    c.rgbMax = 65520;
    c.colors = 3;
    c.default_temperature = 5200.0f;
    c.default_green = 1.1f;
    return c;
}

std::shared_ptr<QBImage> image(std::size_t w, std::size_t h, const CamData& cam, float r, float g, float b,
                               float a = 1.0f) {
    auto img = QBImage::createWithSize(w, h);
    img->setCamData(cam);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = a;
        p[4 * i + 1] = r;
        p[4 * i + 2] = g;
        p[4 * i + 3] = b;
    }
    return img;
}

void setPixel(QBImage& img, std::size_t i, float r, float g, float b) {
    float* p = img.data() + 4 * i;
    p[1] = r;
    p[2] = g;
    p[3] = b;
}

// A picture of smooth, partly bright colours (some lanes above 1).
std::shared_ptr<QBImage> gradient(std::size_t w, std::size_t h, const CamData& cam, float scale = 1.0f) {
    auto img = image(w, h, cam, 0, 0, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float u = float(x) / float(w - 1), v = float(y) / float(h - 1);
            setPixel(*img, y * w + x, scale * 1.2f * u, scale * 0.9f * v, scale * 0.5f * (u + v));
        }
    return img;
}

bool sameBytes(const QBImage& a, const QBImage& b) {
    return a.dataSize() == b.dataSize() && std::memcmp(a.data(), b.data(), a.dataSize()) == 0;
}

}  // namespace

// ---- Curve ------------------------------------------------------------------

TEST(QBEVWBFilterCurve, ConstantsOfTheFilterCurve) {
    const auto k = QBEVWBFilter::curveConstants(QBEVWBFilter::kCurveToe, QBEVWBFilter::kCurveExponent);
    EXPECT_NEAR(k.a, 0.44433, 1e-5);
    EXPECT_NEAR(k.b, -0.022477, 1e-6);
    EXPECT_NEAR(k.s, 1.022994, 1e-6);
    EXPECT_NEAR(k.g, 4.18743, 1e-5);
    // A toe of 1 or more: a straight line.
    const auto flat = QBEVWBFilter::curveConstants(1.0f, 0.5f);
    EXPECT_EQ(flat.a, 0.0);
    EXPECT_EQ(flat.g, 1.0);
}

TEST(QBEVWBFilterCurve, TableAtZeroToeAndWhitePoint) {
    std::vector<uint16_t> t(QBEVWBFilter::kCurveSize);
    const float toe = QBEVWBFilter::kCurveToe, p = QBEVWBFilter::kCurveExponent;
    for (uint32_t white : {65535u, 32760u, 256u}) {
        SCOPED_TRACE(white);
        QBEVWBFilter::BuildEVGammaCurve(2 << 16, t.data(), white, toe, p);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[65535], 65535);
        EXPECT_EQ(t[white], 65535);        // f = 1
        // (f s + b s)^a reaches 1 at f = 1, so the top entries just below the
        // white point are already full; well below it they are not.
        EXPECT_LT(t[white - white / 64], 65535);
        for (uint32_t i = 1; i < 65536; ++i) ASSERT_LE(t[i - 1], t[i]) << i;  // monotone
    }
    // Linear below the toe (f g 65535), power above it; they meet at the toe.
    QBEVWBFilter::BuildEVGammaCurve(0, t.data(), 65535, toe, p);
    EXPECT_EQ(t[100], uint16_t(100.0 / 65535.0 * 4.18743 * 65535.0));
    const uint32_t toeIndex = 2651;  // first i with i / 65535 >= 0.04045
    ASSERT_GE(float(toeIndex) / 65535.0f, toe);
    ASSERT_LT(float(toeIndex - 1) / 65535.0f, toe);
    EXPECT_NEAR(t[toeIndex - 1], (toeIndex - 1) / 65535.0 * 4.18743 * 65535.0, 1.0);
    EXPECT_NEAR(t[toeIndex], std::pow(0.04045 * 1.022994 - 0.022477 * 1.022994, 0.44433) * 65536.0, 3.0);
    EXPECT_NEAR(t[32768], std::pow((32768.0 / 65535.0) * 1.022994 - 0.022477 * 1.022994, 0.44433) * 65536.0, 2.0);
}

// ---- Balance -------------------------------------------------------------------

TEST(QBEVWBFilterBalance, DefaultRecordAtDaylight) {
    float wb[3], clip = 0;
    QBEVWBFilter::GetWBFromTemp(wb, &clip, 6500, 1.0f, CamDataDefault());
    double rgb[3];
    Temperature_to_RGB(rgb, 6500);
    double mul[3] = {1 / rgb[0], 1 / rgb[1], 1 / rgb[2]};
    const double lo = std::min({mul[0], mul[1], mul[2]});
    for (double& m : mul) m /= lo;
    const double M = std::max({mul[0], mul[1], mul[2]});
    const double r = 65535.0 / 65536.0;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(wb[c], mul[c] / M / r, 1e-6) << c;
    EXPECT_NEAR(clip, 1 / M, 1e-7);
    // The largest multiplier is 1 / r, the smallest 1 / (M r).
    EXPECT_NEAR(std::max({wb[0], wb[1], wb[2]}), 1 / r, 1e-6);
}

TEST(QBEVWBFilterBalance, TintDividesTheGreenOfTheDaylightColour) {
    float neutral[3], greener[3];
    QBEVWBFilter::GetWBFromTemp(neutral, nullptr, 5000, 1.0f, cameraRecord());
    QBEVWBFilter::GetWBFromTemp(greener, nullptr, 5000, 2.0f, cameraRecord());
    // Less green in the light means a larger green multiplier relative to red.
    EXPECT_GT(greener[1] / greener[0], neutral[1] / neutral[0]);
}

TEST(QBEVWBFilterBalance, DegenerateRecordsGiveFinitePositiveMultipliers) {
    struct Case {
        const char* name;
        CamData record;
        float temperature;
        float tint;
    };
    CamData zeroPreMul = cameraRecord();
    for (float& m : zeroPreMul.pre_mul) m = 0;
    CamData singular = cameraRecord();
    for (auto& row : singular.cam_rgb)
        for (double& v : row) v = 0;
    CamData rankOne = cameraRecord();
    for (auto& row : rankOne.cam_rgb) row[0] = 1, row[1] = 2, row[2] = -3;  // d <= 0 for some channels
    CamData nanMatrix = cameraRecord();
    nanMatrix.cam_rgb[1][1] = std::numeric_limits<double>::quiet_NaN();
    CamData zeroWhite = cameraRecord();
    zeroWhite.rgbMax = 0;
    CamData allZero;
    std::memset(&allZero, 0, sizeof allZero);
    const Case cases[] = {
        {"zero pre_mul", zeroPreMul, 5000, 1},     {"singular cam_rgb", singular, 5000, 1},
        {"non-positive divisor", rankOne, 5000, 1}, {"NaN in cam_rgb", nanMatrix, 5000, 1},
        {"zero white level", zeroWhite, 5000, 1},  {"all-zero record", allZero, 5000, 1},
        {"zero temperature", cameraRecord(), 0, 1}, {"NaN temperature", cameraRecord(), NAN, 1},
        {"zero tint", cameraRecord(), 5000, 0},     {"negative tint", cameraRecord(), 5000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float wb[3] = {NAN, NAN, NAN}, clip = NAN;
        QBEVWBFilter::GetWBFromTemp(wb, &clip, c.temperature, c.tint, c.record);
        for (float v : wb) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GT(v, 0.0f);
        }
        EXPECT_TRUE(std::isfinite(clip));
        EXPECT_GT(clip, 0.0f);
        EXPECT_LE(clip, 1.0f);
    }
}

// ---- White point ----------------------------------------------------------------

TEST(QBEVWBFilterWhitePoint, HistogramWalk) {
    std::vector<uint32_t> r(8192, 0), g(8192, 0), b(8192, 0);
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(r.data(), g.data(), b.data(), 0), 256u);  // all empty
    r[4095] = 101;
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(r.data(), g.data(), b.data(), 100), 32760u);
    r[4095] = 100;  // not more than the limit: the walk goes on to the floor
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(r.data(), g.data(), b.data(), 100), 256u);
    r[4000] = 1;  // the running sum passes the limit at 4000
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(r.data(), g.data(), b.data(), 100), 32000u);
    b[6000] = 500;  // the largest stop of the three wins
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(r.data(), g.data(), b.data(), 100), 48000u);
    std::vector<uint32_t> low(8192, 0);
    low[10] = 1000;  // counts at or below bin 32 are never added
    EXPECT_EQ(QBEVWBFilter::whitePointFromHistograms(low.data(), low.data(), low.data(), 100), 256u);
}

// Saturated pixels develop to about 1 in every lane before the matrix; with
// rgb_cam = 0.5 x identity a pixel (1, 0, 0) develops to R = 0.5.
TEST(QBEVWBFilterWhitePoint, MeasuredOnTheHistogramImage) {
    struct Case {
        const char* name;
        std::size_t halfPixels;  // of 10000, developing to R = 0.5
        float expected;
    };
    const Case cases[] = {{"2 % at R = 0.5", 200, 32760.0f},
                          {"exactly 1 % is not more than 1 %", 100, 256.0f},
                          {"all black", 0, 256.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CamData cam = simpleRawRecord(0.5);
        auto hist = image(100, 100, cam, 0, 0, 0);
        for (std::size_t i = 0; i < c.halfPixels; ++i) setPixel(*hist, i * 37 % 10000, 1, 0, 0);
        QBEVWBFilter f;
        f.setHistogramImage(hist);
        EXPECT_EQ(f.whitePoint(), 65535.0f);  // nothing asked for a measurement yet
        auto in = image(4, 4, cam, 0.2f, 0.2f, 0.2f);
        f.filterRawImage(in, in, 6500, 1.0f, 1.0f);
        EXPECT_EQ(f.whitePoint(), c.expected);
        // The curve follows: full output from the white point on.
        const auto w = static_cast<std::size_t>(c.expected);
        EXPECT_EQ(f.gammaCurve()[w], 65535);
        EXPECT_LT(f.gammaCurve()[w - w / 64], 65535);
        // The histogram image itself is not changed.
        EXPECT_EQ(hist->data()[1], c.halfPixels ? 1.0f : 0.0f);
    }
}

TEST(QBEVWBFilterWhitePoint, MeasuredOnTheOutputWhenAsked) {
    const CamData cam = simpleRawRecord(0.5);
    auto in = image(100, 100, cam, 0, 0, 0);
    for (std::size_t i = 0; i < 300; ++i) setPixel(*in, i, 1, 0, 0);
    auto out = image(100, 100, cam, 9, 9, 9);
    QBEVWBFilter f;
    f.filterRawImage(in, out, 6500, 1.0f, 1.0f, true);
    EXPECT_EQ(f.whitePoint(), 32760.0f);
    // The output keeps the linear developed values, A written as 0.
    EXPECT_NEAR(out->data()[1], 0.5f, 1e-6f);
    EXPECT_EQ(out->data()[0], 0.0f);
    EXPECT_EQ(out->data()[4 * 5000 + 1], 0.0f);
}

TEST(QBEVWBFilterWhitePoint, NoHistogramImageMeansFullScale) {
    QBEVWBFilter f;
    auto in = gradient(16, 8, cameraRecord());
    f.filterRawImage(in, in, 5000, 1.0f, 1.0f);
    EXPECT_EQ(f.whitePoint(), 65535.0f);
    // An ordinary histogram image is not measured either.
    QBEVWBFilter g;
    g.setHistogramImage(gradient(16, 8, CamDataDefault()));
    auto in2 = gradient(16, 8, cameraRecord());
    g.filterRawImage(in2, in2, 5000, 1.0f, 1.0f);
    EXPECT_EQ(g.whitePoint(), 65535.0f);
    EXPECT_TRUE(sameBytes(*in, *in2));
}

// After a change of temperature the white point is measured again before the
// pixels of that call are mapped: the result equals a fresh filter's.
TEST(QBEVWBFilterWhitePoint, TemperatureChangeMeasuresBeforeMapping) {
    const CamData cam = cameraRecord();
    auto hist = gradient(40, 30, cam, 0.2f);  // dark: the white point lies inside
    auto in = gradient(64, 32, cam);

    QBEVWBFilter f;
    f.setHistogramImage(hist);
    auto first = in->copy();
    f.filterRawImage(in, first, 3000, 1.0f, 1.0f);
    const float whiteAt3000 = f.whitePoint();
    auto second = in->copy();
    f.filterRawImage(in, second, 9000, 1.0f, 1.0f);
    const float whiteAt9000 = f.whitePoint();
    ASSERT_NE(whiteAt3000, whiteAt9000) << "the fixture must move the white point";

    QBEVWBFilter fresh;
    fresh.setHistogramImage(hist);
    auto expected = in->copy();
    fresh.filterRawImage(in, expected, 9000, 1.0f, 1.0f);
    EXPECT_EQ(fresh.whitePoint(), whiteAt9000);
    EXPECT_TRUE(sameBytes(*second, *expected));

    // Same inputs again: nothing is measured, the same picture comes out.
    hist->data()[1] = 0.0f;
    auto third = in->copy();
    f.filterRawImage(in, third, 9000, 1.0f, 1.0f);
    EXPECT_EQ(f.whitePoint(), whiteAt9000);
    EXPECT_TRUE(sameBytes(*third, *expected));
}

// The measurement develops the histogram image with its own camera data and
// leaves the filter with the input's: no re-measuring on every call.
TEST(QBEVWBFilterWhitePoint, HistogramImageOfOtherCameraDataKeepsTheInputsState) {
    const CamData inputCam = cameraRecord();
    CamData histCam = cameraRecord();
    histCam.pre_mul[0] = 1.3f;
    auto hist = gradient(40, 30, histCam);
    auto in = gradient(32, 16, inputCam);

    QBEVWBFilter f;
    f.setHistogramImage(hist);
    auto out = in->copy();
    f.filterRawImage(in, out, 5000, 1.0f, 1.0f);
    EXPECT_EQ(std::memcmp(&f.camData(), &inputCam, sizeof(CamData)), 0);
    const float white = f.whitePoint();
    float expectedWB[3], expectedClip;
    QBEVWBFilter::GetWBFromTemp(expectedWB, &expectedClip, 5000, 1.0f, inputCam);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(f.rgbWB()[c], expectedWB[c]);
    EXPECT_EQ(f.clippingLevel(), expectedClip);

    // The white point is that of the histogram image developed as itself.
    QBEVWBFilter own;
    own.setHistogramImage(hist);
    auto histInput = gradient(4, 4, histCam);
    own.filterRawImage(histInput, histInput, 5000, 1.0f, 1.0f);
    EXPECT_EQ(own.whitePoint(), white);

    // A second identical call measures nothing (the histogram's pixels are
    // blackened to show it) and develops the same picture.
    std::memset(hist->data(), 0, hist->dataSize());
    auto again = in->copy();
    f.filterRawImage(in, again, 5000, 1.0f, 1.0f);
    EXPECT_EQ(f.whitePoint(), white);
    EXPECT_TRUE(sameBytes(*out, *again));
}

// ---- Development ------------------------------------------------------------------

TEST(QBEVWBFilterDevelop, OneAndNegativeAtTheEndsOfTheCurve) {
    // rgb_cam 2 x identity with a negative entry in the green row: a saturated
    // pixel develops to (2, < 0, 2), whose knee gives exactly 1 for R and B
    // (2 x 1/2 x 1.25 clamped) and 0 for G.
    CamData cam = simpleRawRecord(2.0);
    cam.rgb_cam[1][0] = -4.0;
    auto in = image(8, 2, cam, 1, 1, 1, 0.5f);
    auto out = image(8, 2, cam, 9, 9, 9);
    QBEVWBFilter f;
    f.filterRawImage(in, out, 6500, 1.0f, 1.0f);
    const auto& curve = f.gammaCurve();
    for (std::size_t i = 0; i < 16; ++i) {
        const float* p = out->data() + 4 * i;
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[1], float(curve[65535]) / 65535.0f);
        EXPECT_EQ(p[1], 1.0f);
        EXPECT_EQ(p[2], float(curve[0]) / 65535.0f);
        EXPECT_EQ(p[2], 0.0f);
        EXPECT_EQ(p[3], 1.0f);
    }
}

// A hand-followed pixel through the steps with a plain record at daylight: the
// balance cancels, the clipping level scales, the curve maps.
TEST(QBEVWBFilterDevelop, PlainRecordAtDaylight) {
    const CamData cam = simpleRawRecord(1.0);
    double rgb[3];
    Temperature_to_RGB(rgb, 6500);
    double mul[3] = {1 / rgb[0], 1 / rgb[1], 1 / rgb[2]};
    const double lo = std::min({mul[0], mul[1], mul[2]});
    for (double& m : mul) m /= lo;
    const double M = std::max({mul[0], mul[1], mul[2]});

    const float x[3] = {0.05f, 0.2f, 0.4f};
    auto in = image(3, 1, cam, x[0], x[1], x[2]);
    auto out = image(3, 1, cam, 0, 0, 0);
    QBEVWBFilter f;
    f.filterRawImage(in, out, 6500, 1.0f, 1.0f);
    const auto k = QBEVWBFilter::curveConstants(QBEVWBFilter::kCurveToe, QBEVWBFilter::kCurveExponent);
    for (int c = 0; c < 3; ++c) {
        // Below the clipping level 1 / M a value is scaled by M.
        double v = std::min(double(x[c]), 1 / M) * M;
        double m = v;  // the other lanes stay below 1 here
        ASSERT_LE(m, 1.0);
        const double curve = v >= QBEVWBFilter::kCurveToe
                                 ? std::pow(v * k.s + k.b * k.s, k.a) * 65536.0
                                 : v * k.g * 65535.0;
        EXPECT_NEAR(out->data()[1 + c], std::min(curve, 65535.0) / 65535.0, 2e-4) << c;
    }
}

TEST(QBEVWBFilterDevelop, InPlaceEqualsSeparateOutput) {
    const CamData cam = cameraRecord();
    auto in = gradient(33, 17, cam);
    auto separate = image(33, 17, cam, 0, 0, 0);
    QBEVWBFilter a, b;
    a.filterRawImage(in, separate, 4300, 1.2f, 1.0f);
    auto inPlace = in->copy();
    b.filterRawImage(inPlace, inPlace, 4300, 1.2f, 1.0f);
    EXPECT_TRUE(sameBytes(*separate, *inPlace));
}

// Pixels are developed four at a time with the row's last ones padded: every
// pixel must come out as it does on its own.
TEST(QBEVWBFilterDevelop, EachPixelAsOnItsOwn) {
    const CamData cam = cameraRecord();
    auto in = gradient(11, 3, cam, 1.3f);
    auto out = in->copy();
    QBEVWBFilter wide;
    wide.filterRawImage(in, out, 3900, 0.9f, 1.0f);
    for (std::size_t i = 0; i < 33; ++i) {
        const float* p = in->data() + 4 * i;
        auto one = image(1, 1, cam, p[1], p[2], p[3], p[0]);
        QBEVWBFilter single;
        single.filterRawImage(one, one, 3900, 0.9f, 1.0f);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(one->data()[c], out->data()[4 * i + c]) << i << " " << c;
    }
}

TEST(QBEVWBFilterDevelop, EveryOutputFiniteForDegenerateRecords) {
    CamData zeroPreMul = cameraRecord();
    for (float& m : zeroPreMul.pre_mul) m = 0;
    CamData singular = cameraRecord();
    for (auto& row : singular.cam_rgb)
        for (double& v : row) v = 0;
    for (auto& row : singular.rgb_cam) row[0] = 1, row[1] = 1, row[2] = 1;
    CamData hugeMatrix = cameraRecord();
    hugeMatrix.rgb_cam[0][0] = 1e300;  // inf as a float
    hugeMatrix.rgb_cam[0][1] = -1e300;
    const CamData records[] = {zeroPreMul, singular, hugeMatrix};
    for (const CamData& cam : records) {
        auto in = gradient(16, 8, cam);
        in->data()[5] = NAN;
        in->data()[6] = INFINITY;
        in->data()[7] = -INFINITY;
        auto hist = gradient(8, 8, cam);
        QBEVWBFilter f;
        f.setHistogramImage(hist);
        auto out = in->copy();
        f.filterRawImage(in, out, 5000, 1.0f, 1.0f);
        EXPECT_TRUE(std::isfinite(f.whitePoint()));
        const float* p = out->data();
        for (std::size_t i = 0; i < 16 * 8 * 4; ++i) {
            ASSERT_TRUE(std::isfinite(p[i])) << i;
            ASSERT_GE(p[i], 0.0f);
            ASSERT_LE(p[i], 1.0f);
        }
    }
}

TEST(QBEVWBFilterDevelop, MismatchedOrEmptyImagesAreLeftAlone) {
    const CamData cam = cameraRecord();
    auto in = gradient(8, 4, cam);
    auto out = image(4, 4, cam, 7, 7, 7);
    QBEVWBFilter f;
    f.filterRawImage(in, out, 5000, 1.0f, 1.0f);
    EXPECT_EQ(out->data()[1], 7.0f);
    f.filterRawImage(nullptr, out, 5000, 1.0f, 1.0f);
    f.filterRawImage(QBImage::create(), out, 5000, 1.0f, 1.0f);
    EXPECT_EQ(out->data()[1], 7.0f);
}

TEST(QBEVWBFilterDevelop, ExposureChangeRebuildsAndRemeasures) {
    const CamData cam = cameraRecord();
    auto hist = gradient(20, 20, cam);
    QBEVWBFilter f;
    f.setHistogramImage(hist);
    auto in = gradient(8, 8, cam);
    auto out = in->copy();
    f.filterRawImage(in, out, 5000, 1.0f, 1.0f);
    EXPECT_EQ(f.exposureMultiplier(), 2.0f);
    const float white = f.whitePoint();
    f.filterRawImage(in, out, 5000, 1.0f, 2.0f);
    EXPECT_EQ(f.exposureMultiplier(), 4.0f);
    // The measurement always develops at exposure 1, so the same point returns.
    EXPECT_EQ(f.whitePoint(), white);
}

// ---- Ordinary images ------------------------------------------------------------------

TEST(QBEVWBFilterNormal, DaylightWritesNothingInPlaceAndCopiesIntoASeparateOutput) {
    // A sentinel that any shift would change: lanes above 1, A not 1.
    auto in = image(5, 3, CamDataDefault(), 1.5f, -0.25f, 0.75f, 7.0f);
    auto before = in->copy();
    QBEVWBFilter f;
    f.filterNormalImage(in, in, 6500, 1.0f, 0);
    EXPECT_TRUE(sameBytes(*in, *before));

    auto out = image(5, 3, CamDataDefault(), 42, 42, 42, 42);
    f.filterNormalImage(in, out, 6500, 1.0f, 0);
    EXPECT_TRUE(sameBytes(*out, *in));
}

TEST(QBEVWBFilterNormal, OtherTemperaturesShiftLikeTheKernel) {
    auto in = gradient(9, 7, CamDataDefault());
    for (std::size_t i = 0; i < 63; ++i)
        for (int c = 1; c < 4; ++c) in->data()[4 * i + c] = std::min(in->data()[4 * i + c], 1.0f);
    struct Case {
        float temperature, tint;
    };
    for (const Case c : {Case{6400, 1.0f}, Case{6500, 1.3f}, Case{3000, 0.8f}}) {
        auto expected = in->copy();
        PXFX_ColorTemperatureF(expected->data(), in->data(), 9, 7, c.temperature, c.tint);
        auto out = image(9, 7, CamDataDefault(), 0, 0, 0);
        QBEVWBFilter f;
        f.filterNormalImage(in, out, c.temperature, c.tint, 0);
        EXPECT_TRUE(sameBytes(*out, *expected)) << c.temperature << " " << c.tint;
    }
}

// ---- Helpers ------------------------------------------------------------------------

TEST(QBEVWBFilterLch, WhiteAndBlack) {
    float L, C, h;
    const int32_t black[3] = {0, 0, 0};
    QBEVWBFilter::rgb_to_cielch(black, &L, &C, &h);
    EXPECT_NEAR(L, 116.0f * 0.13793103f - 16.0f, 1e-3f);
    EXPECT_NEAR(C, 0.0f, 1e-3f);
    const int32_t white[3] = {65535, 65535, 65535};
    QBEVWBFilter::rgb_to_cielch(white, &L, &C, &h);
    EXPECT_NEAR(L, 100.0f, 1e-2f);
    const int32_t red[3] = {65535, 0, 0};
    QBEVWBFilter::rgb_to_cielch(red, &L, &C, &h);
    EXPECT_GT(C, 50.0f);
    EXPECT_NEAR(h, 0.7f, 0.3f);  // red sits near 40 degrees
}
