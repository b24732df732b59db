// umbrix-cli curve: samples a tone curve into its table, prints a few entries
// and optionally draws the table as a plot (PNG).
#include "CliRegistry.h"

#include "imaging/ImageFileOutput.h"
#include "imaging/QBToneCurve.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using umbrix::Point;

// Turns control points and a power from the command line into a tone curve, samples it once, and
// uses that single table for both the text listing and the drawing. runCurve rejects bad arguments
// before it builds the curve; the parse helpers just return false and leave the wording to it.
// Plot starts as a white buffer where later drawing covers or darkens earlier drawing, so
// writePlot works from back to front: grid, frame, diagonal, curve, control points. The printed
// exponent and the matching of control points both come from exponentFor.
bool parseDouble(const std::string& text, double& value) {
    // strtod leaves end at the start of an empty string, which is also its end, so the final test
    // would accept it; ",0.5" fails here.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE;
}

bool parsePoint(const std::string& text, Point& point) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    // Only the first comma splits, so "1,2,3" leaves "2,3" for y, which parseDouble refuses.
    return parseDouble(text.substr(0, comma), point.x) && parseDouble(text.substr(comma + 1), point.y);
}

// An 8-bit RGB canvas with y pointing up inside a square plot area.
class Plot {
public:
    Plot(int plotSize, int margin)
        : size_(plotSize), margin_(margin), width_(plotSize + 2 * margin), pixels_(size_t(width_) * width_ * 3, 255) {}

    int width() const { return width_; }
    const unsigned char* data() const { return pixels_.data(); }

    // Unit-square coordinates to pixel coordinates (x right, y up).
    double px(double x) const { return margin_ + x * (size_ - 1); }
    double py(double y) const { return margin_ + (1.0 - y) * (size_ - 1); }

    void blend(int x, int y, const unsigned char* rgb, double coverage) {
        // Written as !(coverage > 0) so that a NaN is dropped too; callers can pass positions
        // beyond the canvas and negative coverage.
        if (x < 0 || y < 0 || x >= width_ || y >= width_ || !(coverage > 0)) return;
        coverage = std::min(coverage, 1.0);
        unsigned char* p = &pixels_[(size_t(y) * width_ + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::lround(p[c] + (rgb[c] - p[c]) * coverage));
    }

    // Anti-aliased filled disc around pixel position (cx, cy).
    void disc(double cx, double cy, double radius, const unsigned char* rgb) {
        for (int y = int(std::floor(cy - radius - 1)); y <= int(std::ceil(cy + radius + 1)); ++y) {
            for (int x = int(std::floor(cx - radius - 1)); x <= int(std::ceil(cx + radius + 1)); ++x) {
                const double d = std::hypot(x - cx, y - cy);
                // Coverage falls from 1 to 0 over one pixel centred on the edge: with radius 6, a
                // pixel at distance 5.5 gets 1, at 6 gets 0.5 and at 6.5 nothing.
                blend(x, y, rgb, radius + 0.5 - d);
            }
        }
    }

    // A line of the given width between two unit-square points; `dash` > 0
    // leaves gaps of that length in pixels.
    void line(double x0, double y0, double x1, double y1, double width, const unsigned char* rgb, double dash = 0) {
        const double ax = px(x0), ay = py(y0), bx = px(x1), by = py(y1);
        const double length = std::hypot(bx - ax, by - ay);
        const int steps = std::max(1, int(std::ceil(length * 2)));
        for (int s = 0; s <= steps; ++s) {
            const double t = double(s) / steps;
            // With dash 4 the pattern repeats every 8 pixels: positions 0 to 4 are stamped, those
            // past 4 are skipped.
            if (dash > 0 && std::fmod(t * length, 2 * dash) > dash) continue;
            stamp(ax + (bx - ax) * t, ay + (by - ay) * t, width / 2, rgb);
        }
    }

private:
    // Like disc() but never lightens a pixel already drawn darker by this
    // colour, so overlapping stamps of a line do not build up.
    void stamp(double cx, double cy, double radius, const unsigned char* rgb) {
        for (int y = int(std::floor(cy - radius - 1)); y <= int(std::ceil(cy + radius + 1)); ++y) {
            for (int x = int(std::floor(cx - radius - 1)); x <= int(std::ceil(cx + radius + 1)); ++x) {
                if (x < 0 || y < 0 || x >= width_ || y >= width_) continue;
                const double coverage = std::min(1.0, radius + 0.5 - std::hypot(x - cx, y - cy));
                if (!(coverage > 0)) continue;
                unsigned char* p = &pixels_[(size_t(y) * width_ + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    // The mix is taken against white, not against the current pixel, so the result
                    // does not depend on how many stamps touched it; the comparison keeps the
                    // darker value per channel.
                    const double target = 255 + (rgb[c] - 255) * coverage;
                    if (p[c] > target) p[c] = static_cast<unsigned char>(std::lround(target));
                }
            }
        }
    }

    int size_;
    int margin_;
    // Has to stay declared before pixels_: members are initialised in declaration order, and the
    // buffer size uses width_.
    int width_;
    std::vector<unsigned char> pixels_;
};

// The warp exponent sampling uses for a stored power (out-of-range powers act
// as the nearest bound, NaN as neutral).
double exponentFor(double power) {
    // NaN is replaced before the clamp because comparisons with it are false and clamp would hand
    // it through.
    return QBToneCurvePowerFunction(std::clamp(std::isnan(power) ? 0.5 : power, 0.0, 1.0));
}

bool writePlot(const std::string& path, const QBToneCurve& curve, const QBToneCurveTable& table, std::string& error) {
    static const unsigned char grid[3] = {225, 225, 225};
    static const unsigned char frame[3] = {150, 150, 150};
    static const unsigned char diagonal[3] = {185, 185, 185};
    static const unsigned char ink[3] = {20, 40, 90};
    static const unsigned char pointRing[3] = {255, 255, 255};
    static const unsigned char pointFill[3] = {205, 45, 40};

    Plot plot(512, 24);
    for (int k = 1; k < 8; ++k) {
        const double v = k / 8.0;
        plot.line(v, 0, v, 1, k % 2 ? 1.0 : 1.5, grid);
        plot.line(0, v, 1, v, k % 2 ? 1.0 : 1.5, grid);
    }
    plot.line(0, 0, 1, 0, 1.5, frame);
    plot.line(1, 0, 1, 1, 1.5, frame);
    plot.line(1, 1, 0, 1, 1.5, frame);
    plot.line(0, 1, 0, 0, 1.5, frame);
    plot.line(0, 0, 1, 1, 1.0, diagonal, 4);

    // The table itself: entry i at x = i / n.
    const int64_t n = table.numElements();
    const float* t = table.elements();
    const int64_t samples = std::min<int64_t>(n, 2048);
    double prevX = 0, prevY = t[0];
    for (int64_t s = 1; s <= samples; ++s) {
        // Spreads the samples over the table and ends exactly on n: with n = 65535, s = 1 gives 31
        // and s = 2048 gives 65535. The last step reads t[n], so the table must hold n + 1 values.
        const int64_t i = s * n / samples;
        const double x = double(i) / double(n), y = t[i];
        plot.line(prevX, prevY, x, y, 2.5, ink);
        prevX = x;
        prevY = y;
    }

    // Control points, clamped into the square. A point replaced by a later
    // one of the same (warped) x is drawn hollow and grey: sampling ignores it.
    const std::vector<Point>& points = curve.controlPoints();
    const double exponent = 1.0 / exponentFor(curve.power());
    for (size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const double x = std::clamp(p.x, 0.0, 1.0), y = std::clamp(p.y, 0.0, 1.0);
        // Keys are compared as float, so warped x values that differ only beyond float precision
        // count as equal. Both sides need the same clamp and exponent: x = 1.2 and x = 1.0 both
        // become 1 and collide.
        const float key = static_cast<float>(std::pow(x, exponent));
        bool replaced = false;
        for (size_t later = k + 1; later < points.size() && !replaced; ++later) {
            const Point& q = points[later];
            replaced = std::isfinite(q.x) && std::isfinite(q.y) &&
                       static_cast<float>(std::pow(std::clamp(q.x, 0.0, 1.0), exponent)) == key;
        }
        // The larger disc goes first and the smaller one covers its middle, which leaves a ring 2
        // pixels wide.
        plot.disc(plot.px(x), plot.py(y), 6.0, replaced ? frame : pointRing);
        plot.disc(plot.px(x), plot.py(y), 4.0, replaced ? pointRing : pointFill);
    }

    OIIO::ImageSpec spec(plot.width(), plot.width(), 3, OIIO::TypeDesc::UINT8);
    return umbrix::writeImageFile(path, spec, OIIO::TypeDesc::UINT8, plot.data(), OIIO::AutoStride, &error);
}

int runCurve(const std::vector<std::string>& args) {
    using umbrix::cli::failure;
    using umbrix::cli::usageError;
    std::vector<Point> points;
    double power = 0.5;
    int64_t elements = 65535;
    std::string plotPath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--points") {
            size_t taken = 0;
            // Stops only at a leading "--", so a point with a negative x such as -0.1,0.5 is still
            // taken.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                Point p;
                if (!parsePoint(args[i + 1], p)) return usageError("bad point '" + args[i + 1] + "' (expected x,y)");
                points.push_back(p);
                ++i;
                ++taken;
            }
            if (taken == 0) return usageError("--points needs at least one x,y pair");
        } else if (a == "--power") {
            if (i + 1 >= args.size() || !parseDouble(args[i + 1], power)) return usageError("--power needs a number");
            ++i;
        } else if (a == "--elements") {
            double v = 0;
            // The floor test also rejects NaN, which differs from itself, and the upper bound
            // rejects infinity, so the cast below sees a whole number in range.
            if (i + 1 >= args.size() || !parseDouble(args[i + 1], v) || v != std::floor(v) || v < 1 || v > (1 << 24))
                return usageError("--elements needs an integer in 1..16777216");
            elements = static_cast<int64_t>(v);
            ++i;
        } else if (a == "--plot") {
            if (i + 1 >= args.size()) return usageError("--plot needs an output path");
            plotPath = args[++i];
        } else {
            return usageError("unknown argument '" + a + "'");
        }
    }

    const auto curve = QBToneCurve::curveWithPoints(points, power);
    const auto table = curve->tableWithNumberOfElements(elements);
    const float* t = table->elements();
    std::printf("elements %lld power %g exponent %g\n", static_cast<long long>(elements), power, exponentFor(power));
    for (int k = 0; k <= 16; ++k) {
        // Integer division rounds down: 65535 elements give 4095 for k = 1. With fewer than 16
        // elements some indexes repeat, so the printed x is computed from i, not from k.
        const int64_t i = k * elements / 16;
        std::printf("%.4f %.6f\n", double(i) / double(elements), t[i]);
    }
    if (!plotPath.empty()) {
        std::string error;
        if (!writePlot(plotPath, *curve, *table, error)) return failure("cannot write " + plotPath + ": " + error);
    }
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"curve", "--points x,y [x,y ...] [--power p] [--elements n] [--plot OUT.png]",
     "Samples a tone curve (power 0..1, 0.5 neutral; 65535 elements by default), prints 17 entries and "
     "optionally plots the table.",
     runCurve});

}  // namespace
