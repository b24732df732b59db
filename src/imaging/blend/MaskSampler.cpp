/*
 * Maps output pixels to bytes of a mask that may differ in size, crop and rotation. forContext
 * reads the geometry from a preprocessor and builds either a nearest sampler, with a precomputed
 * column table, or a rotated one that interpolates between four mask pixels. sampleRow then fills
 * a run of one output row, and fillMaskWeights makes the table that turns those bytes into mixing
 * weights. pixelsReading goes the other way, from a changed mask rectangle to the output pixels
 * that may depend on it, so its arithmetic must stay in step with sampleRow. The mask bytes are
 * referenced, not copied, and must outlive the sampler.
 */
#include "imaging/blend/MaskSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "imaging/QBCropDescription.h"
#include "imaging/QBPreprocessor.h"

namespace umbrix::blend {
namespace {

// Integer part of a double, kept inside 32 bits (NaN gives 0).
std::int32_t integerPart(double v) {
    // NaN is the one value that differs from itself; it has to be caught first because clamp would
    // let it through to the cast.
    if (!(v == v)) return 0;
    constexpr double lo = double(std::numeric_limits<std::int32_t>::min());
    constexpr double hi = double(std::numeric_limits<std::int32_t>::max());
    // Clamping comes before the cast, since converting an out-of-range double to an integer is
    // undefined. The fraction is cut towards zero, so -2.7 gives -2.
    return std::int32_t(std::trunc(std::clamp(v, lo, hi)));
}

// The count must be at least 1, or the upper bound would be negative.
std::int64_t clampIndex(std::int64_t v, std::int32_t count) {
    return v < 0 ? 0 : (v >= count ? count - 1 : v);
}

// Cuts the crop to the original (reporting it) and settles the sizes that
// divide: no original size reads the mask as the original, and the working
// image has at least one pixel a side.
void settle(MaskSampler::RunGeometry& run, std::int32_t maskWidth, std::int32_t maskHeight) {
    // This comes before the crop checks, which compare against the settled original size.
    if (run.originalWidth <= 0) run.originalWidth = maskWidth;
    if (run.originalHeight <= 0) run.originalHeight = maskHeight;
    if (run.cropWidth > run.originalWidth) {
        std::printf("!!! cropWidth > originalWidth: %u > %u\n", unsigned(run.cropWidth), unsigned(run.originalWidth));
        run.cropWidth = run.originalWidth;
    }
    if (run.cropHeight > run.originalHeight) {
        std::printf("!!! cropHeight > originalHeight: %u > %u\n", unsigned(run.cropHeight),
                    unsigned(run.originalHeight));
        run.cropHeight = run.originalHeight;
    }
    run.width = std::max(run.width, 1);
    run.height = std::max(run.height, 1);
}

// Pixels of the rotated rule handled per step: positions first, for a whole
// step at once (a fixed count, so the loop vectorises), then the mask reads.
constexpr std::int32_t kRotatedChunk = 64;

// sampleRow fills this by position, so the order of the fields matters.
struct RotatedTerms {
    float x0, kx, xc, yc, sin, cos;
    float py;          // (y0 + y ky) - yc of the row
    float uMax, vMax;  // last mask column and row
    std::int32_t ixMax, iyMax;
};

// Mask positions of kRotatedChunk pixels of a row from column x: the top-left
// mask pixel of each and the 8-bit fractions towards the next. Every clone
// performs the same single-precision operations, so positions do not depend
// on the machine.
#if defined(__x86_64__)
#define UMBRIX_POSITION_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define UMBRIX_POSITION_CLONES
#endif
// All four output arrays need room for kRotatedChunk entries, however few the caller goes on to
// use.
UMBRIX_POSITION_CLONES void rotatedPositions(
    const RotatedTerms& t, std::int32_t x, std::int32_t* __restrict ixs, std::int32_t* __restrict iys,
    std::int32_t* __restrict fxs, std::int32_t* __restrict fys) {
    const float x0 = t.x0, kx = t.kx, xc = t.xc, yc = t.yc, sn = t.sin, cs = t.cos, py = t.py;
    const float uMax = t.uMax, vMax = t.vMax;
    const std::int32_t ixMax = t.ixMax, iyMax = t.iyMax;
    for (std::int32_t i = 0; i < kRotatedChunk; ++i) {
        // Positions are taken relative to the centre, turned, and moved back by the two lines that
        // follow.
        const float px = (x0 + float(x + i) * kx) - xc;
        float u = (px * cs - sn * py) + xc;
        float v = (py * cs + px * sn) + yc;
        // The negated comparison also sends NaN to 0, which keeps the integer conversion below
        // defined.
        u = !(u >= 0.0f) ? 0.0f : (u > uMax ? uMax : u);
        v = !(v >= 0.0f) ? 0.0f : (v > vMax ? vMax : v);
        // The index stops one short of the last column so that its right neighbour exists. In a
        // mask 100 wide, u = 99 gives ix = 98 and a fraction of 256, which puts the full weight on
        // column 99.
        const std::int32_t ix = std::min(std::int32_t(u), ixMax);
        const std::int32_t iy = std::min(std::int32_t(v), iyMax);
        ixs[i] = ix;
        iys[i] = iy;
        fxs[i] = std::int32_t((u - float(ix)) * 256.0f);
        fys[i] = std::int32_t((v - float(iy)) * 256.0f);
    }
}

}  // namespace

// An unusable mask yields a default sampler without a mask pointer, for which sampleRow writes
// nothing.
MaskSampler MaskSampler::nearest(const std::uint8_t* mask, std::int32_t maskWidth, std::int32_t maskHeight,
                                 RunGeometry run) {
    MaskSampler s;
    if (!mask || maskWidth < 1 || maskHeight < 1) return s;
    settle(run, maskWidth, maskHeight);
    s._mask = mask;
    s._mw = maskWidth;
    s._mh = maskHeight;
    s._width = run.width;
    s._height = run.height;
    s._columns.resize(std::size_t(run.width));
    for (std::int32_t x = 0; x < run.width; ++x) {
        // Output column to original column to mask column, in 64 bits so the products do not
        // overflow. With cropWidth 1000, width 500, cropX 50, maskWidth 200 and originalWidth
        // 2000, x = 100 gives (200 + 50) * 200 / 2000 = 25.
        const std::int64_t mx =
            (std::int64_t(run.cropWidth) * x / run.width + run.cropX) * maskWidth / run.originalWidth;
        s._columns[std::size_t(x)] = std::int32_t(clampIndex(mx, maskWidth));
    }
    // Rows get no table; sampleRow maps each one from these values.
    s._ch = run.cropHeight;
    s._cy = run.cropY;
    s._oh = run.originalHeight;
    s._h = run.height;
    return s;
}

MaskSampler MaskSampler::rotated(const std::uint8_t* mask, std::int32_t maskWidth, std::int32_t maskHeight,
                                 RunGeometry run, const Rotation& rotation) {
    MaskSampler s;
    if (!mask || maskWidth < 1 || maskHeight < 1) return s;
    settle(run, maskWidth, maskHeight);
    s._mask = mask;
    s._mw = maskWidth;
    s._mh = maskHeight;
    s._width = run.width;
    s._height = run.height;
    s._rotated = true;

    const double ow = run.originalWidth, oh = run.originalHeight;
    const double dx = rotation.cropRect.origin.x, dy = rotation.cropRect.origin.y;
    const double dw = rotation.cropRect.size.width, dh = rotation.cropRect.size.height;
    // The crop is rescaled from original pixels to the size of the rotation's crop rectangle:
    // cropX = 100 of 1000 becomes 50 when dw is 500.
    const double sx = std::round(run.cropX / ow * dw);
    const double sy = std::round(run.cropY / oh * dh);
    const double sw = std::round(run.cropWidth / ow * dw);
    const double sh = std::round(run.cropHeight / oh * dh);
    s._x0 = float(integerPart(sx + dx));
    // The vertical origin is measured from the opposite edge, hence the subtraction from the mask
    // height.
    s._y0 = float(integerPart((maskHeight - sy - sh) - dy));
    s._sin = float(std::sin(-rotation.radians));
    s._cos = float(std::cos(rotation.radians));
    s._xc = float(dx + dw / 2);
    s._yc = float((rotation.imageHeight - dy) - dh / 2);
    // The first and last output pixels land on the first and last crop pixels: sw = 401 over 201
    // columns steps by 2. A single column has no step, and the test avoids dividing by zero.
    s._kx = run.width > 1 ? float(sw - 1) / float(run.width - 1) : 0.0f;
    s._ky = run.height > 1 ? float(sh - 1) / float(run.height - 1) : 0.0f;
    return s;
}

// The sizes are checked here as well, so no geometry is read for a mask that cannot be used.
MaskSampler MaskSampler::forContext(const QBPreprocessor& context, const std::uint8_t* mask, umbrix::Size maskSize,
                                    std::int32_t width, std::int32_t height) {
    const std::int32_t mw = integerPart(maskSize.width), mh = integerPart(maskSize.height);
    if (!mask || mw < 1 || mh < 1) return {};
    const umbrix::Rect crop = context.cropRect();
    RunGeometry run;
    run.cropX = integerPart(crop.origin.x);
    run.cropY = integerPart(crop.origin.y);
    run.cropWidth = integerPart(crop.size.width);
    run.cropHeight = integerPart(crop.size.height);
    run.originalWidth = integerPart(context.originalSize().width);
    run.originalHeight = integerPart(context.originalSize().height);
    run.width = width;
    run.height = height;
    const auto& description = context.cropDescription();
    // Without a rotation to apply, the cheaper nearest rule is used.
    if (!description || description->isIdentity()) return nearest(mask, mw, mh, run);
    Rotation rotation;
    rotation.cropRect = description->cropRect();
    rotation.radians = description->rotation();
    rotation.imageHeight = description->imageSize().height;
    return rotated(mask, mw, mh, run, rotation);
}

MaskSampler MaskSampler::forUniformContext(const QBPreprocessor& context, std::uint8_t value, umbrix::Size maskSize,
                                           std::int32_t width, std::int32_t height) {
    // The geometry is built as for bytes (its diagnostics included); the
    // pointer only marks the sampler valid and is never read.
    static const std::uint8_t kNeverRead = 0;
    MaskSampler s = forContext(context, &kNeverRead, maskSize, width, height);
    // A failed build stays invalid and is not marked uniform.
    if (s.valid()) {
        s._uniform = true;
        s._value = value;
    }
    return s;
}

// Columns x to x + count - 1 must lie within the output width, as the nearest rule indexes its
// table unchecked.
void MaskSampler::sampleRow(std::int32_t y, std::int32_t x, std::int32_t count, std::uint8_t* out) const {
    if (!_mask || count <= 0) return;
    if (_uniform) {
        std::memset(out, _value, std::size_t(count));
        return;
    }
    if (!_rotated) {
        // Rows are counted from the bottom through the crop and turned back on the next line. With
        // _h = 100, _ch = 200, _cy = 0, _oh = 200 and _mh = 100, y = 0 gives yb = 198 and my = 99
        // - 99 = 0.
        const std::int64_t yb = _ch * (_h - 1 - y) / _h + _cy;
        const std::int64_t my = clampIndex(_mh - 1 - yb * _mh / _oh, _mh);
        const std::uint8_t* row = _mask + std::size_t(my) * std::size_t(_mw);
        const std::int32_t* columns = _columns.data() + x;
        for (std::int32_t i = 0; i < count; ++i) out[i] = row[columns[i]];
        return;
    }
    const RotatedTerms terms{_x0, _kx, _xc, _yc, _sin, _cos, (_y0 + float(y) * _ky) - _yc, float(_mw - 1),
                             float(_mh - 1), std::max(_mw - 2, 0), std::max(_mh - 2, 0)};
    // In a mask one pixel wide or high the step is 0, so the neighbour is the pixel itself and no
    // read leaves the mask.
    const std::int32_t stepX = _mw > 1 ? 1 : 0;
    const std::size_t stepY = _mh > 1 ? std::size_t(_mw) : 0;
    alignas(64) std::int32_t ix[kRotatedChunk], iy[kRotatedChunk], fx[kRotatedChunk], fy[kRotatedChunk];
    for (std::int32_t start = 0; start < count; start += kRotatedChunk) {
        // Positions are always made for a full chunk; only the first n are used.
        rotatedPositions(terms, x + start, ix, iy, fx, fy);
        const std::int32_t n = std::min(kRotatedChunk, count - start);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = _mask + std::size_t(iy[i]) * std::size_t(_mw) + std::size_t(ix[i]);
            const std::int32_t top = p[0] * (256 - fx[i]) + p[stepX] * fx[i];
            const std::int32_t bottom = p[stepY] * (256 - fx[i]) + p[stepY + std::size_t(stepX)] * fx[i];
            // The two weights scale by 256 each, so the shift by 16 removes both and 32768 rounds
            // to nearest. Halfway between 0 and 255, top is 32640 and the result is 128.
            out[start + i] = std::uint8_t((top * (256 - fy[i]) + bottom * fy[i] + 32768) >> 16);
        }
    }
}

// Rectangles are half-open on both sides of the mapping, and the rotated result may be larger than
// strictly needed.
MaskSampler::PixelRect MaskSampler::pixelsReading(PixelRect m) const {
    const PixelRect whole{0, 0, _width, _height};
    if (!_mask) return {};
    m.x0 = std::max(m.x0, 0);
    m.y0 = std::max(m.y0, 0);
    m.x1 = std::min(m.x1, _mw);
    m.y1 = std::min(m.y1, _mh);
    if (m.isEmpty()) return {};
    if (!_rotated) {
        // Both mappings are monotonic; every column and row is looked at.
        PixelRect r{_width, _height, 0, 0};
        // The rectangle starts inverted, so the first hit sets both ends and no hit leaves it
        // empty.
        for (std::int32_t x = 0; x < _width; ++x) {
            const std::int32_t mx = _columns[std::size_t(x)];
            if (mx < m.x0 || mx >= m.x1) continue;
            r.x0 = std::min(r.x0, x);
            r.x1 = x + 1;
        }
        for (std::int32_t y = 0; y < _height; ++y) {
            // The same row mapping as in sampleRow; if one changes, the other must too.
            const std::int64_t yb = _ch * (_h - 1 - y) / _h + _cy;
            const std::int64_t my = clampIndex(_mh - 1 - yb * _mh / _oh, _mh);
            if (my < m.y0 || my >= m.y1) continue;
            r.y0 = std::min(r.y0, y);
            r.y1 = y + 1;
        }
        return r.isEmpty() ? PixelRect{} : r;
    }
    // A bilinear sample at (u, v) reads columns floor(u) and floor(u) + 1,
    // kept inside the mask: near an edge, positions far outside read it too.
    if (m.x0 <= 1 || m.y0 <= 1 || m.x1 >= _mw - 1 || m.y1 >= _mh - 1) return whole;
    const double cs = _cos, sn = _sin;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    // The low corner is one less because a sample starting at column x0 - 1 also reads x0. The
    // extremes of a linear map over a rectangle lie at its corners, so four points suffice.
    for (const double u : {double(m.x0 - 1), double(m.x1)})
        for (const double v : {double(m.y0 - 1), double(m.y1)}) {
            // The inverse of the turn about the centre, then of the scale.
            const double du = u - double(_xc), dv = v - double(_yc);
            // The inverse of a rotation is its transpose, hence the swapped signs of sn compared
            // with rotatedPositions.
            const double px = cs * du + sn * dv, py = -sn * du + cs * dv;
            const double x = (px + double(_xc) - double(_x0)), y = (py + double(_yc) - double(_y0));
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    PixelRect r = whole;
    // Two pixels of margin cover the single-precision positions.
    if (_kx > 0) {
        // Clamping in double comes before the cast, as a tiny scale can make the quotient huge. If
        // the scale is not positive, the axis keeps its full range.
        r.x0 = std::int32_t(std::clamp(std::floor(minX / double(_kx)) - 2, 0.0, double(_width)));
        // One more than the margin, because the end is exclusive.
        r.x1 = std::int32_t(std::clamp(std::ceil(maxX / double(_kx)) + 3, 0.0, double(_width)));
    }
    if (_ky > 0) {
        r.y0 = std::int32_t(std::clamp(std::floor(minY / double(_ky)) - 2, 0.0, double(_height)));
        r.y1 = std::int32_t(std::clamp(std::ceil(maxY / double(_ky)) + 3, 0.0, double(_height)));
    }
    return r.isEmpty() ? PixelRect{} : r;
}

// The table must hold 256 floats. Byte 0 gives weight 0 and byte 255 gives the opacity; byte 51 at
// opacity 0.5 gives 0.2 * 0.5 = 0.1.
void fillMaskWeights(float* table, float opacity) {
    for (int i = 0; i < 256; ++i) table[i] = float(i) / 255.0f * opacity;
}

}  // namespace umbrix::blend
