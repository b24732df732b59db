#pragma once
// The process-wide place that knows which layer is being edited and which
// preset each layer carries. Panels, canvas tools, the preset browser and the
// shell make a layer active, apply presets and clear them through it; every
// preset change is recorded with undo and announced with
// QBActiveLayerDidChangeNotification / QBActivePresetDidChangeNotification
// (no sender; see QBNotificationNames.h).
//
// There is one coordinator per process. The class operations (static) work
// on it; the instance operations are the same object's own. Main thread only.
//
// Preset records are keyed by QBLayer::layerID, which no other layer ever
// gets, so a record never passes to a new layer and never keeps its layer
// alive. Records are not stored in documents, a copied layer has none, and a
// record outlives the removal of its layer until the next `reset`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "document/QBLayer.h"
#include "document/QBPresetParameters.h"
#include "document/QBPresetSource.h"

class QBMask;
namespace umbrix {
class UndoManager;
}

class QBLayerCoordinator {
public:
    using PresetRef = std::shared_ptr<const QBPresetSource>;
    // Layer id -> the preset last applied to that layer.
    using PresetRecords = std::map<std::uint64_t, PresetRef>;

    // ---- Class operations (on the one coordinator) -------------------------------
    // Made on first use, with posting on.
    static QBLayerCoordinator& sharedCoordinator();
    // Tests: the shared coordinator as on first use (posting on, no active
    // layer, no records, nothing copied).
    static void resetSharedCoordinator();

    static void setShouldPostNotifications(bool post);
    static bool shouldPostNotifications();

    static void activateLayer(const QBLayerRef& layer);
    static QBLayerRef activeLayer();
    static void activatePreset(const PresetRef& preset);
    // Finds a preset by name and presetID (the catalogue's pair, as batch
    // settings and host applications record it) through the preset finder and
    // makes it the active layer's preset; nothing when none is found.
    static void activatePresetWithName(const std::string& name, const std::string& presetID);
    // How activatePresetWithName finds presets. The preset store installs
    // its catalogue's lookup when it is linked in; without one nothing is found.
    using PresetFinder = std::function<PresetRef(const std::string& name, const std::string& presetID)>;
    static void setPresetFinder(PresetFinder finder);
    // The active layer's record; none without an active layer or record.
    static PresetRef activePreset();

    // Applies without recording: per group, each parameter a preset may hold
    // takes the stored value (undoable) or is reset; the group is switched
    // on. Opacity, blend settings and the colour-filter choice stay; the
    // preset's amount is not applied. With no preset: the layer only
    // re-composites.
    static void applyPresetForLayer(const PresetRef& preset, const QBLayerRef& layer);

    // Clears every record; undo restores them (and redo clears them again).
    static void resetAllPresets();
    // The records become `records`; undo clears them again.
    static void restorePresets(PresetRecords records);

    // Every parameter of the active layer back to its default (undoable),
    // then no preset recorded for it.
    static void resetActiveParameters();
    // The active layer's settings in preset form (see presetParametersOfGroups);
    // empty without an active layer.
    static QBPresetParameters preparePresetParameters();

    // Forgets the active layer (without notification), the records and the
    // copied mask; the copied settings stay.
    static void reset();

    // ---- Instance operations -------------------------------------------------------
    // When `layer` differs from the active one: QBActiveLayerDidChangeNotification,
    // the layer's record made the active preset, QBActivePresetDidChangeNotification.
    void setActiveLayer(const QBLayerRef& layer);
    // setPresetForLayer with the active layer; nothing without one.
    void setActivePreset(const PresetRef& preset);
    // Records `preset` for `layer` and applies it, as one undo step together
    // with the value changes (no undo is registered that would bring back a
    // preset marked deleted). Answers NO, doing nothing, when it is the very
    // preset already recorded (two nones included).
    bool setPresetForLayer(const PresetRef& preset, const QBLayerRef& layer);
    // The current document's undo manager, or none.
    umbrix::UndoManager* undoManager() const;

    const PresetRecords& layerPresets() const { return _layerPresets; }
    PresetRef presetForLayer(const QBLayer& layer) const;

    std::shared_ptr<QBMask> copiedLayerMask() const { return _copiedLayerMask; }
    void setCopiedLayerMask(std::shared_ptr<QBMask> mask) { _copiedLayerMask = std::move(mask); }
    PresetRef copiedLayerParameters() const { return _copiedLayerParameters; }
    void setCopiedLayerParameters(PresetRef parameters) { _copiedLayerParameters = std::move(parameters); }

    QBLayerCoordinator(const QBLayerCoordinator&) = delete;
    QBLayerCoordinator& operator=(const QBLayerCoordinator&) = delete;

private:
    QBLayerCoordinator() = default;
    void post(const char* name) const;
    bool activeLayerHasRecord() const;

    bool _shouldPostNotifications = true;
    QBLayerRef _activeLayer;
    PresetRecords _layerPresets;
    std::shared_ptr<QBMask> _copiedLayerMask;
    PresetRef _copiedLayerParameters;
};
