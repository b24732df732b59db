#pragma once
// Reading a picture as one byte a pixel (masks given on the command line).
#include <cstdint>
#include <string>
#include <vector>

namespace umbrix::cli {

// The picture's only channel, or the luma (0.299, 0.587, 0.114, rounded) of
// its first three; rows top first. Empty, with `error` set, when it cannot be
// read.
std::vector<std::uint8_t> readGray(const std::string& path, int& width, int& height, std::string& error);

}  // namespace umbrix::cli
