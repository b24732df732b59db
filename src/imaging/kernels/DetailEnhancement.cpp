/*
 * Boosts the fine, middle and coarse detail of a picture's luma and puts the picture's own chroma
 * back on top. The source becomes bytes, the bytes feed the shared pyramid when it must be
 * rebuilt, the levels give one maximum per band, and the last pass mixes bytes and levels into the
 * destination. The cache lock is held from the pyramid check to the return, because the level
 * pointers belong to the cache.
 */
#include "imaging/kernels/DetailEnhancement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/accel/Accel.h"
#include "imaging/kernels/DetailLevelCache.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelSupport.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/split_image_to_details/split_image_to_details.h"

using namespace umbrix::kernels;

namespace {

struct Band {
    float gain, threshold, low, maximum;
    // Small differences, relative to the band's largest, get the low weight. With maximum 0.5 and
    // threshold 0.1, d = 0.04 gives 0.08 and so low, while d = 0.06 gives 0.12 and so 1. A zero
    // maximum yields NaN or infinity, which fails the comparison and gives 1.
    float weight(float d) const { return std::fabs(d) / maximum < threshold ? low : 1.0f; }
};

// The fraction is dropped, not rounded: 127.5 becomes 127.
uint8_t channelByte(float v) { return uint8_t(truncClamp(double(v), 0, 255)); }

}  // namespace

void PXFX_DetailEnhancement(ImageARGBF destination, ConstImageARGBF source, bool recompute, float g0, float t0,
                            float l0, float g1, float t1, float l1, float g2, float t2, float l2, float spatialScale,
                            float rangeScale) {
    UMBRIX_KERNEL_ASSERT(destination.sameSize(source) && "destination and source differ in size");
    if (source.empty()) return;
    const int32_t w = source.width();
    const int32_t h = source.height();

    // 1. The picture in 8 bits (read before the destination is written).
    ScratchBuffer<std::uint8_t> bytes(source.elementCount());
    const ImageARGB8 picture(bytes.data(), w, h);
    if (auto err = umbrix::accel::convertPlanarFtoPlanar8(asPlanar(picture), asPlanar(source)))
        std::fprintf(stderr, "PXFX_DetailEnhancement vImageConvert_PlanarFtoPlanar8 error %li\n", err);

    DetailLevelCache& cache = DetailLevelCache::shared();
    auto guard = cache.lock();

    // 2. The pyramid, rebuilt when asked or when the cached one does not fit.
    if (recompute || !cache.holds(w, h)) {
        cache.reset(w, h);
        const float sigmaS[4] = {1.0f, 2.0f * spatialScale, 3.0f * spatialScale, 8.0f * spatialScale};
        const float sigmaR[4] = {1.0f, 0.1f * rangeScale, 0.1f * rangeScale, 0.1f * rangeScale};
        split_color_image_to_gray_details(picture.data(), cache.levels(), sigmaS, sigmaR, DetailLevelCache::kLevels, w,
                                          h, 0);
        // A level left null makes this check fail. Clearing also zeroes the stored size, so the
        // next call tries to build again.
        if (!cache.holds(w, h)) {  // the pyramid could not be built
            cache.clear();
            copyRows(destination, source);
            return;
        }
    }
    const float* L0 = cache.level(0);
    const float* L1 = cache.level(1);
    const float* L2 = cache.level(2);
    const float* L3 = cache.level(3);

    // 3. Band maxima, per row and then over the rows (the same whatever the
    // thread count).
    std::vector<float> rowMaxima(std::size_t(h) * 3);
    // Each row writes just its own three slots, so the parallel rows share no running maximum.
    forEachRow(h, [&](int32_t y) {
        const std::size_t o = std::size_t(y) * std::size_t(w);
        // Starting below zero lets the first absolute difference replace it, even a difference of
        // 0.
        float m01 = -1.0f, m12 = -1.0f, m23 = -1.0f;
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = o + std::size_t(x);
            m01 = std::max(m01, std::fabs(L0[i] - L1[i]));
            m12 = std::max(m12, std::fabs(L1[i] - L2[i]));
            m23 = std::max(m23, std::fabs(L2[i] - L3[i]));
        }
        rowMaxima[std::size_t(y) * 3 + 0] = m01;
        rowMaxima[std::size_t(y) * 3 + 1] = m12;
        rowMaxima[std::size_t(y) * 3 + 2] = m23;
    });
    float m01 = -1.0f, m12 = -1.0f, m23 = -1.0f;
    for (int32_t y = 0; y < h; ++y) {
        m01 = std::max(m01, rowMaxima[std::size_t(y) * 3 + 0]);
        m12 = std::max(m12, rowMaxima[std::size_t(y) * 3 + 1]);
        m23 = std::max(m23, rowMaxima[std::size_t(y) * 3 + 2]);
    }
    const Band b0{g0 * 4.0f, t0, l0, m01};
    const Band b1{g1 * 4.0f, t1, l1, m12};
    const Band b2{g2 * 4.0f, t2, l2, m23};

    // 4. Boosted luma with the picture's chroma.
    forEachRow(h, [&](int32_t y) {
        const std::uint8_t* p = picture.row(y);
        float* out = destination.row(y);
        const std::size_t o = std::size_t(y) * std::size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = o + std::size_t(x);
            const std::size_t k = 4 * std::size_t(x);
            const float R = float(p[k + kLaneR]) * 0.003921569f;
            const float G = float(p[k + kLaneG]) * 0.003921569f;
            const float B = float(p[k + kLaneB]) * 0.003921569f;
            // The finest band uses the colour picture's luma, not L0, which serves only for the
            // maximum m01; |d0| can therefore exceed it.
            const float d0 = 0.299f * R + 0.587f * G + 0.114f * B - L1[i];
            const float d1 = L1[i] - L2[i];
            const float d2 = L2[i] - L3[i];
            // With every gain argument at 0.25 (1 after the factor 4) and all weights 1, the
            // levels cancel and the sum is the picture's luma again.
            const float Y = unitClamp(L3[i] + d1 * b1.weight(d1) * b1.gain + d0 * b0.weight(d0) * b0.gain +
                                      d2 * b2.weight(d2) * b2.gain);
            const float Cb = -0.1687f * R - 0.3313f * G + 0.5f * B;
            const float Cr = 0.5f * R - 0.4187f * G - 0.0813f * B;
            out[k + kLaneA] = 1.0f;
            // Adding chroma can leave 0..1 again even though Y is clamped, so each channel is
            // clamped once more and lands on a multiple of 1/255.
            out[k + kLaneR] = float(channelByte(255.0f * (Y + 1.402f * Cr))) / 255.0f;
            out[k + kLaneG] = float(channelByte(255.0f * (Y - 0.34414f * Cb - 0.71414f * Cr))) / 255.0f;
            out[k + kLaneB] = float(channelByte(255.0f * (Y + 1.772f * Cb))) / 255.0f;
        }
    });
}
