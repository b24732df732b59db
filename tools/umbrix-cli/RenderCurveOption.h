#pragma once
// The tone-curve option of umbrix-cli render:
//   --curve "x,y;x,y;...[@power]"   control points in 0..1 and an optional
//                                   power in 0..1 (0.5 when absent)
// The curve goes into the layer's tone-curve effect.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QBLayer;

namespace umbrix::cli {

// When args[i] is --curve, takes it and its value (moving i) and answers 1;
// answers 0 for any other argument and 2 after reporting a usage error.
int takeCurveOption(const std::vector<std::string>& args, std::size_t& i, std::optional<std::string>& curve);

// Writes the curve into the layer's tone-curve effect. Answers an exit code
// (2 for a malformed curve, 1 when the layer has no tone curve) after
// reporting the problem, or -1.
int applyCurveOption(QBLayer& layer, const std::optional<std::string>& curve);

}  // namespace umbrix::cli
