/*
 * Shifts the white balance of float A, R, G, B pixels to a temperature and tint, and converts
 * between temperatures and RGB colours. The shift takes a row of a black-body table, derives one
 * exponent per channel, raises the channels to them and mixes the results through two 3x3
 * matrices. PXFX_ColorTemperatureF spreads rows over threads and picks a row routine by processor:
 * the sixteen-pixel one leaves its remainder to the eight-pixel one, which leaves tails and values
 * it cannot handle to the scalar one. The table is built on first use and then shared read-only.
 */
#include "imaging/ColorTemperature.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "imaging/kernels/ArgbTranspose.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif


// The pixel routines below repeat the figures of this matrix and the next as literals, so a change
// here does not reach them. They multiply a row vector by the matrix: X sums the first column,
// 0.4887 R + 0.1762 G + 0 B.
const float CIE_RGB_XYZ[3][3] = {
    {0.4887f, 0.3107f, 0.2006f}, {0.1762f, 0.8130f, 0.0108f}, {0.0f, 0.0102f, 0.9898f}};
const float CIE_XYZ_RGB[3][3] = {
    {2.3707f, -0.9001f, -0.4706f}, {-0.5139f, 1.4253f, 0.0886f}, {0.0053f, -0.0147f, 1.0094f}};
// Takes XYZ to linear RGB, one output channel per row, as its uses below show.
const double rgb_xyz[3][3] = {{3.24048, -1.53715, -0.498536},
                              {-0.969255, 1.87599, 0.0415559},
                              {0.0556466, -0.204041, 1.05731}};

namespace {

// Reference rows of the black-body table: temperature, R, G, B.
constexpr double kPinnedRows[][4] = {
    {2000, 1.0, 0.2647, 0.0100},   {3000, 1.0, 0.4870, 0.1411},   {4000, 1.0, 0.6636, 0.3583},
    {5000, 1.0, 0.7992, 0.6045},   {5400, 1.0, 0.8437, 0.7032},   {6500, 1.0, 0.9436, 0.9621},
    {7000, 0.9337, 0.9150, 1.0},   {8000, 0.7874, 0.8187, 1.0},   {10000, 0.6268, 0.7039, 1.0},
    {20000, 0.4196, 0.5339, 1.0},  {40000, 0.3563, 0.4745, 1.0}};
// Follows the table's length. Rows must stay in increasing temperature, at 2000 plus a multiple of
// 100, because BlackBodyTableHolder reverses their order for pchip and turns each temperature into
// a row index.
constexpr int kPinnedCount = sizeof(kPinnedRows) / sizeof(kPinnedRows[0]);

// One lobe of the piecewise-Gaussian fit of the CIE 1931 colour-matching
// functions (Wyman, Sloan and Shirley, 2013).
double lobe(double lambda, double mu, double sigmaLow, double sigmaHigh) {
    // Both halves reach 1 at mu, so changing the width there makes a lopsided bell without a jump.
    const double s = lambda < mu ? sigmaLow : sigmaHigh;
    const double t = (lambda - mu) / s;
    return std::exp(-0.5 * t * t);
}

// Linear sRGB of a black body at `kelvin`, scaled to a largest component of 1.
std::array<double, 3> planckianRGB(double kelvin) {
    constexpr double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    double X = 0, Y = 0, Z = 0;
    for (int nm = 360; nm <= 830; ++nm) {
        const double lambda = nm;
        const double metres = lambda * 1e-9;
        // Planck's law without its constant factor, which the scaling to a largest component of 1
        // would cancel anyway.
        const double radiance =
            1.0 / (metres * metres * metres * metres * metres * (std::exp(h * c / (metres * k * kelvin)) - 1.0));
        const double xBar = 1.056 * lobe(lambda, 599.8, 37.9, 31.0) + 0.362 * lobe(lambda, 442.0, 16.0, 26.7) -
                            0.065 * lobe(lambda, 501.1, 20.4, 26.2);
        const double yBar = 0.821 * lobe(lambda, 568.8, 46.9, 40.5) + 0.286 * lobe(lambda, 530.9, 16.3, 31.1);
        const double zBar = 1.217 * lobe(lambda, 437.0, 11.8, 36.0) + 0.681 * lobe(lambda, 459.0, 26.0, 13.8);
        X += radiance * xBar;
        Y += radiance * yBar;
        Z += radiance * zBar;
    }
    std::array<double, 3> rgb{};
    // Colours outside the RGB gamut give negative components; they are cut to 0 before the
    // scaling.
    for (int i = 0; i < 3; ++i) rgb[i] = std::max(0.0, rgb_xyz[i][0] * X + rgb_xyz[i][1] * Y + rgb_xyz[i][2] * Z);
    const double m = std::max({rgb[0], rgb[1], rgb[2]});
    for (double& v : rgb) v /= m;
    return rgb;
}

// Monotone cubic Hermite interpolation (Fritsch-Carlson) through (xs, ys),
// xs increasing; constant outside.
double pchip(const double* xs, const double* ys, int n, double x) {
    if (x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    auto slope = [&](int i) {  // tangent at knot i
        // The end knots have a neighbour on one side only, so they take the slope of their single
        // segment.
        if (i == 0) return (ys[1] - ys[0]) / (xs[1] - xs[0]);
        if (i == n - 1) return (ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2]);
        const double d0 = (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
        const double d1 = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
        // At a local peak, valley or flat stretch the tangent is 0, which stops the curve from
        // overshooting the knots and keeps a zero slope out of the divisions below.
        if (d0 * d1 <= 0) return 0.0;
        const double w0 = 2 * (xs[i + 1] - xs[i]) + (xs[i] - xs[i - 1]);
        const double w1 = (xs[i + 1] - xs[i]) + 2 * (xs[i] - xs[i - 1]);
        // A weighted harmonic mean, which leans towards the flatter side: with equal spacing and
        // slopes 1 and 3 it gives 6 / (3 + 1) = 1.5, not 2.
        return (w0 + w1) / (w0 / d0 + w1 / d1);
    };
    // The search needs no bound, because x is already known to lie below the last knot.
    int i = 0;
    while (x > xs[i + 1]) ++i;
    const double hgt = xs[i + 1] - xs[i];
    const double t = (x - xs[i]) / hgt;
    const double t2 = t * t, t3 = t2 * t;
    // At t = 0 the sum is ys[i] and at t = 1 it is ys[i + 1], so the curve passes through the
    // knots.
    return (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * hgt * slope(i) + (-2 * t3 + 3 * t2) * ys[i + 1] +
           (t3 - t2) * hgt * slope(i + 1);
}

// Fills the table in its constructor: the physical colour of each row plus a smooth correction,
// then the reference rows on top.
struct BlackBodyTableHolder {
    BlackBodyTable rows{};
    BlackBodyTableHolder() {
        // Correction of the physical colours at the reference rows, interpolated
        // smoothly in mired (1e6 / T) between them.
        double mired[kPinnedCount];
        double delta[3][kPinnedCount];
        for (int p = 0; p < kPinnedCount; ++p) {
            // pchip needs increasing knots, and mired falls as kelvin rises: 2000 K (500 mired)
            // goes to slot 10 and 40000 K (25 mired) to slot 0.
            const int at = kPinnedCount - 1 - p;  // increasing mired
            const auto phys = planckianRGB(kPinnedRows[p][0]);
            mired[at] = 1e6 / kPinnedRows[p][0];
            for (int c = 0; c < 3; ++c) delta[c][at] = kPinnedRows[p][c + 1] - phys[c];
        }
        for (int i = 0; i < kBlackBodyRowCount; ++i) {
            const double kelvin = 2000.0 + 100.0 * i;
            const auto phys = planckianRGB(kelvin);
            double v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = std::max(0.0, phys[c] + pchip(mired, delta[c], kPinnedCount, 1e6 / kelvin));
            // The correction can move the largest component away from 1, so each row is scaled
            // again.
            const double m = std::max({v[0], v[1], v[2]});
            for (int c = 0; c < 3; ++c) rows[i][c] = static_cast<float>(v[c] / m);
        }
        for (const auto& p : kPinnedRows) {
            // Written last so that the reference rows hold the listed figures without the rounding
            // of the sum above; 6500 K goes to row 45.
            const int i = static_cast<int>((p[0] - 2000.0) / 100.0);
            for (int c = 0; c < 3; ++c) rows[i][c] = static_cast<float>(p[c + 1]);
        }
    }
};

int blackBodyRow(float temperature) {
    // Rounds down to a table step: 6599 K gives 45, the same row as 6500 K. The limits are applied
    // while t is still a float, because converting an out-of-range float to int is undefined.
    const float t = std::trunc((temperature - 2000.0f) / 100.0f);
    if (!(t > 0.0f)) return 0;  // also NaN
    if (t >= static_cast<float>(kBlackBodyRowCount - 1)) return kBlackBodyRowCount - 1;
    return static_cast<int>(t);
}

}  // namespace

const BlackBodyTable& blackBodyWhiteBalance() {
    // The language guarantees one construction even when several threads make the first call
    // together; later calls just return the reference.
    static const BlackBodyTableHolder holder;
    return holder.rows;
}

void Temperature_to_RGB(double rgb[3], double T) {
    // x is the chromaticity of the light, from a cubic in 1 / T with its own coefficients for each
    // of three ranges. T must not be 0.
    double x;
    if (T <= 4000)
        x = 2.7475e8 / (T * T * T) - 985980 / (T * T) + 1174.44 / T + 0.145986;
    else if (T <= 7000)
        x = -4.607e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063;
    else
        x = -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
    // The CIE daylight locus gives y from x; with luminance fixed at 1, X is x / y and Z is (1 - x
    // - y) / y.
    const double y = -3 * x * x + 2.87 * x - 0.275;
    const double xyz[3] = {x / y, 1.0, (1 - x - y) / y};
    double m = 0;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = rgb_xyz[i][0] * xyz[0] + rgb_xyz[i][1] * xyz[1] + rgb_xyz[i][2] * xyz[2];
        m = std::max(m, rgb[i]);
    }
    // The largest component becomes 1. Unlike planckianRGB, nothing is cut at 0 here.
    for (int i = 0; i < 3; ++i) rgb[i] /= m;
}

void RGB_to_Temperature(const double rgb[3], double* temperature, double* green) {
    // Bisection over 2000 to 15000 K, starting in the middle. The 13000 K bracket is halved 17
    // times before it is no wider than 0.1 K; a colour beyond either end settles at that end.
    double lo = 2000, hi = 15000, T = 8500;
    double c[3];
    do {
        Temperature_to_RGB(c, T);
        // Blue over red grows with temperature, so a trial bluer than the input is too hot and
        // becomes the upper end.
        if (c[2] / c[0] > rgb[2] / rgb[0])
            hi = T;
        else
            lo = T;
        T = (lo + hi) / 2;
    } while (hi - lo > 0.1);
    if (temperature) *temperature = T;
    // c still holds the last trial colour, which is within 0.1 K of T. A result of 1 means the
    // input has the green of that colour, and a greener input gives less than 1.
    if (green) *green = std::clamp((c[1] / c[0]) / (rgb[1] / rgb[0]), 0.2, 2.5);
}

void getBlackBodyColorR(float* r, float* g, float* b, float temperature) {
    // Takes the row as it stands, without blending neighbours, so the answer moves in steps of 100
    // K. Outputs the caller does not want may be null.
    const float* row = blackBodyWhiteBalance()[blackBodyRow(temperature)];
    if (r) *r = row[0];
    if (g) *g = row[1];
    if (b) *b = row[2];
}

namespace {

// The per-pixel shift with the exponents e (of R, G, B) over pixels
// [x0, x1) of one row: the plain form, one pixel at a time.
void colorTemperaturePixels(float* d, const float* s, size_t x0, size_t x1, float eR, float eG, float eB) {
    for (size_t x = x0; x < x1; ++x) {
        // The source alpha is not read, and the result gets alpha 1. The three powers are taken
        // before anything is stored, so d and s may be the same row.
        const float rp = std::pow(s[4 * x + 1], eR);
        const float gp = std::pow(s[4 * x + 2], eG);
        const float bp = std::pow(s[4 * x + 3], eB);
        const float X = 0.4887f * rp + 0.1762f * gp + 0.0f * bp;
        const float Y = 0.3107f * rp + 0.8130f * gp + 0.0102f * bp;
        const float Z = 0.2006f * rp + 0.0108f * gp + 0.9898f * bp;
        const float R2 = 2.3707f * X - 0.5139f * Y + 0.0053f * Z;
        const float G2 = -0.9001f * X + 1.4253f * Y - 0.0147f * Z;
        const float B2 = -0.4706f * X + 0.0886f * Y + 1.0094f * Z;
        d[4 * x + 0] = 1.0f;
        // The mixing can push a channel slightly outside 0 to 1 even when the powers are inside.
        d[4 * x + 1] = std::clamp(R2, 0.0f, 1.0f);
        d[4 * x + 2] = std::clamp(G2, 0.0f, 1.0f);
        d[4 * x + 3] = std::clamp(B2, 0.0f, 1.0f);
    }
}

#if defined(__x86_64__)
// The instruction set is switched on per function, so the file itself needs no special build
// flags. A caller must enable the same sets, or these helpers cannot be inlined into it.
#define CT_AVX2 [[gnu::target("avx2,fma"), gnu::always_inline]] inline

// Natural logarithm of x > 0 (normal, finite): x = 2^k m with m in
// [sqrt(1/2), sqrt(2)), log(m) from a polynomial in f = m - 1 (relative error
// a few units of the last place), k log(2) added in two parts.
CT_AVX2 __m256 k(float v) { return _mm256_set1_ps(v); }

CT_AVX2 __m256 logPositive(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    // Subtracting the bits of sqrt(1/2) before the shift makes k step at sqrt(2) instead of at
    // powers of two, which keeps f small: 1.5 gives k = 1 and m = 0.75. The arithmetic shift keeps
    // k negative for small x, so 0.5 gives k = -1 and m = 1.
    const __m256i shifted = _mm256_sub_epi32(bits, _mm256_set1_epi32(0x3f3504f3));
    const __m256i k = _mm256_srai_epi32(shifted, 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(k, 23)));
    const __m256 f = _mm256_sub_ps(m, _mm256_set1_ps(1.0f));
    const __m256 kf = _mm256_cvtepi32_ps(k);
    // Horner form, highest power first; the result is multiplied by f cubed below.
    __m256 p = _mm256_set1_ps(7.0376836292e-2f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(-1.1514610310e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.1676998740e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(-1.2420140846e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.4249322787e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(-1.6668057665e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(2.0000714765e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(-2.4999993993e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(3.3333331174e-1f));
    const __m256 z = _mm256_mul_ps(f, f);
    __m256 y = _mm256_mul_ps(_mm256_mul_ps(p, f), z);
    // The small part of k log(2) joins the small terms first and the large part comes last, so low
    // bits are not lost. 0.693359375 has few significant bits, which makes its product with k
    // exact.
    y = _mm256_fmadd_ps(kf, _mm256_set1_ps(-2.12194440e-4f), y);
    y = _mm256_fnmadd_ps(z, _mm256_set1_ps(0.5f), y);
    return _mm256_fmadd_ps(kf, _mm256_set1_ps(0.693359375f), _mm256_add_ps(f, y));
}

// e^t for |t| <= 80: t = n log(2) + r, |r| <= log(2) / 2, e^r from a
// polynomial, 2^n put into the exponent.
CT_AVX2 __m256 expBounded(__m256 t) {
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(t, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // Removing n log(2) in two parts keeps the digits of r that one rounded constant would lose.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), t);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    const __m256 e = _mm256_add_ps(_mm256_fmadd_ps(_mm256_mul_ps(p, r), r, r), _mm256_set1_ps(1.0f));
    // n + 127 is the exponent field of 2^n. With |t| at most 80, n stays within -115 to 115 and
    // the field within 12 to 242, so the scale is a normal float.
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(e, _mm256_castsi256_ps(scale));
}

// x^e for eight lanes; `ok` loses the lanes the fast form does not cover
// (x not a normal positive number, or a result outside e^(+-80)).
CT_AVX2 __m256 powLanes(__m256 x, __m256 e, __m256& ok) {
    // Ordered comparisons are false for NaN, so NaN drops out along with zero, negative, subnormal
    // and infinite values.
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_set1_ps(0x1p-126f), _CMP_GE_OQ),
                                         _mm256_cmp_ps(x, _mm256_set1_ps(0x1p100f), _CMP_LE_OQ));
    // Lanes out of range compute with 1, whose logarithm is 0; their result is meaningless and ok
    // marks it so.
    const __m256 xs = _mm256_blendv_ps(_mm256_set1_ps(1.0f), x, inRange);
    const __m256 t = _mm256_mul_ps(e, logPositive(xs));
    // Clearing the sign bit gives |t|.
    const __m256 bounded = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), t), _mm256_set1_ps(80.0f), _CMP_LE_OQ);
    ok = _mm256_and_ps(ok, _mm256_and_ps(inRange, bounded));
    // The clamp keeps the integer exponent valid in lanes already struck from ok.
    return expBounded(_mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-80.0f)), _mm256_set1_ps(80.0f)));
}

// Pictures read from 8 and 16-bit files hold c / 65535 (c / 255 is the same
// float as 257 c / 65535): for those the powers are read from tables of
// powf itself, so such pixels come out exactly as in the plain form.
constexpr size_t kCodes = 65536;

// The code of each lane whose value is exactly float(code) / 65535 (bit for
// bit: -0 and NaN are not), clamped into the table for the others.
CT_AVX2 __m256i codeLanes(__m256 x, __m256& exact) {
    // NaN and values too large to convert become the most negative integer, which the max turns
    // into 0, so each index is valid for a gather.
    const __m256i code = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(x, k(65535.0f))), _mm256_setzero_si256()),
        _mm256_set1_epi32(65535));
    const __m256 key = _mm256_div_ps(_mm256_cvtepi32_ps(code), k(65535.0f));
    // Comparing bits accepts only values that reproduce the division: 0.5 rounds to code 32768,
    // whose quotient is about 0.5000076, so it is not exact, while 128 / 255 matches code 32896.
    exact = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(x), _mm256_castps_si256(key)));
    return code;
}

// The shift of eight pixels a step. The powers come from logPositive and
// expBounded (within a few units of the last place of powf); the matrices are
// the plain form's operations in its order. A step with a pixel the fast
// powers do not cover (zero, negative, not finite, subnormal, huge) runs the
// plain form; so does the tail of the row.
[[gnu::target("avx2,fma")]] void colorTemperatureRowAvx2(float* d, const float* s, size_t width, float eR,
                                                        float eG, float eB, const float* tables) {
    const __m256 er = _mm256_set1_ps(eR), eg = _mm256_set1_ps(eG), eb = _mm256_set1_ps(eB);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // Eight pixels fill four registers; the transpose leaves one channel in each, so the steps
        // below work on whole channels.
        __m256 A = _mm256_loadu_ps(s + 4 * x), R = _mm256_loadu_ps(s + 4 * x + 8);
        __m256 G = _mm256_loadu_ps(s + 4 * x + 16), B = _mm256_loadu_ps(s + 4 * x + 24);
        umbrix::kernels::transposeArgb8(A, R, G, B);
        __m256 ok = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        __m256 rp, gp, bp;
        __m256 xr = _mm256_setzero_ps(), xg = xr, xb = xr;
        __m256i cr = _mm256_setzero_si256(), cg = cr, cb = cr;
        if (tables) {
            cr = codeLanes(R, xr);
            cg = codeLanes(G, xg);
            cb = codeLanes(B, xb);
        }
        // With all 24 values exact, the logarithms and exponentials are skipped and the powers
        // come straight from the tables.
        if (tables && _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(xr, xg), xb)) == 0xff) {
            // The table holds three runs of kCodes powers, for R, G and B in turn; the 4 is the
            // size of a float in bytes.
            rp = _mm256_i32gather_ps(tables, cr, 4);
            gp = _mm256_i32gather_ps(tables + kCodes, cg, 4);
            bp = _mm256_i32gather_ps(tables + 2 * kCodes, cb, 4);
        } else {
            rp = powLanes(R, er, ok);
            gp = powLanes(G, eg, ok);
            bp = powLanes(B, eb, ok);
            if (tables) {
                rp = _mm256_blendv_ps(rp, _mm256_i32gather_ps(tables, cr, 4), xr);
                gp = _mm256_blendv_ps(gp, _mm256_i32gather_ps(tables + kCodes, cg, 4), xg);
                bp = _mm256_blendv_ps(bp, _mm256_i32gather_ps(tables + 2 * kCodes, cb, 4), xb);
                // A lane read from the tables is good whatever its other channels.
                ok = _mm256_or_ps(ok, _mm256_and_ps(_mm256_and_ps(xr, xg), xb));
            }
        }
        // One lane left out sends all eight pixels through the scalar form, which overwrites
        // nothing outside this step.
        if (_mm256_movemask_ps(ok) != 0xff) {
            colorTemperaturePixels(d, s, x, x + 8, eR, eG, eB);
            continue;
        }
        // Sums are grouped as in colorTemperaturePixels, because float addition depends on its
        // order.
        const __m256 X = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k(0.4887f), rp), _mm256_mul_ps(k(0.1762f), gp)),
                                       _mm256_mul_ps(k(0.0f), bp));
        const __m256 Y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k(0.3107f), rp), _mm256_mul_ps(k(0.8130f), gp)),
                                       _mm256_mul_ps(k(0.0102f), bp));
        const __m256 Z = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k(0.2006f), rp), _mm256_mul_ps(k(0.0108f), gp)),
                                       _mm256_mul_ps(k(0.9898f), bp));
        const __m256 R2 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(k(2.3707f), X), _mm256_mul_ps(k(0.5139f), Y)),
                                        _mm256_mul_ps(k(0.0053f), Z));
        const __m256 G2 = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(k(-0.9001f), X), _mm256_mul_ps(k(1.4253f), Y)),
                                        _mm256_mul_ps(k(0.0147f), Z));
        const __m256 B2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k(-0.4706f), X), _mm256_mul_ps(k(0.0886f), Y)),
                                        _mm256_mul_ps(k(1.0094f), Z));
        // Operands in this order give std::clamp's result, a signed zero included.
        __m256 oA = one;
        // Both instructions return their second operand when one is NaN, so a NaN passes through
        // as it does in std::clamp.
        __m256 oR = _mm256_min_ps(one, _mm256_max_ps(zero, R2));
        __m256 oG = _mm256_min_ps(one, _mm256_max_ps(zero, G2));
        __m256 oB = _mm256_min_ps(one, _mm256_max_ps(zero, B2));
        umbrix::kernels::storeArgb8(d + 4 * x, oA, oR, oG, oB);
    }
    // Handles the last 0 to 7 pixels.
    colorTemperaturePixels(d, s, x, width, eR, eG, eB);
}

#define CT_AVX512 [[gnu::target("avx512f"), gnu::always_inline]] inline

CT_AVX512 __m512 k16(float v) { return _mm512_set1_ps(v); }

// logPositive, expBounded and powLanes for sixteen lanes (the same steps).
CT_AVX512 __m512 logPositive16(__m512 x) {
    // Steps and coefficients have to stay equal to those of logPositive, or the pixels at the end
    // of a row would be computed differently from the rest.
    const __m512i bits = _mm512_castps_si512(x);
    const __m512i shifted = _mm512_sub_epi32(bits, _mm512_set1_epi32(0x3f3504f3));
    const __m512i k = _mm512_srai_epi32(shifted, 23);
    const __m512 m = _mm512_castsi512_ps(_mm512_sub_epi32(bits, _mm512_slli_epi32(k, 23)));
    const __m512 f = _mm512_sub_ps(m, k16(1.0f));
    const __m512 kf = _mm512_cvtepi32_ps(k);
    __m512 p = k16(7.0376836292e-2f);
    p = _mm512_fmadd_ps(p, f, k16(-1.1514610310e-1f));
    p = _mm512_fmadd_ps(p, f, k16(1.1676998740e-1f));
    p = _mm512_fmadd_ps(p, f, k16(-1.2420140846e-1f));
    p = _mm512_fmadd_ps(p, f, k16(1.4249322787e-1f));
    p = _mm512_fmadd_ps(p, f, k16(-1.6668057665e-1f));
    p = _mm512_fmadd_ps(p, f, k16(2.0000714765e-1f));
    p = _mm512_fmadd_ps(p, f, k16(-2.4999993993e-1f));
    p = _mm512_fmadd_ps(p, f, k16(3.3333331174e-1f));
    const __m512 z = _mm512_mul_ps(f, f);
    __m512 y = _mm512_mul_ps(_mm512_mul_ps(p, f), z);
    y = _mm512_fmadd_ps(kf, k16(-2.12194440e-4f), y);
    y = _mm512_fnmadd_ps(z, k16(0.5f), y);
    return _mm512_fmadd_ps(kf, k16(0.693359375f), _mm512_add_ps(f, y));
}

CT_AVX512 __m512 expBounded16(__m512 t) {
    // The upper bits of the rounding argument are zero, which asks for no fraction bits, that is,
    // for a whole number.
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(t, k16(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, k16(0.693359375f), t);
    r = _mm512_fnmadd_ps(n, k16(-2.12194440e-4f), r);
    __m512 p = k16(1.9875691500e-4f);
    p = _mm512_fmadd_ps(p, r, k16(1.3981999507e-3f));
    p = _mm512_fmadd_ps(p, r, k16(8.3334519073e-3f));
    p = _mm512_fmadd_ps(p, r, k16(4.1665795894e-2f));
    p = _mm512_fmadd_ps(p, r, k16(1.6666665459e-1f));
    p = _mm512_fmadd_ps(p, r, k16(5.0000001201e-1f));
    const __m512 e = _mm512_add_ps(_mm512_fmadd_ps(_mm512_mul_ps(p, r), r, r), k16(1.0f));
    const __m512i scale = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(e, _mm512_castsi512_ps(scale));
}

CT_AVX512 __m512 powLanes16(__m512 x, __m512 e, __mmask16& ok) {
    // Comparisons give one bit per lane here, so ok is a plain 16-bit mask combined with &.
    const __mmask16 inRange = _mm512_cmp_ps_mask(x, k16(0x1p-126f), _CMP_GE_OQ) &
                              _mm512_cmp_ps_mask(x, k16(0x1p100f), _CMP_LE_OQ);
    const __m512 xs = _mm512_mask_blend_ps(inRange, k16(1.0f), x);
    const __m512 t = _mm512_mul_ps(e, logPositive16(xs));
    const __mmask16 bounded = _mm512_cmp_ps_mask(_mm512_abs_ps(t), k16(80.0f), _CMP_LE_OQ);
    ok = ok & inRange & bounded;
    return expBounded16(_mm512_min_ps(_mm512_max_ps(t, k16(-80.0f)), k16(80.0f)));
}

CT_AVX512 __m512i codeLanes16(__m512 x, __mmask16& exact) {
    const __m512i code = _mm512_min_epi32(
        _mm512_max_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(x, k16(65535.0f))), _mm512_setzero_si512()),
        _mm512_set1_epi32(65535));
    const __m512 key = _mm512_div_ps(_mm512_cvtepi32_ps(code), k16(65535.0f));
    // Bitwise equality again, so -0 and NaN are not taken for codes.
    exact = _mm512_cmpeq_epi32_mask(_mm512_castps_si512(x), _mm512_castps_si512(key));
    return code;
}

// colorTemperatureRowAvx2 sixteen pixels a step; the rest of the row goes to it.
[[gnu::target("avx512f,avx2,fma")]] void colorTemperatureRowAvx512(float* d, const float* s, size_t width, float eR,
                                                                  float eG, float eB, const float* tables) {
    const __m512 er = k16(eR), eg = k16(eG), eb = k16(eB);
    const __m512 zero = _mm512_setzero_ps(), one = k16(1.0f);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m512 A = _mm512_loadu_ps(s + 4 * x), R = _mm512_loadu_ps(s + 4 * x + 16);
        __m512 G = _mm512_loadu_ps(s + 4 * x + 32), B = _mm512_loadu_ps(s + 4 * x + 48);
        umbrix::kernels::transposeArgb16(A, R, G, B);
        __mmask16 ok = 0xffff;
        __m512 rp, gp, bp;
        __mmask16 xr = 0, xg = 0, xb = 0;
        __m512i cr = _mm512_setzero_si512(), cg = cr, cb = cr;
        if (tables) {
            cr = codeLanes16(R, xr);
            cg = codeLanes16(G, xg);
            cb = codeLanes16(B, xb);
        }
        // The cast brings the promoted integer result back to 16 bits before the comparison.
        if (tables && __mmask16(xr & xg & xb) == 0xffff) {
            rp = _mm512_i32gather_ps(cr, tables, 4);
            gp = _mm512_i32gather_ps(cg, tables + kCodes, 4);
            bp = _mm512_i32gather_ps(cb, tables + 2 * kCodes, 4);
        } else {
            rp = powLanes16(R, er, ok);
            gp = powLanes16(G, eg, ok);
            bp = powLanes16(B, eb, ok);
            if (tables) {
                // A set mask bit takes the table value, a clear one the computed power.
                rp = _mm512_mask_blend_ps(xr, rp, _mm512_i32gather_ps(cr, tables, 4));
                gp = _mm512_mask_blend_ps(xg, gp, _mm512_i32gather_ps(cg, tables + kCodes, 4));
                bp = _mm512_mask_blend_ps(xb, bp, _mm512_i32gather_ps(cb, tables + 2 * kCodes, 4));
                ok = ok | (xr & xg & xb);
            }
        }
        // A single lane left out sends all sixteen pixels through the scalar form.
        if (ok != 0xffff) {
            colorTemperaturePixels(d, s, x, x + 16, eR, eG, eB);
            continue;
        }
        const __m512 X = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(k16(0.4887f), rp), _mm512_mul_ps(k16(0.1762f), gp)),
                                       _mm512_mul_ps(k16(0.0f), bp));
        const __m512 Y = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(k16(0.3107f), rp), _mm512_mul_ps(k16(0.8130f), gp)),
                                       _mm512_mul_ps(k16(0.0102f), bp));
        const __m512 Z = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(k16(0.2006f), rp), _mm512_mul_ps(k16(0.0108f), gp)),
                                       _mm512_mul_ps(k16(0.9898f), bp));
        const __m512 R2 = _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(k16(2.3707f), X), _mm512_mul_ps(k16(0.5139f), Y)),
                                        _mm512_mul_ps(k16(0.0053f), Z));
        const __m512 G2 = _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(k16(-0.9001f), X), _mm512_mul_ps(k16(1.4253f), Y)),
                                        _mm512_mul_ps(k16(0.0147f), Z));
        const __m512 B2 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(k16(-0.4706f), X), _mm512_mul_ps(k16(0.0886f), Y)),
                                        _mm512_mul_ps(k16(1.0094f), Z));
        __m512 oA = one;
        __m512 oR = _mm512_min_ps(one, _mm512_max_ps(zero, R2));
        __m512 oG = _mm512_min_ps(one, _mm512_max_ps(zero, G2));
        __m512 oB = _mm512_min_ps(one, _mm512_max_ps(zero, B2));
        // Relies on the transpose undoing itself: the four channel registers become sixteen
        // interleaved pixels again.
        umbrix::kernels::transposeArgb16(oA, oR, oG, oB);
        _mm512_storeu_ps(d + 4 * x, oA);
        _mm512_storeu_ps(d + 4 * x + 16, oR);
        _mm512_storeu_ps(d + 4 * x + 32, oG);
        _mm512_storeu_ps(d + 4 * x + 48, oB);
    }
    // At most 15 pixels remain. A row of 45 takes two steps of sixteen here, then one of eight and
    // five single pixels there.
    colorTemperatureRowAvx2(d + 4 * x, s + 4 * x, width - x, eR, eG, eB, tables);
}

bool hasAvx512() {
    static const bool yes = [] {
        __builtin_cpu_init();
        // AVX2 and FMA are required as well, because the sixteen-pixel routine finishes its rows
        // in the eight-pixel one.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return yes;
}

bool hasAvx2Fma() {
    // Asked once and kept, since the answer cannot change while the program runs.
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return yes;
}
#endif

}  // namespace

void PXFX_ColorTemperatureF(float* dst, const float* src, size_t width, size_t height, float temperature,
                            float tint) {
    const float* row = blackBodyWhiteBalance()[blackBodyRow(temperature)];
    const float r = row[0], b = row[2];
    // tint must not be 0. A tint above 1 lowers g, which lowers the green exponent and so
    // brightens green values between 0 and 1.
    const float g = row[1] / tint;
    // The numerators are the denominators' values for the 5400 K row (1, 0.8437, 0.7032), so 5400
    // K with tint 1 gives exponents of about 1 and leaves the powers neutral. At 6500 K, fB is
    // about 0.779 and eB about 1.284, which takes a blue of 0.5 down to about 0.41.
    const float fR = static_cast<float>(0.6373599 / (0.4887 * r + 0.1762 * g + 0.0 * b));
    const float fG = static_cast<float>(1.0038007 / (0.3107 * r + 0.813 * g + 0.0102 * b));
    const float fB = static_cast<float>(0.9057393 / (0.2006 * r + 0.0108 * g + 0.9898 * b));
    const float eR = 1.0f / fR, eG = 1.0f / fG, eB = 1.0f / fB;
    // Counted in floats, not bytes: rows are packed with no padding.
    const size_t stride = width * 4;
#if defined(__x86_64__)
    const bool vector = hasAvx2Fma();
    const bool wide = hasAvx512();
    // The tables cost 3 x 65536 powers: worth it from about that many pixels.
    std::vector<float> tables;
    // Starts at 131072 pixels, such as 512 x 256. The scalar path has no use for the tables, so
    // they also need vector.
    if (vector && width * height >= 2 * kCodes) {
        tables.resize(3 * kCodes);
        const float e[3] = {eR, eG, eB};
        tbb::parallel_for(tbb::blocked_range<size_t>(0, kCodes, 4096), [&](const tbb::blocked_range<size_t>& codes) {
            for (size_t c = codes.begin(); c != codes.end(); ++c) {
                // Must be the same division as in codeLanes, so that entry c belongs to exactly
                // the float accepted there. Each task fills its own range of codes, so no locking
                // is needed.
                const float v = static_cast<float>(c) / 65535.0f;
                for (int ch = 0; ch < 3; ++ch) tables[size_t(ch) * kCodes + c] = std::pow(v, e[ch]);
            }
        });
    }
    // A null pointer tells the row routines to compute all powers.
    const float* powTables = tables.empty() ? nullptr : tables.data();
#endif
    // Rows do not depend on each other, and the exponents and tables are only read here.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, height), [&](const tbb::blocked_range<size_t>& rows) {
        for (size_t y = rows.begin(); y != rows.end(); ++y) {
#if defined(__x86_64__)
            // Tested first, because a processor that passes this check passes the next one too.
            if (wide) {
                colorTemperatureRowAvx512(dst + y * stride, src + y * stride, width, eR, eG, eB, powTables);
                continue;
            }
            if (vector) {
                colorTemperatureRowAvx2(dst + y * stride, src + y * stride, width, eR, eG, eB, powTables);
                continue;
            }
#endif
            colorTemperaturePixels(dst + y * stride, src + y * stride, 0, width, eR, eG, eB);
        }
    });
}
