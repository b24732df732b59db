#pragma once
// The zone picker's eleven colours for the intensity-zone overlay, from zone
// 0 (the darkest tones, hatched white) to zone X (the brightest, red).
#include <vector>

#include "effects/model/QBColor.h"

namespace umbrix::cli {

const std::vector<QBColor>& zonePalette();

}  // namespace umbrix::cli
