// Cut-outs, scaled cut-outs and the rotated crop of QBImage.
//
// The receiver is only ever read. A raw receiver in export mode (linear) is
// read as its preview encoding (lane^(1/2.4)) on the fly, so results are in
// preview mode exactly as if the receiver had been switched, but its pixels
// are not rewritten (which would erode them by rounding and race with other
// readers of the same image).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/QBImage.h"
#include "imaging/Resampler.h"
#include "platform/dispatch/ParallelFor.h"

using umbrix::ImageBuffer;
using umbrix::Rect;
using umbrix::Size;

namespace {

constexpr float kPreviewExponent = 0.41666666f;
// Largest side we hand to the pixel loops (indices stay within int).
constexpr double kMaxSide = static_cast<double>(INT_MAX / 4);

// Copies `count` pixels, encoding linear raw values for preview on the way.
void copyPixels(float* __restrict out, const float* __restrict in, std::size_t count,
                bool previewGamma) {
    const std::size_t n = count * 4;
    if (!previewGamma) {
        std::memcpy(out, in, n * sizeof(float));
        return;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = std::pow(in[i], kPreviewExponent);
}

// Plain row copy: result row i (memory order) is source row (top + i) from
// column `left`, `width` pixels long.
void copyRows(float* out, const float* src, std::size_t srcWidth, std::size_t left,
              std::size_t top, std::size_t width, std::size_t height, bool previewGamma) {
    umbrix::parallelForRows(
        0, static_cast<int>(height),
        [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                const std::size_t ri = static_cast<std::size_t>(r);
                copyPixels(out + ri * width * 4, src + ((top + ri) * srcWidth + left) * 4, width,
                           previewGamma);
            }
        },
        32);
}

}  // namespace

ImageBuffer QBImage::newDataFromRect(Rect rect, Size size, Size* newSize, bool highQuality) {
    if (newSize) *newSize = Size{};
    if (!hasData() || _imageWidth == 0 || _imageHeight == 0) return {};
    const double imgW = static_cast<double>(_imageWidth);
    const double imgH = static_cast<double>(_imageHeight);
    if (imgW > kMaxSide || imgH > kMaxSide) return {};
    const bool previewGamma = isRaw() && _mode == kModeExport;
    const float* src = _data.floats();

    // Whole image at its own size: a copy of the buffer in preview mode.
    if (rect == Rect(0, 0, imgW, imgH) && size.width == imgW && size.height == imgH) {
        const std::size_t bytes = dataSize();
        ImageBuffer out = ImageBuffer::tryAllocate(bytes);
        if (!out) return {};
        copyRows(out.floats(), src, _imageWidth, 0, 0, _imageWidth, _imageHeight, previewGamma);
        if (newSize) *newSize = Size{imgW, imgH};
        return out;
    }

    // Callers pass rectangles inside the picture; anything else is clamped to
    // it, and a rectangle that misses it gives an empty result.
    const Rect clipped = rect.intersection(Rect(0, 0, imgW, imgH));
    if (clipped.isEmpty()) return {};
    if (!(size.width > 0) || !(size.height > 0)) return {};
    const double x = clipped.minX(), y = clipped.minY();
    const double w = clipped.width(), h = clipped.height();

    const double s = std::min({size.width / w, size.height / h, 1.0});
    if (!(s > 0)) return {};
    const auto toInt = [](double v) { return static_cast<std::int32_t>(v); };
    const std::int32_t x0 = toInt(std::floor(x * s));
    const std::int32_t y0 = toInt(std::floor(y * s));
    const std::int32_t x1 = toInt(std::ceil(w * s + x * s));
    const std::int32_t y1 = toInt(std::ceil(h * s + y * s));
    if (x1 <= x0 || y1 <= y0) return {};
    const std::size_t outW = static_cast<std::size_t>(x1 - x0);
    const std::size_t outH = static_cast<std::size_t>(y1 - y0);

    std::size_t bytes = 0;
    if (!umbrix::checkedMultiply(outW * outH, 16, &bytes)) return {};
    ImageBuffer out = ImageBuffer::tryAllocate(bytes);
    if (!out) return {};

    if (s < 1.0) {
        umbrix::ResampleSource source{src, _imageWidth, _imageHeight, _imageWidth * 4};
        umbrix::ResampleTarget target{out.floats(), outW, outH, outW * 4};
        umbrix::ResampleOptions options;
        options.scale = s;
        options.originX = x;
        options.originY = y;
        options.transform = previewGamma ? umbrix::ResampleSourceTransform::PreviewGamma
                                         : umbrix::ResampleSourceTransform::None;
        options.clipToUnit = true;
        const bool ok = highQuality ? umbrix::resampleARGBFFFF(source, target, options)
                                    : umbrix::resampleNearestARGBFFFF(source, target, options);
        if (!ok) return {};
    } else {
        // s = 1: the clamped rectangle gives x1 <= width and y1 <= height.
        const std::size_t top = _imageHeight - static_cast<std::size_t>(y1);
        copyRows(out.floats(), src, _imageWidth, static_cast<std::size_t>(x0), top, outW, outH,
                 previewGamma);
    }
    if (newSize) *newSize = Size{static_cast<double>(outW), static_cast<double>(outH)};
    return out;
}

std::shared_ptr<QBImage> QBImage::QBImageFromRect(Rect rect, Size size, bool highQuality) {
    Size newSize;
    ImageBuffer buffer = newDataFromRect(rect, size, &newSize, highQuality);
    if (!buffer) return nullptr;
    std::shared_ptr<QBImage> image = copyNoData();
    // Float layout: 128 bits a pixel, 32 a component, 16 x width bytes a row.
    image->setSize(static_cast<std::size_t>(newSize.width),
                   static_cast<std::size_t>(newSize.height));
    image->setData(std::move(buffer));
    // The buffer holds preview-mode values: a raw result goes back to linear.
    image->setMode(kModePreview);
    image->convertToExportMode();
    return image;
}

std::shared_ptr<QBImage> QBImage::QBImageConstrainedToSize(Size size) {
    return QBImageFromRect(Rect(0, 0, static_cast<double>(_imageWidth),
                                static_cast<double>(_imageHeight)),
                           size, true);
}

std::shared_ptr<umbrix::PlatformBitmap> QBImage::CGImageFromRect(Rect rect, Size size,
                                                                 bool highQuality) {
    Size newSize;
    ImageBuffer buffer = newDataFromRect(rect, size, &newSize, highQuality);
    if (!buffer) return nullptr;
    return CreateCGImageFromDataF(buffer.floats(), static_cast<std::size_t>(newSize.width),
                                  static_cast<std::size_t>(newSize.height),
                                  _originalBitsPerComponent, _colorSpace);
}

std::shared_ptr<umbrix::PlatformBitmap> QBImage::CGImageConstrainedToSize(Size size) {
    return CGImageFromRect(Rect(0, 0, static_cast<double>(_imageWidth),
                                static_cast<double>(_imageHeight)),
                           size, false);
}

std::shared_ptr<QBImage> QBImage::cropByRect(Rect rect, double rotation) const {
    if (!hasData() || _imageWidth == 0 || _imageHeight == 0) return nullptr;
    if (static_cast<double>(_imageWidth) > kMaxSide || static_cast<double>(_imageHeight) > kMaxSide)
        return nullptr;
    if (!rect.isFinite() || !std::isfinite(rotation)) return nullptr;
    const double tw = std::trunc(rect.width()), th = std::trunc(rect.height());
    if (!(tw >= 1) || !(th >= 1) || tw > kMaxSide || th > kMaxSide) return nullptr;
    const int outW = static_cast<int>(tw), outH = static_cast<int>(th);

    // Result pixel (i, m) in memory order has its centre at p = (i + 0.5,
    // outH - m - 0.5) from the result's bottom-left corner (y up). It shows
    // the picture at q = (x, y) + c + R(theta)(p - c), c = (w/2, h/2), R
    // turning counter-clockwise in the y-up frame. In source memory indices
    // (pixel centres at integers, rows top first): col = q.x - 0.5,
    // row = H - q.y - 0.5. Both are affine in (i, m).
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    const double cx = rect.width() / 2, cy = rect.height() / 2;
    const double H = static_cast<double>(_imageHeight);
    const double ax = 0.5 - cx;           // p.x - c.x = i + ax
    const double ay = outH - 0.5 - cy;    // p.y - c.y = -m + ay
    double m00 = cs, m01 = sn;
    double m02 = rect.minX() + cx - 0.5 + cs * ax - sn * ay;
    double m10 = -sn, m11 = cs;
    double m12 = H - 0.5 - rect.minY() - cy - (sn * ax + cs * ay);

    // Only the part of the picture the rotated rectangle touches is handed to
    // the warp (plus a margin for the interpolation footprint); outside the
    // picture the constant border applies either way.
    double minC = INFINITY, maxC = -INFINITY, minR = INFINITY, maxR = -INFINITY;
    for (double i : {-0.5, outW - 0.5})
        for (double m : {-0.5, outH - 0.5}) {
            const double c = m00 * i + m01 * m + m02, r = m10 * i + m11 * m + m12;
            minC = std::min(minC, c), maxC = std::max(maxC, c);
            minR = std::min(minR, r), maxR = std::max(maxR, r);
        }
    const double margin = 4;
    const double c0 = std::clamp(std::floor(minC - margin), 0.0, static_cast<double>(_imageWidth));
    const double c1 = std::clamp(std::ceil(maxC + margin) + 1, 0.0, static_cast<double>(_imageWidth));
    const double r0 = std::clamp(std::floor(minR - margin), 0.0, H);
    const double r1 = std::clamp(std::ceil(maxR + margin) + 1, 0.0, H);

    std::size_t bytes = 0;
    if (!umbrix::checkedMultiply(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH),
                                 16, &bytes))
        return nullptr;
    ImageBuffer buffer = ImageBuffer::tryAllocate(bytes);
    if (!buffer) return nullptr;
    cv::Mat dst(outH, outW, CV_32FC4, buffer.data());

    if (c1 <= c0 || r1 <= r0) {
        dst.setTo(cv::Scalar::all(0));  // the rectangle misses the picture
    } else {
        const int ic0 = static_cast<int>(c0), ir0 = static_cast<int>(r0);
        const cv::Mat whole(static_cast<int>(_imageHeight), static_cast<int>(_imageWidth), CV_32FC4,
                            const_cast<float*>(_data.floats()));
        const cv::Mat source =
            whole(cv::Rect(ic0, ir0, static_cast<int>(c1) - ic0, static_cast<int>(r1) - ir0));
        m02 -= ic0;
        m12 -= ir0;
        const cv::Matx23d map(m00, m01, m02, m10, m11, m12);
        try {
            cv::warpAffine(source, dst, map, dst.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                           cv::BORDER_CONSTANT, cv::Scalar::all(0));
        } catch (const cv::Exception&) {
            return nullptr;  // e.g. a region beyond the warp's coordinate range
        }
        if (dst.data != buffer.data()) return nullptr;  // the warp must not reallocate
    }

    std::shared_ptr<QBImage> image = copyNoData();
    image->setSize(static_cast<std::size_t>(outW), static_cast<std::size_t>(outH));
    image->setData(std::move(buffer));
    return image;
}
