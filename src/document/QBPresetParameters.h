#pragma once
// The stored values of a preset, as the layer applies them
// (QBLayer::activateParameters) and the preset file keeps them: group
// identifier (the group's archived class name, e.g. "QBBasicTuneGroup") to
// that group's stored parameters, each under its parameter identifier
// ("<EffectClass>_<suffix>", a fixed custom-cell identifier, or "" for an
// unnamed custom cell).
//
// A stored parameter is a QBParameter whose `value` is the stored value, or a
// QBCustomCellParameter whose `values` list is the stored list (copied when
// applied). Entries are never null.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "effects/model/QBParameter.h"

// Parameter identifier -> stored parameter, for one group.
using QBPresetGroupParameters = std::map<std::string, QBParameterRef, std::less<>>;

// Group identifier -> that group's stored parameters.
using QBPresetParameters = std::map<std::string, QBPresetGroupParameters, std::less<>>;
