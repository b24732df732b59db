#pragma once
// Geometry in the platform's string notation: "{x, y}", "{w, h}",
// "{{x, y}, {w, h}}". Numbers are printed like printf("%.17g") in the C locale,
// which reads back to the same double: "{500, 333}",
// "{3.4028234663852886e+38, 3.4028234663852886e+38}", "{0.10000000000000001, 1}".
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

namespace umbrix::archive {

std::string stringFromPoint(umbrix::Point p);
std::string stringFromSize(umbrix::Size s);
std::string stringFromRect(const umbrix::Rect& r);

// Strict parsers: the exact shape with optional spaces after commas; every
// number finite. nullopt on anything else.
std::optional<umbrix::Point> pointFromString(std::string_view s);
std::optional<umbrix::Size> sizeFromString(std::string_view s);
std::optional<umbrix::Rect> rectFromString(std::string_view s);

}  // namespace umbrix::archive
