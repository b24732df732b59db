#pragma once
// Helpers shared by the effects that come only from stored documents: track
// colours given in 8-bit components, slider construction, and the row loop
// over a packed input and output of the same size (output may be the input).
#include <cstddef>
#include <memory>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "effects/model/QBColor.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"

namespace umbrix::storedonly {

inline QBColor color255(int r, int g, int b) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
}

// A slider titled by the localization of `titleKey` (with `comment`, the key
// itself when empty), identified as "<className>_<suffix>".
inline QBParameterRef slider(const char* className, const char* suffix, const char* titleKey, float min, float max,
                             float def, const char* comment = nullptr) {
    return QBParameter::parameterWithName(umbrix::Localization::string(titleKey, comment ? comment : titleKey), min,
                                          max, def, std::string(className) + "_" + suffix);
}

inline bool packedSameSize(const QBImage& a, const QBImage& b) {
    return a.hasData() && b.hasData() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           a.bytesPerRow() == 16 * a.imageWidth() && b.bytesPerRow() == 16 * b.imageWidth();
}

// f(in, out, width) for every row, rows spread over all cores; nothing when
// the images are missing or differ in size.
template <typename F>
bool forEachRow(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output, F&& f) {
    if (!input || !output || !packedSameSize(*input, *output)) return false;
    const std::size_t width = input->imageWidth();
    const float* in = input->data();
    float* out = output->data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, input->imageHeight(), 8),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t y = r.begin(); y != r.end(); ++y)
                              f(in + y * 4 * width, out + y * 4 * width, width);
                      });
    return true;
}

inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

inline bool isNumber(float v) { return v == v; }

// Hue, saturation and lightness of pixel p (A,R,G,B) as the colour filter
// computes them. When one of them is not a number the pixel is copied to o
// and the answer is false.
template <typename HSL>
inline bool hueSaturationLightnessOrCopy(const float* p, float* o, float& h, float& s, float& l, HSL&& hsl) {
    hsl(p[1], p[2], p[3], h, s, l);
    if (isNumber(h) && isNumber(s) && isNumber(l)) return true;
    o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3];
    return false;
}

}  // namespace umbrix::storedonly
