/*
 * Makes a preset active, stores its amount and copies that amount to the active layer's opacity,
 * bracketed by an undo group when asked.
 */
#include "ui/panels/presets/QBPresetAmount.h"

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

void QBPresetAmount::activateWithAmount(const QBPresetRef& preset, double amount, bool undoable) {
    if (!preset) return;
    umbrix::UndoManager* undo = undoable ? umbrix::UndoContext::current() : nullptr;
    if (undo) undo->beginGrouping();
    QBLayerCoordinator::activatePreset(preset);
    preset->setAmount(amount);
    // Without an active layer the preset still keeps its new amount.
    if (const QBLayerRef layer = QBLayerCoordinator::activeLayer()) layer->setOpacity(float(amount), undoable);
    if (undo) undo->endGrouping();
}
