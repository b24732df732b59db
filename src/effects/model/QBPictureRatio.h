#pragma once
// How many pixels of the original picture one pixel of the rendered area
// spans across: original width / crop width. Effects scale their radii by it
// so a cropped preview looks like the full render. 1 without a context and
// for sizes that are zero, negative or not finite.
#include <cmath>

#include "imaging/QBPreprocessor.h"

inline float QBPictureRatio(const QBPreprocessor* preprocessor) {
    if (!preprocessor) return 1.0f;
    const double original = preprocessor->originalSize().width;
    const double crop = preprocessor->cropRect().width();
    if (!(std::isfinite(original) && original > 0 && std::isfinite(crop) && crop > 0)) return 1.0f;
    const auto ratio = static_cast<float>(original / crop);
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0f;
}
