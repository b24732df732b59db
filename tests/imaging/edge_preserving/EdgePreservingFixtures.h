#pragma once
// Small synthetic planes shared by the edge-preserving filter tests.
#include <cstdint>
#include <vector>

namespace edge_preserving_test {

// Deterministic values in [lo, hi) from a fixed linear congruential sequence.
inline std::vector<float> noise_plane(std::size_t count, float lo, float hi, std::uint32_t seed = 12345u)
{
    std::vector<float> v(count);
    std::uint32_t s = seed;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = lo + (hi - lo) * float(s >> 8) / float(1u << 24);
    }
    return v;
}

// Left half `left`, right half `right`, plus +-noise.
inline std::vector<float> step_plane(int width, int height, float left, float right, float noise)
{
    std::vector<float> v = noise_plane(std::size_t(width) * height, -noise, noise, 777u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v[std::size_t(y) * width + x] += x < width / 2 ? left : right;
    return v;
}

}  // namespace edge_preserving_test
