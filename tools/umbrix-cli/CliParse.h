#pragma once
// Small argument parsers shared by the commands.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace umbrix::cli {

// A whole finite number.
bool parseDouble(const std::string& text, double& value);
// "X,Y".
bool parsePoint(const std::string& text, umbrix::Point& point);
// "X,Y:X,Y:..." (at least one point).
bool parsePointList(const std::string& text, std::vector<umbrix::Point>& points);
// "WxH", each side 1..65536.
bool parseSize(const std::string& text, std::size_t* width, std::size_t* height);

}  // namespace umbrix::cli
