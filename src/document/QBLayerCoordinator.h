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
#include <optional>
#include <string>
#include <vector>

#include "document/QBLayer.h"
#include "document/QBPresetParameters.h"
#include "document/QBPresetSource.h"

class QBMask;
class QBLayerController;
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

    // ---- Copy and paste of layer settings and masks ------------------------------------
    // The copied settings live in memory only, never on the clipboard or in a
    // file. Where a layer argument is none, the active layer is meant.

    // One copied parameter: where it sat in its layer and its value in
    // preset form. A group is known by its identifier and which group of that
    // class it was (0 for the first); a parameter by its effect's class, its
    // own identifier and which parameter with both it was inside the group.
    struct CopiedParameter {
        std::string group;
        std::size_t groupOccurrence = 0;
        std::string effect;
        std::string identifier;
        std::size_t occurrence = 0;
        QBParameterRef value;
    };
    // Exactly one of the two is set: the layer's recorded preset, or every
    // parameter of the layer in chain order, also those a preset never holds.
    struct CopiedParameters {
        PresetRef preset;
        std::vector<CopiedParameter> parameters;
    };

    // The layer's recorded preset, or else independent copies of every
    // parameter as its group stores it for presets.
    static void copyLayerParametersFromLayer(const QBLayerRef& layer);
    static void copyLayerParameters() { copyLayerParametersFromLayer(nullptr); }
    // Nothing when nothing was copied. A copied preset is recorded for the
    // layer and applied (unless it is the layer's record already), announced
    // when the layer is the active one, and its amount becomes the layer's
    // opacity. Copied parameters record that the layer carries no preset and
    // each lands on its partner in the layer: the same place in a group of
    // the same class (see CopiedParameter); parameters without a partner keep
    // their values. Everything is undoable as one step.
    static void pasteLayerParametersIntoLayer(const QBLayerRef& layer);
    static void pasteLayerParameters() { pasteLayerParametersIntoLayer(nullptr); }
    static bool canPasteParameters();

    // A copy of the layer's mask (made on first use); none for a layer
    // without an original size.
    static void copyLayerMaskFromLayer(const QBLayerRef& layer);
    static void copyLayerMask() { copyLayerMaskFromLayer(nullptr); }
    // Gives the layer a new copy of the copied mask, undoably, so every paste
    // makes a mask of its own. Nothing without a copied mask or when the
    // layer's mask has another size.
    static void pasteLayerMaskIntoLayer(const QBLayerRef& layer);
    static void pasteLayerMask() { pasteLayerMaskIntoLayer(nullptr); }
    static bool canPasteMask();

    // Fills the layer's mask from the luminosity of the picture it works on.
    // A layer on the original source measures the stack's document image, at
    // once on the calling thread. Any other layer measures the full-size,
    // uncropped render of the enabled layers up to and including it: a
    // "Processing..." sheet on the shell's main window, the render on a
    // global queue while holding the image-processing queue, the layers above
    // switched off meanwhile and their flags given back afterwards, and the
    // sheet ended on the main queue. A failed render leaves the mask as it was
    // and presents the error. `done` (optional) runs on the main queue after
    // the sheet ended (at once for the original source) with whether the mask
    // was filled. Main thread.
    static void generateLuminanceMaskForLayer(const QBLayerRef& layer,
                                              const std::shared_ptr<QBLayerController>& layerController,
                                              std::function<void(bool filled)> done = {});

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
    const std::optional<CopiedParameters>& copiedLayerParameters() const { return _copiedLayerParameters; }
    void setCopiedLayerParameters(std::optional<CopiedParameters> parameters) {
        _copiedLayerParameters = std::move(parameters);
    }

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
    std::optional<CopiedParameters> _copiedLayerParameters;
};
