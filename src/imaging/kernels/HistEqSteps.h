#pragma once
// The steps of contrast-limited adaptive histogram equalisation (after
// Zuiderveld, 1994) shared by the 8-bit PXFX_HistEq and the 12-bit CLAHE:
// a lookup table from grey value to bin, one histogram per region, clipped
// and redistributed, turned into a grey mapping, and bilinear interpolation
// of the four surrounding regions' mappings over every sub-region.
//
// Pixel is the pixel type (8 or 16-bit unsigned); Levels the number of grey
// values the lookup table covers. Pixel values beyond the table read its last
// entry, so no value indexes outside it.
#include <algorithm>
#include <cstdint>
#include <climits>

#include "imaging/kernels/KernelParallel.h"

namespace umbrix::kernels::histeq {

// Bin of every grey value: lut[v] = (clamp(v, lo, hi) - lo) / binSize with
// binSize = 1 + (hi - lo) / bins. Every entry is set (values outside lo..hi
// are clamped into it); nothing is written when hi < lo.
template <typename Pixel, int Levels>
void makeLut(Pixel* lut, uint32_t lo, uint32_t hi, uint32_t bins) {
    if (hi < lo || bins == 0) return;
    const uint32_t binSize = 1 + (hi - lo) / bins;
    for (uint32_t v = 0; v < uint32_t(Levels); ++v) {
        const uint32_t c = std::clamp(v, lo, hi);
        lut[v] = Pixel((c - lo) / binSize);
    }
}

template <typename Pixel, int Levels>
inline Pixel binOf(const Pixel* lut, Pixel v) {
    return lut[v < Levels ? v : Levels - 1];
}

// Counts lut[pixel] over a width x height region (rows rowStride apart).
template <typename Pixel, int Levels>
void makeHistogram(const Pixel* region, uint32_t rowStride, uint32_t width, uint32_t height, uint64_t* histogram,
                   const Pixel* lut) {
    for (uint32_t y = 0; y < height; ++y) {
        const Pixel* p = region + std::size_t(y) * rowStride;
        for (uint32_t x = 0; x < width; ++x) ++histogram[binOf<Pixel, Levels>(lut, p[x])];
    }
}

// Clips every bin to clipLimit and hands the excess out evenly, then in
// strides over the bins still below the limit until none is left or a whole
// round places nothing.
inline void clipHistogram(uint64_t* h, uint32_t bins, uint64_t clipLimit) {
    if (bins == 0) return;
    // Signed arithmetic: with a clip limit below the mean count the even share
    // exceeds the limit and the upper threshold goes below 0.
    const int64_t limit = int64_t(std::min<uint64_t>(clipLimit, uint64_t(INT64_MAX / 4)));
    int64_t excess = 0;
    for (uint32_t i = 0; i < bins; ++i)
        if (int64_t(h[i]) > limit) excess += int64_t(h[i]) - limit;
    const int64_t increment = excess / int64_t(bins);
    const int64_t upper = limit - increment;
    for (uint32_t i = 0; i < bins; ++i) {
        const int64_t v = int64_t(h[i]);
        if (v > limit) {
            h[i] = uint64_t(limit);
        } else if (v > upper) {
            excess -= v - upper;
            h[i] = uint64_t(limit);
        } else {
            excess -= increment;
            h[i] = uint64_t(v + increment);
        }
    }
    int64_t before;
    do {
        before = excess;
        for (uint32_t start = 0; start < bins && excess > 0; ++start) {
            const int64_t step = std::max<int64_t>(1, int64_t(bins) / excess);
            for (int64_t i = start; i < int64_t(bins) && excess > 0; i += step) {
                if (int64_t(h[i]) < limit) {
                    ++h[i];
                    --excess;
                }
            }
        }
    } while (excess > 0 && excess < before);
}

// Cumulative histogram scaled to lo..hi: h[i] = min(hi, trunc(lo + sum * scale))
// with scale = (hi - lo) / pixels in single precision.
inline void mapHistogram(uint64_t* h, uint32_t lo, uint32_t hi, uint32_t bins, uint64_t pixels) {
    const float scale = float(hi - lo) / float(pixels);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < bins; ++i) {
        sum += h[i];
        const float v = float(lo) + float(sum) * scale;
        const uint64_t m = v >= float(hi) ? hi : uint64_t(v);
        h[i] = std::min<uint64_t>(m, hi);
    }
}

// Bilinear blend of the four mappings over one sub-region of sx x sy pixels:
// value = ((RB x + LB (sx - x)) y + (RU x + LU (sx - x)) (sy - y)), then
// divide(value) gives the pixel.
template <typename Pixel, int Levels, typename Divide>
void interpolate(Pixel* sub, uint32_t rowStride, const uint64_t* lu, const uint64_t* ru, const uint64_t* lb,
                 const uint64_t* rb, uint32_t sx, uint32_t sy, const Pixel* lut, const Divide& divide) {
    for (uint32_t y = 0; y < sy; ++y) {
        Pixel* p = sub + std::size_t(y) * rowStride;
        const uint64_t yi = sy - y;
        for (uint32_t x = 0; x < sx; ++x) {
            const Pixel g = binOf<Pixel, Levels>(lut, p[x]);
            const uint64_t xi = sx - x;
            const uint64_t value = (rb[g] * x + lb[g] * xi) * y + (ru[g] * x + lu[g] * xi) * yi;
            p[x] = Pixel(divide(value));
        }
    }
}

// The whole equalisation once the arguments are validated: regionsX x regionsY
// regions of xres/regionsX x yres/regionsY pixels, `histograms` holding
// regionsX * regionsY * bins counts. makeDivide(sx, sy) gives the divider of
// one sub-region. Region rows and sub-region rows run on all cores.
template <typename Pixel, int Levels, typename MakeDivide>
void equalise(Pixel* image, uint32_t xres, uint32_t yres, uint32_t lo, uint32_t hi, uint32_t regionsX,
              uint32_t regionsY, uint32_t bins, uint64_t clipLimit, uint64_t* histograms, const Pixel* lut,
              const MakeDivide& makeDivide) {
    const uint32_t xs = xres / regionsX;
    const uint32_t ys = yres / regionsY;
    const uint64_t pixels = uint64_t(xs) * ys;
    forEachIndex(int32_t(regionsY), [&](int32_t ry) {
        for (uint32_t rx = 0; rx < regionsX; ++rx) {
            uint64_t* h = histograms + (std::size_t(ry) * regionsX + rx) * bins;
            std::fill(h, h + bins, uint64_t(0));
            makeHistogram<Pixel, Levels>(image + std::size_t(ry) * ys * xres + std::size_t(rx) * xs, xres, xs, ys,
                                         h, lut);
            clipHistogram(h, bins, clipLimit);
            mapHistogram(h, lo, hi, bins, pixels);
        }
    });
    // Sub-region rows: a half region at the top and bottom, whole ones between;
    // likewise for columns. Each row of sub-regions is a band of its own.
    forEachIndex(int32_t(regionsY + 1), [&](int32_t iy) {
        const uint32_t y = uint32_t(iy);
        uint32_t subY, yu, yb, top;
        if (y == 0) {
            subY = ys / 2, yu = 0, yb = 0, top = 0;
        } else if (y == regionsY) {
            subY = ys / 2, yu = regionsY - 1, yb = yu, top = ys / 2 + (regionsY - 1) * ys;
        } else {
            subY = ys, yu = y - 1, yb = y, top = ys / 2 + (y - 1) * ys;
        }
        if (subY == 0) return;
        uint32_t left = 0;
        for (uint32_t x = 0; x <= regionsX; ++x) {
            uint32_t subX, xl, xr;
            if (x == 0) {
                subX = xs / 2, xl = 0, xr = 0;
            } else if (x == regionsX) {
                subX = xs / 2, xl = regionsX - 1, xr = xl;
            } else {
                subX = xs, xl = x - 1, xr = x;
            }
            const uint64_t* lu = histograms + (std::size_t(yu) * regionsX + xl) * bins;
            const uint64_t* ru = histograms + (std::size_t(yu) * regionsX + xr) * bins;
            const uint64_t* lb = histograms + (std::size_t(yb) * regionsX + xl) * bins;
            const uint64_t* rb = histograms + (std::size_t(yb) * regionsX + xr) * bins;
            if (subX > 0)
                interpolate<Pixel, Levels>(image + std::size_t(top) * xres + left, xres, lu, ru, lb, rb, subX, subY,
                                           lut, makeDivide(subX, subY));
            left += subX;
        }
    });
}

}  // namespace umbrix::kernels::histeq
