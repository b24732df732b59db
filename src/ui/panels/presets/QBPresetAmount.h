#pragma once
// A preset's amount set from a slider (a preset row of the side panel, a cell
// of the preset strip): the preset becomes the active one, its amount is
// written and the active layer's opacity follows it.
#include "presets/QBPreset.h"

class QBPresetAmount {
public:
    // With `undoable`, the activation and the opacity are one undo step (the
    // first change of a slider gesture); otherwise nothing is registered.
    static void activateWithAmount(const QBPresetRef& preset, double amount, bool undoable);
};
