#include "imaging/CExposure.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

const float kExposureControlPointsX[kExposureControlPointCount] = {
    -0.07692308f, 0.0f,      0.02307692f, 0.07692308f, 0.1538462f, 0.2307692f,
    0.3076923f,   0.3846154f, 0.4615385f, 0.5384616f,  0.6153846f, 0.6923077f,
    0.7692308f,   0.8461539f, 0.9230769f, 0.9615384f,  1.0f};
const float kExposureControlPointsY[kExposureControlPointCount] = {
    -0.003174603f, 0.0f,       0.0f,       0.004761905f, 0.01904762f, 0.04285714f,
    0.07936508f,   0.1619048f, 0.3365079f, 0.5793651f,   0.8047619f,  0.9365079f,
    0.9793651f,    0.9936508f, 0.9968254f, 0.9984127f,   1.0f};

float spline(const float* xs, const float* ys, int count, float x) {
    float sum = 0.0f;
    for (int j = 0; j < count; ++j) {
        float product = 1.0f;
        for (int k = 0; k < count; ++k) {
            if (k != j) product *= (x - xs[k]) / (xs[j] - xs[k]);
        }
        sum += ys[j] * product;
    }
    return sum;
}

namespace {

// Fills table[i] = clamp(spline(input(i)), 0, 1) for i in 0 .. count - 1.
// Evaluates a block of inputs at a time with the loops turned inside out so
// the inner loop vectorises; every element sees exactly the operations of
// spline() in the same order, so the result is bit-identical.
template <typename Input>
void fillClampedSpline(float* table, int count, Input input) {
    constexpr int kBlock = 512;
    const float* xs = kExposureControlPointsX;
    const float* ys = kExposureControlPointsY;
    const int m = kExposureControlPointCount;
    const int blocks = (count + kBlock - 1) / kBlock;
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks), [&](const tbb::blocked_range<int>& r) {
        // Whole blocks (a fixed trip count keeps the loops vectorised); the
        // last block computes a few inputs past the end and drops them.
        alignas(64) float u[kBlock];
        alignas(64) float sum[kBlock];
        alignas(64) float product[kBlock];
        for (int block = r.begin(); block < r.end(); ++block) {
            const int begin = block * kBlock;
            for (int b = 0; b < kBlock; ++b) {
                u[b] = input(begin + b);
                sum[b] = 0.0f;
            }
            for (int j = 0; j < m; ++j) {
                for (int b = 0; b < kBlock; ++b) product[b] = 1.0f;
                for (int k = 0; k < m; ++k) {
                    if (k == j) continue;
                    const float xk = xs[k];
                    const float denominator = xs[j] - xk;
                    for (int b = 0; b < kBlock; ++b) product[b] *= (u[b] - xk) / denominator;
                }
                const float yj = ys[j];
                for (int b = 0; b < kBlock; ++b) sum[b] += yj * product[b];
            }
            const int len = std::min(kBlock, count - begin);
            for (int b = 0; b < len; ++b) table[begin + b] = std::min(std::max(sum[b], 0.0f), 1.0f);
        }
    });
}

}  // namespace

void CTableCurveDarkness::get(float* table, int count) {
    fillClampedSpline(table, count, [](int i) { return static_cast<float>(i) / 65535.0f; });
}

void CTableCurveLightness::get(float* table, int count) {
    fillClampedSpline(table, count, [](int i) { return static_cast<float>(i) * 0.95f / 65535.0f; });
}

void prepareExposureTables() {
    exposureInstanceL();
    exposureInstanceD();
}

float pixel_value_from_exposureL(float x) { return exposureInstanceL().pixelValueFromExposure(x); }
float exposure_from_pixel_valueL(float x) { return exposureInstanceL().exposureFromPixelValue(x); }
float pixel_value_from_exposureS(float x) { return exposureInstanceD().pixelValueFromExposure(x); }
float exposure_from_pixel_valueS(float x) { return exposureInstanceD().exposureFromPixelValue(x); }
