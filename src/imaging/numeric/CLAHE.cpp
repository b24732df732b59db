/*
 * Checks the arguments, converts the clip limit into a pixel count and equalises the image in
 * place through the shared histogram steps. The checks run in a fixed order, so the first rule
 * broken decides the status code. The work buffers are allocated here and lent to those steps.
 */
#include "imaging/numeric/CLAHE.h"

#include <new>
#include <vector>

#include "imaging/kernels/HistEqSteps.h"

namespace {

// value / (sx * sy), as a right shift when that count is a power of two.
struct ShiftOrDivide {
    std::uint64_t count;
    int shift;
    std::uint16_t operator()(std::uint64_t value) const {
        const std::uint64_t v = shift >= 0 ? value >> shift : value / count;
        return std::uint16_t(v > 0xFFFF ? 0xFFFF : v);
    }
};

ShiftOrDivide makeDivide(std::uint32_t sx, std::uint32_t sy) {
    const std::uint64_t count = std::uint64_t(sx) * sy;
    int shift = -1;
    // A power of two has a single bit set: 64 x 64 gives 4096 and shift 12, while 48 x 64 gives
    // 3072, keeps -1 and is divided.
    if ((count & (count - 1)) == 0) {
        shift = 0;
        while ((std::uint64_t(1) << shift) < count) ++shift;
    }
    return {count, shift};
}

}  // namespace

int CLAHE(std::uint16_t* pixels, std::uint32_t xres, std::uint32_t yres, std::uint16_t minimum, std::uint16_t maximum,
          std::uint32_t regionsX, std::uint32_t regionsY, std::uint32_t bins, float clipLimit) {
    if (regionsX > kClaheMaxRegions) return -1;
    if (regionsY > kClaheMaxRegions) return -2;
    // Zero regions skip the remainder, which would divide by zero, and are caught as -7 below.
    if (regionsX != 0 && xres % regionsX != 0) return -3;
    if (regionsY != 0 && yres % regionsY != 0) return -4;
    if (maximum >= kClaheLevels) return -5;
    if (minimum >= maximum) return -6;
    if (regionsX < 2 || regionsY < 2) return -7;
    if (clipLimit == 1.0f) return 0;
    if (!pixels) return 0;
    if (bins == 0) bins = 128;

    const std::uint64_t count = std::uint64_t(regionsX) * regionsY * bins;
    if (count > (std::uint64_t(1) << 32)) return -8;
    std::vector<std::uint64_t> histograms;
    try {
        histograms.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return -8;
    } catch (const std::length_error&) {
        return -8;
    }

    const std::uint64_t n = std::uint64_t(xres / regionsX) * (yres / regionsY);
    std::uint64_t clip = 16384;
    if (clipLimit > 0.0f) {
        const float c = float(n) * clipLimit / float(bins);
        // 4096 pixels, limit 3 and 128 bins give 4096 * 3 / 128 = 96. The upper bound is tested
        // before the cast because converting a float beyond the 64-bit range is undefined.
        clip = c >= 1.0f ? (c >= 1.8e19f ? UINT64_MAX : std::uint64_t(c)) : 1;
    }

    std::vector<std::uint16_t> lut(kClaheLevels);
    umbrix::kernels::histeq::makeLut<std::uint16_t, kClaheLevels>(lut.data(), minimum, maximum, bins);
    umbrix::kernels::histeq::equalise<std::uint16_t, kClaheLevels>(pixels, xres, yres, minimum, maximum, regionsX,
                                                                   regionsY, bins, clip, histograms.data(), lut.data(),
                                                                   makeDivide);
    return 0;
}
