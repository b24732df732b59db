#pragma once
// The centre option of umbrix-cli render:
//   --centre vignette|lens X,Y   the centre of the vignette or of the lens
//                                blur, relative to the picture (0.5,0.5 is
//                                its middle; y counts upwards)
// May be given once for each of the two effects.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.h"

class QBLayer;

namespace umbrix::cli {

// Effect class name and centre of each --centre given.
using CentreOptions = std::vector<std::pair<std::string, umbrix::Point>>;

// When args[i] is --centre, takes it and its two values (moving i) and
// answers 1; answers 0 for any other argument and 2 after reporting a usage
// error.
int takeCentreOption(const std::vector<std::string>& args, std::size_t& i, CentreOptions& centres);

// Writes the centres into the layer's effects. Answers 1 after reporting a
// layer without that effect, or -1.
int applyCentreOptions(QBLayer& layer, const CentreOptions& centres);

}  // namespace umbrix::cli
