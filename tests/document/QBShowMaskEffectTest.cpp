// The preview overlays: mask tint (mapping through the visible rectangle and
// a turned crop, bilinear weights, edges), clipping warnings, clip-limit map
// and intensity-zone hatching.
#include "document/QBShowMaskEffect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "document/QBMask.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::Rect;
using umbrix::Size;

// A mask held in a plain vector, rows top first.
class VectorMask : public QBMaskSource {
public:
    VectorMask(int w, int h, std::uint8_t fill = 0) : w_(w), h_(h), bytes_(std::size_t(w) * std::size_t(h), fill) {}
    Size size() const override { return {double(w_), double(h_)}; }
    const std::uint8_t* data() const override { return bytes_.data(); }
    const std::uint8_t* nonGradientData() const override { return bytes_.data(); }
    std::uint8_t& at(int x, int y) { return bytes_[std::size_t(y) * std::size_t(w_) + std::size_t(x)]; }
    std::uint8_t at(int x, int y) const { return bytes_[std::size_t(y) * std::size_t(w_) + std::size_t(x)]; }

private:
    int w_, h_;
    std::vector<std::uint8_t> bytes_;
};

// A mask held as one value: its bytes must never be asked for.
class ValueMask : public QBMaskSource {
public:
    ValueMask(int w, int h, std::uint8_t value) : w_(w), h_(h), value_(value) {}
    Size size() const override { return {double(w_), double(h_)}; }
    const std::uint8_t* data() const override {
        ADD_FAILURE() << "the bytes of a mask held as one value were read";
        return nullptr;
    }
    const std::uint8_t* nonGradientData() const override { return data(); }
    std::optional<std::uint8_t> uniformValue() const override { return value_; }

private:
    int w_, h_;
    std::uint8_t value_;
};

std::shared_ptr<QBImage> filled(std::size_t w, std::size_t h, float a, float r, float g, float b) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (std::size_t i = 0; i < w * h; ++i, p += 4) {
        p[0] = a;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
    return image;
}

const float* pixel(const QBImage& image, std::size_t x, std::size_t y) {
    return image.data() + (y * image.imageWidth() + x) * 4;
}

// The tint reads back from a probe picture (A 0, R 0, G 1, B 0): R becomes
// the table entry t of the mask byte m, so m is the entry's index.
std::shared_ptr<QBImage> probe(std::size_t w, std::size_t h) { return filled(w, h, 0, 0, 1, 0); }
int maskByteAt(const QBImage& image, std::size_t x, std::size_t y) {
    const float t = pixel(image, x, y)[1];
    const float* table = QBShowMaskEffect::tintTable();
    for (int m = 0; m < 256; ++m)
        if (table[m] == t) return m;
    return -1;
}

std::shared_ptr<QBCropDescription> crop(Size imageSize, Rect rect, double rotation) {
    auto d = QBCropDescription::descriptionForImageSize(imageSize);
    d->setCropRect(rect);
    d->setRotation(rotation);
    return d;
}

// ---- Mask tint ---------------------------------------------------------------

TEST(QBShowMaskEffectTint, TableIsMOver256TimesPointEight) {
    const float* t = QBShowMaskEffect::tintTable();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[128], 128 * 0.00390625f * 0.8f);
    EXPECT_EQ(t[255], 255 * 0.00390625f * 0.8f);
    EXPECT_EQ(QBShowMaskEffect::tintTable(), t);  // built once
}

TEST(QBShowMaskEffectTint, EmptyMaskLeavesThePicture) {
    auto image = QBImage::createWithSize(13, 9);
    for (std::size_t i = 0; i < 13 * 9 * 4; ++i) image->data()[i] = float(i % 17) / 8.0f - 0.5f;  // -0.5 .. 1.5
    auto before = image->copy();
    VectorMask mask(20, 15);
    QBShowMaskEffect::showMask(mask, *image, {20, 15}, Rect(0, 0, 20, 15), nullptr);
    EXPECT_EQ(0, std::memcmp(image->data(), before->data(), 13 * 9 * 16));
}

TEST(QBShowMaskEffectTint, FullMaskAtWholePositionsMoves253Of256TimesPointEightTowardsRed) {
    // The last column and row lie outside the visible part (see WholePositionRead).
    auto image = filled(6, 4, 0.5f, 0.25f, 0.75f, 1.0f);
    VectorMask mask(8, 6, 255);
    QBShowMaskEffect::showMask(mask, *image, {8, 6}, Rect(0, 2, 6, 4), nullptr);
    const float t = 253 * 0.00390625f * 0.8f;
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x) {
            const float* p = pixel(*image, x, y);
            EXPECT_EQ(p[0], 0.5f + (0.0f - 0.5f) * t);
            EXPECT_EQ(p[1], 0.25f + (1.0f - 0.25f) * t);
            EXPECT_EQ(p[2], 0.75f + (0.0f - 0.75f) * t);
            EXPECT_EQ(p[3], 1.0f + (0.0f - 1.0f) * t);
        }
}

TEST(QBShowMaskEffectTint, WorksOnTheLayerMaskItself) {
    auto mask = QBMask::create({8, 8});
    runSynchronouslyOnImageProcessingQueue([&] { std::memset(mask->blendBytes(), 255, 64); });
    auto image = probe(8, 8);
    QBShowMaskEffect::showMask(*mask, *image, {8, 8}, Rect(0, 0, 8, 8), nullptr);
    EXPECT_EQ(maskByteAt(*image, 3, 5), 253);
}

// What a whole mask position (x, y) reads: (254 M) >> 8 (w00 = 254). The last
// column and row are reached from the pixel before them with a full fraction
// (fx or fy = 255): (255 M) >> 8 on the edge, and at the last corner the
// weights 254 (corner), 1 and 1 (its two neighbours).
int wholePositionRead(const VectorMask& mask, int x, int y) {
    const int lastX = int(mask.size().width) - 1, lastY = int(mask.size().height) - 1;
    if (x == lastX && y == lastY)
        return (254 * mask.at(x, y) + mask.at(x - 1, y) + mask.at(x, y - 1)) >> 8;
    if (x == lastX || y == lastY) return (255 * mask.at(x, y)) >> 8;
    return (254 * mask.at(x, y)) >> 8;
}

// Whole-position mappings: every preview pixel (i, j) must read the mask
// pixel `source(i, j)`.
struct MappingCase {
    const char* name;
    int maskW, maskH;
    std::size_t previewW, previewH;
    Rect visible;
    std::shared_ptr<QBCropDescription> description;
    std::function<std::pair<int, int>(int i, int j)> source;
};

TEST(QBShowMaskEffectTint, PreviewPixelsReadTheHandComputedMaskPixels) {
    const double halfPi = std::numbers::pi / 2;
    const std::vector<MappingCase> cases = {
        // No crop, whole image visible: sx = 8/4, sy = 6/3, pixel (i, j) reads (2i, 2j).
        {"identity, scaled", 9, 7, 5, 4, Rect(0, 0, 9, 7), nullptr, [](int i, int j) { return std::pair{2 * i, 2 * j}; }},
        // Unrotated crop (5, 4, 20, 15) of a 30 x 25 image, visible (2, 3, 8, 6)
        // at 8 x 6: X0 = 2 + 5, Y0 = (25 - 9) - 4 = 12.
        {"crop and visible part", 30, 25, 8, 6, Rect(2, 3, 8, 6), crop({30, 25}, Rect(5, 4, 20, 15), 0),
         [](int i, int j) { return std::pair{7 + i, 12 + j}; }},
        // Crop (16, 16, 16, 16) of a 48 x 48 image turned by pi/2: centre
        // (24, 24) in mask rows, X0 = Y0 = 16, dx = i - 8, dy = j - 8;
        // px = dx cos - sin(-pi/2) dy + 24 = j + 16, py = dy cos + dx sin(-pi/2) + 24 = 32 - i.
        {"turned a quarter", 48, 48, 16, 16, Rect(0, 0, 16, 16), crop({48, 48}, Rect(16, 16, 16, 16), halfPi),
         [](int i, int j) { return std::pair{j + 16, 32 - i}; }},
        // The same crop turned by pi: px = 48 - (16 + i) = 32 - i, py = 48 - (16 + j) = 32 - j.
        {"turned a half", 48, 48, 16, 16, Rect(0, 0, 16, 16), crop({48, 48}, Rect(16, 16, 16, 16), std::numbers::pi),
         [](int i, int j) { return std::pair{32 - i, 32 - j}; }},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        VectorMask mask(c.maskW, c.maskH);
        for (int y = 0; y < c.maskH; ++y)
            for (int x = 0; x < c.maskW; ++x) mask.at(x, y) = std::uint8_t(1 + (x * 7 + y * 13) % 254);
        auto image = probe(c.previewW, c.previewH);
        QBShowMaskEffect::showMask(mask, *image, {double(c.maskW), double(c.maskH)}, c.visible, c.description.get());
        for (int j = 0; j < int(c.previewH); ++j)
            for (int i = 0; i < int(c.previewW); ++i) {
                const auto [mx, my] = c.source(i, j);
                ASSERT_EQ(maskByteAt(*image, std::size_t(i), std::size_t(j)), wholePositionRead(mask, mx, my))
                    << "preview (" << i << ", " << j << ") should read mask (" << mx << ", " << my << ")";
            }
    }
}

TEST(QBShowMaskEffectTint, BilinearWeightsBetweenTheFourNeighbours) {
    // A 5 x 5 mask shown at 17 x 17: sx = sy = 4/16, so preview pixel (i, j)
    // sits at (i/4, j/4) and fx = trunc(frac x 255).
    VectorMask mask(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) mask.at(x, y) = std::uint8_t(10 + 40 * x + 7 * y);
    auto image = probe(17, 17);
    QBShowMaskEffect::showMask(mask, *image, {5, 5}, Rect(0, 0, 5, 5), nullptr);

    struct Case {
        int i, j;        // preview pixel
        int w00, w01, w10, w11;
    };
    const Case cases[] = {
        // fx = 63, fy = 191: w11 = 12033 >> 8, w01 = 63 - 47, w10 = 191 - 47, w00 = (192 x 64) >> 8.
        {1, 3, 48, 16, 144, 47},
        // fx = fy = 127: w11 = 16129 >> 8, w00 = (128 x 128) >> 8.
        {2, 2, 64, 64, 64, 63},
        // fx = 191, fy = 0: only the row's two neighbours.
        {7, 4, (64 * 255) >> 8, 191, 0, 0},
    };
    for (const Case& c : cases) {
        const int ix = c.i / 4, iy = c.j / 4;
        const int m = (c.w00 * mask.at(ix, iy) + c.w01 * mask.at(ix + 1, iy) + c.w10 * mask.at(ix, iy + 1) +
                       c.w11 * mask.at(ix + 1, iy + 1)) >> 8;
        EXPECT_EQ(maskByteAt(*image, std::size_t(c.i), std::size_t(c.j)), m) << c.i << ", " << c.j;
    }
}

TEST(QBShowMaskEffectTint, PositionsOutsideTheMaskReadItsEdges) {
    struct Case {
        const char* name;
        int maskW, maskH;
        std::size_t previewW, previewH;
        Rect visible;
        int expected;  // mask byte every preview pixel reads
    };
    // The mask's left column is 200, the rest 100; its top row 255 where not left.
    const Case cases[] = {
        // Origin far to the left: every x is negative, so every pixel reads column 0.
        {"negative positions", 6, 4, 5, 1, Rect(-40, 3, 5, 1), (254 * 200) >> 8},
        // One pixel wide and high: step 0, the rectangle's first column and row.
        {"1 x 1 preview", 6, 4, 1, 1, Rect(0, 0, 6, 4), (254 * 200) >> 8},
        {"1 x 4 preview", 6, 4, 1, 4, Rect(0, 0, 6, 4), -1},
        {"4 x 1 preview", 6, 4, 4, 1, Rect(0, 0, 6, 4), -1},
        // A one-pixel mask reads its pixel.
        {"1 x 1 mask", 1, 1, 3, 2, Rect(0, 0, 1, 1), (254 * 200) >> 8},
        // Far beyond the right and bottom edges: the last column and row,
        // with fx = fy = 255 (weights 0, 1, 1, 254).
        {"beyond the far edges", 6, 4, 3, 3, Rect(100, -100, 3, 3), 100},
        {"NaN rectangle", 6, 4, 3, 3, Rect(std::nan(""), 0, 3, 3), -1},
        {"huge rectangle", 6, 4, 3, 3, Rect(0, 0, 1e300, -1e300), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorMask mask(c.maskW, c.maskH, 100);
        for (int y = 0; y < c.maskH; ++y) mask.at(0, y) = 200;
        auto image = probe(c.previewW, c.previewH);
        QBShowMaskEffect::showMask(mask, *image, {double(c.maskW), double(c.maskH)}, c.visible, nullptr);
        for (std::size_t j = 0; j < c.previewH; ++j)
            for (std::size_t i = 0; i < c.previewW; ++i) {
                const int m = maskByteAt(*image, i, j);
                if (c.expected >= 0) EXPECT_EQ(m, c.expected) << i << ", " << j;
                else EXPECT_TRUE(m == (254 * 100) >> 8 || m == (254 * 200) >> 8 || (m > 0 && m < 254)) << m;
            }
    }
    // 1 x 4 and 4 x 1: the single column reads x = X0 (column 0), the single
    // row reads the rectangle's top row, stepping along the other axis.
    VectorMask mask(6, 4, 100);
    for (int y = 0; y < 4; ++y) mask.at(0, y) = 200;
    auto column = probe(1, 4);
    QBShowMaskEffect::showMask(mask, *column, {6, 4}, Rect(0, 0, 6, 4), nullptr);
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(maskByteAt(*column, 0, j), wholePositionRead(mask, 0, int(j)));
    auto row = probe(4, 1);
    QBShowMaskEffect::showMask(mask, *row, {6, 4}, Rect(0, 0, 6, 4), nullptr);
    EXPECT_EQ(maskByteAt(*row, 0, 0), (254 * 200) >> 8);
    EXPECT_EQ(maskByteAt(*row, 3, 0), wholePositionRead(mask, 5, 0));  // x = 3 x 5/3 = 5: the last column
}

TEST(QBShowMaskEffectTint, AMaskHeldAsOneValueTintsAsItsBytes) {
    auto turned = QBCropDescription::descriptionForImageSize({50, 40});
    turned->setCropRect(Rect(6, 5, 30, 24));
    turned->setRotation(-0.4);
    const std::shared_ptr<QBCropDescription> crops[] = {nullptr, turned};
    for (const int value : {0, 1, 127, 255}) {
        for (const auto& crop : crops) {
            SCOPED_TRACE(::testing::Message() << "value " << value << (crop ? ", turned crop" : ""));
            auto fromBytes = filled(23, 19, 1.0f, 0.3f, 0.6f, 0.9f);
            auto fromValue = filled(23, 19, 1.0f, 0.3f, 0.6f, 0.9f);
            QBShowMaskEffect::showMask(VectorMask(50, 40, std::uint8_t(value)), *fromBytes, {50, 40},
                                       Rect(2, 3, 40, 30), crop.get());
            QBShowMaskEffect::showMask(ValueMask(50, 40, std::uint8_t(value)), *fromValue, {50, 40},
                                       Rect(2, 3, 40, 30), crop.get());
            EXPECT_EQ(std::memcmp(fromBytes->data(), fromValue->data(), 23 * 19 * 16), 0);
            if (value >= 127) EXPECT_NE(std::memcmp(fromBytes->data(), filled(23, 19, 1.0f, 0.3f, 0.6f, 0.9f)->data(), 16), 0);
        }
    }
}

// ---- Clipping warnings and clip-limit map -----------------------------------------

TEST(QBShowMaskEffectClipping, FlagsOnWhiteBlackAndMiddleGray) {
    struct Case {
        bool highlights, shadows;
        float gray;
        std::array<float, 4> expected;  // A, R, G, B
    };
    const std::array<float, 4> red{1, 1, 0, 0}, blue{1, 0, 0, 1};
    const auto unchanged = [](float g) { return std::array<float, 4>{0.5f, g, g, g}; };
    const Case cases[] = {
        {false, false, 1.0f, unchanged(1.0f)}, {false, false, 0.0f, unchanged(0.0f)},
        {false, false, 0.5f, unchanged(0.5f)}, {true, false, 1.0f, red},
        {true, false, 0.0f, unchanged(0.0f)},  {true, false, 0.5f, unchanged(0.5f)},
        {false, true, 1.0f, unchanged(1.0f)},  {false, true, 0.0f, blue},
        {false, true, 0.5f, unchanged(0.5f)},  {true, true, 1.0f, red},
        {true, true, 0.0f, blue},              {true, true, 0.5f, unchanged(0.5f)},
        // Just inside the limits stays; alpha takes no part in the luminance.
        {true, true, 0.985f, unchanged(0.985f)}, {true, true, 0.012f, unchanged(0.012f)},
    };
    for (const Case& c : cases) {
        auto image = filled(5, 3, 0.5f, c.gray, c.gray, c.gray);
        QBShowMaskEffect::showClippedValues(*image, c.highlights, c.shadows);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 5; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(pixel(*image, x, y)[k], c.expected[std::size_t(k)])
                        << "highlights " << c.highlights << " shadows " << c.shadows << " gray " << c.gray;
    }
}

TEST(QBShowMaskEffectClipping, ClipLimitMapsEveryLaneIncludingAlpha) {
    struct Case {
        float limit;
        std::array<float, 4> in, out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.99f, {0.5f, 0.995f, 0.2f, 1.0f}, {0, 1, 0, 1}},
        {0.99f, {1.0f, 0.99f, 2.0f, -1.0f}, {1, 0, 1, 0}},
        {0.01f, {0.005f, 0.0f, 0.02f, 0.01f}, {0, 0, 1, 0}},
        {0.01f, {nan, 0.3f, 0.0f, 0.0f}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        auto image = filled(3, 2, c.in[0], c.in[1], c.in[2], c.in[3]);
        QBShowMaskEffect::showClippedValues(*image, c.limit);
        for (std::size_t i = 0; i < 6; ++i)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(image->data()[i * 4 + std::size_t(k)], c.out[std::size_t(k)]);
    }
}

// ---- Intensity zones -------------------------------------------------------------

std::vector<QBColor> palette(std::size_t n) {
    std::vector<QBColor> colors;
    for (std::size_t z = 0; z < n; ++z) colors.push_back({float(z) / 16.0f, 0.25f, 1.0f - float(z) / 16.0f, 1});
    return colors;
}

bool painted(const QBImage& image, std::size_t x, std::size_t y, const QBColor& c) {
    const float* p = pixel(image, x, y);
    return p[0] == 0.0f && p[1] == c.red && p[2] == c.green && p[3] == c.blue;
}

TEST(QBShowMaskEffectZones, StepIsZeroBelow125Pixels) {
    EXPECT_EQ(QBShowMaskEffect::hatchStep(124, 80), 0);
    EXPECT_EQ(QBShowMaskEffect::hatchStep(30, 124), 0);
    EXPECT_EQ(QBShowMaskEffect::hatchStep(125, 1), 1);
    EXPECT_EQ(QBShowMaskEffect::hatchStep(2560, 1600), 20);

    auto small = filled(124, 60, 1, 0.5f, 0.5f, 0.5f);
    auto before = small->copy();
    QBShowMaskEffect::showIntensityLevels(*small, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, palette(11));
    EXPECT_EQ(0, std::memcmp(small->data(), before->data(), 124 * 60 * 16));

    // At 125 the step is 1: every pixel of a listed zone lies on its lines.
    auto edge = filled(125, 3, 1, 0.5f, 0.5f, 0.5f);
    QBShowMaskEffect::showIntensityLevels(*edge, {5}, palette(11));
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 125; ++x) ASSERT_TRUE(painted(*edge, x, y, palette(11)[5]));
}

TEST(QBShowMaskEffectZones, HatchLinesAreContinuousInBothDirections) {
    // 1000 x 600: step 8. Left half gray 0.3 (zone 3 of 11, odd: lines x + y =
    // 8k), right half gray 0.4 (zone 4, even: lines x - y = 8k).
    const std::size_t W = 1000, H = 600;
    auto image = filled(W, H, 1, 0.3f, 0.3f, 0.3f);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = W / 2; x < W; ++x) {
            float* p = image->data() + (y * W + x) * 4;
            p[1] = p[2] = p[3] = 0.4f;
        }
    const auto colors = palette(11);
    QBShowMaskEffect::showIntensityLevels(*image, {3, 4}, colors);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
            const bool left = x < W / 2;
            const long d = left ? long(x + y) : long(x) - long(y);
            const bool onLine = ((d % 8) + 8) % 8 == 0;
            ASSERT_EQ(painted(*image, x, y, colors[left ? 3 : 4]), onLine) << x << ", " << y;
            if (!onLine) {
                ASSERT_EQ(pixel(*image, x, y)[1], left ? 0.3f : 0.4f);
            }
        }
}

TEST(QBShowMaskEffectZones, OnlyListedZonesAndNoIndexBeyondTheZones) {
    // 200 x 200 (step 1, every pixel on a line): one column per test value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float gray;
        int zone;  // the zone the pixel falls in (of 11)
    };
    const Case cases[] = {{0.0f, 0}, {-3.0f, 0}, {nan, 0}, {0.04f, 0}, {0.06f, 1}, {0.5f, 5},
                          {0.96f, 10}, {1.0f, 10}, {7.5f, 10}, {std::numeric_limits<float>::infinity(), 10}};
    const std::size_t W = 200, H = 130, n = sizeof cases / sizeof cases[0];
    auto makeImage = [&] {
        auto image = filled(W, H, 1, 0, 0, 0);
        for (std::size_t y = 0; y < H; ++y)
            for (std::size_t x = 0; x < n; ++x) {
                float* p = image->data() + (y * W + x) * 4;
                p[1] = p[2] = p[3] = cases[x].gray;
            }
        return image;
    };
    const auto colors = palette(11);
    for (int listed = 0; listed < 11; ++listed) {
        auto image = makeImage();
        // Zone numbers outside 0..10 are ignored.
        QBShowMaskEffect::showIntensityLevels(*image, {-1, listed, 11, 1000}, colors);
        for (std::size_t x = 0; x < n; ++x)
            ASSERT_EQ(painted(*image, x, 7, colors[std::size_t(listed)]), cases[x].zone == listed)
                << "zone " << listed << ", gray " << cases[x].gray;
    }
    auto image = makeImage();
    auto before = image->copy();
    QBShowMaskEffect::showIntensityLevels(*image, {-1, 11, 12}, colors);
    EXPECT_EQ(0, std::memcmp(image->data(), before->data(), W * H * 16));
    QBShowMaskEffect::showIntensityLevels(*image, {0, 1}, {});
    EXPECT_EQ(0, std::memcmp(image->data(), before->data(), W * H * 16));
}

TEST(QBShowMaskEffectZones, OnePixelWideOrHighPreviews) {
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 400}, {400, 1}}) {
        auto image = filled(w, h, 1, 0.5f, 0.5f, 0.5f);
        QBShowMaskEffect::showIntensityLevels(*image, {5}, palette(11));
        // Step 3 along a 400-pixel side: pixels 0, 3, 6, ... carry the (odd) zone's lines.
        for (std::size_t k = 0; k < w * h; ++k)
            ASSERT_EQ(painted(*image, w == 1 ? 0 : k, w == 1 ? k : 0, palette(11)[5]), w * h > 1 && k % 3 == 0);
    }
}

}  // namespace
