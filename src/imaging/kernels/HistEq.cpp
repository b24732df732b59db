/*
 * Equalises an 8-bit plane in place and also offers each step on its own. PXFX_HistEq checks its
 * arguments, allocates one histogram per region, turns the clip limit into a count and hands over
 * to the shared steps with 256 levels. The other functions forward to those same steps; they
 * belong in the order table, histogram, clip, map, interpolate, since each reads what the one
 * before wrote.
 */
#include "imaging/kernels/HistEq.h"

#include <cmath>
#include <new>
#include <vector>

#include "imaging/kernels/HistEqSteps.h"

using namespace umbrix::kernels;

namespace {

constexpr int kLevels = 256;

// trunc(value * (1 / (sx * sy))) with the reciprocal in single precision.
struct ReciprocalDivide {
    float reciprocal;
    uint8_t operator()(uint64_t value) const {
        const float v = float(value) * reciprocal;
        // The blend weights of a sub-region add up to sx * sy, so grey 200 throughout a 64 x 64
        // one gives 819200 / 4096 = 200. Saturating first keeps the cast in range.
        return v >= 255.0f ? uint8_t(255) : uint8_t(v);
    }
};

// The product is taken in 64 bits so it cannot wrap; neither size may be 0.
ReciprocalDivide makeReciprocal(uint32_t sx, uint32_t sy) { return {1.0f / float(uint64_t(sx) * sy)}; }

}  // namespace

int PXFX_HistEq(Plane8 image, uint32_t minimum, uint32_t maximum, uint32_t regionsX, uint32_t regionsY,
                uint32_t bins, float clipLimit) {
    if (clipLimit >= 0.99f && clipLimit <= 1.01f) return 0;
    const uint32_t xres = uint32_t(std::max(image.width(), 0));
    const uint32_t yres = uint32_t(std::max(image.height(), 0));
    if (regionsX > kHistEqMaxRegions) return -1;
    if (regionsY > kHistEqMaxRegions) return -2;
    // A region count of 0 skips the remainder here and is turned down as -7 below.
    if (regionsX != 0 && xres % regionsX != 0) return -3;
    if (regionsY != 0 && yres % regionsY != 0) return -4;
    if (maximum > 255) return -5;
    if (minimum >= maximum) return -6;
    if (regionsX < 2 || regionsY < 2) return -7;
    if (bins == 0) bins = 128;

    const uint64_t count = uint64_t(regionsX) * regionsY * bins;
    if (count > (uint64_t(1) << 32)) return -8;
    std::vector<uint64_t> histograms;
    try {
        histograms.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return -8;
    }

    const uint64_t pixels = uint64_t(xres / regionsX) * (yres / regionsY);
    const float c = float(pixels) * clipLimit / float(bins);
    // With 64 x 64 regions, 128 bins and a limit of 3 this is 4096 * 3 / 128 = 96 counts. A
    // negative or NaN limit gives 1, and a huge one is capped before the cast could overflow.
    const uint64_t clip = c >= 1.0f ? (c >= 1.8e19f ? UINT64_MAX : uint64_t(c)) : 1;

    uint8_t lut[kLevels];
    PXFX_MakeLut(lut, minimum, maximum, bins);
    // Rows are stepped by xres, so the plane must have no padding between them.
    histeq::equalise<uint8_t, kLevels>(image.data(), xres, yres, minimum, maximum, regionsX, regionsY, bins, clip,
                                       histograms.data(), lut, makeReciprocal);
    return 0;
}

void PXFX_MakeHistogram(const uint8_t* regionStart, uint32_t rowStride, uint32_t width, uint32_t height,
                        uint64_t* histogram, const uint8_t* lut) {
    histeq::makeHistogram<uint8_t, kLevels>(regionStart, rowStride, width, height, histogram, lut);
}

void PXFX_ClipHistogram(uint64_t* histogram, uint32_t bins, uint64_t clipLimit) {
    histeq::clipHistogram(histogram, bins, clipLimit);
}

void PXFX_MapHistogram(uint64_t* histogram, uint32_t minimum, uint32_t maximum, uint32_t bins, uint64_t pixels) {
    histeq::mapHistogram(histogram, minimum, maximum, bins, pixels);
}

void PXFX_MakeLut(uint8_t* lut, uint32_t minimum, uint32_t maximum, uint32_t bins) {
    histeq::makeLut<uint8_t, kLevels>(lut, minimum, maximum, bins);
}

void PXFX_Interpolate(uint8_t* subRegion, uint32_t rowStride, const uint64_t* upperLeft, const uint64_t* upperRight,
                      const uint64_t* lowerLeft, const uint64_t* lowerRight, uint32_t width, uint32_t height,
                      const uint8_t* lut) {
    if (width == 0 || height == 0) return;
    histeq::interpolate<uint8_t, kLevels>(subRegion, rowStride, upperLeft, upperRight, lowerLeft, lowerRight, width,
                                          height, lut, makeReciprocal(width, height));
}
