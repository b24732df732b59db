#pragma once
// The shared pixel work of the adaptive brightness and smart contrast
// effects: both smooth the picture's luma with the guided filter into a base
// layer and scale every pixel by a gain taken from its base value. Negative
// strengths work on the inverted picture and invert the result back.
//
//   1. working lanes w = R, G, B (1 - R, 1 - G, 1 - B when strength < 0)
//   2. floor m = min(0, every working lane)
//   3. Lin = 0.299 (wR - m) + 0.587 (wG - m) + 0.114 (wB - m)
//   4. Lbase = guided_filter_gray(Lin, radius, epsilon)
//   5. per pixel, c = w - m, a gain from Lin and Lbase (only where both exceed
//      the smallest normal float), see Mode
//   6. out = clamp(c' + m, 0, 1), inverted back when strength < 0
//
// Lanes that are not finite numbers are read as 0 (NaN, -inf) or 1 (+inf);
// a lane whose gained value is not finite keeps its value c. Alpha is not
// written.
#include <cstddef>
#include <cstdint>
#include <memory>

class QBImage;
class QBPreprocessor;

namespace umbrix::adaptive {

enum class Mode {
    // k = 1 - 0.65|a|, f = Lbase^((1 - k) Lbase + k) / Lbase; a >= 0 scales
    // every lane by f, a < 0 scales only the luma (YCbCr).
    Brightness,
    // f = Lbase / Lin, d = c f, o = overlay of c with d, c' = c + (o - c) a.
    Contrast,
};


// Filter radius in pixels: ratio x (width x 23.04) x 0.0009765625, i.e.
// 2.25 % of the whole picture's width at the input's scale.
float filterRadius(std::size_t inputWidth, float ratio);

// Runs the operation from `input` into `output` (same size, may be the same
// image); false, with nothing written, when the images are not packed float
// A, R, G, B of equal size. Working planes come from the context's image pool
// when the context's input has this size.
bool apply(const QBImage& input, QBImage& output, Mode mode, float strength, float radius, float epsilon,
           QBPreprocessor* preprocessor);

}  // namespace umbrix::adaptive
