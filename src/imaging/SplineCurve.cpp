#include "imaging/SplineCurve.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

double QBToneCurvePowerFunction(double p) {
    const double d = p - 0.5;
    return d > 0 ? 1.0 - d * 1.5 : 1.0 - d * 5.0;
}

std::vector<double> SecondDerivative(const std::vector<umbrix::Point>& points) {
    const size_t m = points.size();
    if (m < 2) return {};
    // Tridiagonal system: sub[i] M_(i-1) + diag[i] M_i + super[i] M_(i+1) = rhs[i],
    // with the natural end conditions as rows 0 and m - 1.
    std::vector<double> sub(m, 0.0), diag(m, 1.0), super(m, 0.0), rhs(m, 0.0);
    for (size_t i = 1; i + 1 < m; ++i) {
        const umbrix::Point& p0 = points[i - 1];
        const umbrix::Point& p1 = points[i];
        const umbrix::Point& p2 = points[i + 1];
        sub[i] = (p1.x - p0.x) / 6.0;
        diag[i] = (p2.x - p0.x) / 3.0;
        super[i] = (p2.x - p1.x) / 6.0;
        rhs[i] = (p2.y - p1.y) / (p2.x - p1.x) - (p1.y - p0.y) / (p1.x - p0.x);
    }
    // Forward: eliminate the sub-diagonal of row i against row i - 1.
    for (size_t i = 1; i < m; ++i) {
        const double factor = sub[i] / diag[i - 1];
        diag[i] -= factor * super[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    // Backward: eliminate the super-diagonal of row i against row i + 1.
    for (size_t i = m - 1; i-- > 0;) {
        const double factor = super[i] / diag[i + 1];
        rhs[i] -= factor * rhs[i + 1];
    }
    std::vector<double> result(m);
    for (size_t i = 0; i < m; ++i) result[i] = rhs[i] / diag[i];
    return result;
}

namespace {

// trunc(v) limited to lo..hi; NaN gives lo.
int64_t clampedIndex(double v, int64_t lo, int64_t hi) {
    if (!(v > static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

}  // namespace

std::unique_ptr<float[]> CreateSplineCurve(const std::vector<umbrix::Point>& points, int64_t n) {
    const std::vector<double> d = SecondDerivative(points);
    if (d.empty() || n < 1) return nullptr;
    const size_t m = points.size();
    const int64_t last = n + 1;
    std::unique_ptr<float[]> curve(new float[static_cast<size_t>(n + 2)]);
    const double dn = static_cast<double>(n);

    // Every segment covers the integers from trunc(x0) to trunc(x1) - 1; for
    // sorted points these ranges do not overlap, so segments (and blocks
    // within a long segment) write disjoint entries.
    tbb::parallel_for(size_t(0), m - 1, [&](size_t k) {
        const double x0 = points[k].x, y0 = points[k].y;
        const double x1 = points[k + 1].x, y1 = points[k + 1].y;
        const double h = x1 - x0;
        const double d0 = d[k], d1 = d[k + 1];
        const int64_t begin = clampedIndex(x0, 0, last + 1);
        const int64_t end = clampedIndex(x1, 0, last + 1);
        if (begin >= end) return;
        tbb::parallel_for(tbb::blocked_range<int64_t>(begin, end, 4096), [&](const tbb::blocked_range<int64_t>& r) {
            for (int64_t i = r.begin(); i < r.end(); ++i) {
                const double t = (static_cast<double>(i) - x0) / h;
                const double u = 1.0 - t;
                double s = y0 * u + y1 * t + ((u * u * u - u) * d0 + (t * t * t - t) * d1) * (h * h) / 6.0;
                // Degenerate input (points closer than the arithmetic can
                // resolve) must not leak a NaN into the table: fall back to
                // the straight line through the segment.
                if (std::isnan(s)) s = y0 * u + y1 * t;
                if (std::isnan(s)) s = y0;
                curve[i] = static_cast<float>(std::max(std::min(dn, s), 0.0) / dn);
            }
        });
    });

    const double firstY = std::max(std::min(dn, points.front().y), 0.0) / dn;
    const double lastY = std::max(std::min(dn, points.back().y), 0.0) / dn;
    const int64_t leadEnd = clampedIndex(points.front().x, 0, last + 1);
    for (int64_t i = 0; i < leadEnd; ++i) curve[i] = static_cast<float>(firstY);
    const int64_t tailBegin = clampedIndex(points.back().x, 0, last + 1);
    for (int64_t i = tailBegin; i <= last; ++i) curve[i] = static_cast<float>(lastY);
    return curve;
}

std::unique_ptr<float[]> CreatePreparedSplineCurve(const std::vector<umbrix::Point>& points, int64_t n, double g) {
    if (n < 1) return nullptr;
    if (!std::isfinite(g) || !(g > 0)) g = 1.0;
    const double exponent = 1.0 / g;

    struct Entry {
        umbrix::Point p;
        float key;
    };
    std::vector<Entry> prepared;
    prepared.reserve(points.size());
    for (const umbrix::Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const double x = std::min(std::max(p.x, 0.0), 1.0);
        const double y = std::min(std::max(p.y, 0.0), 1.0);
        const double wx = std::pow(x, exponent);
        prepared.push_back({{wx, y}, static_cast<float>(wx)});
    }
    // Stable, so that among points of equal x the one given last stays last.
    std::stable_sort(prepared.begin(), prepared.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<umbrix::Point> scaled;
    scaled.reserve(prepared.size());
    const double dn = static_cast<double>(n);
    for (size_t i = 0; i < prepared.size(); ++i) {
        if (i + 1 < prepared.size() && prepared[i + 1].key == prepared[i].key) continue;
        scaled.push_back({prepared[i].p.x * dn, prepared[i].p.y * dn});
    }

    std::unique_ptr<float[]> table(new float[static_cast<size_t>(n + 1)]);
    const float fn = static_cast<float>(n);
    std::unique_ptr<float[]> curve = CreateSplineCurve(scaled, n);
    if (!curve) {
        for (int64_t i = 0; i <= n; ++i) table[i] = static_cast<float>(i) / fn;
        return table;
    }
    const float fexponent = static_cast<float>(exponent);
    const float* c = curve.get();
    float* t = table.get();
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, n + 1, 8192), [&](const tbb::blocked_range<int64_t>& r) {
        for (int64_t i = r.begin(); i < r.end(); ++i) {
            const float position = powf(static_cast<float>(i) / fn, fexponent) * fn;
            t[i] = c[clampedIndex(position, 0, n + 1)];
        }
    });
    return table;
}
