#pragma once
// The procedural frame's displacement map: a seamless gray noise picture
// whose red channel (mean 0.5) shifts the frame's outlines.
#include <filesystem>

// Writes a size x size 8-bit RGB PNG; false when it cannot be written.
bool writeDisplacementMap(const std::filesystem::path& path, int size);
