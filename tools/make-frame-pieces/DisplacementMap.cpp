/*
 * Writes a square grey noise picture that tiles without a seam. Four octaves of wrapped lattice
 * noise are summed for each pixel, then the whole field is centred and stretched, which needs its
 * mean and largest deviation first. `size` must be positive.
 */
#include "DisplacementMap.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Value noise on a lattice of `cells` x `cells` that wraps around, so the
// picture tiles without a seam.
float latticeNoise(float u, float v, int cells, std::uint32_t seed) {
    const float x = u * float(cells), y = v * float(cells);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) {
        // The double remainder also wraps negative indices: with 8 cells, -1 becomes 7 and 8
        // becomes 0.
        const std::uint32_t a = std::uint32_t(((i % cells) + cells) % cells);
        const std::uint32_t b = std::uint32_t(((j % cells) + cells) % cells);
        // 24 bits fit a float exactly, so the result runs from 0 to 1 inclusive.
        return float(mix(a * 73856093U ^ b * 19349663U ^ seed) & 0xffffff) / float(0xffffff);
    };
    // Smoothed fractions have zero slope at lattice points, which hides the cell edges.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

}  // namespace

bool writeDisplacementMap(const std::filesystem::path& path, int size) {
    std::vector<float> v(std::size_t(size) * std::size_t(size));
    double sum = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size), w = (float(y) + 0.5f) / float(size);
            float n = 0, weight = 0.5f;
            for (int octave = 0, cells = 8; octave < 4; ++octave, cells *= 2, weight *= 0.5f)
                n += weight * latticeNoise(u, w, cells, 0x5eed0000U + std::uint32_t(octave));
            v[std::size_t(y) * std::size_t(size) + std::size_t(x)] = n;
            sum += n;
        }
    // Centred on 0.5 and spread over most of 0..1.
    const float mean = float(sum / double(v.size()));
    float spread = 0;
    for (float n : v) spread = std::max(spread, std::fabs(n - mean));
    // The value farthest from the mean lands on 0.02 or 0.98, byte 5 or 250. A flat field gets k =
    // 0 and becomes 128 throughout.
    const float k = spread > 0 ? 0.48f / spread : 0.0f;
    std::vector<std::uint8_t> px(v.size() * 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto b = std::uint8_t(std::lround(std::clamp(0.5f + (v[i] - mean) * k, 0.0f, 1.0f) * 255.0f));
        px[3 * i] = px[3 * i + 1] = px[3 * i + 2] = b;
    }
    std::error_code ec;
    // An error here is not reported itself; a missing folder shows when open() fails.
    std::filesystem::create_directories(path.parent_path(), ec);
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out) return false;
    OIIO::ImageSpec spec(size, size, 3, OIIO::TypeDesc::UINT8);
    if (!out->open(path.string(), spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::UINT8, px.data());
    // close() stands first so that it runs even after a failed write.
    return out->close() && ok;
}
