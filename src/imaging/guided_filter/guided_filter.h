#pragma once
// Self-guided filter: edge-preserving smoothing in which the image is its own
// guide. With box(X) the box mean over a (2r'+1) x (2r'+1) window (edges
// replicated), r' = trunc(radius) and e = epsilon^2:
//
//   mu = box(I), var = box(I*I) - mu*mu
//   a  = var / (var + e),  b = mu - a*mu
//   out = box(a) * I + box(b)
//
// Flat regions (var << e) take their local mean, edges and texture with
// var >> e keep their values. Cost: two running-sum passes over the picture
// (the box means of I and I*I side by side, giving a and b; then those of a
// and b, giving the output), independent of the radius.
//
// SOURCE FIRST: source, destination (distinct buffers, the source is not
// modified), width, height, radius (pixels), epsilon (value units).
// Where var + e is 0 (epsilon 0 on a flat region) a is taken as 0, so the
// output is the local mean instead of 0/0. Radii that are negative or not a
// number act as 0 (the output equals the input when epsilon > 0); radii
// above kGuidedFilterMaxRadius act as that radius. Non-finite source values
// are not filtered out: they spread over their window.
//
// The box means are those of PXFX_FastBlurPlanarF / PXFX_FastBlurARGBFFFF
// (their four column stripes, the same single-precision sums), and every
// per-pixel step is that of the formulas above in single precision, so the
// result equals the steps run one after another bit for bit; it does not
// depend on the thread count.
#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t kGuidedFilterMaxRadius = 65535;

// One float plane (width floats a row, packed).
void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon);

// Float A, R, G, B pixels (4 x width floats a row, packed), every lane on its
// own; epsilon^2 regularises R, G and B only. The alpha lane of the result is
// the source's alpha.
void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon);

// The same with working memory supplied by the caller (for pooled buffers):
// guidedFilterScratchFloats(width, height, lanes) floats (lanes 1 for the
// plane, 4 for ARGB), not overlapping source or destination. Its contents on
// return are unspecified.
std::size_t guidedFilterScratchFloats(std::uint64_t width, std::uint64_t height, int lanes);
void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch);
void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch);

// The A,R,G,B form handing each piece of a row to `sink` as soon as it is
// filtered: sink(context, y, x0, x1, filtered) with the filtered pixels
// x0 <= x < x1 of row y (also in the destination). Pieces come concurrently,
// each pixel exactly once; the filter reads no source pixel of a piece after
// handing it over, so the sink may rewrite the source there (a caller that
// owns it can blend into it while the rows are still in the cache).
using GuidedFilterRowSink = void (*)(void* context, std::int64_t y, std::int32_t x0, std::int32_t x1,
                                     const float* filtered);
void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch, GuidedFilterRowSink sink, void* context);
