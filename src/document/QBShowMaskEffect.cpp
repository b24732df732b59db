#include "document/QBShowMaskEffect.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"
#include "platform/dispatch/ParallelFor.h"

namespace {

// Rows per task: enough work to be worth a hand-off, small enough that two to
// sixteen cores all get a share of a preview.
constexpr int kRowGrain = 8;

// Positions per batch of the tint: the mapping runs over a batch as plain
// vectorisable arithmetic, then the mask reads follow.
constexpr std::size_t kTintBatch = 64;

// Integer part of a mask dimension (0 for anything without a pixel).
std::int64_t pixelCount(double v) {
    if (!(v >= 1)) return 0;
    if (v > 1e12) return 0;
    return static_cast<std::int64_t>(v);
}

// A position limited to 0..hi; NaN goes to 0, so no index is ever made from it.
inline float clampPosition(float v, float hi) {
    return v >= 0.0f ? (v <= hi ? v : hi) : 0.0f;
}

// The per-call terms of the tint's mapping from preview pixels to mask positions.
struct TintTerms {
    float x0, sx, cxc, cyc, sin, cos;
    float maxX, maxY;                  // last mask column and row
    std::int32_t lastIx, lastIy;       // last top-left neighbour
};

#if defined(__x86_64__)
#define UMBRIX_OVERLAY_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define UMBRIX_OVERLAY_CLONES
#endif

// One batch of the tint: kTintBatch preview pixels of a row.
struct TintBatch {
    alignas(64) std::int64_t offsets[kTintBatch];  // top-left neighbour, from the mask's first byte
    alignas(64) std::int32_t fxs[kTintBatch];      // fractions towards the next column/row, x 255
    alignas(64) std::int32_t fys[kTintBatch];
    alignas(64) std::int32_t top[kTintBatch];      // m00 | m01 << 8
    alignas(64) std::int32_t bottom[kTintBatch];   // m10 | m11 << 8
    alignas(64) std::int32_t bytes[kTintBatch];    // the interpolated mask byte m
};

// Mask positions of the batch's pixels from column i0. Every clone performs
// the same single-precision operations, so positions do not depend on the
// machine.
UMBRIX_OVERLAY_CLONES void tintPositions(const TintTerms& t, float dy, std::int32_t i0, std::int64_t maskWidth,
                                         TintBatch& b) {
    const float x0 = t.x0, sx = t.sx, cxc = t.cxc, cyc = t.cyc, s = t.sin, c = t.cos;
    const float maxX = t.maxX, maxY = t.maxY;
    const std::int32_t lastIx = t.lastIx, lastIy = t.lastIy;
    for (std::int32_t k = 0; k < std::int32_t(kTintBatch); ++k) {
        const float x = float(i0 + k) * sx + x0;
        const float dx = x - cxc;
        const float px = clampPosition(dx * c - s * dy + cxc, maxX);
        const float py = clampPosition(dy * c + dx * s + cyc, maxY);
        const std::int32_t ix = std::min(lastIx, std::int32_t(px));
        const std::int32_t iy = std::min(lastIy, std::int32_t(py));
        b.offsets[k] = std::int64_t(iy) * maskWidth + ix;
        b.fxs[k] = std::int32_t((px - float(ix)) * 255.0f);
        b.fys[k] = std::int32_t((py - float(iy)) * 255.0f);
    }
}

// The interpolated mask byte of each pixel of the batch, with 8-bit weights:
// w11 = (fx fy) >> 8, w01 = fx - w11, w10 = fy - w11,
// w00 = ((255 - fx)(255 - fy)) >> 8, m = (sum of w m) >> 8.
UMBRIX_OVERLAY_CLONES void tintBytes(TintBatch& b) {
    for (std::size_t k = 0; k < kTintBatch; ++k) {
        const std::int32_t fx = b.fxs[k], fy = b.fys[k];
        const std::int32_t w11 = (fx * fy) >> 8;
        const std::int32_t w01 = fx - w11;
        const std::int32_t w10 = fy - w11;
        const std::int32_t w00 = ((255 - fx) * (255 - fy)) >> 8;
        const std::int32_t top = b.top[k], bottom = b.bottom[k];
        b.bytes[k] = (w00 * (top & 0xff) + w01 * (top >> 8) + w10 * (bottom & 0xff) + w11 * (bottom >> 8)) >> 8;
    }
}

// One pixel (A, R, G, B) as a 16-byte vector.
typedef float Pixel __attribute__((vector_size(16)));

inline Pixel loadPixel(const float* p) {
    Pixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storePixel(float* p, Pixel v) { std::memcpy(p, &v, sizeof v); }

// Two pixels as one 32-byte vector, and the lane masks that go with it.
typedef float PixelPair __attribute__((vector_size(32)));
typedef std::int32_t PixelPairMask __attribute__((vector_size(32)));

// Pulls the batch's pixels towards (A 0, R 1, G 0, B 0) by the tint amount of
// their mask byte, results limited to 0..1; a zero byte leaves the pixel as
// it is. Two pixels a step, without branches; n may be odd (the batch's
// arrays are whole, so the pair past the end is worked out and not stored).
UMBRIX_OVERLAY_CLONES void tintPixels(float* __restrict p, const std::int32_t* __restrict bytes,
                                      const float* __restrict table, std::size_t n) {
    const PixelPair red = {0, 1, 0, 0, 0, 1, 0, 0}, zero = {}, one = {1, 1, 1, 1, 1, 1, 1, 1};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2, p += 8) {
        const std::int32_t m0 = bytes[k], m1 = bytes[k + 1];
        const float t0 = table[m0 & 0xff], t1 = table[m1 & 0xff];
        const PixelPair t = {t0, t0, t0, t0, t1, t1, t1, t1};
        const PixelPairMask keep = {m0 == 0 ? -1 : 0, m0 == 0 ? -1 : 0, m0 == 0 ? -1 : 0, m0 == 0 ? -1 : 0,
                                    m1 == 0 ? -1 : 0, m1 == 0 ? -1 : 0, m1 == 0 ? -1 : 0, m1 == 0 ? -1 : 0};
        PixelPair v;
        std::memcpy(&v, p, sizeof v);
        PixelPair r = v + (red - v) * t;
        r = r < zero ? zero : r;
        r = r > one ? one : r;
        r = keep ? v : r;
        std::memcpy(p, &r, sizeof r);
    }
    if (k < n && bytes[k] != 0) {
        const float t = table[bytes[k] & 0xff];
        const Pixel red1 = {0, 1, 0, 0}, zero1 = {}, one1 = {1, 1, 1, 1};
        const Pixel v = loadPixel(p);
        Pixel r = v + (red1 - v) * t;
        r = r < zero1 ? zero1 : r;
        r = r > one1 ? one1 : r;
        storePixel(p, r);
    }
}

// Clipping warnings over n pixels.
UMBRIX_OVERLAY_CLONES void warnClipped(float* __restrict p, std::size_t n, bool highlights, bool shadows) {
    const Pixel red = {1.0f, 1.0f, 0.0f, 0.0f}, blue = {1.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t k = 0; k < n; ++k, p += 4) {
        const float lum = 0.0f * p[0] + 0.3333f * p[1] + 0.3334f * p[2] + 0.3333f * p[3];
        if (highlights && lum > 0.99f) storePixel(p, red);
        else if (shadows && lum < 0.01f) storePixel(p, blue);
    }
}

// Clip-limit map over n pixels.
UMBRIX_OVERLAY_CLONES void mapClipLimit(float* __restrict p, std::size_t n, float limit) {
    const Pixel one = {1, 1, 1, 1}, zero = {0, 0, 0, 0};
    for (std::size_t k = 0; k < n; ++k, p += 4) {
        const Pixel v = loadPixel(p);
        storePixel(p, v > limit ? one : zero);
    }
}

}  // namespace

const float* QBShowMaskEffect::tintTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int m = 0; m < 256; ++m) t[std::size_t(m)] = float(m) * 0.00390625f * 0.8f;
        return t;
    }();
    return table.data();
}

int QBShowMaskEffect::hatchStep(std::size_t width, std::size_t height) {
    const double longer = double(std::max(width, height));
    return static_cast<int>(std::min(std::trunc(longer * 0.008), 1e9));
}

void QBShowMaskEffect::showMask(const QBMaskSource& mask, QBImage& image, umbrix::Size /*originalSize*/,
                                umbrix::Rect visibleRect, const QBCropDescription* description) {
    const std::size_t W = image.imageWidth(), H = image.imageHeight();
    float* pixels = image.data();
    // A mask held as one value is read as that value (both neighbours of
    // every pair), without making its bytes.
    const std::optional<std::uint8_t> uniform = mask.uniformValue();
    const std::uint8_t* bytes = uniform ? nullptr : mask.data();
    const std::int64_t Mw = pixelCount(mask.size().width), Mh = pixelCount(mask.size().height);
    if (!pixels || (!uniform && !bytes) || W == 0 || H == 0 || Mw < 1 || Mh < 1) return;
    const std::int32_t uniformPair = uniform ? std::int32_t(*uniform) | (std::int32_t(*uniform) << 8) : 0;

    // The visible rectangle's fields as integers; the crop description's
    // rectangle, angle and image height (all zero without one).
    const double rx = std::trunc(visibleRect.origin.x), ry = std::trunc(visibleRect.origin.y);
    const double rw = std::trunc(visibleRect.size.width), rh = std::trunc(visibleRect.size.height);
    double X = 0, Y = 0, CW = 0, CH = 0, theta = 0, ih = 0;
    if (description) {
        const umbrix::Rect crop = description->cropRect();
        X = crop.origin.x;
        Y = crop.origin.y;
        CW = crop.size.width;
        CH = crop.size.height;
        theta = description->rotation();
        ih = description->imageSize().height;
    }

    // First preview pixel in mask rows (the rectangles count y from the bottom).
    const float X0 = float(std::trunc(rx + X));
    const float Y0 = float(std::trunc((double(Mh) - (ry + rh)) - Y));
    const float s = float(std::sin(-theta));
    const float c = float(std::cos(theta));
    const float cyc = (float(ih) - float(Y)) - float(CH) * 0.5f;
    const float cxc = float(X) + float(CW) / 2.0f;
    // A preview one pixel wide or high stays on the rectangle's first column or row.
    const float sx = W > 1 ? float(rw - 1) / float(W - 1) : 0.0f;
    const float sy = H > 1 ? float(rh - 1) / float(H - 1) : 0.0f;

    // The left/top neighbour of a sample is at most the last-but-one
    // column/row, so its right/bottom neighbour is inside; a one-pixel side
    // reads itself.
    const TintTerms terms{X0, sx, cxc, cyc, s, c, float(Mw - 1), float(Mh - 1),
                          std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(Mw - 2, 0), INT32_MAX)),
                          std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(Mh - 2, 0), INT32_MAX))};
    const std::size_t stepX = Mw > 1 ? 1 : 0;
    const std::size_t stepY = Mh > 1 ? std::size_t(Mw) : 0;
    const float* tint = tintTable();

    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        TintBatch b{};  // a batch past the row's end works on initialised values
        for (int j = rowBegin; j < rowEnd; ++j) {
            float* row = pixels + std::size_t(j) * W * 4;
            const float dy = (float(j) * sy + Y0) - cyc;
            for (std::size_t i0 = 0; i0 < W; i0 += kTintBatch) {
                tintPositions(terms, dy, std::int32_t(i0), Mw, b);
                const std::size_t n = std::min(kTintBatch, W - i0);
                // The four neighbours as two pairs (the compiler reads each
                // pair at once).
                if (!bytes) {
                    for (std::size_t k = 0; k < n; ++k) b.top[k] = b.bottom[k] = uniformPair;
                } else {
                    for (std::size_t k = 0; k < n; ++k) {
                        const std::uint8_t* m00 = bytes + b.offsets[k];
                        const std::uint8_t* m10 = m00 + stepY;
                        b.top[k] = m00[0] | (m00[stepX] << 8);
                        b.bottom[k] = m10[0] | (m10[stepX] << 8);
                    }
                }
                tintBytes(b);
                tintPixels(row + i0 * 4, b.bytes, tint, n);
            }
        }
    }, kRowGrain);
}

void QBShowMaskEffect::showClippedValues(QBImage& image, bool highlights, bool shadows) {
    if (!highlights && !shadows) return;
    const std::size_t W = image.imageWidth(), H = image.imageHeight();
    float* pixels = image.data();
    if (!pixels || W == 0 || H == 0) return;
    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        warnClipped(pixels + std::size_t(rowBegin) * W * 4, std::size_t(rowEnd - rowBegin) * W, highlights, shadows);
    }, kRowGrain);
}

void QBShowMaskEffect::showClippedValues(QBImage& image, float clipLimit) {
    const std::size_t W = image.imageWidth(), H = image.imageHeight();
    float* pixels = image.data();
    if (!pixels || W == 0 || H == 0) return;
    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        mapClipLimit(pixels + std::size_t(rowBegin) * W * 4, std::size_t(rowEnd - rowBegin) * W, clipLimit);
    }, kRowGrain);
}

void QBShowMaskEffect::showIntensityLevels(QBImage& image, const std::vector<int>& levels,
                                           const std::vector<QBColor>& colors) {
    const std::size_t W = image.imageWidth(), H = image.imageHeight();
    float* pixels = image.data();
    const std::size_t n = colors.size();
    if (!pixels || W == 0 || H == 0 || n == 0) return;
    const int step = hatchStep(W, H);
    if (step == 0) return;

    std::vector<char> listed(n, 0);
    bool any = false;
    for (const int z : levels)
        if (z >= 0 && std::size_t(z) < n) listed[std::size_t(z)] = any = true;
    if (!any) return;

    // The luma weights scaled by n - 1 in double precision, then used in single.
    const double scale = double(n - 1);
    const float wr = float(scale * 0.299), wg = float(scale * 0.587), wb = float(scale * 0.114);
    const float top = float(n - 1);
    auto zoneOf = [&](const float* p) -> std::size_t {
        const float z = wr * p[1] + wg * p[2] + wb * p[3];
        // Limited to 0..n - 1 first (NaN to 0), then rounded half to even.
        const float limited = z >= 0.0f ? (z <= top ? z : top) : 0.0f;
        return static_cast<std::size_t>(std::nearbyint(limited));
    };
    auto paint = [&](float* p, std::size_t zone) {
        const QBColor& col = colors[zone];
        p[0] = 0.0f;
        p[1] = col.red;
        p[2] = col.green;
        p[3] = col.blue;
    };

    // Only the pixels on a hatch line are visited: in row j, x + j is a
    // multiple of the step (odd zones' lines) at x = (-j) mod step + k step,
    // x - j at x = j mod step + k step (even zones' lines).
    const std::size_t st = std::size_t(step);
    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        for (int j = rowBegin; j < rowEnd; ++j) {
            float* row = pixels + std::size_t(j) * W * 4;
            const std::size_t evenStart = std::size_t(j) % st;
            const std::size_t oddStart = (st - evenStart) % st;
            // Where both lines cross (same start in this row) one pass sees
            // every such pixel and the zone's parity picks the line.
            const bool crossing = evenStart == oddStart;
            for (std::size_t x = oddStart; x < W; x += st) {
                float* p = row + x * 4;
                const std::size_t zone = zoneOf(p);
                if (listed[zone] && ((zone & 1) != 0 || crossing)) paint(p, zone);
            }
            if (crossing) continue;
            for (std::size_t x = evenStart; x < W; x += st) {
                float* p = row + x * 4;
                const std::size_t zone = zoneOf(p);
                if (listed[zone] && (zone & 1) == 0) paint(p, zone);
            }
        }
    }, kRowGrain);
}
