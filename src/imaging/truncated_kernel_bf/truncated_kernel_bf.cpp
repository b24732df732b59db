/*
 * Instantiates the float filter once and runs it with the source as both base and edge plane.
 */
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

template class Image_filter_truncated<Array_2D<float>, Array_2D<float>, float>;

void truncated_kernel_bf_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                              float sigma_s, float sigma_r)
{
    if (width == 0 || height == 0)
        return;
    // Construction already scans the source and sizes the grid.
    Image_filter_truncated<Array_2D<float>, Array_2D<float>, float> filter(source, source, width, height, sigma_s,
                                                                           sigma_r, destination);
    filter.fast_LBF();
}
