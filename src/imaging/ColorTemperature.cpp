#include "imaging/ColorTemperature.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

const float CIE_RGB_XYZ[3][3] = {
    {0.4887f, 0.3107f, 0.2006f}, {0.1762f, 0.8130f, 0.0108f}, {0.0f, 0.0102f, 0.9898f}};
const float CIE_XYZ_RGB[3][3] = {
    {2.3707f, -0.9001f, -0.4706f}, {-0.5139f, 1.4253f, 0.0886f}, {0.0053f, -0.0147f, 1.0094f}};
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
constexpr int kPinnedCount = sizeof(kPinnedRows) / sizeof(kPinnedRows[0]);

// One lobe of the piecewise-Gaussian fit of the CIE 1931 colour-matching
// functions (Wyman, Sloan and Shirley, 2013).
double lobe(double lambda, double mu, double sigmaLow, double sigmaHigh) {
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
        if (i == 0) return (ys[1] - ys[0]) / (xs[1] - xs[0]);
        if (i == n - 1) return (ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2]);
        const double d0 = (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
        const double d1 = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
        if (d0 * d1 <= 0) return 0.0;
        const double w0 = 2 * (xs[i + 1] - xs[i]) + (xs[i] - xs[i - 1]);
        const double w1 = (xs[i + 1] - xs[i]) + 2 * (xs[i] - xs[i - 1]);
        return (w0 + w1) / (w0 / d0 + w1 / d1);
    };
    int i = 0;
    while (x > xs[i + 1]) ++i;
    const double hgt = xs[i + 1] - xs[i];
    const double t = (x - xs[i]) / hgt;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * hgt * slope(i) + (-2 * t3 + 3 * t2) * ys[i + 1] +
           (t3 - t2) * hgt * slope(i + 1);
}

struct BlackBodyTableHolder {
    BlackBodyTable rows{};
    BlackBodyTableHolder() {
        // Correction of the physical colours at the reference rows, interpolated
        // smoothly in mired (1e6 / T) between them.
        double mired[kPinnedCount];
        double delta[3][kPinnedCount];
        for (int p = 0; p < kPinnedCount; ++p) {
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
            const double m = std::max({v[0], v[1], v[2]});
            for (int c = 0; c < 3; ++c) rows[i][c] = static_cast<float>(v[c] / m);
        }
        for (const auto& p : kPinnedRows) {
            const int i = static_cast<int>((p[0] - 2000.0) / 100.0);
            for (int c = 0; c < 3; ++c) rows[i][c] = static_cast<float>(p[c + 1]);
        }
    }
};

int blackBodyRow(float temperature) {
    const float t = std::trunc((temperature - 2000.0f) / 100.0f);
    if (!(t > 0.0f)) return 0;  // also NaN
    if (t >= static_cast<float>(kBlackBodyRowCount - 1)) return kBlackBodyRowCount - 1;
    return static_cast<int>(t);
}

}  // namespace

const BlackBodyTable& blackBodyWhiteBalance() {
    static const BlackBodyTableHolder holder;
    return holder.rows;
}

void Temperature_to_RGB(double rgb[3], double T) {
    double x;
    if (T <= 4000)
        x = 2.7475e8 / (T * T * T) - 985980 / (T * T) + 1174.44 / T + 0.145986;
    else if (T <= 7000)
        x = -4.607e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063;
    else
        x = -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
    const double y = -3 * x * x + 2.87 * x - 0.275;
    const double xyz[3] = {x / y, 1.0, (1 - x - y) / y};
    double m = 0;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = rgb_xyz[i][0] * xyz[0] + rgb_xyz[i][1] * xyz[1] + rgb_xyz[i][2] * xyz[2];
        m = std::max(m, rgb[i]);
    }
    for (int i = 0; i < 3; ++i) rgb[i] /= m;
}

void RGB_to_Temperature(const double rgb[3], double* temperature, double* green) {
    double lo = 2000, hi = 15000, T = 8500;
    double c[3];
    do {
        Temperature_to_RGB(c, T);
        if (c[2] / c[0] > rgb[2] / rgb[0])
            hi = T;
        else
            lo = T;
        T = (lo + hi) / 2;
    } while (hi - lo > 0.1);
    if (temperature) *temperature = T;
    if (green) *green = std::clamp((c[1] / c[0]) / (rgb[1] / rgb[0]), 0.2, 2.5);
}

void getBlackBodyColorR(float* r, float* g, float* b, float temperature) {
    const float* row = blackBodyWhiteBalance()[blackBodyRow(temperature)];
    if (r) *r = row[0];
    if (g) *g = row[1];
    if (b) *b = row[2];
}

void PXFX_ColorTemperatureF(float* dst, const float* src, size_t width, size_t height, float temperature,
                            float tint) {
    const float* row = blackBodyWhiteBalance()[blackBodyRow(temperature)];
    const float r = row[0], b = row[2];
    const float g = row[1] / tint;
    const float fR = static_cast<float>(0.6373599 / (0.4887 * r + 0.1762 * g + 0.0 * b));
    const float fG = static_cast<float>(1.0038007 / (0.3107 * r + 0.813 * g + 0.0102 * b));
    const float fB = static_cast<float>(0.9057393 / (0.2006 * r + 0.0108 * g + 0.9898 * b));
    const float eR = 1.0f / fR, eG = 1.0f / fG, eB = 1.0f / fB;
    const size_t stride = width * 4;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, height), [&](const tbb::blocked_range<size_t>& rows) {
        for (size_t y = rows.begin(); y != rows.end(); ++y) {
            const float* s = src + y * stride;
            float* d = dst + y * stride;
            for (size_t x = 0; x < width; ++x) {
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
                d[4 * x + 1] = std::clamp(R2, 0.0f, 1.0f);
                d[4 * x + 2] = std::clamp(G2, 0.0f, 1.0f);
                d[4 * x + 3] = std::clamp(B2, 0.0f, 1.0f);
            }
        }
    });
}
