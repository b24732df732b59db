#pragma once
// What the layers read of a preset: its stored values, its amount and whether
// it was removed from the catalogue. The preset store's QBPreset derives from
// it; the layer coordinator and the paste of layer settings use only this.
#include <memory>

#include "document/QBPresetParameters.h"

class QBPresetSource {
public:
    virtual ~QBPresetSource() = default;

    // The stored values (never null for a loaded preset). Shared and never
    // changed in place: a new set of values is a new dictionary.
    virtual std::shared_ptr<const QBPresetParameters> parameters() const = 0;

    // The preset's amount: 100 when loaded; the browser's amount slider
    // changes it in memory. The paste of layer settings gives it, as a
    // single-precision float, to the layer as its opacity.
    virtual double amount() const = 0;

    // YES once the preset was removed from the catalogue; no undo may bring a
    // deleted preset back.
    virtual bool deleted() const = 0;
};
