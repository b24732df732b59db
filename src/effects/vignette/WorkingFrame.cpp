/*
 * Turns the processing context and slider input into values the pixel maths can use, replacing
 * unusable ones with fallbacks instead of reporting an error.
 */
#include "effects/vignette/WorkingFrame.h"

#include <algorithm>
#include <cmath>

#include "imaging/QBPreprocessor.h"

namespace umbrix::vignette {

WorkingFrame workingFrame(const QBPreprocessor* preprocessor, int32_t width, int32_t height) {
    WorkingFrame f;
    f.originalSize = {double(width), double(height)};
    f.cropRect = umbrix::Rect(0, 0, double(width), double(height));
    if (!preprocessor) return f;
    const umbrix::Size os = preprocessor->originalSize();
    if (!(std::isfinite(os.width) && std::isfinite(os.height) && os.width > 0 && os.height > 0)) return f;
    f.originalSize = os;
    f.cropRect = umbrix::Rect(0, 0, os.width, os.height);
    const umbrix::Rect cr = preprocessor->cropRect();
    // An unusable crop falls back to the whole original, since the original size has already been
    // accepted.
    if (cr.isFinite() && cr.width() > 0 && cr.height() > 0) f.cropRect = cr;
    return f;
}

float sliderValue(const QBParameter& parameter, float lo, float hi, float fallback) {
    const float v = parameter.value();
    // Checked first because clamp would pass a NaN through.
    if (std::isnan(v)) return fallback;
    return std::clamp(v, lo, hi);
}

}  // namespace umbrix::vignette
