#pragma once
// The centre point shared by the vignette and the lens blur: an unnamed
// custom-cell parameter of cell class "QBVignetteControlCell" holding two
// numbers, x then y, relative to the original image (0.5, 0.5 is its middle;
// y counts upwards from the bottom edge). It is the last parameter of both
// effects, behind a separator.
#include <memory>
#include <optional>
#include <string_view>

#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffect.h"
#include "platform/foundation/Geometry.h"

namespace umbrix::vignette {

inline constexpr const char* kControlCellClass = "QBVignetteControlCell";
// Stored centres may lie this far outside 0..1 (a drag that overshot the
// canvas a little); anything further is refused when a document is read.
inline constexpr double kStoredCentreMargin = 0.05;

// A fresh centre parameter at (0.5, 0.5).
std::shared_ptr<QBCustomCellParameter> makeCentreParameter();

// The centre cell of `effect`: its last parameter when that is a custom cell
// of the control-cell class; null otherwise.
std::shared_ptr<QBCustomCellParameter> centreParameter(QBEffect& effect);

// The point held by `values`, each coordinate clamped to 0..1; a missing or
// non-numeric or non-finite coordinate reads as 0.5.
umbrix::Point centreFromValues(const QBCustomCellParameter::Values& values);

// Whether stored values can serve as a centre: exactly two finite numbers,
// each within kStoredCentreMargin of 0..1.
bool acceptableCentreValues(const QBCustomCellParameter::Values& values);

// Writes `centre` (clamped to 0..1) into the effect's centre cell. False when
// the effect has no centre cell.
bool setCentre(QBEffect& effect, umbrix::Point centre, bool prepareUndo);

// For drivers that address the centre cells by a short name: "vignette" ->
// "QBVignetteEffect", "lens" -> "QBZoomBlurEffect"; null for any other name.
const char* centreEffectClassForName(std::string_view name);

// "X,Y" as two finite numbers (no clamping here); nullopt otherwise.
std::optional<umbrix::Point> parseCentre(std::string_view text);

}  // namespace umbrix::vignette
