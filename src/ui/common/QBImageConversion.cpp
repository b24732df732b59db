/*
 * Converts four-float pixels to an opaque 32-bit QImage row by row, then shrinks the result if it
 * exceeds the requested box.
 */
#include "ui/common/QBImageConversion.h"

#include <algorithm>
#include <cmath>

#include "imaging/QBImage.h"

QImage QBImageConversion::toQImage(const QBImage& image, QSize maxSize) {
    const std::size_t w = image.imageWidth(), h = image.imageHeight();
    // The limit on each side also keeps the casts to int in range.
    if (!image.hasData() || w == 0 || h == 0 || w > 65535 || h > 65535) return {};
    QImage out(int(w), int(h), QImage::Format_RGB32);
    const float* src = image.data();
    // Clamping comes first, so 1.2 gives 255; 0.5 gives 127.5, rounded to 128.
    auto to8 = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (std::size_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(int(y)));
        const float* px = src + y * w * 4;
        // The first float of each pixel is skipped; the next three are red, green and blue.
        for (std::size_t x = 0; x < w; ++x, px += 4) row[x] = qRgb(to8(px[1]), to8(px[2]), to8(px[3]));
    }
    if (!maxSize.isEmpty() && (out.width() > maxSize.width() || out.height() > maxSize.height()))
        out = out.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}
