/*
 * Runs a picture through the user's tone curve by way of a lookup table. A parameter change only
 * raises an atomic flag; the next processImage clears it, drops the held table, has toneCurveTable
 * sample the current curve, and hands the result to applyTable, which works the rows in parallel.
 * The table is shared under a lock and is const, so a render keeps using the one it fetched even
 * if another replaces it. Curves can also be parsed from text, and a curve read from an archive is
 * put back into its wrapper.
 */
#include "effects/curve/QBCurveEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/curve/QBToneCurveValue.h"
#include "effects/curve/ToneCurveKernel.h"
#include "effects/model/QBEffectRegistry.h"
#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"

using umbrix::archive::Object;

namespace {

// Registered by hand rather than with QB_REGISTER_EFFECT: the archive reader
// wraps the stored curve as a cell value again (see decode).
struct Registration {
    Registration() {
        QBEffectRegistry::shared().addEffect(QBCurveEffect::kClassName, [] { return std::make_shared<QBCurveEffect>(); });
        umbrix::archive::registerClass(QBCurveEffect::kClassName,
                                       {QBCurveEffect::kClassName, "QBEffect", "QBChild", "NSObject"},
                                       &QBCurveEffect::decode);
    }
};
const Registration registration;

// A pixel is four floats, 16 bytes, so a row 100 pixels wide must span exactly 1600 bytes.
// applyTable steps by the width alone and would read the wrong place in rows with padding.
bool packedSameSize(const QBImage& a, const QBImage& b) {
    return a.hasData() && b.hasData() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           a.bytesPerRow() == a.imageWidth() * 16 && b.bytesPerRow() == b.imageWidth() * 16 && a.dataSize() != 0 &&
           b.dataSize() == a.dataSize();
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod leaves errno alone on success, so an old ERANGE would spoil the test below.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "0.5x" fails; "inf" and "nan" parse but fail the finite
    // test.
    return end == text.c_str() + text.size() && errno != ERANGE && std::isfinite(value);
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

std::shared_ptr<QBToneCurve> QBCurveEffect::defaultCurve() {
    return QBToneCurve::curveWithPoints({{0, 0}, {1, 1}}, 0.5);
}

QBParameterList QBCurveEffect::defaultParameters() {
    QBValueList values{Object(std::make_shared<QBToneCurveValue>(defaultCurve()))};
    return {QBCustomCellParameter::parameterWithCellClass(kCellClass, values)};
}

void QBCurveEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    QBEffect::parameterChanged(parameter, notifyParent);
    // Only marks the table; the rebuild waits for the next render, so several changes between two
    // renders cost one rebuild.
    _curveNeedsToBeRebuilt.store(true);
}

std::shared_ptr<QBCustomCellParameter> QBCurveEffect::curveParameter() {
    const QBParameterList& p = parameters();
    return p.empty() ? nullptr : std::dynamic_pointer_cast<QBCustomCellParameter>(p.front());
}

std::shared_ptr<const QBToneCurve> QBCurveEffect::toneCurve() {
    if (auto cell = curveParameter()) {
        const QBCustomCellParameter::Values values = cell->values();
        if (values && !values->empty())
            if (auto curve = QBToneCurveValue::curveOfValue(values->front())) return curve;
    }
    return defaultCurve();
}

void QBCurveEffect::setToneCurve(const QBToneCurve& curve, bool prepareUndo) {
    if (auto cell = curveParameter())
        cell->updateValues(QBValueList{Object(QBToneCurveValue::valueWithCurve(curve))}, prepareUndo);
}

std::shared_ptr<const QBToneCurveTable> QBCurveEffect::toneCurveTable() {
    // The lock is held through the build, so callers arriving together share one table. The stale
    // flag is not looked at here; processImage drops the old table first.
    std::lock_guard lock(_tableLock);
    if (!_table) _table = toneCurve()->tableWithNumberOfElements(kTableElements);
    return _table;
}

void QBCurveEffect::setToneCurveTable(std::shared_ptr<const QBToneCurveTable> table) {
    std::lock_guard lock(_tableLock);
    _table = std::move(table);
}

float QBCurveEffect::lookup(const float* table, int64_t n, float x) {
    return umbrix::tonecurve::lookupLane(table, static_cast<float>(n - 1), x);
}

void QBCurveEffect::applyTable(const float* table, int64_t n, const float* input, float* output, std::size_t width,
                               std::size_t height) {
    if (!table || n < 2 || !input || !output || width == 0 || height == 0) return;
    const float nMinus1 = static_cast<float>(n - 1);
    const umbrix::tonecurve::Isa isa = umbrix::tonecurve::bestIsa();
    // Rows share no output, so they can run in any order; row 2 of an image 100 pixels wide starts
    // at float 800.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y)
            umbrix::tonecurve::applyRow(isa, table, nMinus1, input + y * 4 * width, output + y * 4 * width, width);
    });
}

void QBCurveEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                 const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    if (!input || !output || !packedSameSize(*input, *output)) return;
    // The flag is cleared before the curve is read. A change that arrives during the build raises
    // it again and the next render rebuilds; clearing it afterwards would lose that change.
    if (_curveNeedsToBeRebuilt.exchange(false)) setToneCurveTable(nullptr);
    std::shared_ptr<const QBToneCurveTable> table = toneCurveTable();
    if (!table || table->numElements() < 2 || !table->elements()) {
        // Cannot happen with a table of kTableElements; keep the picture as it is.
        QBEffect::processImage(input, output, nullptr, nullptr);
        return;
    }
    applyTable(table->elements(), table->numElements(), input->data(), output->data(), input->imageWidth(),
               input->imageHeight());
}

std::optional<QBToneCurve> QBCurveEffect::curveWithText(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<QBToneCurve> {
        if (error) *error = why;
        return std::nullopt;
    };
    double power = 0.5;
    std::string_view pointsText = text;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        if (!parseNumber(trimmed(text.substr(at + 1)), power)) return fail("the power after '@' is not a number");
        if (power < 0 || power > 1) return fail("the power must lie in 0..1");
        pointsText = text.substr(0, at);
    }
    std::vector<umbrix::Point> points;
    while (!pointsText.empty()) {
        const auto semi = pointsText.find(';');
        const std::string item = trimmed(pointsText.substr(0, semi));
        pointsText = semi == std::string_view::npos ? std::string_view() : pointsText.substr(semi + 1);
        // Empty items are passed over, so a trailing or doubled semicolon is accepted.
        if (item.empty()) continue;
        const auto comma = item.find(',');
        umbrix::Point p;
        // Cut at the first comma, so "0.1,0.2,0.3" fails: "0.2,0.3" is not one number.
        if (comma == std::string::npos || !parseNumber(trimmed(item.substr(0, comma)), p.x) ||
            !parseNumber(trimmed(item.substr(comma + 1)), p.y))
            return fail("'" + item + "' is not a point x,y");
        if (p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) return fail("the point '" + item + "' lies outside 0..1");
        points.push_back(p);
        // The 256th point is accepted and the 257th ends the parse.
        if (points.size() > 256) return fail("too many points");
    }
    if (points.size() < 2) return fail("a curve needs at least two points");
    return QBToneCurve(std::move(points), power);
}

std::shared_ptr<umbrix::archive::Archivable> QBCurveEffect::decode(umbrix::archive::Decoder& coder) {
    auto effect = std::make_shared<QBCurveEffect>();
    if (!QBEffect::decodeInto(*effect, coder)) return nullptr;
    if (auto cell = effect->curveParameter()) {
        const QBCustomCellParameter::Values values = cell->values();
        // The wrapper archives as the plain curve, so the reader gets back an unwrapped one. It is
        // wrapped again without an undo step, and a list with nothing to wrap is left alone.
        if (values && QBToneCurveValue::needsNormalizing(*values))
            cell->updateValues(QBToneCurveValue::normalizedList(*values), false);
    }
    return effect;
}
