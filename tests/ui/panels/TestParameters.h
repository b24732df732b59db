#pragma once
// Small parameter lists for the tab and cell tests.
#include <optional>
#include <string>

#include "effects/model/QBParameter.h"
#include "effects/model/QBSepparatorParameter.h"

namespace testparams {

// A slider parameter 0..100 named `name`.
inline QBParameterRef value(const char* name) {
    return QBParameter::parameterWithName(std::string(name), 0, 100, 0, std::string("Test_") + name);
}
// A tab separator (nameless for null).
inline QBParameterRef tab(const char* name) {
    return QBSepparatorParameter::parameterWithName(name ? std::optional<std::string>(name) : std::nullopt, true);
}
// A closing (plain, untitled) separator.
inline QBParameterRef rule() { return QBSepparatorParameter::parameterWithName(std::nullopt, false); }

}  // namespace testparams
