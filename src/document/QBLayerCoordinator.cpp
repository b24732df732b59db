/*
 * Keeps one process-wide object holding the active layer, a map from layer id to preset, and the
 * copied mask and settings. The static functions forward to that object, and preset changes for a
 * layer come together in setPresetForLayer, which registers undo, updates the map, applies the
 * values and then notifies. Switching layers runs through the same path but finds the record
 * unchanged, so nothing is applied. Clearing and restoring the whole map undo each other and leave
 * the layers' parameter values alone.
 */
#include "document/QBLayerCoordinator.h"

#include <utility>

#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "document/QBPresetForm.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

QBLayerCoordinator& QBLayerCoordinator::sharedCoordinator() {
    // The object is allocated once and not deleted, so no static destructor runs for it at process
    // exit.
    static QBLayerCoordinator* const shared = new QBLayerCoordinator;
    return *shared;
}

// The preset finder survives this, because it lives outside the object.
void QBLayerCoordinator::resetSharedCoordinator() {
    QBLayerCoordinator& c = sharedCoordinator();
    c._shouldPostNotifications = true;
    c._activeLayer.reset();
    c._layerPresets.clear();
    c._copiedLayerMask.reset();
    c._copiedLayerParameters.reset();
}

void QBLayerCoordinator::setShouldPostNotifications(bool post) { sharedCoordinator()._shouldPostNotifications = post; }
bool QBLayerCoordinator::shouldPostNotifications() { return sharedCoordinator()._shouldPostNotifications; }

void QBLayerCoordinator::activateLayer(const QBLayerRef& layer) { sharedCoordinator().setActiveLayer(layer); }
QBLayerRef QBLayerCoordinator::activeLayer() { return sharedCoordinator()._activeLayer; }
void QBLayerCoordinator::activatePreset(const PresetRef& preset) { sharedCoordinator().setActivePreset(preset); }

namespace {
QBLayerCoordinator::PresetFinder& presetFinder() {
    // Constructed on the first call, so a finder can be installed even from another source file's
    // static initializer.
    static QBLayerCoordinator::PresetFinder finder;
    return finder;
}
}  // namespace

void QBLayerCoordinator::setPresetFinder(PresetFinder finder) { presetFinder() = std::move(finder); }

void QBLayerCoordinator::activatePresetWithName(const std::string& name, const std::string& presetID) {
    const PresetFinder& find = presetFinder();
    if (!find) return;
    if (PresetRef preset = find(name, presetID)) activatePreset(preset);
}

QBLayerCoordinator::PresetRef QBLayerCoordinator::activePreset() {
    const QBLayerCoordinator& c = sharedCoordinator();
    return c._activeLayer ? c.presetForLayer(*c._activeLayer) : nullptr;
}

QBLayerCoordinator::PresetRef QBLayerCoordinator::presetForLayer(const QBLayer& layer) const {
    auto it = _layerPresets.find(layer.layerID());
    return it == _layerPresets.end() ? nullptr : it->second;
}

bool QBLayerCoordinator::activeLayerHasRecord() const {
    return _activeLayer && _layerPresets.count(_activeLayer->layerID()) != 0;
}

void QBLayerCoordinator::post(const char* name) const {
    if (_shouldPostNotifications) umbrix::NotificationCenter::defaultCenter().post(name);
}

// The extension build gives the coordinator no undo manager.
umbrix::UndoManager* QBLayerCoordinator::undoManager() const {
    return umbrix::UndoContext::extensionBuild() ? nullptr : umbrix::UndoContext::current();
}

void QBLayerCoordinator::setActiveLayer(const QBLayerRef& layer) {
    if (layer == _activeLayer) return;
    umbrix::UserInfo info;
    if (layer) info.setObject(kQBCurrentLayerKey, layer);
    if (_activeLayer) info.setObject(kQBPreviousLayerKey, _activeLayer);
    // Set before posting, so observers that ask for activeLayer() already get the new layer; the
    // previous one had to go into the info first.
    _activeLayer = layer;
    if (_shouldPostNotifications)
        umbrix::NotificationCenter::defaultCenter().post(QBActiveLayerDidChangeNotification, nullptr, std::move(info));
    // Finds the record already there: changes nothing, registers nothing.
    setActivePreset(_activeLayer ? presetForLayer(*_activeLayer) : nullptr);
    // Posted here because setPresetForLayer returns early on an unchanged record, before its own
    // notification.
    post(QBActivePresetDidChangeNotification);
}

void QBLayerCoordinator::setActivePreset(const PresetRef& preset) {
    if (_activeLayer) setPresetForLayer(preset, _activeLayer);
}

bool QBLayerCoordinator::setPresetForLayer(const PresetRef& preset, const QBLayerRef& layer) {
    if (!layer) return false;
    PresetRef old = presetForLayer(*layer);
    if (old == preset) return false;
    if (!old || !old->deleted()) {
        // The undo step holds the layer weakly, so it does nothing once the layer is gone, but it
        // keeps the old preset alive. Going from A to B registers A; undoing calls this method
        // again, which finds B as the old preset and registers it for redo.
        std::weak_ptr<QBLayer> weak = layer;
        umbrix::registerUndo([weak, old] {
            if (QBLayerRef l = weak.lock()) sharedCoordinator().setPresetForLayer(old, l);
        });
    }
    // No preset means no entry, so activeLayerHasRecord can test for the key alone.
    if (preset) _layerPresets[layer->layerID()] = preset;
    else _layerPresets.erase(layer->layerID());
    applyPresetForLayer(preset, layer);
    if (layer == _activeLayer) post(QBActivePresetDidChangeNotification);
    return true;
}

void QBLayerCoordinator::applyPresetForLayer(const PresetRef& preset, const QBLayerRef& layer) {
    if (!layer) return;
    if (!preset) {
        layer->activateParameters(nullptr);
        return;
    }
    // Keep the dictionary alive while it is applied.
    std::shared_ptr<const QBPresetParameters> parameters = preset->parameters();
    // A preset without parameters is applied as an empty set, which differs from the null passed
    // above for no preset at all.
    static const QBPresetParameters kEmpty;
    layer->activateParameters(parameters ? parameters.get() : &kEmpty);
}

void QBLayerCoordinator::resetAllPresets() {
    QBLayerCoordinator& c = sharedCoordinator();
    // Read before the map is cleared, since afterwards the answer would be false.
    const bool hadRecord = c.activeLayerHasRecord();
    umbrix::registerUndo([records = c._layerPresets] { restorePresets(records); });
    c._layerPresets.clear();
    if (hadRecord) c.post(QBActivePresetDidChangeNotification);
}

void QBLayerCoordinator::restorePresets(PresetRecords records) {
    QBLayerCoordinator& c = sharedCoordinator();
    umbrix::registerUndo([] { resetAllPresets(); });
    c._layerPresets = std::move(records);
    // Checked after the move, because the restored records decide whether the active layer has a
    // preset.
    if (c.activeLayerHasRecord()) c.post(QBActivePresetDidChangeNotification);
}

void QBLayerCoordinator::resetActiveParameters() {
    QBLayerRef layer = activeLayer();
    if (!layer) return;
    for (const QBGroupRef& group : layer->groups()) {
        if (!group) continue;
        for (const QBParameterRef& p : group->parameters()) p->reset();
    }
    // Without a record this returns early and posts nothing.
    activatePreset(nullptr);
}

QBPresetParameters QBLayerCoordinator::preparePresetParameters() {
    QBLayerRef layer = activeLayer();
    return layer ? presetParametersOfGroups(layer->groups()) : QBPresetParameters{};
}

// Registers no undo and leaves the posting switch as it is.
void QBLayerCoordinator::reset() {
    QBLayerCoordinator& c = sharedCoordinator();
    c._activeLayer.reset();
    c._layerPresets.clear();
    c._copiedLayerMask.reset();
}
