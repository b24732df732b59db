#pragma once
// Full-size renders of a photo with a preset, made the way the preset
// browser applies one: the photo in a new layer stack, its bottom layer made
// the layer coordinator's active layer, the preset made the active preset
// (each parameter a preset may hold takes the stored value or its default,
// every group on), the amount given to the layer as its opacity, then the
// stack rendered by its own full-size render (a raw photo is left in
// preview mode, as loaded). The built-in preset pictures, the contact sheet
// and `preset apply` all render through here.
//
// Main thread. The coordinator is left as it was found: no active layer, no
// records. Notifications go to the installed main queue, if any.
#include <memory>
#include <optional>

#include "document/QBLayerCoordinator.h"

class QBImage;

class QBPresetRenderer {
public:
    // `preset` none renders the defaults; `amount` none uses the preset's
    // own (100 when none). Null when the photo has no pixels. Throws
    // std::bad_alloc when memory runs out.
    static std::shared_ptr<QBImage> render(const std::shared_ptr<QBImage>& photo,
                                           const QBLayerCoordinator::PresetRef& preset,
                                           std::optional<double> amount = std::nullopt);
};
