// Bilateral filter of a gray plane of floats, one work item per pixel.
//
// Fixed widths: a (2 R + 1) x (2 R + 1) window with R = 3, spatial width
// sigma_s = 2 pixels and range width sigma_r = 0.1. Pixels outside the plane
// repeat the nearest edge pixel. Work items beyond width x height do nothing.
//
// Each window row is one float8 (columns x - 3 .. x + 3; the eighth lane is
// left out of the sums), so the weights of a row come from one vector exp. The exponents are those of the host's C++ filter
// (bilateral_filter_gray_cpu); the sums are added in another order, so the
// results agree with it to a few units in the last place.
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
    const int last = (int)width - 1;
    const float centre = in[gid];
    const float8 dx2 = (float8)(9.0f, 4.0f, 1.0f, 0.0f, 1.0f, 4.0f, 9.0f, 0.0f);
    // Columns x - 3 .. x + 4 all inside the row: one vector load.
    const int inside = x >= BF_RADIUS && x + BF_RADIUS + 1 <= last;
    float8 sum = (float8)(0.0f);
    float8 weights = (float8)(0.0f);
    for (int dy = -BF_RADIUS; dy <= BF_RADIUS; ++dy) {
        const int yy = clamp(y + dy, 0, (int)height - 1);
        __global const float* row = in + (size_t)yy * width;
        float8 v;
        if (inside) {
            v = vload8(0, row + (x - BF_RADIUS));
        } else {
            v = (float8)(row[clamp(x - 3, 0, last)], row[clamp(x - 2, 0, last)], row[clamp(x - 1, 0, last)], row[x],
                         row[clamp(x + 1, 0, last)], row[clamp(x + 2, 0, last)], row[clamp(x + 3, 0, last)], 0.0f);
        }
        const float8 d = v - centre;
        const float8 w = exp(-((dx2 + (float)(dy * dy)) * BF_SPATIAL_SCALE + d * d * BF_RANGE_SCALE));
        sum += w * v;
        weights += w;
    }
    const float s = ((sum.s0 + sum.s1) + (sum.s2 + sum.s3)) + ((sum.s4 + sum.s5) + sum.s6);
    const float t = ((weights.s0 + weights.s1) + (weights.s2 + weights.s3)) + ((weights.s4 + weights.s5) + weights.s6);
    out[gid] = s / t;
}
