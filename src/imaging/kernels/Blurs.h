#pragma once
// The blurs of the pixel kernel library.
//
// Conventions (see PixelViews.h): destination first, then source, then the
// kernel's parameters, except fast_blur and fast_blur_argb, which take the
// source first. Width and height come from the views; destination and source
// must have the same size. All kernels are synchronous and return nothing.
//
//   kernel                        in place (destination == source)
//   PXFX_GaussianBlurF            allowed
//   PXFX_GaussianBlurARGBFFFF     not allowed
//   PXFX_FastBlurPlanarF          allowed (no second image: a ring of r + 128 rows)
//   PXFX_FastBlurARGBFFFF         allowed (no second image: a ring of r + 32 rows)
//   PXFX_FastBlurColumn*          not allowed
//   PXFX_FastGaussianBlurPlanarF  allowed
//   PXFX_BoxBlur_ARGBFFFF         allowed
//   fast_blur, fast_blur_argb     not allowed
//
// The running-sum box blurs keep single-precision sums updated incrementally;
// on large images and radii they can leave tiny negative values where the
// exact mean is 0. Consumers that need non-negative values clamp.
#include <cstdint>
#include <vector>

#include "imaging/kernels/PixelViews.h"

// Gaussian blur of a plane. Kernel size k = 2*ceil(sigma) + 1 (at least 3),
// entry weight exp(-(e*d/sigma)^2) for the distance d from the centre,
// normalised; edges extended. A sigma that is not positive gives a copy.
void PXFX_GaussianBlurF(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstPlaneF source, float sigma);

// The same kernel on all four lanes of an A,R,G,B image. Not in place.
void PXFX_GaussianBlurARGBFFFF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                               float sigma);

// Box mean over a (2r+1) x (2r+1) window with edge replication, by running
// sums over four column stripes (each stripe's horizontal sums start at its
// first column; the work itself is spread over all cores). Radius 0 copies.
// Stops the program with "width > 0 && height > 0 && radius >= 0" when the
// arguments are invalid.
void PXFX_FastBlurPlanarF(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstPlaneF source, int32_t radius);

// Columns firstColumn <= x < endColumn of PXFX_FastBlurPlanarF (clamped to the
// image). Not in place.
void PXFX_FastBlurColumnPlanarF(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstPlaneF source,
                                int32_t radius, int32_t firstColumn, int32_t endColumn);

// The box mean on all four lanes (alpha included); the sum is divided by
// (2r+1)^2 per pixel. Not in place; no argument checks.
void PXFX_FastBlurARGBFFFF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                           uint32_t radius);
void PXFX_FastBlurColumnARGBFFFF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                                 uint32_t radius, int32_t firstColumn, int32_t endColumn);

// Three box passes of radius trunc(0.39 r): a Gaussian-like blur whose cost
// does not grow with the radius. Radii 0..2 give a copy.
void PXFX_FastGaussianBlurPlanarF(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstPlaneF source,
                                  int32_t radius);

// Box blur through 8 bits: k = r (odd) or r + 1 (even); output values are
// multiples of 1/255 and alpha is 1.0. Platform errors are logged as
// "PXFX_BoxBlur_ARGBFFFF error %li" and processing continues.
void PXFX_BoxBlur_ARGBFFFF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                           int32_t radius);

// SOURCE FIRST. Integer box mean (truncating) of one 8-bit channel over a
// (2*verticalRadius+1) x (2*horizontalRadius+1) window with edge replication,
// single-threaded. `scratch` holds at least width 32-bit integers and belongs
// to the caller. Not in place.
void fast_blur(umbrix::kernels::ConstByteChannel source, umbrix::kernels::ByteChannel destination,
               int32_t verticalRadius, int32_t horizontalRadius, int32_t* scratch);

// SOURCE FIRST. fast_blur on bytes 1, 2, 3 (R, G, B) of every pixel; byte 0
// (alpha) of the destination is not written. Not in place.
void fast_blur_argb(umbrix::kernels::ConstImageARGB8 source, umbrix::kernels::ImageARGB8 destination,
                    int32_t verticalRadius, int32_t horizontalRadius);

namespace umbrix::kernels {
// The widest vectors the box blurs' horizontal steps may use: by default the
// widest this processor runs (A,R,G,B: AVX-512, else AVX2; a plane: SSE);
// Plain: the plain loops. Every form gives the same bits; tests narrow it to
// compare them.
enum class BoxBlurVectors { Widest, Avx2, Plain };
void setBoxBlurVectors(BoxBlurVectors widest);

// One side of the separable Gaussian kernel the blurs above use for `sigma`:
// 2*ceil(sigma) + 1 (at least 3) normalised weights, symmetric about the centre.
std::vector<float> gaussianKernel1D(float sigma);
}  // namespace umbrix::kernels
