#include "document/QBShowMaskEffect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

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
    const std::uint8_t* bytes = mask.data();
    const std::int64_t Mw = pixelCount(mask.size().width), Mh = pixelCount(mask.size().height);
    if (!pixels || !bytes || W == 0 || H == 0 || Mw < 1 || Mh < 1) return;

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

    const float maxX = float(Mw - 1), maxY = float(Mh - 1);
    // The left/top neighbour of a sample: at most the last-but-one column/row,
    // so its right/bottom neighbour is inside; a one-pixel side reads itself.
    const std::int64_t lastIx = std::max<std::int64_t>(Mw - 2, 0), lastIy = std::max<std::int64_t>(Mh - 2, 0);
    const std::size_t stepX = Mw > 1 ? 1 : 0;
    const std::size_t stepY = Mh > 1 ? std::size_t(Mw) : 0;
    const float* tint = tintTable();

    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        float px[kTintBatch], py[kTintBatch];
        for (int j = rowBegin; j < rowEnd; ++j) {
            float* row = pixels + std::size_t(j) * W * 4;
            const float y = float(j) * sy + Y0;
            const float dy = y - cyc;
            for (std::size_t i0 = 0; i0 < W; i0 += kTintBatch) {
                const std::size_t n = std::min(kTintBatch, W - i0);
                for (std::size_t k = 0; k < n; ++k) {
                    const float x = float(i0 + k) * sx + X0;
                    const float dx = x - cxc;
                    px[k] = clampPosition(dx * c - s * dy + cxc, maxX);
                    py[k] = clampPosition(dy * c + dx * s + cyc, maxY);
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const std::int64_t ix = std::min(lastIx, static_cast<std::int64_t>(px[k]));
                    const std::int64_t iy = std::min(lastIy, static_cast<std::int64_t>(py[k]));
                    const int fx = static_cast<int>((px[k] - float(ix)) * 255.0f);
                    const int fy = static_cast<int>((py[k] - float(iy)) * 255.0f);
                    const int w11 = (fx * fy) >> 8;
                    const int w01 = fx - w11;
                    const int w10 = fy - w11;
                    const int w00 = ((255 - fx) * (255 - fy)) >> 8;
                    const std::uint8_t* m00 = bytes + std::size_t(iy) * std::size_t(Mw) + std::size_t(ix);
                    const int m = (w00 * m00[0] + w01 * m00[stepX] + w10 * m00[stepY] + w11 * m00[stepY + stepX]) >> 8;
                    if (m == 0) continue;
                    const float t = tint[m & 0xff];
                    float* p = row + (i0 + k) * 4;
                    p[0] = clamp01(p[0] + (0.0f - p[0]) * t);
                    p[1] = clamp01(p[1] + (1.0f - p[1]) * t);
                    p[2] = clamp01(p[2] + (0.0f - p[2]) * t);
                    p[3] = clamp01(p[3] + (0.0f - p[3]) * t);
                }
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
        float* p = pixels + std::size_t(rowBegin) * W * 4;
        float* const end = pixels + std::size_t(rowEnd) * W * 4;
        for (; p != end; p += 4) {
            const float lum = 0.0f * p[0] + 0.3333f * p[1] + 0.3334f * p[2] + 0.3333f * p[3];
            const bool high = highlights && lum > 0.99f;
            const bool low = !high && shadows && lum < 0.01f;
            // Selects rather than branches, so the loop vectorises.
            p[0] = high || low ? 1.0f : p[0];
            p[1] = high ? 1.0f : (low ? 0.0f : p[1]);
            p[2] = high || low ? 0.0f : p[2];
            p[3] = high ? 0.0f : (low ? 1.0f : p[3]);
        }
    }, kRowGrain);
}

void QBShowMaskEffect::showClippedValues(QBImage& image, float clipLimit) {
    const std::size_t W = image.imageWidth(), H = image.imageHeight();
    float* pixels = image.data();
    if (!pixels || W == 0 || H == 0) return;
    umbrix::parallelForRows(0, int(H), [&](int rowBegin, int rowEnd) {
        float* p = pixels + std::size_t(rowBegin) * W * 4;
        const std::size_t n = std::size_t(rowEnd - rowBegin) * W * 4;
        for (std::size_t k = 0; k < n; ++k) p[k] = p[k] > clipLimit ? 1.0f : 0.0f;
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
