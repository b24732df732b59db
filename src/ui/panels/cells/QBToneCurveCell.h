#pragma once
// The row of the tone-curve group: one curve editor kept in step with the
// group's curve parameter in both directions.
//
// Every edit in the editor is written into the parameter as a one-curve list
// (a QBToneCurveValue): with undo while the editor is not dragging (the
// press, a removal at release), without it for drag steps, so one gesture is
// one undo step restoring the curve from before the press. Each edit also
// clears the active layer's preset. Every announced change of the
// parameter's value (the row's own writes, undo, redo, any other writer)
// hands its first curve back to the editor at once.
//
// The row is on while its parameter and the cell are enabled; off, it is
// drawn at 0.4 opacity and the editor takes no pointer events.
#include <cstdint>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBCurveView;
class QBCustomCellParameter;
class QGraphicsOpacityEffect;

class QBToneCurveCell : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBToneCurveCell";
    static constexpr int kDesignWidth = 290;
    static constexpr int kDesignHeight = 198;
    static constexpr double kDisabledAlpha = 0.4;

    explicit QBToneCurveCell(QWidget* parent = nullptr);
    ~QBToneCurveCell() override;

    static QBToneCurveCell* cell() { return cellOf<QBToneCurveCell>(); }

    QBCurveView* curveView() const { return curveView_; }
    // Moves the observation of "value" to the new parameter, hands its last
    // curve to the editor (none without an item) and validates the state.
    void setItem(QBCellItem item) override;
    // The editor's action.
    void curveChanged();
    // Enabled state of the editor and the row's opacity.
    void validateState();
    // The row's opacity (1.0 on, 0.4 off).
    double alpha() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<QBCustomCellParameter> curveParameter() const;
    void unsubscribeItem();
    void valueChanged();
    void layoutEditor();

    QBCurveView* curveView_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    umbrix::ObserverToken valueObservation_;
    std::uint64_t itemGeneration_ = 0;
};
