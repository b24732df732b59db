// QBLayerCoordinator: copy and paste of layer settings and masks, and the
// luminosity mask.
#include <exception>
#include <map>
#include <new>
#include <tuple>
#include <utility>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "document/QBShellContext.h"
#include "document/QBUserInteraction.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UndoManager.h"

namespace {

using Place = std::tuple<std::string, std::size_t, std::string, std::string, std::size_t>;

// Calls `fn(place, group, parameter)` for every parameter of the layer in
// chain order, with the place that pairs it with its partner in another layer.
template <class Fn>
void forEachPlacedParameter(const QBLayer& layer, Fn&& fn) {
    // Counts each group identifier in chain order: two groups named alike get occurrences 0 and 1.
    // Null groups are skipped before the count and take no number.
    std::map<std::string, std::size_t> groupsSeen;
    for (const QBGroupRef& group : layer.groups()) {
        if (!group) continue;
        const std::string groupID = group->identifier();
        const std::size_t groupOccurrence = groupsSeen[groupID]++;
        // This count starts afresh in each group but spans its effects. When two effects of one
        // class both hold a parameter with the same identifier, the first gets occurrence 0 and
        // the second 1.
        std::map<std::pair<std::string, std::string>, std::size_t> seen;
        for (const QBEffectRef& effect : group->effects()) {
            if (!effect) continue;
            const std::string effectClass = effect->archiveClassName();
            for (const QBParameterRef& p : effect->parameters()) {
                if (!p) continue;
                // A parameter without an identifier goes under an empty one, where its occurrence
                // alone tells it from others of the same effect class.
                std::string id = p->identifier().value_or(std::string());
                const std::size_t occurrence = seen[{effectClass, id}]++;
                fn(Place{groupID, groupOccurrence, effectClass, std::move(id), occurrence}, *group, p);
            }
        }
    }
}

// Opens an undo group around one paste when there is a manager, so the
// record, the values and the opacity are one step even outside a main-loop turn.
class UndoStep {
public:
    explicit UndoStep(umbrix::UndoManager* undo) : _undo(undo) {
        if (_undo) _undo->beginGrouping();
    }
    // Closing the group in the destructor covers the early return after a preset paste as well as
    // the normal end.
    ~UndoStep() {
        if (_undo) _undo->endGrouping();
    }
    // A copied step would end the same undo group a second time.
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

private:
    umbrix::UndoManager* _undo;
};

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void QBLayerCoordinator::copyLayerParametersFromLayer(const QBLayerRef& given) {
    QBLayerCoordinator& c = sharedCoordinator();
    // A null argument means the active layer. With neither, the method returns here and the
    // previous copy stays available.
    const QBLayerRef layer = given ? given : c._activeLayer;
    if (!layer) return;
    CopiedParameters copied;
    // A layer with a preset is remembered by that preset alone, and the parameter list stays
    // empty. The paste relies on this to choose between its two ways.
    if (PresetRef preset = c.presetForLayer(*layer)) {
        copied.preset = std::move(preset);
    } else {
        forEachPlacedParameter(*layer, [&](Place place, QBGroup& group, const QBParameterRef& p) {
            QBParameterRef stored = group.presetParameterWithParameter(p);
            // A parameter with no stored value in its group is not recorded, so a paste finds no
            // entry for it and leaves the target's value alone.
            if (!stored) return;
            // The place arrives by value, so these names refer to the lambda's own tuple and its
            // strings can be moved out.
            auto& [groupID, groupOccurrence, effect, identifier, occurrence] = place;
            copied.parameters.push_back(CopiedParameter{std::move(groupID), groupOccurrence, std::move(effect),
                                                        std::move(identifier), occurrence, stored->copy()});
        });
    }
    c._copiedLayerParameters = std::move(copied);
}

void QBLayerCoordinator::pasteLayerParametersIntoLayer(const QBLayerRef& given) {
    QBLayerCoordinator& c = sharedCoordinator();
    if (!c._copiedLayerParameters) return;
    const QBLayerRef layer = given ? given : c._activeLayer;
    if (!layer) return;
    // Held for the whole paste: a copy made meanwhile cannot pull it away.
    const CopiedParameters copied = *c._copiedLayerParameters;
    UndoStep step(c.undoManager());

    // This also runs with a null preset when single parameters were copied. It comes before the
    // values are applied, so they are written after the target's preset has been set.
    c.setPresetForLayer(copied.preset, layer);
    if (copied.preset) {
        if (layer == c._activeLayer) c.post(QBActivePresetDidChangeNotification);
        // The preset's amount becomes the layer's opacity, and no single parameters are applied in
        // this case.
        layer->setOpacity(static_cast<float>(copied.preset->amount()));
        return;
    }
    // The map points into the local copy of the settings, which outlives it, so the values are not
    // duplicated. Both sides number places with the same walk, which is what lets them be
    // compared.
    std::map<Place, const CopiedParameter*> byPlace;
    for (const CopiedParameter& entry : copied.parameters)
        byPlace.emplace(Place{entry.group, entry.groupOccurrence, entry.effect, entry.identifier, entry.occurrence},
                        &entry);
    forEachPlacedParameter(*layer, [&](const Place& place, QBGroup& group, const QBParameterRef& p) {
        // A target parameter without a partner keeps its value. If the copy came from a layer with
        // two groups of one identifier and the target has one, only occurrence 0 is found.
        auto it = byPlace.find(place);
        if (it != byPlace.end() && it->second->value) group.applyPresetParameter(it->second->value, p, true);
    });
}

bool QBLayerCoordinator::canPasteParameters() { return sharedCoordinator()._copiedLayerParameters.has_value(); }

// ---------------------------------------------------------------------------
// Masks

void QBLayerCoordinator::copyLayerMaskFromLayer(const QBLayerRef& given) {
    QBLayerCoordinator& c = sharedCoordinator();
    const QBLayerRef layer = given ? given : c._activeLayer;
    if (!layer) return;
    const std::shared_ptr<QBMask> mask = layer->mask();
    // Copying from a layer without a mask empties the store, after which canPasteMask returns
    // false. A mask copy that fails for lack of memory does the same.
    c._copiedLayerMask = mask ? mask->copy() : nullptr;
}

void QBLayerCoordinator::pasteLayerMaskIntoLayer(const QBLayerRef& given) {
    QBLayerCoordinator& c = sharedCoordinator();
    const QBLayerRef layer = given ? given : c._activeLayer;
    if (!layer || !c._copiedLayerMask) return;
    // The layer's own mask is made first, so undo brings it back; a mask of
    // another size would not cover the layer's picture.
    const std::shared_ptr<QBMask> current = layer->mask();
    if (!current || current->size() != c._copiedLayerMask->size()) return;
    // Pasting hands over a fresh copy, so later strokes on the layer do not reach the stored mask
    // and it can be pasted again.
    if (std::shared_ptr<QBMask> copy = c._copiedLayerMask->copy()) layer->setMask(std::move(copy));
}

bool QBLayerCoordinator::canPasteMask() { return sharedCoordinator()._copiedLayerMask != nullptr; }

// ---------------------------------------------------------------------------
// Luminosity mask

void QBLayerCoordinator::generateLuminanceMaskForLayer(const QBLayerRef& layer,
                                                       const std::shared_ptr<QBLayerController>& controller,
                                                       std::function<void(bool filled)> done) {
    // Takes its own copy of the callback, because the original is moved into the background task
    // further down.
    auto finish = [done](bool filled) {
        if (done) done(filled);
    };
    const std::shared_ptr<QBMask> mask = layer ? layer->mask() : nullptr;
    if (!mask || !controller) {
        QBUserInteraction::current().presentError("The luminosity mask could not be made: the layer has no mask");
        return finish(false);
    }

    if (layer->useOriginalSource()) {
        const std::shared_ptr<QBImage> image = controller->image();
        // The wait matters: the pixels have to be loaded before generateLuminanceMask asks the
        // image whether it has data.
        if (image) controller->imageLoadQueue().sync([&] { image->load(); });
        mask->setOriginalImage(image);
        const bool filled = mask->generateLuminanceMask();
        if (!filled)
            QBUserInteraction::current().presentError("The luminosity mask could not be made: there is no picture");
        return finish(filled);
    }

    QBShellContext* shell = QBShellContext::current();
    const QBWindowHandle window = shell ? shell->mainWindow() : nullptr;
    if (window) QBProgress::beginProgressForWindow(window, umbrix::localized(QBProgress::kDefaultTitle));

    // The list and the index are both taken before the work leaves this thread, so the index is
    // later applied to the same vector even if the document's layers change.
    const std::vector<QBLayerRef> layers = controller->layers();
    const std::int64_t index = controller->indexOfLayer(layer.get());
    // The lambda is mutable so that the callback can really be moved on to the main queue. The
    // captured pointers keep the mask, the layers and the controller alive until the work ends.
    umbrix::GlobalQueue::async([layers, index, mask, controller, window, done = std::move(done)]() mutable {
        std::string error;
        bool filled = false;
        runSynchronouslyOnImageProcessingQueue([&] {
            if (index < 0) {
                error = "the layer is not in the document";
                return;
            }
            // The layers above are switched off for the render and get their
            // own flags back whatever the render does.
            std::map<std::size_t, bool> remembered;
            // With four layers and index 1, layers 2 and 3 are switched off, so the picture is
            // rendered from layers 0 and 1.
            for (std::size_t i = std::size_t(index) + 1; i < layers.size(); ++i) {
                remembered[i] = layers[i]->enabled();
                layers[i]->setEnabled(false);
            }
            std::shared_ptr<QBImage> rendered;
            // Exceptions are caught here so that control reaches the loop that restores the flags;
            // one that left the block would skip it.
            try {
                rendered = controller->getFullsizeOutputImage(true, &error);
            } catch (const std::bad_alloc&) {
                rendered.reset();
                error = "there is not enough memory to render the picture";
            } catch (const std::exception& e) {
                rendered.reset();
                error = e.what();
            }
            for (const auto& [i, enabled] : remembered) layers[i]->setEnabled(enabled);
            if (!rendered) {
                // A reason reported by the render is kept, and this general text is used only when
                // there is none.
                if (error.empty()) error = "the picture could not be rendered";
                return;
            }
            mask->setOriginalImage(std::move(rendered));
            filled = mask->generateLuminanceMask();
            if (!filled) error = "the rendered picture does not fit the mask";
        });
        // The render may have moved the document image out of memory.
        if (auto image = controller->image()) image->load();
        // The window and the callback are handled on the main queue. Progress ends first, then an
        // error is shown, and the callback comes last with the result.
        umbrix::postToMainQueue([window, filled, error = std::move(error), done = std::move(done)] {
            if (window) QBProgress::endProgressForWindow(window);
            if (!filled) QBUserInteraction::current().presentError("The luminosity mask could not be made: " + error);
            if (done) done(filled);
        });
    });
}
