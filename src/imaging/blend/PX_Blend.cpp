/*
 * Blends a layer over a base, in whole buffers, spans or single pixels. Whole buffers are split
 * into rows run in parallel, and each row into short spans handed to the mode's span function;
 * where there is none, the layer's values pass through. Single pixels go through a table of
 * per-lane functions indexed by mode number, except the two modes that mix luma and chroma of
 * whole pixels.
 */
#include "imaging/blend/PX_Blend.h"

#include <array>
#include <cstring>
#include <utility>

#include "imaging/blend/BlendFormulas.h"
#include "imaging/blend/BlendSpans.h"
#include "platform/dispatch/ParallelFor.h"

namespace {

using namespace umbrix::blend::detail;

// Indexed by mode number, so the order must follow the enum; a missing entry would compile and
// leave a null pointer at the end.
constexpr std::array<const char*, kPXBlendModeCount> kNames = {
    "Normal",      "Soft Light",  "Hard Light",         "Overlay",           "Multiply", "Screen",
    "Luminosity",  "Color",       "Color Dodge",        "Color Burn",        "Linear Color Dodge",
    "Linear Color Burn",          "Darken",             "Lighten",           "Difference",
    "Exclusion",   "Reflex",      "Linear Light",       "Pin Light",         "Vivid Light",
    "Hard Mix"};

// Expands 0..20 into one lane instantiation each, so entry M is the function of mode M.
template <std::size_t... M>
constexpr std::array<float (*)(float, float), sizeof...(M)> laneTable(std::index_sequence<M...>) {
    return {&lane<std::int32_t(M)>...};
}
constexpr auto kLanes = laneTable(std::make_index_sequence<kPXBlendModeCount>());

}  // namespace

const char* PX_BlendName(std::int32_t mode) { return kNames[std::size_t(PX_BlendModeIsValid(mode) ? mode : 0)]; }

void PX_Blend(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
              std::size_t height) {
    if (!base || !layer || !out || width == 0 || height == 0) return;
    const auto span = umbrix::blend::detail::spanFunction(mode);
    const std::size_t rowFloats = width * 4;
    umbrix::parallelForRows(0, int(height), [&](int y0, int y1) {
        // Each block of rows has its own buffer on the stack, so concurrent blocks share no
        // scratch.
        alignas(64) float tmp[kSpanPixels * 4];
        for (int y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t(y) * rowFloats;
            for (std::size_t x = 0; x < width; x += kSpanPixels) {
                // The last span of a row may be shorter; n never exceeds what tmp holds.
                const std::size_t n = std::min(kSpanPixels, width - x);
                const std::size_t off = row + x * 4;
                const float* src = layer + off;
                if (span) {
                    // Goes through tmp because a span function writes alpha too, while out must
                    // keep its own.
                    span(base + off, layer + off, tmp, n);
                    src = tmp;
                } else if (src == out + off) {
                    continue;
                }
                float* o = out + off;
                for (std::size_t i = 0; i < n; ++i) {
                    o[4 * i + 1] = src[4 * i + 1];
                    o[4 * i + 2] = src[4 * i + 2];
                    o[4 * i + 3] = src[4 * i + 3];
                }
            }
        }
    }, 4);
}

namespace umbrix::blend {

float blendLane(std::int32_t mode, float a, float b) {
    // Must come before the lookup: a negative mode cast to size_t would index far past the table.
    if (!PX_BlendModeIsValid(mode)) return b;
    return kLanes[std::size_t(mode)](a, b);
}

void blendPixel(std::int32_t mode, const float* base, const float* layer, float* out) {
    // All inputs are read before the first write, since out may be base or layer.
    const float a1 = base[1], a2 = base[2], a3 = base[3];
    const float b1 = layer[1], b2 = layer[2], b3 = layer[3];
    if (mode == kPXBlendLuminosity || mode == kPXBlendColor) {
        const bool lum = mode == kPXBlendLuminosity;
        const float y = lum ? luma(b1, b2, b3) : luma(a1, a2, a3);
        const float cb = lum ? chromaB(a1, a2, a3) : chromaB(b1, b2, b3);
        const float cr = lum ? chromaR(a1, a2, a3) : chromaR(b1, b2, b3);
        fromYCbCr(y, cb, cr, out + 1);
        return;
    }
    out[1] = blendLane(mode, a1, b1);
    out[2] = blendLane(mode, a2, b2);
    out[3] = blendLane(mode, a3, b3);
}

void blendSpan(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t count) {
    if (const auto span = detail::spanFunction(mode)) {
        span(base, layer, out, count);
    } else if (out != layer) {
        // Copies alpha as well: 10 pixels are 40 floats, 160 bytes.
        std::memcpy(out, layer, count * 4 * sizeof(float));
    }
}

}  // namespace umbrix::blend
