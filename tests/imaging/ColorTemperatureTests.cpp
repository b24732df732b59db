/*
 * Checks the black body table, the conversions between RGB and temperature, and the pixel kernel
 * that shifts a picture's colour temperature. The table comes first because the kernel tests build
 * their expected values from its rows. shiftExponents turns a row and a tint into three exponents
 * and plainShift applies them to one pixel; the last two tests hold the kernel's output against
 * that pair, bit for bit where exactness is promised and within 2/65535 elsewhere. Pixels are four
 * floats in A,R,G,B order throughout.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/ColorTemperature.h"

namespace {

TEST(ColorTemperature, ReferenceRowsOfTheBlackBodyTableAreExact) {
    struct Row { int kelvin; float r, g, b; };
    const Row rows[] = {{2000, 1.0f, 0.2647f, 0.0100f}, {3000, 1.0f, 0.4870f, 0.1411f}, {4000, 1.0f, 0.6636f, 0.3583f},
                        {5000, 1.0f, 0.7992f, 0.6045f}, {5400, 1.0f, 0.8437f, 0.7032f}, {6500, 1.0f, 0.9436f, 0.9621f},
                        {7000, 0.9337f, 0.9150f, 1.0f}, {8000, 0.7874f, 0.8187f, 1.0f}, {10000, 0.6268f, 0.7039f, 1.0f},
                        {20000, 0.4196f, 0.5339f, 1.0f}, {40000, 0.3563f, 0.4745f, 1.0f}};
    const BlackBodyTable& table = blackBodyWhiteBalance();
    for (const Row& r : rows) {
        // Rows lie 100 K apart from 2000 K, so 6500 K is row 45 and 40000 K is row 380.
        const float* row = table[(r.kelvin - 2000) / 100];
        EXPECT_EQ(row[0], r.r) << r.kelvin;
        EXPECT_EQ(row[1], r.g) << r.kelvin;
        EXPECT_EQ(row[2], r.b) << r.kelvin;
    }
}

TEST(ColorTemperature, BlackBodyTableIsNormalisedAndSmooth) {
    const BlackBodyTable& table = blackBodyWhiteBalance();
    for (int i = 0; i < kBlackBodyRowCount; ++i) {
        const float m = std::max({table[i][0], table[i][1], table[i][2]});
        EXPECT_NEAR(m, 1.0f, 1e-6f) << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(table[i][c], 0.0f);
            if (i > 0) {
                // Neighbouring rows must stay close, since a temperature slider steps from row to
                // row without interpolation and a larger jump would show.
                EXPECT_LT(std::fabs(table[i][c] - table[i - 1][c]), 0.03f) << i << " " << c;
            }
        }
        // Warm to cool: blue never falls, red never rises.
        if (i > 0) {
            EXPECT_GE(table[i][2], table[i - 1][2] - 1e-6f) << i;
            EXPECT_LE(table[i][0], table[i - 1][0] + 1e-6f) << i;
        }
    }
}

TEST(ColorTemperature, RowSelectionClampsAndTruncates) {
    struct Case { float kelvin; int row; };
    // The fraction is dropped, not rounded: 6549 K gives 45.49 and reads row 45. Below 2000 K the
    // index would be negative and is held at 0; 45000 K would give 430 and is held at 380.
    const Case cases[] = {{1500, 0}, {2000, 0}, {2099, 0}, {6549, 45}, {6500, 45}, {40000, 380}, {45000, 380}};
    for (const Case& c : cases) {
        float r, g, b;
        getBlackBodyColorR(&r, &g, &b, c.kelvin);
        EXPECT_EQ(r, blackBodyWhiteBalance()[c.row][0]) << c.kelvin;
        EXPECT_EQ(g, blackBodyWhiteBalance()[c.row][1]) << c.kelvin;
        EXPECT_EQ(b, blackBodyWhiteBalance()[c.row][2]) << c.kelvin;
    }
}

TEST(ColorTemperature, NeutralWhiteIsAbout6503Kelvin) {
    const double rgb[3] = {1, 1, 1};
    double t = 0, green = 0;
    RGB_to_Temperature(rgb, &t, &green);
    EXPECT_NEAR(t, 6503.2, 0.1);
    // Near 1 but not equal to it: the tolerance is tight enough that a plain 1.0 would fail.
    EXPECT_NEAR(green, 1.00092, 1e-4);
}

TEST(ColorTemperature, DaylightRoundTrips) {
    for (double kelvin : {3000.0, 5000.0, 9000.0}) {
        double rgb[3];
        Temperature_to_RGB(rgb, kelvin);
        // The colour is scaled so that its largest channel is 1, which leaves brightness out of
        // the round trip.
        EXPECT_NEAR(std::max({rgb[0], rgb[1], rgb[2]}), 1.0, 1e-12);
        double t = 0, green = 0;
        RGB_to_Temperature(rgb, &t, &green);
        EXPECT_NEAR(t, kelvin, 0.1);
        EXPECT_NEAR(green, 1.0, 1e-4);
    }
}

// The ratio moves against the green in the colour: too little green ends at the upper limit 2.5,
// too much at the lower limit 0.2. Limits are returned as they are, so the comparison can be
// exact.
TEST(ColorTemperature, GreenRatioIsClamped) {
    const double magenta[3] = {1, 0.01, 1};
    const double green[3] = {0.1, 1, 0.1};
    double t, g;
    RGB_to_Temperature(magenta, &t, &g);
    EXPECT_EQ(g, 2.5);
    RGB_to_Temperature(green, &t, &g);
    EXPECT_EQ(g, 0.2);
}

TEST(ColorTemperature, ReferenceTemperatureLeavesColoursAlone) {
    const size_t w = 7, h = 3;
    // The output starts at -1, a value the kernel cannot produce after clamping, so a pixel it
    // skipped would show.
    std::vector<float> src(w * h * 4), dst(w * h * 4, -1.0f);
    for (size_t i = 0; i < w * h; ++i) {
        src[4 * i + 0] = 0.25f;
        src[4 * i + 1] = 0.1f + 0.1f * float(i % 7);
        src[4 * i + 2] = 0.9f - 0.1f * float(i % 5);
        src[4 * i + 3] = 0.05f * float(i % 9);
    }
    // At 5400 K and tint 1 the row is (1, 0.8437, 0.7032). The first denominator is then 0.4887 +
    // 0.1762 * 0.8437 = 0.63736, equal to its numerator, and the other two cancel likewise. All
    // exponents become 1, and the two matrices undo each other to within the tolerance.
    PXFX_ColorTemperatureF(dst.data(), src.data(), w, h, 5400.0f, 1.0f);
    for (size_t i = 0; i < w * h; ++i) {
        // Alpha comes out as 1 whatever the source held.
        EXPECT_EQ(dst[4 * i], 1.0f);
        for (int c = 1; c < 4; ++c) EXPECT_NEAR(dst[4 * i + c], src[4 * i + c], 1e-4f) << i << " " << c;
    }
}

TEST(ColorTemperature, ShiftUsesTheRowAgainstThe5400Reference) {
    const float src[8] = {1.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0.2f, 0.6f, 0.9f};
    float dst[8];
    const float tint = 1.1f;
    PXFX_ColorTemperatureF(dst, src, 2, 1, 6400.0f, tint);
    const float* row = blackBodyWhiteBalance()[44];  // 6400 K
    const double r = row[0], g = row[1] / tint, b = row[2];
    // Each factor divides the 5400 K reference sum by the same sum for the chosen row. Tint
    // divides only the green entry of the row, but green takes part in all three sums, so every
    // factor moves with it.
    const double f[3] = {0.6373599 / (0.4887 * r + 0.1762 * g), 1.0038007 / (0.3107 * r + 0.813 * g + 0.0102 * b),
                         0.9057393 / (0.2006 * r + 0.0108 * g + 0.9898 * b)};
    for (int p = 0; p < 2; ++p) {
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = std::pow(double(src[4 * p + 1 + c]), 1.0 / f[c]);
        const double X = 0.4887 * v[0] + 0.1762 * v[1], Y = 0.3107 * v[0] + 0.8130 * v[1] + 0.0102 * v[2],
                     Z = 0.2006 * v[0] + 0.0108 * v[1] + 0.9898 * v[2];
        const double out[3] = {2.3707 * X - 0.5139 * Y + 0.0053 * Z, -0.9001 * X + 1.4253 * Y - 0.0147 * Z,
                               -0.4706 * X + 0.0886 * Y + 1.0094 * Z};
        EXPECT_EQ(dst[4 * p], 1.0f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(dst[4 * p + 1 + c], std::clamp(out[c], 0.0, 1.0), 1e-5) << p << c;
    }
}

// The exponents of the shift at a temperature and tint, as the kernel makes them.
void shiftExponents(float temperature, float tint, float e[3]) {
    // Only the upper end is held here, so callers must pass at least 2000 K.
    const float* row = blackBodyWhiteBalance()[std::min(380, int((temperature - 2000.0f) / 100.0f))];
    const float r = row[0], g = row[1] / tint, b = row[2];
    // Summed and divided in double, narrowed to float, then inverted in float. The order matters:
    // the tests below compare bits, and another rounding order could change the last one.
    e[0] = 1.0f / float(0.6373599 / (0.4887 * r + 0.1762 * g + 0.0 * b));
    e[1] = 1.0f / float(1.0038007 / (0.3107 * r + 0.813 * g + 0.0102 * b));
    e[2] = 1.0f / float(0.9057393 / (0.2006 * r + 0.0108 * g + 0.9898 * b));
}

// The plain form of the shift of one A,R,G,B pixel: powf, then the matrices
// in their order.
void plainShift(const float* s, const float e[3], float out[3]) {
    const float rp = std::pow(s[1], e[0]), gp = std::pow(s[2], e[1]), bp = std::pow(s[3], e[2]);
    // The zero term still counts: an infinite or NaN blue times 0 is NaN, which then reaches X
    // and, through it, all three outputs.
    const float X = 0.4887f * rp + 0.1762f * gp + 0.0f * bp;
    const float Y = 0.3107f * rp + 0.8130f * gp + 0.0102f * bp;
    const float Z = 0.2006f * rp + 0.0108f * gp + 0.9898f * bp;
    out[0] = std::clamp(2.3707f * X - 0.5139f * Y + 0.0053f * Z, 0.0f, 1.0f);
    out[1] = std::clamp(-0.9001f * X + 1.4253f * Y - 0.0147f * Z, 0.0f, 1.0f);
    out[2] = std::clamp(-0.4706f * X + 0.0886f * Y + 1.0094f * Z, 0.0f, 1.0f);
}

// The shift runs eight pixels a step with its own powers: against the plain
// per-pixel form (powf) on widths with and without a tail, every value of a
// step within 2/65535, and pixels the fast powers leave out (zero, negative,
// subnormal, huge, infinite, NaN) exactly as the plain form gives them, along
// with the other pixels of their step.
TEST(ColorTemperature, ShiftMatchesThePlainFormOnAwkwardRows) {
    const float specials[] = {0.0f, -0.0f, -0.25f, 1e-40f, 1.0f, 7.5f, 3.0f,
                              INFINITY, NAN, 1.0f - 0x1p-24f, 0x1p-126f};
    for (const float temperature : {2000.0f, 3300.0f, 9000.0f, 40000.0f}) {
        for (const float tint : {0.2f, 1.0f, 2.5f}) {
            float e[3];
            shiftExponents(temperature, tint, e);
            // Widths 1 and 7 are all tail, 8 and 64 have none, and 9 and 23 have both full steps
            // and a tail.
            for (const size_t w : {1u, 7u, 8u, 9u, 23u, 64u}) {
                const size_t h = 3;
                std::vector<float> src(w * h * 4), dst(w * h * 4, -1.0f);
                // A fixed seed for each width keeps the values the same from run to run, so a
                // failure can be repeated.
                unsigned state = 12345u + unsigned(w);
                for (size_t i = 0; i < w * h; ++i) {
                    src[4 * i] = 0.5f;
                    for (int c = 1; c < 4; ++c) {
                        state = state * 1664525u + 1013904223u;
                        // The upper 24 bits fit a float exactly, giving values from 0 up to but
                        // not including 1.
                        src[4 * i + c] = float(state >> 8) * 0x1p-24f;
                    }
                }
                // One special value in row 1 (when wide enough to leave a fast step in row 0 and 2).
                const size_t special = w + (w * 5) / 7;
                // The width picks the special value. At width 8 the green of pixel 13 (row 1,
                // column 5) becomes NaN and the blue of pixel 16, the first of row 2, becomes 0.
                src[4 * special + 2] = specials[w % 11];
                src[4 * (2 * w) + 3] = specials[(w + 3) % 11];
                // Pixels of one step: same row, same run of eight columns.
                auto step = [w](size_t i) { return (i / w) * w + (i % w) / 8; };
                // Written as a negated range so that NaN, which fails both comparisons, counts as
                // left out.
                auto leftOut = [](float v) { return !(v >= 0x1p-126f && v <= 0x1p100f); };
                PXFX_ColorTemperatureF(dst.data(), src.data(), w, h, temperature, tint);
                for (size_t i = 0; i < w * h; ++i) {
                    float out[3];
                    plainShift(&src[4 * i], e, out);
                    // One left-out value sends its whole step to the plain form, so its neighbours
                    // must match exactly too. So must the tail: at width 23 that is columns 16 to
                    // 22, and at width 8 no column qualifies.
                    const bool exact = (leftOut(specials[w % 11]) && step(i) == step(special)) ||
                                             (leftOut(specials[(w + 3) % 11]) && step(i) == step(2 * w)) ||
                                             i % w >= w - w % 8;
                    EXPECT_EQ(dst[4 * i], 1.0f);
                    for (int c = 0; c < 3; ++c) {
                        const float got = dst[4 * i + 1 + c];
                        // NaN never equals itself, so it is accepted separately; == also lets -0.0
                        // match 0.0.
                        if (std::isnan(out[c]) || exact)
                            EXPECT_TRUE(got == out[c] || (std::isnan(got) && std::isnan(out[c])))
                                << temperature << " " << tint << " w " << w << " px " << i << " ch " << c;
                        else
                            EXPECT_NEAR(got, out[c], 2.0f / 65535.0f)
                                << temperature << " " << tint << " w " << w << " px " << i << " ch " << c;
                    }
                }
            }
        }
    }
}

// Pictures read from 8 and 16-bit files hold c / 65535 or c / 255: large
// ones take their powers from tables of powf, so every pixel made of such
// values comes out bit for bit as in the plain form; other values within
// 2/65535 (NaN as NaN), also in the same eight- or sixteen-pixel step.
TEST(ColorTemperature, FileValuesOfLargePicturesShiftExactly) {
    // 154,500 pixels, against 131,072 for twice 65536. The width leaves a tail of three after 64
    // steps of eight.
    const size_t w = 515, h = 300;  // above 2 x 65536 pixels
    std::vector<float> src(w * h * 4), dst(w * h * 4);
    unsigned state = 99u;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (size_t i = 0; i < w * h; ++i) {
        src[4 * i] = 1.0f;
        for (int c = 1; c < 4; ++c) {
            const unsigned r = next();
            const size_t y = i / w;
            // Three bands of a hundred rows. In the last, about one channel in three is off the
            // file grid, so table values and others meet within the same step.
            if (y < 100) src[4 * i + c] = float((r >> 8) % 65536) / 65535.0f;        // 16-bit file
            else if (y < 200) src[4 * i + c] = float((r >> 8) % 256) / 255.0f;       // 8-bit file
            else src[4 * i + c] = (r >> 8) % 3 == 0 ? float(r >> 8) * 0x1p-24f       // anything
                                                     : float((r >> 8) % 256) / 255.0f;
        }
    }
    // Awkward values, one in each band: negative zero in the red of row 0, NaN in the green of row
    // 150, and 1.5, above the table's range, in the blue of row 250.
    src[4 * 7 + 1] = -0.0f;
    src[4 * (150 * w + 3) + 2] = NAN;
    src[4 * (250 * w + 9) + 3] = 1.5f;
    const float temperature = 3700.0f, tint = 1.2f;
    PXFX_ColorTemperatureF(dst.data(), src.data(), w, h, temperature, tint);
    float e[3];
    shiftExponents(temperature, tint, e);
    // Finds the nearest 16-bit code and requires the same bits back. One check covers both depths,
    // because c / 255 equals 257c / 65535 and rounds to the same float: 128 / 255 is 32896 /
    // 65535. NaN fails the range test.
    auto fileValue = [](float v) {
        const float code = std::nearbyint(v * 65535.0f);
        const float key = code / 65535.0f;
        return code >= 0.0f && code <= 65535.0f && std::memcmp(&v, &key, 4) == 0;
    };
    int exactPixels = 0;
    for (size_t i = 0; i < w * h; ++i) {
        const float* s = &src[4 * i];
        float out[3];
        plainShift(s, e, out);
        const bool exact = fileValue(s[1]) && fileValue(s[2]) && fileValue(s[3]);
        exactPixels += exact;
        for (int c = 0; c < 3; ++c) {
            const float got = dst[4 * i + 1 + c];
            if (std::isnan(out[c]))
                ASSERT_TRUE(std::isnan(got)) << i;
            else if (exact)
                ASSERT_EQ(std::memcmp(&got, &out[c], 4), 0) << "pixel " << i << " channel " << c;
            else
                ASSERT_NEAR(got, out[c], 2.0f / 65535.0f) << "pixel " << i << " channel " << c;
        }
    }
    // Guards against a test that passes by comparing almost nothing exactly. The first two bands
    // hold 103,000 pixels, one of them with the NaN, so the mixed band has to contribute as well.
    EXPECT_GT(exactPixels, int(w * 200));
}

}  // namespace
