/*
 * Hosts a curve editor for a custom parameter and keeps the two in step. Setting an item
 * subscribes to its value and loads the curve; later changes of the value reload the editor, and
 * edits in the editor are written back as a one-item list. The editor is usable only while
 * parameter and cell are both enabled.
 */
#include "ui/panels/cells/QBToneCurveCell.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>

#include "document/QBLayerCoordinator.h"
#include "effects/curve/QBToneCurveValue.h"
#include "effects/model/QBCustomCellParameter.h"
#include "ui/panels/controls/QBCurveView.h"

namespace {

// The curve held by the first or the last item of a value list.
std::shared_ptr<const QBToneCurve> curveOf(const QBCustomCellParameter& parameter, bool last) {
    const QBCustomCellParameter::Values values = parameter.values();
    // A missing or empty list yields no curve, and the editor is then given null.
    if (!values || values->empty()) return nullptr;
    return QBToneCurveValue::curveOfValue(last ? values->back() : values->front());
}

}  // namespace

QBToneCurveCell::QBToneCurveCell(QWidget* parent) : QBCellView(parent) {
    resize(kDesignWidth, kDesignHeight);
    curveView_ = new QBCurveView(this);
    curveView_->setAction([this](QBControl*) { curveChanged(); });
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1.0);
    // A disabled effect lets Qt paint the cell directly, so the effect is switched on only while
    // the cell is dimmed.
    opacity_->setEnabled(false);
    setGraphicsEffect(opacity_);
    connect(this, &QBCellView::enabledChanged, this, &QBToneCurveCell::validateState);
    // Qt holds back the resize event of a hidden widget until it is shown, so the first placement
    // is made here.
    layoutEditor();
    validateState();
}

QBToneCurveCell::~QBToneCurveCell() { unsubscribeItem(); }

std::shared_ptr<QBCustomCellParameter> QBToneCurveCell::curveParameter() const {
    return std::dynamic_pointer_cast<QBCustomCellParameter>(itemParameter());
}

void QBToneCurveCell::unsubscribeItem() { valueObservation_.reset(); }

void QBToneCurveCell::setItem(QBCellItem item) {
    unsubscribeItem();
    // Marks deliveries still under way for the previous item as stale; the callback compares the
    // number it captured with the current one. The QPointer covers the other case, a cell
    // destroyed in the meantime.
    ++itemGeneration_;
    QBCellView::setItem(std::move(item));
    const auto parameter = curveParameter();
    if (parameter) {
        QPointer<QBToneCurveCell> self(this);
        const std::uint64_t generation = itemGeneration_;
        valueObservation_ = parameter->observe("value", [self, generation](std::string_view,
                                                                           umbrix::PropertyNotifier::Phase phase) {
            if (phase != umbrix::PropertyNotifier::Phase::Did) return;
            // Synchronous on the interface thread, so the editor follows a
            // write before the writer returns.
            deliverOnMainThread([self, generation] {
                if (self && self->itemGeneration_ == generation) self->valueChanged();
            });
        });
    }
    curveView_->setToneCurve(parameter ? curveOf(*parameter, true) : nullptr);
    validateState();
}

void QBToneCurveCell::valueChanged() {
    // Takes the first item of the list, whereas setItem takes the last; for the one-item lists
    // written by curveChanged they are the same.
    if (const auto parameter = curveParameter()) curveView_->setToneCurve(curveOf(*parameter, false));
}

void QBToneCurveCell::curveChanged() {
    if (const auto parameter = curveParameter()) {
        const auto curve = curveView_->toneCurve();
        // The second argument is false for the steps of a drag and true when the editor is not
        // dragging.
        parameter->updateValues(QBValueList{umbrix::archive::Object(QBToneCurveValue::valueWithCurve(*curve))},
                                !curveView_->isDragging());
    }
    // An edit by hand leaves the layer's preset behind.
    QBLayerCoordinator::activatePreset(nullptr);
}

// Runs at construction, after each item change and when the cell's enabled state changes. Without
// a curve parameter the editor counts as off.
void QBToneCurveCell::validateState() {
    const auto parameter = curveParameter();
    const bool on = parameter && parameter->enabled() && enabled();
    curveView_->setControlEnabled(on);
    // While off, mouse events pass through the editor to the cell behind it.
    curveView_->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    opacity_->setOpacity(on ? 1.0 : kDisabledAlpha);
    opacity_->setEnabled(!on);
}

// A disabled effect has no influence on painting, so its stored opacity is ignored and the cell
// counts as opaque.
double QBToneCurveCell::alpha() const { return opacity_->isEnabled() ? opacity_->opacity() : 1.0; }

void QBToneCurveCell::resizeEvent(QResizeEvent* event) {
    QBCellView::resizeEvent(event);
    layoutEditor();
}

void QBToneCurveCell::layoutEditor() {
    // Centred across the row, on its top.
    curveView_->setGeometry((width() - QBCurveView::kMinimumWidth) / 2, 4, QBCurveView::kMinimumWidth,
                            QBCurveView::kMinimumHeight);
}
