/*
 * Keeps a tone curve as control points and a power, and samples it on demand into a table through
 * a prepared spline. Equality, hash and archive all work from these two values. The decoder is
 * registered under the class name, so the archive code can rebuild a curve through initWithCoder.
 */
#include "imaging/QBToneCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

namespace {

std::shared_ptr<umbrix::archive::Archivable> decodeToneCurve(umbrix::archive::Decoder& coder) {
    return QBToneCurve::initWithCoder(coder);
}

[[maybe_unused]] const umbrix::archive::ClassRegistrar registrar("QBToneCurve", {"QBToneCurve", "NSObject"},
                                                                 decodeToneCurve);

// trunc(v * 100000) as an unsigned 64-bit pattern. Negative values wrap as
// two's complement; values beyond the 64-bit range saturate and NaN gives 0,
// so that no input makes the conversion undefined.
uint64_t hashComponent(double v) {
    // Five decimals count: 0.123456 scales to 12345.6 and truncates to 12345.
    const double scaled = std::trunc(v * 100000.0);
    if (std::isnan(scaled)) return 0;
    // As a double this literal rounds up to 2^63, the first value int64_t cannot hold, so the test
    // has to be >= and not >.
    if (scaled >= 9223372036854775807.0) return static_cast<uint64_t>(INT64_MAX);
    if (scaled <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
    return static_cast<uint64_t>(static_cast<int64_t>(scaled));
}

}  // namespace

QBToneCurve::QBToneCurve(std::vector<umbrix::Point> points, double power)
    : controlPoints_(std::move(points)), power_(power) {}

std::shared_ptr<QBToneCurve> QBToneCurve::curveWithPoints(const std::vector<umbrix::Point>& points, double power) {
    return std::make_shared<QBToneCurve>(points, power);
}

std::shared_ptr<QBToneCurveTable> QBToneCurve::tableWithNumberOfElements(int64_t n) const {
    if (n < 1) throw std::invalid_argument("a tone-curve table needs at least one element");
    double p = power_;
    // NaN is replaced before the clamp because its comparisons are false and it would pass through
    // both max and min. Only the local copy changes; power_ keeps its value.
    if (std::isnan(p)) p = 0.5;
    p = std::min(std::max(p, 0.0), 1.0);
    std::unique_ptr<float[]> buffer = CreatePreparedSplineCurve(controlPoints_, n, QBToneCurvePowerFunction(p));
    return std::make_shared<QBToneCurveTable>(std::move(buffer), n);
}

std::shared_ptr<QBToneCurve> QBToneCurve::copy() const { return curveWithPoints(controlPoints_, power_); }

bool QBToneCurve::isEqual(const QBToneCurve& other) const {
    // Exact comparison in which the order of points counts; a NaN power makes a curve unequal even
    // to itself.
    return power_ == other.power_ && controlPoints_ == other.controlPoints_;
}

uint64_t QBToneCurve::hash() const {
    uint64_t h = 0;
    for (const umbrix::Point& p : controlPoints_) {
        // XOR ignores order and cancels equal values: the point (0.5, 0.5) leaves h as it was.
        // Different curves can share a hash, so a match still needs isEqual.
        h ^= hashComponent(p.x);
        h ^= hashComponent(p.y);
    }
    h ^= hashComponent(power_);
    return h;
}

void QBToneCurve::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    std::vector<umbrix::archive::Object> points;
    points.reserve(controlPoints_.size());
    for (const umbrix::Point& p : controlPoints_) {
        // Points with a NaN or infinite coordinate are left out, so a decoded curve can have fewer
        // points than the encoded one.
        if (std::isfinite(p.x) && std::isfinite(p.y)) points.push_back(umbrix::archive::Object::pointValue(p));
    }
    coder.encodeArray(points, "controlPoints");
    coder.encodeDouble(std::isfinite(power_) ? power_ : 0.5, "power");
}

std::shared_ptr<QBToneCurve> QBToneCurve::initWithCoder(umbrix::archive::Decoder& coder) {
    auto curve = std::make_shared<QBToneCurve>();
    std::vector<umbrix::Point> points;
    if (auto items = coder.decodeArray("controlPoints")) {
        points.reserve(items->size());
        for (const umbrix::archive::Object& item : *items) {
            if (!item.isPointValue()) {
                // Marks the decoder as failed as well as returning null, so one wrong item rejects
                // the whole curve.
                coder.failWrongType("controlPoints", "an array of point values");
                return nullptr;
            }
            points.push_back(item.pointValue());
        }
    }
    curve->controlPoints_ = std::move(points);
    // A missing power reads as 0.0, just as a missing point array leaves the curve without points.
    curve->power_ = coder.decodeDouble("power").value_or(0.0);
    // Checked after both reads, so a failure in either gives null and not a half-filled curve.
    if (coder.failed()) return nullptr;
    return curve;
}

void QBToneCurve::registerArchiveClass() {
    umbrix::archive::registerClass("QBToneCurve", {"QBToneCurve", "NSObject"}, decodeToneCurve);
}
