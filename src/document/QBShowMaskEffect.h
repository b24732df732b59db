#pragma once
// The overlays the layer stack draws over a finished preview before the
// canvas shows it: the red tint of the active layer's mask, the red and blue
// warnings for clipped highlights and shadows, the map of clipped channels
// and the coloured hatching of intensity zones. Each changes the preview's
// float A, R, G, B pixels in place (rows top first), spreading rows over all
// cores; none is ever applied to exported pictures.
//
// Order in the preview render: zones, then the mask tint, then either the
// clip-limit map (during an alternate-mode slider gesture) or the warnings.
//
// Class operations only; the one piece of state is the tint table, built on
// first use and kept for the life of the process.
#include <cstdint>
#include <vector>

#include "effects/model/QBColor.h"
#include "platform/foundation/Geometry.h"

class QBCropDescription;
class QBImage;
class QBMaskSource;

class QBShowMaskEffect {
public:
    QBShowMaskEffect() = delete;

    // Tints the preview red where the mask is set. The preview shows
    // `visibleRect` (pixels of the cropped, straightened working image, y up)
    // scaled to the preview's size; every preview pixel is traced back through
    // that rectangle and the crop's inverse rotation about the crop centre into
    // the uncropped mask and read there with 8-bit bilinear weights. A mask
    // byte m pulls all four lanes m/256 x 0.8 of the way towards (A 0, R 1, G 0,
    // B 0), results limited to 0..1; a zero byte leaves the pixel as it is.
    // `originalSize` is accepted for the caller's convenience and not used.
    // Positions outside the mask read its nearest edge pixels; a preview one
    // pixel wide or high samples the rectangle's first column or row.
    static void showMask(const QBMaskSource& mask, QBImage& image, umbrix::Size originalSize,
                         umbrix::Rect visibleRect, const QBCropDescription* cropDescription);

    // Clipping warnings: a pixel with 0.3333 R + 0.3334 G + 0.3333 B above 0.99
    // becomes (A 1, R 1, G 0, B 0) when `highlights` is on; otherwise one below
    // 0.01 becomes (A 1, R 0, G 0, B 1) when `shadows` is on. Nothing happens
    // with both off.
    static void showClippedValues(QBImage& image, bool highlights, bool shadows);

    // Clip-limit map: every lane of every pixel, alpha included, becomes 1 when
    // above `clipLimit` and 0 otherwise (NaN gives 0).
    static void showClippedValues(QBImage& image, float clipLimit);

    // Hatches the listed intensity zones. With n = colors.size() zones, a
    // pixel's zone is round-half-even((n - 1) x luma(0.299, 0.587, 0.114)),
    // limited to 0..n - 1 (NaN counts as 0). Odd zones are hatched along the
    // lines x + y = k step, even zones along x - y = k step, step =
    // trunc(max(W, H) x 0.008) (no hatching below 125 pixels); a hatched pixel
    // takes its zone colour's R, G, B with alpha 0. Zone numbers outside
    // 0..n - 1 are ignored.
    static void showIntensityLevels(QBImage& image, const std::vector<int>& levels,
                                    const std::vector<QBColor>& colors);

    // The 256 tint weights, entry m = m x 0.00390625 x 0.8 in single precision.
    static const float* tintTable();
    // The hatch step of a preview of this size.
    static int hatchStep(std::size_t width, std::size_t height);
};
