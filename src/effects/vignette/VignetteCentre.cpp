/*
 * Creates, finds, reads, checks and writes the centre point kept as two numbers in an effect's
 * last parameter. Reading is lenient and replaces bad coordinates, while the check on stored
 * values refuses the whole pair. Both setCentre and outside readers locate the cell through
 * centreParameter.
 */
#include "effects/vignette/VignetteCentre.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace umbrix::vignette {

using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

double coordinate(const QBValueList& list, std::size_t i) {
    // Each coordinate falls back separately: a list holding just 0.2 reads as (0.2, 0.5).
    if (i >= list.size() || !list[i].isNumber()) return 0.5;
    const double v = list[i].numberValue().doubleValue();
    // This must precede the clamp, which would let NaN through.
    if (!std::isfinite(v)) return 0.5;
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

std::shared_ptr<QBCustomCellParameter> makeCentreParameter() {
    return QBCustomCellParameter::parameterWithCellClass(
        kControlCellClass, QBValueList{Object::number(Number(0.5)), Object::number(Number(0.5))});
}

std::shared_ptr<QBCustomCellParameter> centreParameter(QBEffect& effect) {
    const auto& params = effect.parameters();
    if (params.empty()) return nullptr;
    // Only the last parameter is examined, so a centre cell with anything after it is not found.
    auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(params.back());
    if (!cell || !cell->cellClass() || *cell->cellClass() != kControlCellClass) return nullptr;
    return cell;
}

umbrix::Point centreFromValues(const QBCustomCellParameter::Values& values) {
    if (!values) return {0.5, 0.5};
    return {coordinate(*values, 0), coordinate(*values, 1)};
}

bool acceptableCentreValues(const QBCustomCellParameter::Values& values) {
    if (!values || values->size() != 2) return false;
    for (const Object& item : *values) {
        if (!item.isNumber()) return false;
        const double v = item.numberValue().doubleValue();
        // With the margin of 0.05, 1.04 passes and 1.2 is refused. Nothing is clamped here;
        // centreFromValues does that on reading.
        if (!std::isfinite(v) || v < -kStoredCentreMargin || v > 1.0 + kStoredCentreMargin) return false;
    }
    return true;
}

bool setCentre(QBEffect& effect, umbrix::Point centre, bool prepareUndo) {
    auto cell = centreParameter(effect);
    if (!cell) return false;
    // A non-finite coordinate goes to the middle and leaves the other one as given: (NaN, 1.3) is
    // stored as (0.5, 1).
    const double x = std::isfinite(centre.x) ? std::clamp(centre.x, 0.0, 1.0) : 0.5;
    const double y = std::isfinite(centre.y) ? std::clamp(centre.y, 0.0, 1.0) : 0.5;
    cell->updateValues(QBValueList{Object::number(Number(x)), Object::number(Number(y))}, prepareUndo);
    return true;
}

const char* centreEffectClassForName(std::string_view name) {
    if (name == "vignette") return "QBVignetteEffect";
    if (name == "lens") return "QBZoomBlurEffect";
    return nullptr;
}

std::optional<umbrix::Point> parseCentre(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view t) -> std::optional<double> {
        if (t.empty()) return std::nullopt;
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // The number must fill its whole part. Since from_chars skips no spaces, "0.2, 0.7" fails,
        // and "1,2,3" fails because the second part is "2,3".
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    const auto x = number(text.substr(0, comma));
    const auto y = number(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return umbrix::Point{*x, *y};
}

}  // namespace umbrix::vignette
