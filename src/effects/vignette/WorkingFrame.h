#pragma once
// Where the working image sits in the original picture, as the vignette and
// the lens blur need it: the original size and the crop rectangle (original
// pixels, y counting upwards), taken from the processing context. A context
// without a usable size or crop (never loaded, or zero) stands for a render
// of the whole picture at working size.
#include <cstdint>

#include "effects/model/QBParameter.h"
#include "platform/foundation/Geometry.h"

class QBPreprocessor;

namespace umbrix::vignette {

struct WorkingFrame {
    umbrix::Size originalSize;
    umbrix::Rect cropRect;
};

WorkingFrame workingFrame(const QBPreprocessor* preprocessor, int32_t width, int32_t height);

// `v` rounded to single precision and widened again. The store keeps GCC 12
// at -O2 from dropping a double -> float -> double round trip of a pair of
// coordinates (it returned the doubles unrounded).
inline double throughSinglePrecision(double v) {
    volatile float f = static_cast<float>(v);
    return f;
}

// A slider's value for the pixel maths: inside lo..hi (the slider's range);
// a value that is not a number reads as `fallback`.
float sliderValue(const QBParameter& parameter, float lo, float hi, float fallback);

}  // namespace umbrix::vignette
