#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/QBCropDescription.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/blend/MaskSampler.h"

using umbrix::blend::MaskSampler;

namespace {

// Byte at (row, column) = row x 32 + column x 4 (distinct for masks up to 8 x 8).
std::vector<std::uint8_t> gradedMask(int w, int h) {
    std::vector<std::uint8_t> m(std::size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) m[std::size_t(r) * w + c] = std::uint8_t(r * 32 + c * 4);
    return m;
}

std::uint8_t at(const std::vector<std::uint8_t>& m, int w, int row, int col) { return m[std::size_t(row) * w + col]; }

}  // namespace

TEST(MaskSampler, NearestRuleMapsTheCropBackIntoTheMask) {
    // Original 8 x 6, crop (2, 1, 4, 3) with y from the bottom, worked on at 2 x 3.
    //   mx = ((4x)/2 + 2) 8/8 = 2x + 2;   yb = (3(2 - y))/3 + 1 = 3 - y;   my = 5 - yb
    const auto mask = gradedMask(8, 6);
    MaskSampler::RunGeometry run{2, 1, 4, 3, 8, 6, 2, 3};
    const auto s = MaskSampler::nearest(mask.data(), 8, 6, run);
    ASSERT_TRUE(s.valid());
    EXPECT_FALSE(s.isRotated());
    const int rows[3] = {2, 3, 4}, cols[2] = {2, 4};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(s.sample(x, y), at(mask, 8, rows[y], cols[x])) << x << "," << y;

    // The same crop with a mask of half the original's size:
    //   mx = (2x + 2) 4/8 = x + 1;   my = 2 - (yb 3)/6  ->  1, 1, 2
    const auto half = gradedMask(4, 3);
    const auto h = MaskSampler::nearest(half.data(), 4, 3, run);
    const int hrows[3] = {1, 1, 2};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(h.sample(x, y), at(half, 4, hrows[y], x + 1)) << x << "," << y;
}

TEST(MaskSampler, StraightNonIdentityCropReadsBilinearly) {
    // Crop description (2, 1, 4, 3) of an 8 x 6 image, no rotation; the run
    // covers the whole original, worked on at 5 x 3:
    //   sw = 4, sh = 3, X0 = 2, Y0 = (6 - 0 - 3) - 1 = 2, centre (4, 3.5)
    //   kx = 3/4, ky = 1  ->  u = 2 + 0.75x, v = 2 + y
    const auto mask = gradedMask(8, 6);
    MaskSampler::RunGeometry run{0, 0, 8, 6, 8, 6, 5, 3};
    MaskSampler::Rotation rot{umbrix::Rect(2, 1, 4, 3), 0.0, 6.0};
    const auto s = MaskSampler::rotated(mask.data(), 8, 6, run, rot);
    ASSERT_TRUE(s.isRotated());
    // (1, 1): u = 2.75, v = 3: a quarter of column 2 and three quarters of column 3.
    EXPECT_EQ(s.sample(1, 1), (at(mask, 8, 3, 2) + 3 * at(mask, 8, 3, 3)) / 4);  // 107
    // (0, 0): exactly the mask pixel (2, 2).
    EXPECT_EQ(s.sample(0, 0), at(mask, 8, 2, 2));
    // (4, 2): u = 5, v = 4.
    EXPECT_EQ(s.sample(4, 2), at(mask, 8, 4, 5));
}

TEST(MaskSampler, RotatedCropTurnsAboutTheCropCentre) {
    // Square 8 x 8 original and mask, crop (2, 2, 4, 4) turned by a quarter
    // turn, worked on at 7 x 7: kx = ky = 0.5, X0 = Y0 = 2, centre (4, 4),
    //   px = 0.5x - 2, py = 0.5y - 2, u = py + 4 = 0.5y + 2, v = -px + 4 = 6 - 0.5x
    const auto mask = gradedMask(8, 8);
    MaskSampler::RunGeometry run{0, 0, 8, 8, 8, 8, 7, 7};
    MaskSampler::Rotation rot{umbrix::Rect(2, 2, 4, 4), M_PI / 2, 8.0};
    const auto s = MaskSampler::rotated(mask.data(), 8, 8, run, rot);
    // (2, 4): u = 4, v = 5: mask pixel (column 4, row 5).
    EXPECT_EQ(s.sample(2, 4), at(mask, 8, 5, 4));
    // (1, 1): u = 2.5, v = 5.5: the mean of rows 5-6, columns 2-3.
    const int mean = (at(mask, 8, 5, 2) + at(mask, 8, 5, 3) + at(mask, 8, 6, 2) + at(mask, 8, 6, 3)) / 4;
    EXPECT_EQ(s.sample(1, 1), mean);  // 186

    // A uniform mask reads back exactly wherever the samples fall.
    std::vector<std::uint8_t> full(64, 255), empty(64, 0);
    MaskSampler::Rotation tilt{umbrix::Rect(2, 2, 4, 4), 0.3, 8.0};
    const auto f = MaskSampler::rotated(full.data(), 8, 8, run, tilt);
    const auto e = MaskSampler::rotated(empty.data(), 8, 8, run, tilt);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            ASSERT_EQ(f.sample(x, y), 255) << x << "," << y;
            ASSERT_EQ(e.sample(x, y), 0);
        }
}

TEST(MaskSampler, SamplesStayInsideTheMask) {
    const auto mask = gradedMask(8, 6);
    // A crop reaching past the right and top edges of the original.
    MaskSampler::RunGeometry run{6, 4, 9, 6, 8, 6, 4, 3};
    testing::internal::CaptureStdout();
    const auto s = MaskSampler::nearest(mask.data(), 8, 6, run);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("!!! cropWidth > originalWidth: 9 > 8"), std::string::npos) << said;
    EXPECT_EQ(said.find("cropHeight"), std::string::npos);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t k = s.sample(x, y);
            EXPECT_EQ(k % 4, 0);
            EXPECT_LE(k, at(mask, 8, 5, 7));
        }
    EXPECT_EQ(s.sample(3, 0), at(mask, 8, 0, 7));  // clamped to the last column and first row

    // A turned crop wholly outside the image takes edge pixels.
    MaskSampler::Rotation far{umbrix::Rect(100, -80, 20, 20), 1.0, 6.0};
    MaskSampler::RunGeometry whole{0, 0, 8, 6, 8, 6, 9, 9};
    const auto r = MaskSampler::rotated(mask.data(), 8, 6, whole, far);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const std::uint8_t k = r.sample(x, y);
            const int row = k / 32, col = (k % 32) / 4;
            EXPECT_TRUE(row == 0 || row == 5 || col == 0 || col == 7) << int(k);
        }

    // One-pixel working images and masks do not divide by zero.
    MaskSampler::RunGeometry dot{0, 0, 8, 6, 8, 6, 1, 1};
    MaskSampler::Rotation some{umbrix::Rect(1, 1, 5, 4), 0.2, 6.0};
    EXPECT_LE(MaskSampler::rotated(mask.data(), 8, 6, dot, some).sample(0, 0), 255);
    EXPECT_EQ(MaskSampler::nearest(mask.data(), 8, 6, dot).sample(0, 0), at(mask, 8, 5, 0));
    const std::uint8_t one = 77;
    EXPECT_EQ(MaskSampler::rotated(&one, 1, 1, whole, far).sample(4, 4), 77);
}

TEST(MaskSampler, TallCropIsReportedAndCut) {
    const auto mask = gradedMask(8, 6);
    MaskSampler::RunGeometry run{0, 0, 8, 9, 8, 6, 8, 6};
    testing::internal::CaptureStdout();
    const auto s = MaskSampler::nearest(mask.data(), 8, 6, run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! cropHeight > originalHeight: 9 > 6\n");
    // Cut to the original: the identity mapping.
    for (int y = 0; y < 6; ++y) EXPECT_EQ(s.sample(3, y), at(mask, 8, y, 3));
}

TEST(MaskSampler, ContextPicksTheRuleFromTheCropDescription) {
    const auto mask = gradedMask(8, 6);
    QBPreprocessor context;
    context.setImage(nullptr, nullptr, umbrix::Size{8, 6}, umbrix::Rect(0, 0, 8, 6), CamData{});
    EXPECT_FALSE(MaskSampler::forContext(context, nullptr, {8, 6}, 8, 6).valid());
    EXPECT_FALSE(MaskSampler::forContext(context, mask.data(), {0, 6}, 8, 6).valid());

    auto s = MaskSampler::forContext(context, mask.data(), {8, 6}, 8, 6);
    ASSERT_TRUE(s.valid());
    EXPECT_FALSE(s.isRotated());
    EXPECT_EQ(s.sample(5, 2), at(mask, 8, 2, 5));

    // An identity description (origin moved, same size, no turn) keeps nearest.
    auto identity = QBCropDescription::descriptionForImageSize({8, 6});
    identity->setCropRect(umbrix::Rect(1, 1, 8, 6));
    context.setCropDescription(identity);
    EXPECT_FALSE(MaskSampler::forContext(context, mask.data(), {8, 6}, 8, 6).isRotated());

    auto turned = identity->copy();
    turned->setRotation(0.1);
    context.setCropDescription(turned);
    EXPECT_TRUE(MaskSampler::forContext(context, mask.data(), {8, 6}, 8, 6).isRotated());
}

namespace {

// The rotated rule one pixel at a time, single precision as specified: the
// reference the sampler's row loop (positions of many pixels at once, with
// vector instructions) must match byte for byte.
std::uint8_t rotatedReference(const std::vector<std::uint8_t>& mask, int mw, int mh, MaskSampler::RunGeometry run,
                              const MaskSampler::Rotation& r, int x, int y) {
    if (run.originalWidth <= 0) run.originalWidth = mw;
    if (run.originalHeight <= 0) run.originalHeight = mh;
    run.cropWidth = std::min(run.cropWidth, run.originalWidth);
    run.cropHeight = std::min(run.cropHeight, run.originalHeight);
    run.width = std::max(run.width, 1);
    run.height = std::max(run.height, 1);
    const double ow = run.originalWidth, oh = run.originalHeight;
    const double dx = r.cropRect.origin.x, dy = r.cropRect.origin.y;
    const double dw = r.cropRect.size.width, dh = r.cropRect.size.height;
    const double sx = std::round(run.cropX / ow * dw), sy = std::round(run.cropY / oh * dh);
    const double sw = std::round(run.cropWidth / ow * dw), sh = std::round(run.cropHeight / oh * dh);
    const float x0 = float(std::trunc(sx + dx)), y0 = float(std::trunc((mh - sy - sh) - dy));
    const float sn = float(std::sin(-r.radians)), cs = float(std::cos(r.radians));
    const float xc = float(dx + dw / 2), yc = float((r.imageHeight - dy) - dh / 2);
    const float kx = run.width > 1 ? float(sw - 1) / float(run.width - 1) : 0.0f;
    const float ky = run.height > 1 ? float(sh - 1) / float(run.height - 1) : 0.0f;
    const float px = (x0 + float(x) * kx) - xc, py = (y0 + float(y) * ky) - yc;
    float u = (px * cs - sn * py) + xc, v = (py * cs + px * sn) + yc;
    u = !(u >= 0.0f) ? 0.0f : std::min(u, float(mw - 1));
    v = !(v >= 0.0f) ? 0.0f : std::min(v, float(mh - 1));
    const int ix = std::min(int(u), std::max(mw - 2, 0)), iy = std::min(int(v), std::max(mh - 2, 0));
    const int fx = int((u - float(ix)) * 256.0f), fy = int((v - float(iy)) * 256.0f);
    const int ix1 = mw > 1 ? ix + 1 : ix, iy1 = mh > 1 ? iy + 1 : iy;
    const auto m = [&](int row, int col) { return int(mask[std::size_t(row) * mw + col]); };
    const int top = m(iy, ix) * (256 - fx) + m(iy, ix1) * fx;
    const int bottom = m(iy1, ix) * (256 - fx) + m(iy1, ix1) * fx;
    return std::uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
}

}  // namespace

TEST(MaskSampler, RotatedRowsMatchThePixelByPixelRule) {
    struct Case {
        int mw, mh;
        MaskSampler::RunGeometry run;
        MaskSampler::Rotation rotation;
    };
    const Case cases[] = {
        // A turned crop inside a larger original, rows wider than one step.
        {37, 23, {3, 2, 30, 18, 37, 23, 150, 9}, {umbrix::Rect(2, 1, 33, 20), 0.05, 23}},
        {37, 23, {0, 0, 37, 23, 37, 23, 70, 40}, {umbrix::Rect(0, 0, 37, 23), -0.3, 23}},
        // Steep turns that reach outside the mask (clamped to its edges).
        {37, 23, {0, 0, 37, 23, 37, 23, 129, 5}, {umbrix::Rect(-5, -4, 50, 30), 1.2, 23}},
        {40, 40, {5, 5, 30, 30, 40, 40, 65, 64}, {umbrix::Rect(0, 0, 40, 40), 3.0, 40}},
        // A mask smaller than the original and one-pixel masks and images.
        {19, 11, {0, 0, 38, 22, 38, 22, 97, 13}, {umbrix::Rect(0, 0, 38, 22), 0.7, 22}},
        {1, 5, {0, 0, 1, 5, 1, 5, 3, 7}, {umbrix::Rect(0, 0, 1, 5), 0.2, 5}},
        {6, 1, {0, 0, 6, 1, 6, 1, 70, 1}, {umbrix::Rect(0, 0, 6, 1), -0.2, 1}},
        {37, 23, {0, 0, 37, 23, 37, 23, 1, 1}, {umbrix::Rect(0, 0, 37, 23), 0.4, 23}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> mask(std::size_t(c.mw) * c.mh);
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = std::uint8_t((i * 97 + i / 7 * 13) & 255);
        const auto s = MaskSampler::rotated(mask.data(), c.mw, c.mh, c.run, c.rotation);
        ASSERT_TRUE(s.isRotated());
        const int w = std::max(c.run.width, 1), h = std::max(c.run.height, 1);
        std::vector<std::uint8_t> row(std::size_t(w) + 1);
        for (int y = 0; y < h; ++y)
            for (int x : {0, 3}) {
                if (x >= w) continue;
                row[std::size_t(w - x)] = 0xA5;
                s.sampleRow(y, x, w - x, row.data());
                ASSERT_EQ(row[std::size_t(w - x)], 0xA5) << "wrote past the run";
                for (int i = 0; i < w - x; ++i)
                    ASSERT_EQ(int(row[std::size_t(i)]),
                              int(rotatedReference(mask, c.mw, c.mh, c.run, c.rotation, x + i, y)))
                        << "mask " << c.mw << "x" << c.mh << ", image " << w << "x" << h << ", pixel " << x + i
                        << "," << y;
            }
    }
}
