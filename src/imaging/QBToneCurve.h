#pragma once
// A tone curve: control points (x, y), meant to lie in 0..1 and kept exactly
// as given (unsorted, unclamped), plus a power in 0..1 (0.5 neutral) that bends
// the interpolation between the points towards the shadows or the highlights.
// Stored by the curve effect, edited by the curve editor, sampled into a
// QBToneCurveTable for the pixel loop.
//
// Archive ("QBToneCurve"): "controlPoints", an array of point values, and
// "power", a double.
#include "imaging/QBToneCurveTable.h"
#include "imaging/SplineCurve.h"
#include "platform/archive/Archivable.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace umbrix::archive {
class Decoder;
class Encoder;
}  // namespace umbrix::archive

class QBToneCurve : public umbrix::archive::Archivable {
public:
    QBToneCurve() = default;
    QBToneCurve(std::vector<umbrix::Point> points, double power);

    // A new curve with `power` and a copy of `points`.
    static std::shared_ptr<QBToneCurve> curveWithPoints(const std::vector<umbrix::Point>& points, double power);

    const std::vector<umbrix::Point>& controlPoints() const { return controlPoints_; }
    void setControlPoints(std::vector<umbrix::Point> points) { controlPoints_ = std::move(points); }
    double power() const { return power_; }
    void setPower(double power) { power_ = power; }

    // The curve sampled into n + 1 entries (n >= 1; throws std::invalid_argument
    // otherwise). Always finite, whatever the points and power hold: a power
    // outside 0..1 acts as the nearest bound, a non-finite power as 0.5.
    std::shared_ptr<QBToneCurveTable> tableWithNumberOfElements(int64_t n) const;

    std::shared_ptr<QBToneCurve> copy() const;

    // Equal powers and equal point arrays, point by point.
    bool isEqual(const QBToneCurve& other) const;
    friend bool operator==(const QBToneCurve& a, const QBToneCurve& b) { return a.isEqual(b); }

    // XOR of trunc(x * 100000), trunc(y * 100000) for every point in order,
    // then trunc(power * 100000), as unsigned 64-bit values.
    uint64_t hash() const;

    std::string archiveClassName() const override { return "QBToneCurve"; }
    // Writes the finite points only and a non-finite power as 0.5: exactly
    // what sampling makes of them, so the stored curve gives the same table and
    // a stray non-finite value never makes the whole document unwritable.
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Reads a curve back; null (and the decoder failed) when a key holds a
    // value of the wrong kind. An absent key reads as no points / power 0.
    static std::shared_ptr<QBToneCurve> initWithCoder(umbrix::archive::Decoder& coder);
    // Adds the class to the archive registry (idempotent).
    static void registerArchiveClass();

private:
    std::vector<umbrix::Point> controlPoints_;
    double power_ = 0.5;
};
