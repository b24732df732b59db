#pragma once
// The preset form of a layer's settings: for every enabled group, each
// parameter as the group stores it for presets (presetParameterWithParameter)
// when that can go into a preset and differs from its default, under the
// group's identifier and the parameter's own identifier. Groups with no such
// parameter are left out; nothing modified gives an empty dictionary.
//
// The layer coordinator makes a user preset from the active layer with it,
// and the command-line tool makes presets from a chain with it.
#include <vector>

#include "document/QBPresetParameters.h"
#include "effects/model/QBGroup.h"

QBPresetParameters presetParametersOfGroups(const std::vector<QBGroupRef>& groups);
