/*
 * Builds repeatable random images and computes blurs the slow, direct way, so that fast kernels
 * have something independent to be compared with. Images are flat row-major float vectors with
 * interleaved lanes, and the edges are extended by clamping coordinates. The box and Gaussian
 * references sum in double and serve comparisons within a tolerance. The striped running sum
 * instead works in single precision in a fixed order, and serves comparisons bit by bit.
 */
#pragma once
// Synthetic images and slow reference blurs for the kernel tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace blurtest {

// The same seed and size repeat the same values within one build. For packed pixels callers pass w
// * 4 as the width, so the lanes are drawn one after another.
inline std::vector<float> randomPlane(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(std::size_t(w) * std::size_t(h));
    for (float& x : v) x = dist(rng);
    return v;
}

// Needs lo <= hi, so an image must have at least one row and one column before its coordinates are
// clamped.
inline int clampi(long long v, long long lo, long long hi) { return int(std::clamp(v, lo, hi)); }

// Mean over a (2ry+1) x (2rx+1) window with edge replication, in double.
inline std::vector<double> referenceBox(const std::vector<float>& src, int w, int h, int lanes, int rx, int ry) {
    std::vector<double> out(src.size());
    // Samples repeated by the clamping count in full, so the divisor is the same at the borders.
    // With rx = ry = 1 the corner pixel is read 4 times out of 9.
    const double n = double(2 * rx + 1) * double(2 * ry + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < lanes; ++c) {
                double s = 0;
                for (int dy = -ry; dy <= ry; ++dy)
                    for (int dx = -rx; dx <= rx; ++dx)
                        s += src[(std::size_t(clampi(y + dy, 0, h - 1)) * w + clampi(x + dx, 0, w - 1)) * lanes + c];
                out[(std::size_t(y) * w + x) * lanes + c] = s / n;
            }
    return out;
}

// The two-dimensional Gaussian kernel exactly as specified (k x k, row-major).
inline std::vector<float> gaussianKernel2D(float sigma, int& k) {
    // The reach is sigma rounded up, with a 3 x 3 minimum: 0.5 and 1 give k = 3, 2.5 gives 7 and 5
    // gives 11. Sigma must be above zero, or the centre weight becomes 0 / 0.
    const int c = int(std::ceil(sigma));
    k = std::max(3, 2 * c + 1);
    std::vector<float> kernel(std::size_t(k) * k);
    float sum = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            // Measures from the middle of the kernel: for k = 3 the offsets are -1, 0 and 1.
            const float dx = float(i) + 0.5f - float(k) * 0.5f;
            const float dy = float(j) + 0.5f - float(k) * 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // At a distance of one sigma t is about 2.718 and the weight exp(-7.39), roughly
            // 0.0006, so this curve is much narrower than the usual exp(-d * d / (2 * sigma *
            // sigma)).
            const float t = float(double(d / sigma) * 2.718281828459045);
            kernel[std::size_t(j) * k + i] = std::exp(-(t * t));
            sum += kernel[std::size_t(j) * k + i];
        }
    for (float& v : kernel) v /= sum;
    return kernel;
}

// Direct 2-D convolution with the specified kernel, edges extended, in double.
inline std::vector<double> referenceGaussian(const std::vector<float>& src, int w, int h, int lanes, float sigma) {
    int k = 0;
    const std::vector<float> kernel = gaussianKernel2D(sigma, k);
    const int c = k / 2;
    std::vector<double> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int l = 0; l < lanes; ++l) {
                double s = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i)
                        s += double(kernel[std::size_t(j) * k + i]) *
                             src[(std::size_t(clampi(y + j - c, 0, h - 1)) * w + clampi(x + i - c, 0, w - 1)) * lanes + l];
                out[(std::size_t(y) * w + x) * lanes + l] = s;
            }
    return out;
}

// One stripe of the running-sum box blur, one row at a time in single
// precision, written as plainly as possible: a plane (lanes 1, sums times
// 1/side^2) or packed ARGB (lanes 4, sums divided by side^2).
inline void scalarFastBlurColumns(std::vector<float>& dst, const std::vector<float>& src, int w, int h, int r,
                                  int x0, int x1, int lanes = 1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w);
    if (x0 >= x1) return;
    // Source columns the stripe can reach: r beyond it on both sides, cut at the image borders.
    const int lo = std::max(x0 - r, 0), hi = std::min(x1 + r, w);
    const std::size_t row = std::size_t(w) * lanes;
    const float side = float(2 * r + 1);
    const float q = 1.0f / (side * side);
    const float divisor = side * side;
    for (int l = 0; l < lanes; ++l) {
        auto at = [&](int y, int x) { return src[std::size_t(y) * row + std::size_t(x) * lanes + l]; };
        std::vector<float> colsum(std::size_t(w), 0.0f);
        // Builds the column sums for row 0, where the rows above the image all read row 0, which
        // is thus counted r + 1 times.
        for (int x = lo; x < hi; ++x)
            for (int dy = -r; dy <= r; ++dy) colsum[x] += at(clampi(dy, 0, h - 1), x);
        for (int y = 0; y < h; ++y) {
            float s = 0;
            // The sum starts afresh at x0, so the rounding, and with it the last bits, depends on
            // where the stripe begins.
            for (int xx = x0 - r; xx <= x0 + r; ++xx) s += colsum[clampi(xx, lo, hi - 1)];
            for (int x = x0; x < x1; ++x) {
                dst[std::size_t(y) * row + std::size_t(x) * lanes + l] = lanes == 1 ? s * q : s / divisor;
                // The difference is formed before it is added; another grouping would round
                // differently and break bit comparisons. After the last column the clamped update
                // is made but not used.
                s += colsum[std::min(x + r + 1, hi - 1)] - colsum[std::max(x - r, lo)];
            }
            // Moves the window down for row y + 1. With r = 1 the sums for row 0 hold rows 0, 0,
            // 1; adding row 2 and taking away row 0 leaves 0, 1, 2.
            for (int x = lo; x < hi; ++x) colsum[x] += at(std::min(y + r + 1, h - 1), x) - at(std::max(y - r, 0), x);
        }
    }
}

}  // namespace blurtest
