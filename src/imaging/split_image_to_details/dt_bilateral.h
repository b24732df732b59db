#pragma once
// Bilateral grid on a gray plane with values in 0..1: every pixel is splatted
// as a density into a coarse (x, y, value) grid, the grid is blurred with a
// five-tap binomial along x and y and differentiated along the value axis,
// and each pixel moves by a correction read back by trilinear interpolation.
#include <cstdint>

struct dt_bilateral_t {
    int size_x;         // grid cells along x, 5..901
    int size_y;         // grid cells along y, 5..901
    int size_z;         // grid cells along the value axis, 5..51
    int width;          // image width in pixels
    int height;         // image height in pixels
    float sigma_s;      // pixels per grid step in x and y (fitted to the grid)
    float sigma_r;      // value per grid step along z (fitted to the grid)
    float* buf;         // size_x * size_y * size_z floats, index x + size_x * (y + size_y * z)
};

// New record with a zeroed grid, or null when it cannot be allocated.
// sigma_s is taken as at least 1 pixel and sigma_r as at least 1/255.
dt_bilateral_t* dt_bilateral_init(int width, int height, float sigma_s, float sigma_r);
// Adds the density of every pixel of `in` (width x height floats).
void dt_bilateral_splat(dt_bilateral_t* b, const float* in);
// Binomial blur along x and y, derivative along z, in place.
void dt_bilateral_blur(dt_bilateral_t* b);
// out = max(0, clamp(in, 0, 1) + detail * sigma_r * -0.04 * grid(in)).
void dt_bilateral_slice(const dt_bilateral_t* b, const float* in, float* out, float detail);
// out = max(0, out + detail * sigma_r * -0.04 * grid(in)).
void dt_bilateral_slice_to_output(const dt_bilateral_t* b, const float* in, float* out, float detail);
void dt_bilateral_free(dt_bilateral_t* b);

// The whole filter: init, splat, blur, slice with detail -1, free. Source and
// destination are distinct. When the grid cannot be allocated the
// destination receives a copy of the source.
void dt_bilateral_gray(const float* in, float* out, std::uint32_t width, std::uint32_t height, float sigma_s,
                       float sigma_r);

// Byte size of the grid for these arguments. Note: the value axis is sized
// from 100 / sigma_r here (init uses 1 / sigma_r), so this is an upper-side
// estimate rather than the exact allocation.
std::uint64_t dt_bilateral_memory_use(int width, int height, float sigma_s, float sigma_r);
std::uint64_t dt_bilateral_singlebuffer_size(int width, int height, float sigma_s, float sigma_r);

namespace dt_bilateral_detail {
// Row-level entry points with a selectable vector width (4 or 1); the
// four-wide and one-by-one paths must agree bit for bit. Used by tests.
void splat_rows(dt_bilateral_t* b, const float* in, int lanes);
void slice_rows(const dt_bilateral_t* b, const float* in, float* out, float detail, bool add_to_output, int lanes);
}  // namespace dt_bilateral_detail
