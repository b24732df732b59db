// Bilateral filter of a gray plane of floats, one work item per pixel.
//
// Fixed widths: a (2 R + 1) x (2 R + 1) window with R = 3, spatial width
// sigma_s = 2 pixels and range width sigma_r = 0.1. Pixels outside the plane
// repeat the nearest edge pixel. Work items beyond width x height do nothing.
//
// The host's C++ filter (bilateral_filter_gray_cpu) computes the same sums in
// the same order.
#define BF_RADIUS 3
#define BF_SPATIAL_SCALE 0.125f   /* 1 / (2 sigma_s^2) */
#define BF_RANGE_SCALE 50.0f      /* 1 / (2 sigma_r^2) */

__kernel void bilateral_filter(__global const float* in, __global float* out, const uint width, const uint height)
{
    const size_t gid = get_global_id(0);
    if (gid >= (size_t)width * (size_t)height)
        return;
    const int x = (int)(gid % width);
    const int y = (int)(gid / width);
    const float centre = in[gid];
    float sum = 0.0f;
    float weights = 0.0f;
    for (int dy = -BF_RADIUS; dy <= BF_RADIUS; ++dy) {
        const int yy = clamp(y + dy, 0, (int)height - 1);
        for (int dx = -BF_RADIUS; dx <= BF_RADIUS; ++dx) {
            const int xx = clamp(x + dx, 0, (int)width - 1);
            const float v = in[(size_t)yy * width + (size_t)xx];
            const float d = v - centre;
            const float w = exp(-((float)(dx * dx + dy * dy) * BF_SPATIAL_SCALE + d * d * BF_RANGE_SCALE));
            sum += w * v;
            weights += w;
        }
    }
    out[gid] = sum / weights;
}
