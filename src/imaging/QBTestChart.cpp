/*
 * Paints a fixed picture straight into a new image, one pointer stepping through the pixels in
 * memory order, four floats each. The upper 320 rows are patches computed from hue, saturation and
 * value; the lower 320 are ramps driven by the column.
 */
#include "imaging/QBTestChart.h"

#include <algorithm>
#include <cmath>

#include "imaging/ImageProperties.h"
#include "imaging/QBCommon.h"
#include "imaging/QBImage.h"

namespace {

// How far a channel drops below the value for hue h (0..1); n = 5, 3, 1 for R, G, B.
float hueDrop(float h, float n) {
    // At h = 0 red (n = 5) has k = 5, so 4 - k is negative and the drop is 0; green (n = 3) has k
    // = 3 and drops by the full 1. The result is pure red.
    const float k = std::fmod(n + h * 6.0f, 6.0f);
    return std::fmax(0.0f, std::fmin(std::fmin(k, 4.0f - k), 1.0f));
}

void hsv(float h, float s, float v, float* rgb) {
    for (int c = 0; c < 3; ++c) rgb[c] = v * (1.0f - s * hueDrop(h, c == 0 ? 5.0f : c == 1 ? 3.0f : 1.0f));
}

}  // namespace

std::shared_ptr<QBImage> QBTestChart::make() {
    constexpr std::size_t kW = 960, kH = 640, kPatch = 80, kRamp = 320 / 6;
    auto img = QBImage::createWithSize(kW, kH);
    float* p = img->data();
    const float sv[4][2] = {{1.0f, 1.0f}, {0.45f, 1.0f}, {1.0f, 0.5f}, {0.5f, 0.7f}};
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x, p += 4) {
            float rgb[3];
            // Dividing by kW - 1 lets the last column reach exactly 1.
            const float t = static_cast<float>(x) / static_cast<float>(kW - 1);
            if (y < 4 * kPatch) {
                const std::size_t row = y / kPatch, col = x / kPatch;
                // The first four rows and columns of each 80-pixel cell are gray, leaving 76 x 76
                // pixels of colour.
                const bool border = y % kPatch < 4 || x % kPatch < 4;
                if (border) rgb[0] = rgb[1] = rgb[2] = 0.5f;
                else hsv(static_cast<float>(col) / 12.0f, sv[row][0], sv[row][1], rgb);
            } else {
                // kRamp is 53 by integer division, so six ramps cover 318 rows. The last two rows
                // would give index 6; the min keeps them in the final ramp.
                switch (std::min<std::size_t>((y - 4 * kPatch) / kRamp, 5)) {
                    case 0: rgb[0] = rgb[1] = rgb[2] = t; break;
                    case 1: rgb[0] = t, rgb[1] = rgb[2] = 0; break;
                    case 2: rgb[1] = t, rgb[0] = rgb[2] = 0; break;
                    case 3: rgb[2] = t, rgb[0] = rgb[1] = 0; break;
                    case 4: hsv(t, 1.0f, 1.0f, rgb); break;
                    default: hsv(t, 0.4f, 0.9f, rgb); break;
                }
            }
            p[0] = 1.0f;
            p[1] = rgb[0];
            p[2] = rgb[1];
            p[3] = rgb[2];
        }
    auto props = std::make_shared<umbrix::ImageProperties>();
    props->set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFSoftware, QBCommon::applicationName());
    img->setImageProperties(props);
    return img;
}
