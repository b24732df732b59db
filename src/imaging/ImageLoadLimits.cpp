/*
 * Resolves the caps anew on each call. An override, shared by all threads under one mutex,
 * replaces them as a whole; without one, each positive setting replaces its own default.
 */
#include "imaging/ImageLoadLimits.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Settings.h"

namespace umbrix {
namespace {
std::mutex gLimitsMutex;
std::optional<ImageLoadLimits> gOverride;
}  // namespace

ImageLoadLimits imageLoadLimits() {
    {
        std::lock_guard<std::mutex> lock(gLimitsMutex);
        if (gOverride) return *gOverride;
    }
    ImageLoadLimits limits;
    const Settings& settings = Settings::standard();
    if (const auto v = settings.intValue(kImageMaxPixelsKey, 0); v > 0) limits.maxPixels = uint64_t(v);
    if (const auto v = settings.intValue(kImageMaxSideKey, 0); v > 0) limits.maxSide = uint64_t(v);
    // A value above INT32_MAX keeps the default of 2048 instead of being cut down by the cast to
    // unsigned.
    if (const auto v = settings.intValue(kImageMaxRawMemoryMBKey, 0); v > 0 && v <= INT32_MAX)
        limits.maxRawMemoryMB = unsigned(v);
    return limits;
}

void setImageLoadLimits(const ImageLoadLimits& limits) {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    gOverride = limits;
}

void resetImageLoadLimits() {
    std::lock_guard<std::mutex> lock(gLimitsMutex);
    gOverride.reset();
}

bool imageSizeAllowed(uint64_t width, uint64_t height) {
    const ImageLoadLimits limits = imageLoadLimits();
    if (width == 0 || height == 0) return false;
    if (width > limits.maxSide || height > limits.maxSide) return false;
    // Dividing first keeps a wrapped 64-bit product from slipping under maxPixels; the zero check
    // above makes the division valid.
    if (width > UINT64_MAX / height) return false;
    return width * height <= limits.maxPixels;
}

}  // namespace umbrix
