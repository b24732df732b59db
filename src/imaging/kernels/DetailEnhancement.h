#pragma once
// Three-band detail boost from a four-level detail pyramid of the picture's
// luma, rebuilt into YCbCr colour.
#include "imaging/kernels/PixelViews.h"

// Levels L0..L3 come from split_color_image_to_gray_details on the 8-bit
// picture (spatial widths 1, 2s, 3s, 8s; range widths 1, 0.1r, 0.1r, 0.1r;
// truncated-kernel filter) and are kept in DetailLevelCache::shared() for the
// next call: with `recompute` false they are reused as they are, unless they
// are missing or were built for another size, in which case they are built
// anew. For band b (0: picture - L1, 1: L1 - L2, 2: L2 - L3) the gain gb is
// multiplied by 4 and applied with weight lb where |db| / max |db| < tb, 1
// elsewhere. Alpha becomes 1. Calls are serialised by the cache's lock.
void PXFX_DetailEnhancement(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                            bool recompute, float g0, float t0, float l0, float g1, float t1, float l1, float g2,
                            float t2, float l2, float spatialScale, float rangeScale);
