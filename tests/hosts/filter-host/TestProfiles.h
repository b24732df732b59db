#pragma once
// A document profile for tests and benchmarks of the filter host: RGB with
// wide primaries (red as sRGB's, green and blue wider) and gamma 2.2, made in
// memory so every byte of it is ours.
#include <cstdint>
#include <vector>

namespace umbrix::filterhost {

std::vector<std::uint8_t> wideGamutProfileForTests();

}  // namespace umbrix::filterhost
