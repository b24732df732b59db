#pragma once
// The pixel stages of QBStructureEffect. Each works in place on a packed
// float A, R, G, B picture `work` of width x height and reads nothing but its
// arguments; scratch buffers belong to the caller and must not overlap `work`.
// Rows run concurrently (one row per iteration), so results do not depend on
// the thread count.
#include <cstdint>

namespace umbrix::structure {

// Luma weights of the effect.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Clarity with amount c and protection pc (both 0..1): high-pass against a box
// blur of radius blurRadius, mask of moderate detail blurred at maskRadius,
// overlay, protection of bright areas. R, G, B are written, alpha is kept.
// Scratch: blurred (width x height x 4 floats), mask and maskBlurred
// (width x height floats each).
void clarityStage(float* work, int32_t width, int32_t height, float c, float pc, int32_t blurRadius,
                  int32_t maskRadius, float* blurred, float* mask, float* maskBlurred);

// Structure with detail factor k and protection p against a guided-filter base
// of the given radius (epsilon 0.04), blended in as the filter finishes each
// piece of a row. R, G, B are written (clamped to 0..1),
// alpha is kept. Scratch: base (width x height x 4 floats) and the guided
// filter's working buffers (guidedFilterScratchFloats for 4 lanes; null: the
// filter allocates its own), so that both structure stages can share them.
void structureStage(float* work, int32_t width, int32_t height, float k, float p, float radius, float* base,
                    float* filterScratch = nullptr);

// Boost (0..1) with protection pm: luma detail of a two-level truncated-kernel
// pyramid (spatial width `spatial`, range 0.06) sharpened, kept unsharpened
// along strong edges (edge map blurred at `edgeSigma`), applied as a gain to
// R, G, B. Alpha becomes 1.0. Scratch: edge and edgeBlurred (width x height
// floats each); the pyramid levels are allocated and freed here.
void boostStage(float* work, int32_t width, int32_t height, float boost, float pm, float spatial,
                float edgeSigma, float* edge, float* edgeBlurred);

}  // namespace umbrix::structure
