#pragma once
// Film-like exposure response. A fixed S-shaped curve (17 control points,
// Lagrange interpolation) is sampled into a forward table F (curve output for
// input i / 65535) and an inverse table G (curve input for output i / 65535).
// apply_exposure finds where a value sits on the curve, scales that position
// by an exposure factor and reads the curve there again: two table lookups and
// a few multiplications per call, the polynomial is never evaluated per pixel.
//
// The two process-wide instances are built once, on first use, from
// function-local statics (thread-safe, independent of static-initialisation
// order across translation units) and are read-only afterwards.
#include <cstddef>
#include <vector>

// Number of control points shared by both curve policies.
inline constexpr int kExposureControlPointCount = 17;
// The control points (x, y) of the exposure curve, in their fixed order.
extern const float kExposureControlPointsX[kExposureControlPointCount];
extern const float kExposureControlPointsY[kExposureControlPointCount];

// The Lagrange polynomial through `count` points, in single precision: the sum
// over j of y_j times the product over k != j of (x - x_k) / (x_j - x_k).
float spline(const float* xs, const float* ys, int count, float x);

// Curve policy over the full input range: F[i] = clamp(spline(i / 65535), 0, 1).
struct CTableCurveDarkness {
    static void get(float* table, int count);
};

// Curve policy over 95 % of the input range: F[i] = clamp(spline(i * 0.95 / 65535), 0, 1).
struct CTableCurveLightness {
    static void get(float* table, int count);
};

template <typename Policy, int N = 65535>
class CExposure {
public:
    static constexpr int kCount = N;

    CExposure() : forward_(N), inverse_(N) { generateCurve(); }

    // trunc(v) clamped to 0 .. N - 1; NaN and negative values give 0.
    static int clampIndex(float v) {
        if (!(v > 0.0f)) return 0;
        if (v >= static_cast<float>(N - 1)) return N - 1;
        return static_cast<int>(v);
    }

    // (F[trunc(a * G[trunc(((x - c) b + c) N)] * N)] - c) / b + c, every index clamped.
    float apply(float x, float a, float b, float c) const {
        const int i = clampIndex(((x - c) * b + c) * static_cast<float>(N));
        const int j = clampIndex(a * inverse_[i] * static_cast<float>(N));
        return (forward_[j] - c) / b + c;
    }

    // F[k] and G[k] with k = trunc(x * N) clamped.
    float pixelValueFromExposure(float x) const { return forward_[clampIndex(x * static_cast<float>(N))]; }
    float exposureFromPixelValue(float x) const { return inverse_[clampIndex(x * static_cast<float>(N))]; }

    const float* forward() const { return forward_.data(); }
    const float* inverse() const { return inverse_.data(); }

private:
    void generateCurve() {
        Policy::get(forward_.data(), N);
        for (float& g : inverse_) g = -1.0f;
        // A later input overwrites an earlier one reaching the same output
        // index, so where the curve dips G keeps the largest input.
        for (int i = 0; i < N; ++i) {
            const int k = clampIndex(forward_[i] * static_cast<float>(N - 1));
            inverse_[k] = static_cast<float>(i) / static_cast<float>(N);
        }
        float previous = 0.0f;
        for (int i = 0; i < N; ++i) {
            if (inverse_[i] < 0.0f) inverse_[i] = previous;
            previous = inverse_[i];
        }
    }

    std::vector<float> forward_;
    std::vector<float> inverse_;
};

// The process-wide instances, built on first use.
inline const CExposure<CTableCurveLightness>& exposureInstanceL() {
    static const CExposure<CTableCurveLightness> instance;
    return instance;
}

inline const CExposure<CTableCurveDarkness>& exposureInstanceD() {
    static const CExposure<CTableCurveDarkness> instance;
    return instance;
}

// Builds both instances now (Lightness first, then Darkness) so that the first
// pixel loop does not pay for it. Optional: every accessor builds on demand.
void prepareExposureTables();

// Value x, exposure multiplier a, scale b, pivot c. a = 1 leaves x unchanged up
// to the table resolution.
inline float apply_exposure(float x, float a, float b, float c) {
    return exposureInstanceD().apply(x, a, b, c);
}

// Direct lookups: F_L, G_L of the Lightness instance and F_D, G_D of the
// Darkness instance at k = trunc(x * 65535) clamped to 0 .. 65534.
float pixel_value_from_exposureL(float x);
float exposure_from_pixel_valueL(float x);
float pixel_value_from_exposureS(float x);
float exposure_from_pixel_valueS(float x);
