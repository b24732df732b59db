#pragma once
// Vectorised image primitives shared by the pixel kernels: convolutions,
// box filters, planar 8-bit <-> float conversions and orientation steps.
//
// Every function is synchronous, spreads its rows over the worker threads with
// splits fixed by the image size (serial and parallel runs agree bit for bit)
// and returns 0 on success or a negative error code; it never throws. Edges
// are extended (pixels outside the image take the nearest edge pixel).
// Destination first, as in the pixel kernels. Unless stated otherwise the
// destination must not overlap the source.
#include <cstdint>
#include <span>

#include "imaging/kernels/PixelViews.h"

namespace umbrix::accel {

using Error = long;
inline constexpr Error kNoError = 0;
inline constexpr Error kInvalidParameter = -21773;  // sizes or kernel do not fit
inline constexpr Error kInternalError = -21776;     // the backend failed

// Separable filter of a plane: every output pixel is
//   sum_{j,i} kernelY[j] * kernelX[i] * src(x + i - cx, y + j - cy)
// with cx = kernelX.size()/2, cy = kernelY.size()/2 (odd sizes), edges
// extended. For the symmetric kernels used here, correlation = convolution.
Error separableFilterPlanarF(kernels::PlaneF dst, kernels::ConstPlaneF src, std::span<const float> kernelX,
                             std::span<const float> kernelY);
// The same on all four lanes of an A,R,G,B float image.
Error separableFilterARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src,
                              std::span<const float> kernelX, std::span<const float> kernelY);

// General k_w x k_h filter (row-major kernel, top row first; correlation,
// kernel not flipped), plus a bias added to every result; edges extended.
Error filterPlanarF(kernels::PlaneF dst, kernels::ConstPlaneF src, std::span<const float> kernel, int kernelWidth,
                    int kernelHeight, float bias = 0.0f);
Error filterARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src, std::span<const float> kernel,
                     int kernelWidth, int kernelHeight, float bias = 0.0f);

// Normalised box mean over a kernelWidth x kernelHeight window (odd sizes),
// edges extended, all four lanes.
Error boxConvolveARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src, int kernelWidth, int kernelHeight);
// The same on 8-bit A,R,G,B (rounded to nearest).
Error boxConvolveARGB8888(kernels::ImageARGB8 dst, kernels::ConstImageARGB8 src, int kernelWidth, int kernelHeight);

// Planar float -> 8 bits: v = (f - minFloat) * 255 / (maxFloat - minFloat),
// clamped to 0..255, rounded to nearest (NaN gives 0). The planes must have the
// same size. Use kernels::asPlanar to convert interleaved buffers.
Error convertPlanarFtoPlanar8(kernels::Plane8 dst, kernels::ConstPlaneF src, float maxFloat = 1.0f,
                              float minFloat = 0.0f);
// Planar 8 bits -> float: f = minFloat + b * (maxFloat - minFloat) / 255,
// computed exactly per byte value (0 -> minFloat, 255 -> maxFloat).
Error convertPlanar8toPlanarF(kernels::PlaneF dst, kernels::ConstPlane8 src, float maxFloat = 1.0f,
                              float minFloat = 0.0f);

// Orientation steps on A,R,G,B float images (exact copies).
Error reflectHorizontalARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src);  // mirror left-right
Error reflectVerticalARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src);    // mirror top-bottom
// Rotate by quarterTurns x 90 degrees counter-clockwise (0..3); dst must be
// height x width for odd turns.
Error rotate90ARGBFFFF(kernels::ImageARGBF dst, kernels::ConstImageARGBF src, int quarterTurns);

}  // namespace umbrix::accel
