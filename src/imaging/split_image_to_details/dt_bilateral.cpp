#include "imaging/split_image_to_details/dt_bilateral.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Clamps to [0, hi]; NaN goes to 0.
inline float clamp_position(float p, float hi)
{
    if (!(p >= 0.0f))
        return 0.0f;
    return p > hi ? hi : p;
}

inline float clamp_unit(float v) { return clamp_position(v, 1.0f); }

float sane_spatial_sigma(float s) { return (s >= 1.0f && s <= 1e30f) ? s : (s > 1e30f ? 1e30f : 1.0f); }
float sane_range_sigma(float s)
{
    constexpr float kMin = 1.0f / 255.0f;
    return (s >= kMin && s <= 1e30f) ? s : (s > 1e30f ? 1e30f : kMin);
}

// round(extent / sigma) clamped to lo..hi, plus one.
int grid_cells(float extent, float sigma, float lo, float hi)
{
    float n = std::round(extent / sigma);
    n = std::min(std::max(n, lo), hi);
    return int(n) + 1;
}

// Lower cell and fraction of a position along one axis.
struct Cell {
    int i;
    float f;
};

inline Cell cell_of(float position, int size)
{
    const float p = clamp_position(position, float(size - 1));
    const int i = int(std::min(p, float(size - 2)));
    return {i, p - float(i)};
}

std::vector<Cell> axis_cells(int pixels, float inverse_sigma, int size)
{
    std::vector<Cell> cells(std::size_t(std::max(pixels, 0)));
    for (int p = 0; p < pixels; ++p)
        cells[std::size_t(p)] = cell_of(float(p) * inverse_sigma, size);
    return cells;
}

// A row table (the grid's x and z extent for one image row) pays off when it
// is small next to the row; otherwise pixels go to the grid directly.
inline bool use_row_table(const dt_bilateral_t* b)
{
    return std::size_t(b->size_x) * std::size_t(b->size_z) <= 2 * std::size_t(b->width);
}

// A pixel's x and z spread: weights of the four (x, z) corners.
struct Spread {
    std::size_t x, z;  // lower corner
    float w00, w10, w01, w11;
};

inline Spread spread_of(Cell cx, Cell cz)
{
    const float x0 = 1.0f - cx.f, x1 = cx.f;
    const float z0 = 1.0f - cz.f, z1 = cz.f;
    return {std::size_t(cx.i), std::size_t(cz.i), x0 * z0, x1 * z0, x0 * z1, x1 * z1};
}

// Bilinear read over x and z of the grid interpolated along y; `t00` etc.
// are the y-interpolated corner values.
inline float bilinear(Cell cx, Cell cz, float t00, float t10, float t01, float t11)
{
    const float lo = (1.0f - cx.f) * t00 + cx.f * t10;
    const float hi = (1.0f - cx.f) * t01 + cx.f * t11;
    return (1.0f - cz.f) * lo + cz.f * hi;
}

// Splats the image rows whose lower grid row is `group`; they add to grid
// rows group and group + 1 only. Each image row is first gathered into a
// zeroed (x, z) table when that pays off, then added to its two grid rows
// with the row's y weights. Rows and the pixels of a row are taken in
// ascending order.
// Pixels of one row: into the row table (even and odd pixels into two
// halves, which keeps neighbouring pixels' additions to the same cell apart),
// or straight into the two grid rows.
template <bool Tabled>
void splat_row(const float* row, int w, const Cell* cols, float inv_r, int zsize, std::size_t sx, std::size_t plane,
               float* t0, float* t1, float* const layer[2], const float wy[2], int lanes)
{
    auto put = [&](int i, const Spread& p) {
        if constexpr (Tabled) {
            float* t = ((i & 1) ? t1 : t0) + p.z * sx + p.x;
            t[0] += p.w00;
            t[1] += p.w10;
            t[sx] += p.w01;
            t[sx + 1] += p.w11;
        } else {
            for (int dy = 0; dy < 2; ++dy) {
                float* g = layer[dy] + p.z * plane + p.x;
                g[0] += wy[dy] * p.w00;
                g[1] += wy[dy] * p.w10;
                g[plane] += wy[dy] * p.w01;
                g[plane + 1] += wy[dy] * p.w11;
            }
        }
    };
    int i = 0;
    if (lanes == 4) {
        for (; i + 4 <= w; i += 4) {
            Spread p[4];
            for (int k = 0; k < 4; ++k)
                p[k] = spread_of(cols[i + k], cell_of(clamp_unit(row[i + k]) * inv_r, zsize));
            for (int k = 0; k < 4; ++k)
                put(i + k, p[k]);
        }
    }
    for (; i < w; ++i)
        put(i, spread_of(cols[i], cell_of(clamp_unit(row[i]) * inv_r, zsize)));
}

void splat_group(dt_bilateral_t* b, const float* in, const Cell* cols, const Cell* rows, int group, int lanes,
                 std::vector<float>& table)
{
    const std::size_t sx = std::size_t(b->size_x), sy = std::size_t(b->size_y), sz = std::size_t(b->size_z);
    const std::size_t plane = sx * sy;
    const float norm = 100.0f / (b->sigma_s * b->sigma_s);
    const float inv_r = 1.0f / b->sigma_r;
    const int zsize = b->size_z;
    const int w = b->width;
    const bool tabled = use_row_table(b);
    const std::size_t half = sx * sz;
    if (tabled)
        table.resize(2 * half);
    // The rows of the group are contiguous (cells are monotonic in the row).
    const Cell* rows_end = rows + b->height;
    const Cell* first = std::lower_bound(rows, rows_end, group, [](const Cell& c, int v) { return c.i < v; });
    const Cell* last = std::upper_bound(first, rows_end, group, [](int v, const Cell& c) { return v < c.i; });
    for (const Cell* r = first; r < last; ++r) {
        const int j = int(r - rows);
        const Cell cy = *r;
        const float* row = in + std::size_t(j) * std::size_t(w);
        const float wy[2] = {(1.0f - cy.f) * norm, cy.f * norm};
        float* const layer[2] = {b->buf + std::size_t(cy.i) * sx, b->buf + std::size_t(cy.i + 1) * sx};
        if (!tabled) {
            splat_row<false>(row, w, cols, inv_r, zsize, sx, plane, nullptr, nullptr, layer, wy, lanes);
            continue;
        }
        float* t0 = table.data();
        float* t1 = t0 + half;
        std::fill(table.begin(), table.end(), 0.0f);
        splat_row<true>(row, w, cols, inv_r, zsize, sx, plane, t0, t1, layer, wy, lanes);
        for (std::size_t k = 0; k < half; ++k)
            t0[k] += t1[k];
        for (int dy = 0; dy < 2; ++dy) {
            for (std::size_t z = 0; z < sz; ++z) {
                float* g = layer[dy] + z * plane;
                const float* t = t0 + z * sx;
                for (std::size_t x = 0; x < sx; ++x)
                    g[x] += wy[dy] * t[x];
            }
        }
    }
}

// The grid interpolated along y for one image row: sz layers of sx floats.
void row_table(const dt_bilateral_t* b, Cell cy, std::vector<float>& table)
{
    const std::size_t sx = std::size_t(b->size_x), sy = std::size_t(b->size_y), sz = std::size_t(b->size_z);
    table.resize(sx * sz);
    const float w0 = 1.0f - cy.f, w1 = cy.f;
    for (std::size_t z = 0; z < sz; ++z) {
        const float* g0 = b->buf + z * sx * sy + std::size_t(cy.i) * sx;
        const float* g1 = g0 + sx;
        float* t = table.data() + z * sx;
        for (std::size_t x = 0; x < sx; ++x)
            t[x] = w0 * g0[x] + w1 * g1[x];
    }
}

void slice_row(const dt_bilateral_t* b, const float* in, float* out, const Cell* cols, Cell cy,
               const float* table, float norm, bool add_to_output, int lanes)
{
    const std::size_t sx = std::size_t(b->size_x), plane = sx * std::size_t(b->size_y);
    const float inv_r = 1.0f / b->sigma_r;
    const int zsize = b->size_z;
    const int w = b->width;
    const float* g0 = b->buf + std::size_t(cy.i) * sx;
    const float* g1 = g0 + sx;
    const float w0 = 1.0f - cy.f, w1 = cy.f;
    auto one = [&](int i, float v, Cell cz) {
        const Cell cx = cols[i];
        float r;
        if (table) {
            const float* t = table + std::size_t(cz.i) * sx + std::size_t(cx.i);
            r = bilinear(cx, cz, t[0], t[1], t[sx], t[sx + 1]);
        } else {
            const std::size_t k = std::size_t(cz.i) * plane + std::size_t(cx.i);
            r = bilinear(cx, cz, w0 * g0[k] + w1 * g1[k], w0 * g0[k + 1] + w1 * g1[k + 1],
                         w0 * g0[k + plane] + w1 * g1[k + plane], w0 * g0[k + plane + 1] + w1 * g1[k + plane + 1]);
        }
        const float base = add_to_output ? out[i] : v;
        const float o = base + norm * r;
        out[i] = o > 0.0f ? o : 0.0f;
    };
    int i = 0;
    if (lanes == 4) {
        for (; i + 4 <= w; i += 4) {
            float v[4];
            Cell cz[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = clamp_unit(in[i + k]);
                cz[k] = cell_of(v[k] * inv_r, zsize);
            }
            for (int k = 0; k < 4; ++k)
                one(i + k, v[k], cz[k]);
        }
    }
    for (; i < w; ++i) {
        const float v = clamp_unit(in[i]);
        one(i, v, cell_of(v * inv_r, zsize));
    }
}

// Five-tap binomial of one line (n >= 5) with the outside taps dropped.
template <typename Get, typename Put>
inline void binomial5(int n, Get b, Put put)
{
    put(0, 0.375f * b(0) + 0.25f * b(1) + 0.0625f * b(2));
    put(1, 0.375f * b(1) + 0.25f * (b(0) + b(2)) + 0.0625f * b(3));
    for (int i = 2; i < n - 2; ++i)
        put(i, 0.375f * b(i) + 0.25f * (b(i - 1) + b(i + 1)) + 0.0625f * (b(i - 2) + b(i + 2)));
    put(n - 2, 0.375f * b(n - 2) + 0.25f * (b(n - 3) + b(n - 1)) + 0.0625f * b(n - 4));
    put(n - 1, 0.375f * b(n - 1) + 0.25f * b(n - 2) + 0.0625f * b(n - 3));
}

void blur_line(float* line, int n, std::vector<float>& scratch)
{
    scratch.assign(line, line + n);
    const float* s = scratch.data();
    binomial5(n, [s](int i) { return s[i]; }, [line](int i, float v) { line[i] = v; });
}

// Rows of `plane` (size_y rows of size_x) filtered vertically from a copy.
void blur_vertical(float* plane, int sx, int sy, std::vector<float>& scratch)
{
    scratch.assign(plane, plane + std::size_t(sx) * std::size_t(sy));
    const float* s = scratch.data();
    auto row = [s, sx](int y) { return s + std::size_t(y) * std::size_t(sx); };
    auto out = [plane, sx](int y) { return plane + std::size_t(y) * std::size_t(sx); };
    const int n = sy;
    {
        const float *b0 = row(0), *b1 = row(1), *b2 = row(2);
        float* o = out(0);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.375f * b0[x] + 0.25f * b1[x] + 0.0625f * b2[x];
    }
    {
        const float *b0 = row(0), *b1 = row(1), *b2 = row(2), *b3 = row(3);
        float* o = out(1);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.375f * b1[x] + 0.25f * (b0[x] + b2[x]) + 0.0625f * b3[x];
    }
    for (int y = 2; y < n - 2; ++y) {
        const float *bm2 = row(y - 2), *bm1 = row(y - 1), *b = row(y), *bp1 = row(y + 1), *bp2 = row(y + 2);
        float* o = out(y);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.375f * b[x] + 0.25f * (bm1[x] + bp1[x]) + 0.0625f * (bm2[x] + bp2[x]);
    }
    {
        const float *b4 = row(n - 4), *b3 = row(n - 3), *b2 = row(n - 2), *b1 = row(n - 1);
        float* o = out(n - 2);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.375f * b2[x] + 0.25f * (b3[x] + b1[x]) + 0.0625f * b4[x];
    }
    {
        const float *b3 = row(n - 3), *b2 = row(n - 2), *b1 = row(n - 1);
        float* o = out(n - 1);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.375f * b1[x] + 0.25f * b2[x] + 0.0625f * b3[x];
    }
}

// Derivative along z of every (x, y) line of one grid row y, computed on
// whole x rows at a time (the arithmetic per cell is that of one line).
void blur_line_z(dt_bilateral_t* b, int y, std::vector<float>& scratch)
{
    const int sx = b->size_x, sy = b->size_y, n = b->size_z;
    const std::size_t plane = std::size_t(sx) * std::size_t(sy);
    float* first = b->buf + std::size_t(y) * std::size_t(sx);
    scratch.resize(std::size_t(n) * std::size_t(sx));
    for (int z = 0; z < n; ++z)
        std::memcpy(scratch.data() + std::size_t(z) * sx, first + z * plane, sizeof(float) * std::size_t(sx));
    const float* s = scratch.data();
    auto row = [s, sx](int z) { return s + std::size_t(z) * std::size_t(sx); };
    auto out = [first, plane](int z) { return first + std::size_t(z) * plane; };
    {
        const float *b1 = row(1), *b2 = row(2);
        float* o = out(0);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.25f * b1[x] + 0.125f * b2[x];
    }
    {
        const float *b0 = row(0), *b2 = row(2), *b3 = row(3);
        float* o = out(1);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.25f * (b2[x] - b0[x]) + 0.125f * b3[x];
    }
    for (int z = 2; z < n - 2; ++z) {
        const float *bm2 = row(z - 2), *bm1 = row(z - 1), *bp1 = row(z + 1), *bp2 = row(z + 2);
        float* o = out(z);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.25f * (bp1[x] - bm1[x]) + 0.125f * (bp2[x] - bm2[x]);
    }
    {
        const float *b4 = row(n - 4), *b3 = row(n - 3), *b1 = row(n - 1);
        float* o = out(n - 2);
        for (int x = 0; x < sx; ++x)
            o[x] = 0.25f * (b1[x] - b3[x]) - 0.125f * b4[x];
    }
    {
        const float *b3 = row(n - 3), *b2 = row(n - 2);
        float* o = out(n - 1);
        for (int x = 0; x < sx; ++x)
            o[x] = -0.25f * b2[x] - 0.125f * b3[x];
    }
}

}  // namespace

dt_bilateral_t* dt_bilateral_init(int width, int height, float sigma_s, float sigma_r)
{
    sigma_s = sane_spatial_sigma(sigma_s);
    sigma_r = sane_range_sigma(sigma_r);
    width = std::max(width, 0);
    height = std::max(height, 0);
    auto* b = static_cast<dt_bilateral_t*>(std::malloc(sizeof(dt_bilateral_t)));
    if (!b)
        return nullptr;
    b->size_x = grid_cells(float(width), sigma_s, 4.0f, 900.0f);
    b->size_y = grid_cells(float(height), sigma_s, 4.0f, 900.0f);
    b->size_z = grid_cells(1.0f, sigma_r, 4.0f, 50.0f);
    b->width = width;
    b->height = height;
    b->sigma_s = std::max(float(height) / float(b->size_y - 1), float(width) / float(b->size_x - 1));
    b->sigma_r = 1.0f / float(b->size_z - 1);
    // A zero-sized image would leave the spatial step at 0; any positive
    // step serves since nothing is splatted or sliced.
    if (!(b->sigma_s > 0.0f))
        b->sigma_s = 1.0f;
    const std::size_t bytes = std::size_t(b->size_x) * std::size_t(b->size_y) * std::size_t(b->size_z) * sizeof(float);
    const std::size_t rounded = (bytes + 63) & ~std::size_t(63);
    b->buf = static_cast<float*>(std::aligned_alloc(64, rounded));
    if (!b->buf) {
        std::free(b);
        return nullptr;
    }
    std::memset(b->buf, 0, rounded);
    return b;
}

void dt_bilateral_free(dt_bilateral_t* b)
{
    if (!b)
        return;
    std::free(b->buf);
    std::free(b);
}

namespace dt_bilateral_detail {

void splat_rows(dt_bilateral_t* b, const float* in, int lanes)
{
    const float inv_s = 1.0f / b->sigma_s;
    const std::vector<Cell> cols = axis_cells(b->width, inv_s, b->size_x);
    const std::vector<Cell> rows = axis_cells(b->height, inv_s, b->size_y);
    // Row groups g write grid rows g and g + 1, so the even groups never
    // touch the same cells, nor do the odd ones: splat all even groups in
    // parallel, then all odd ones. Every cell thus receives its terms in one
    // fixed order (its own group's rows, then those of the group below it,
    // or the reverse), whatever the thread count or timing.
    const int groups = b->size_y - 1;
    for (int parity = 0; parity < 2; ++parity) {
        const int count = (groups - parity + 1) / 2;
        tbb::parallel_for(tbb::blocked_range<int>(0, count, 1),
                          [&](const tbb::blocked_range<int>& r) {
                              std::vector<float> table;
                              for (int k = r.begin(); k != r.end(); ++k)
                                  splat_group(b, in, cols.data(), rows.data(), 2 * k + parity, lanes, table);
                          },
                          tbb::auto_partitioner());
    }
}

void slice_rows(const dt_bilateral_t* b, const float* in, float* out, float detail, bool add_to_output, int lanes)
{
    const float norm = detail * b->sigma_r * -0.04f;
    const float inv_s = 1.0f / b->sigma_s;
    const std::vector<Cell> cols = axis_cells(b->width, inv_s, b->size_x);
    const std::size_t w = std::size_t(b->width);
    tbb::parallel_for(tbb::blocked_range<int>(0, b->height, 1),
                      [&](const tbb::blocked_range<int>& r) {
                          std::vector<float> table;
                          const bool tabled = use_row_table(b);
                          for (int j = r.begin(); j != r.end(); ++j) {
                              const Cell cy = cell_of(float(j) * inv_s, b->size_y);
                              if (tabled)
                                  row_table(b, cy, table);
                              slice_row(b, in + std::size_t(j) * w, out + std::size_t(j) * w, cols.data(), cy,
                                        tabled ? table.data() : nullptr, norm, add_to_output, lanes);
                          }
                      },
                      tbb::auto_partitioner());
}

}  // namespace dt_bilateral_detail

void dt_bilateral_splat(dt_bilateral_t* b, const float* in) { dt_bilateral_detail::splat_rows(b, in, 4); }

void dt_bilateral_blur(dt_bilateral_t* b)
{
    const int sx = b->size_x, sy = b->size_y, sz = b->size_z;
    const std::size_t plane = std::size_t(sx) * std::size_t(sy);
    // Along x: every line of constant (y, z), one task per z plane.
    tbb::parallel_for(tbb::blocked_range<int>(0, sz, 1), [&](const tbb::blocked_range<int>& r) {
        std::vector<float> scratch;
        for (int z = r.begin(); z != r.end(); ++z)
            for (int y = 0; y < sy; ++y)
                blur_line(b->buf + std::size_t(z) * plane + std::size_t(y) * std::size_t(sx), sx, scratch);
    });
    // Along y: whole rows of a z plane at a time.
    tbb::parallel_for(tbb::blocked_range<int>(0, sz, 1), [&](const tbb::blocked_range<int>& r) {
        std::vector<float> scratch;
        for (int z = r.begin(); z != r.end(); ++z)
            blur_vertical(b->buf + std::size_t(z) * plane, sx, sy, scratch);
    });
    // Along z: derivative, one task per block of grid rows.
    tbb::parallel_for(tbb::blocked_range<int>(0, sy, 1), [&](const tbb::blocked_range<int>& r) {
        std::vector<float> scratch;
        for (int y = r.begin(); y != r.end(); ++y)
            blur_line_z(b, y, scratch);
    });
}

void dt_bilateral_slice(const dt_bilateral_t* b, const float* in, float* out, float detail)
{
    dt_bilateral_detail::slice_rows(b, in, out, detail, false, 4);
}

void dt_bilateral_slice_to_output(const dt_bilateral_t* b, const float* in, float* out, float detail)
{
    dt_bilateral_detail::slice_rows(b, in, out, detail, true, 4);
}

void dt_bilateral_gray(const float* in, float* out, std::uint32_t width, std::uint32_t height, float sigma_s,
                       float sigma_r)
{
    if (width == 0 || height == 0)
        return;
    auto copy_source = [&] {
        std::fprintf(stderr, "dt_bilateral_gray: cannot allocate the bilateral grid for %ux%u; copying the source\n",
                     width, height);
        std::memcpy(out, in, std::size_t(width) * std::size_t(height) * sizeof(float));
    };
    dt_bilateral_t* b = nullptr;
    if (width <= 0x7fffffffu && height <= 0x7fffffffu)
        b = dt_bilateral_init(int(width), int(height), sigma_s, sigma_r);
    if (!b)
        return copy_source();
    try {
        dt_bilateral_splat(b, in);
        dt_bilateral_blur(b);
        dt_bilateral_slice(b, in, out, -1.0f);
    } catch (const std::bad_alloc&) {
        copy_source();  // scratch rows for the passes could not be allocated
    }
    dt_bilateral_free(b);
}

std::uint64_t dt_bilateral_memory_use(int width, int height, float sigma_s, float sigma_r)
{
    sigma_s = sane_spatial_sigma(sigma_s);
    sigma_r = sane_range_sigma(sigma_r);
    const std::uint64_t sx = std::uint64_t(grid_cells(float(std::max(width, 0)), sigma_s, 4.0f, 900.0f));
    const std::uint64_t sy = std::uint64_t(grid_cells(float(std::max(height, 0)), sigma_s, 4.0f, 900.0f));
    const std::uint64_t sz = std::uint64_t(grid_cells(100.0f, sigma_r, 4.0f, 50.0f));
    return sx * sy * sz * sizeof(float);
}

std::uint64_t dt_bilateral_singlebuffer_size(int width, int height, float sigma_s, float sigma_r)
{
    return dt_bilateral_memory_use(width, height, sigma_s, sigma_r);
}
