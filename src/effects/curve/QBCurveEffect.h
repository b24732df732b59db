#pragma once
// Tone curve: every R, G and B lane goes through the user's curve, sampled
// into a table of 65536 entries. Lanes outside 0..1 keep their overshoot:
// the curve applies to the clamped value and the part beyond is added back.
//
// Parameter (the only one): an unnamed custom cell ("QBToneCurveCell") whose
// one value is the curve (a QBToneCurveValue); the default is the straight
// curve (0, 0), (1, 1) with power 0.5, so the effect counts as changed only
// while the curve differs from it.
//
// The table is built at the first render after a change and kept; every
// parameterChanged call marks it stale. Neither is archived or copied.
// A curve without a spline (fewer than two distinct points) samples to the
// identity table.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "effects/model/QBEffect.h"
#include "imaging/QBToneCurve.h"
#include "imaging/QBToneCurveTable.h"

class QBCurveEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBCurveEffect";
    static constexpr const char* kCellClass = "QBToneCurveCell";
    static constexpr int64_t kTableElements = 65535;

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    // The base answer, then the table is marked stale.
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    // The straight default curve (0, 0), (1, 1), power 0.5.
    static std::shared_ptr<QBToneCurve> defaultCurve();
    // The curve cell (the first parameter).
    std::shared_ptr<QBCustomCellParameter> curveParameter();
    // The current curve: the first value of the curve cell; the default curve
    // when the cell holds no curve.
    std::shared_ptr<const QBToneCurve> toneCurve();
    // Writes `curve` into the curve cell (what the curve editor does).
    void setToneCurve(const QBToneCurve& curve, bool prepareUndo);

    // The held table, built from toneCurve() with kTableElements when none is held.
    std::shared_ptr<const QBToneCurveTable> toneCurveTable();
    void setToneCurveTable(std::shared_ptr<const QBToneCurveTable> table);
    bool curveNeedsToBeRebuilt() const { return _curveNeedsToBeRebuilt.load(); }
    void setCurveNeedsToBeRebuilt(bool v) { _curveNeedsToBeRebuilt.store(v); }

    // One lane through a table T of n + 1 entries (n >= 2):
    // c = clamp(x, 0, 1), v = (n - 1) c, i = floor(v), f = v - i,
    // T[i + 1] (1 - f) + T[i] f + (x - c). NaN stays NaN.
    static float lookup(const float* table, int64_t n, float x);
    // All pixels of a packed A,R,G,B buffer, rows in parallel, with the
    // fastest form of the row kernel (ToneCurveKernel.h); alpha kept.
    // `input` and `output` may be the same buffer.
    static void applyTable(const float* table, int64_t n, const float* input, float* output, std::size_t width,
                           std::size_t height);

    // A curve from text "x,y;x,y;...[@power]" (power 0.5 when absent);
    // nullopt with a reason in `error` when the text is malformed.
    static std::optional<QBToneCurve> curveWithText(std::string_view text, std::string* error = nullptr);

    // Archive reader: the stored curve is wrapped as a cell value again.
    static std::shared_ptr<umbrix::archive::Archivable> decode(umbrix::archive::Decoder& coder);

private:
    std::mutex _tableLock;
    std::shared_ptr<const QBToneCurveTable> _table;
    std::atomic<bool> _curveNeedsToBeRebuilt{false};
};
