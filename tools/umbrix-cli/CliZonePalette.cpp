/*
 * Builds the eleven colours once, on the first call, and returns the same list by reference from
 * then on.
 */
#include "CliZonePalette.h"

namespace umbrix::cli {

const std::vector<QBColor>& zonePalette() {
    static const std::vector<QBColor> colors = [] {
        const int rgb[11][3] = {{255, 255, 255}, {176, 90, 33},  {176, 164, 33}, {200, 204, 94},
                                {97, 176, 33},   {33, 176, 110}, {35, 118, 166}, {36, 53, 159},
                                {116, 39, 244},  {238, 45, 199}, {255, 0, 0}};
        std::vector<QBColor> list;
        // Levels of 0..255 become fractions of 1, so 176 gives about 0.69; the row order is the
        // zone order.
        for (const auto& c : rgb) list.push_back({float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, 1});
        return list;
    }();
    return colors;
}

}  // namespace umbrix::cli
