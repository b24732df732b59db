/*
 * Owns the level planes and the size they belong to; a rebuild calls reset(), lets the builder
 * fill levels(), then asks holds() whether every plane arrived.
 */
#include "imaging/kernels/DetailLevelCache.h"

#include "imaging/split_image_to_details/split_image_to_details.h"

#include <cstdlib>

namespace umbrix::kernels {

DetailLevelCache::~DetailLevelCache() { clear(); }

DetailLevelCache& DetailLevelCache::shared() {
    static DetailLevelCache cache;
    return cache;
}

bool DetailLevelCache::holds(int32_t width, int32_t height) const {
    if (width != width_ || height != height_) return false;
    for (const float* l : levels_)
        if (!l) return false;
    return true;
}

void DetailLevelCache::reset(int32_t width, int32_t height) {
    // The size is set after this call, since clear() zeroes it.
    clear();
    width_ = width;
    height_ = height;
}

void DetailLevelCache::clear() {
    for (float*& l : levels_) {
        free_detail_level(l);
        l = nullptr;
    }
    width_ = 0;
    height_ = 0;
}

}  // namespace umbrix::kernels
