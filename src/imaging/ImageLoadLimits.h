#pragma once
// Caps on what the loaders accept from untrusted files. Declared sizes above
// the caps are refused before any pixel buffer is allocated, and the load fails
// through the ordinary could-not-be-opened path.
#include <cstdint>

namespace umbrix {

struct ImageLoadLimits {
    uint64_t maxPixels = 250'000'000;  // width x height
    uint64_t maxSide = 65535;          // either dimension
    unsigned maxRawMemoryMB = 2048;    // LibRaw's own allocation cap
};

// User settings that change the caps (integers; absent or not positive: the
// defaults above).
inline constexpr const char* kImageMaxPixelsKey = "QBImageMaxPixelsKey";
inline constexpr const char* kImageMaxSideKey = "QBImageMaxSideKey";
inline constexpr const char* kImageMaxRawMemoryMBKey = "QBImageMaxRawMemoryMBKey";

// The caps in force (thread-safe): those set with setImageLoadLimits, or else
// the user settings over the defaults.
ImageLoadLimits imageLoadLimits();
// Overrides the settings for this process (tests, command-line tools).
void setImageLoadLimits(const ImageLoadLimits& limits);
// Drops the override: the settings apply again.
void resetImageLoadLimits();

// True when a picture of width x height is non-empty and within the caps.
bool imageSizeAllowed(uint64_t width, uint64_t height);

}  // namespace umbrix
