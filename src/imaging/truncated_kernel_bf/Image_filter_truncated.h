#pragma once
// Fast bilateral filter on a downsampled grid (the signal-processing
// approximation of Paris and Durand) with the Gaussian replaced by a truncated
// binomial kernel: every pixel is splatted into a coarse (x, y, value) grid of
// {value sum, weight} cells, the grid is blurred twice along each axis with
// [1 2 1]/4, and each pixel reads back V / W by trilinear interpolation.
//
// Work is split with oneTBB: splatting by whole grid-x slabs (each slab's
// columns and rows are added in a fixed order, so two runs are bit-identical
// whatever the thread timing), blurring by grid x position, slicing by rows.
#include "imaging/truncated_kernel_bf/Array_3D.h"
#include "imaging/truncated_kernel_bf/Mixed_vector.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/mutex.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

template <typename Base_array, typename Edge_array, typename Real>
class Image_filter_truncated;

namespace truncated_kernel_bf_detail {

// Upper bounds that keep tiny spatial widths on large planes from
// allocating gigabytes: cells per grid (each cell is 8 bytes, two grids are
// live during the blur) and cells along the range axis.
inline constexpr std::uint64_t kMaxGridCells = std::uint64_t(1) << 23;
inline constexpr std::uint64_t kMaxRangeSteps = 1024;

// Clamps v to [lo, hi]; NaN goes to lo.
inline float clamp_position(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

}  // namespace truncated_kernel_bf_detail

// Splats the image columns of whole grid-x slabs. The slab's lock is held
// while its cells are written; slabs never share cells.
template <typename Filter>
class tbb_build_grid_t {
public:
    using grid_type = typename Filter::grid_type;
    tbb_build_grid_t(const Filter* filter, grid_type* grid, tbb::mutex* locks,
                     const std::uint64_t* slab_first_column, const std::uint32_t* row_cell)
        : filter_(filter), grid_(grid), locks_(locks), slab_first_column_(slab_first_column), row_cell_(row_cell) {}

    // A task takes a run of whole slabs and reads their columns row by row
    // (one contiguous stretch of each image row). Within a slab, rows sharing
    // a grid y cell are contiguous: they are gathered in two columns (even
    // and odd pixels, so that neighbours adding to the same cell do not wait
    // on each other) and the sum is stored when the grid y cell changes. The
    // order of additions to every cell is thus fixed by the image alone.
    void operator()(const tbb::blocked_range<unsigned long>& range) const
    {
        const Filter& f = *filter_;
        const float inv_r = float(f.inverse_range_sigma_);
        const float emin = float(f.edge_min_);
        const float zmax = float(f.nz_ - 4);  // highest cell nz - 2, less the offset of 2
        const std::uint64_t nz = f.nz_;
        const unsigned long gb = range.begin(), ge = range.end();
        if (slab_first_column_[gb] == slab_first_column_[ge])
            return;
        const std::uint64_t slabs = ge - gb;
        std::vector<Mixed_vector> scratch(2 * nz * slabs);  // per slab: even column, odd column
        for (unsigned long gx = gb; gx != ge; ++gx)
            locks_[gx].lock();

        std::uint32_t current = row_cell_[0];
        auto flush = [&] {
            for (std::uint64_t k = 0; k < slabs; ++k) {
                Mixed_vector* even = scratch.data() + 2 * nz * k;
                Mixed_vector* odd = even + nz;
                Mixed_vector* column = grid_->data() + grid_->index(gb + k, current, 0);
                for (std::uint64_t z = 0; z < nz; ++z) {
                    column[z] += even[z] + odd[z];
                    even[z] = odd[z] = Mixed_vector{};
                }
            }
        };
        for (std::uint64_t y = 0; y < f.height_; ++y) {
            if (row_cell_[y] != current) {
                flush();
                current = row_cell_[y];
            }
            const auto* base_row = f.base_ + y * f.width_;
            const auto* edge_row = f.edge_ + y * f.width_;
            for (std::uint64_t k = 0; k < slabs; ++k) {
                Mixed_vector* halves[2] = {scratch.data() + 2 * nz * k, scratch.data() + 2 * nz * k + nz};
                const std::uint64_t x1 = slab_first_column_[gb + k + 1];
                for (std::uint64_t x = slab_first_column_[gb + k]; x < x1; ++x) {
                    const float pz = truncated_kernel_bf_detail::clamp_position(
                        (float(edge_row[x]) - emin) * inv_r + 0.5f, 0.0f, zmax);
                    Mixed_vector& cell = halves[x & 1][std::uint64_t(pz) + 2];
                    cell.value += float(base_row[x]);
                    cell.weight += 1.0f;
                }
            }
        }
        flush();
        for (unsigned long gx = gb; gx != ge; ++gx)
            locks_[gx].unlock();
    }

private:
    const Filter* filter_;
    grid_type* grid_;
    tbb::mutex* locks_;
    const std::uint64_t* slab_first_column_;
    const std::uint32_t* row_cell_;
};

// One [1 2 1]/4 pass along one axis over the inner cells: reads one grid,
// writes the other, each task its own grid x positions.
template <typename Filter>
class tbb_blur_grid_t {
public:
    using grid_type = typename Filter::grid_type;
    tbb_blur_grid_t(const Filter* filter, grid_type* write, const grid_type* read, std::uint64_t offset)
        : filter_(filter), write_(write), read_(read), offset_(offset) {}

    void operator()(const tbb::blocked_range<unsigned long>& range) const
    {
        const std::uint64_t ny = std::uint64_t(read_->y_size());
        const std::uint64_t nz = std::uint64_t(read_->z_size());
        // Cells are two floats; the inner z run of a (x, y) line is contiguous.
        const float* src = reinterpret_cast<const float*>(read_->data());
        float* dst = reinterpret_cast<float*>(write_->data());
        const std::uint64_t off = 2 * offset_;
        for (unsigned long x = range.begin(); x != range.end(); ++x) {
            for (std::uint64_t y = 1; y + 1 < ny; ++y) {
                const std::uint64_t first = 2 * ((x * ny + y) * nz + 1);
                const std::uint64_t last = 2 * ((x * ny + y) * nz + nz - 1);
                const float* s = src + first;
                float* d = dst + first;
                const std::uint64_t n = last - first;
                for (std::uint64_t k = 0; k < n; ++k)
                    d[k] = (s[k - off] + 2.0f * s[k] + s[k + off]) * 0.25f;
            }
        }
    }

private:
    const Filter* filter_;
    grid_type* write_;
    const grid_type* read_;
    std::uint64_t offset_;
};

// Reads the blurred grid back at every pixel of a block of rows.
template <typename Filter>
class tbb_process_result_t {
public:
    using grid_type = typename Filter::grid_type;
    struct Axis {
        std::uint32_t i, j;  // lower and upper cell
        float a;             // fraction towards j
    };
    tbb_process_result_t(const Filter* filter, const grid_type* grid, const Axis* columns, const Axis* rows)
        : filter_(filter), grid_(grid), columns_(columns), rows_(rows) {}

    // Each row first interpolates the grid along y into a table of nx * nz
    // cells when that table is small next to the row; otherwise the same
    // y-interpolated corners are computed per pixel. Both give the same values.
    void operator()(const tbb::blocked_range<unsigned long>& range) const
    {
        const Filter& f = *filter_;
        const float inv_r = float(f.inverse_range_sigma_);
        const float emin = float(f.edge_min_);
        const float zmax = float(f.nz_ - 1);
        const std::uint32_t nz1 = std::uint32_t(f.nz_ - 1);
        const std::uint64_t nx = f.nx_, ny = f.ny_, nz = f.nz_;
        const Mixed_vector* g = grid_->data();
        const bool tabled = nx * nz <= 2 * f.width_;
        std::vector<Mixed_vector> table(tabled ? nx * nz : 0);
        std::vector<float> weights(f.width_);
        for (unsigned long y = range.begin(); y != range.end(); ++y) {
            const Axis ry = rows_[y];
            const float wy0 = 1.0f - ry.a, wy1 = ry.a;
            auto lerp_y = [wy0, wy1](const Mixed_vector& lo, const Mixed_vector& hi) {
                return Mixed_vector{wy0 * lo.value + wy1 * hi.value, wy0 * lo.weight + wy1 * hi.weight};
            };
            if (tabled) {
                for (std::uint64_t gx = 0; gx < nx; ++gx) {
                    const Mixed_vector* lo = g + (gx * ny + ry.i) * nz;
                    const Mixed_vector* hi = g + (gx * ny + ry.j) * nz;
                    Mixed_vector* t = table.data() + gx * nz;
                    for (std::uint64_t z = 0; z < nz; ++z)
                        t[z] = lerp_y(lo[z], hi[z]);
                }
            }
            const auto* edge_row = f.edge_ + y * f.width_;
            auto* out_row = f.output_ + y * f.width_;
            // Interpolate value and weight per pixel, then divide and clamp
            // the whole row in one simple loop.
            auto interpolate = [&](auto corners) {
                for (std::uint64_t x = 0; x < f.width_; ++x) {
                    const Axis rx = columns_[x];
                    const float fz = truncated_kernel_bf_detail::clamp_position(
                        (float(edge_row[x]) - emin) * inv_r + 2.0f, 0.0f, zmax);
                    const std::uint32_t iz = std::min(std::uint32_t(fz), nz1);
                    const std::uint32_t jz = std::min(iz + 1, nz1);
                    const float az = fz - float(iz);
                    Mixed_vector c[4];  // (ix, iz), (ix, jz), (jx, iz), (jx, jz)
                    corners(rx, iz, jz, c);
                    const float wx0 = 1.0f - rx.a, wx1 = rx.a;
                    const float wz0 = 1.0f - az, wz1 = az;
                    out_row[x] = wx0 * (wz0 * c[0].value + wz1 * c[1].value) +
                                 wx1 * (wz0 * c[2].value + wz1 * c[3].value);
                    weights[x] = wx0 * (wz0 * c[0].weight + wz1 * c[1].weight) +
                                 wx1 * (wz0 * c[2].weight + wz1 * c[3].weight);
                }
            };
            if (tabled) {
                interpolate([&](const Axis& rx, std::uint32_t iz, std::uint32_t jz, Mixed_vector* c) {
                    const Mixed_vector* ti = table.data() + rx.i * nz;
                    const Mixed_vector* tj = table.data() + rx.j * nz;
                    c[0] = ti[iz];
                    c[1] = ti[jz];
                    c[2] = tj[iz];
                    c[3] = tj[jz];
                });
            } else {
                interpolate([&](const Axis& rx, std::uint32_t iz, std::uint32_t jz, Mixed_vector* c) {
                    const Mixed_vector* li = g + (rx.i * ny + ry.i) * nz;
                    const Mixed_vector* hi = g + (rx.i * ny + ry.j) * nz;
                    const Mixed_vector* lj = g + (rx.j * ny + ry.i) * nz;
                    const Mixed_vector* hj = g + (rx.j * ny + ry.j) * nz;
                    c[0] = lerp_y(li[iz], hi[iz]);
                    c[1] = lerp_y(li[jz], hi[jz]);
                    c[2] = lerp_y(lj[iz], hj[iz]);
                    c[3] = lerp_y(lj[jz], hj[jz]);
                });
            }
            for (std::uint64_t x = 0; x < f.width_; ++x) {
                float r = out_row[x] / weights[x];
                r = r < 0.0f ? 0.0f : r;
                out_row[x] = r > 1.0f ? 1.0f : r;
            }
        }
    }

private:
    const Filter* filter_;
    const grid_type* grid_;
    const Axis* columns_;
    const Axis* rows_;
};

template <typename Base_array, typename Edge_array, typename Real>
class Image_filter_truncated {
public:
    using base_value = typename Base_array::value_type;
    using edge_value = typename Edge_array::value_type;
    using grid_type = Array_3D<Mixed_vector>;

    // Stores the planes, scans the edge plane for its range and sizes the
    // grid. Spatial sigma is taken as at least 1 pixel and range sigma as at
    // least 1/255; when the grid would still exceed its cell budget the
    // widths are widened until it fits.
    Image_filter_truncated(const base_value* base, const edge_value* edge, std::uint64_t width,
                           std::uint64_t height, Real sigma_s, Real sigma_r, base_value* output)
        : base_(base), edge_(edge), output_(output), width_(width), height_(height)
    {
        sigma_s_ = (sigma_s >= Real(1)) ? sigma_s : Real(1);
        sigma_r_ = (sigma_r >= Real(1) / Real(255)) ? sigma_r : Real(1) / Real(255);
        if (!(sigma_s_ <= Real(1e30)))
            sigma_s_ = Real(1e30);
        if (!(sigma_r_ <= Real(1e30)))
            sigma_r_ = Real(1e30);
        scan_edge_range();
        if (edge_range_ / sigma_r_ > Real(truncated_kernel_bf_detail::kMaxRangeSteps))
            sigma_r_ = edge_range_ / Real(truncated_kernel_bf_detail::kMaxRangeSteps);
        size_grid();
        while (nx_ * ny_ * nz_ > truncated_kernel_bf_detail::kMaxGridCells) {
            sigma_s_ *= Real(1.0625);
            size_grid();
        }
    }

    // Builds, blurs and slices the grid into the output plane. When the grids
    // or their bookkeeping cannot be allocated the output receives a copy of
    // the base plane.
    void fast_LBF()
    {
        if (width_ == 0 || height_ == 0)
            return;
        try {
            run();
        } catch (const std::bad_alloc&) {
            fail_copy();
        }
    }

    // Splats every pixel into its nearest cell: value += base, weight += 1.
    // Every splatted cell lies in 2 .. n - 2 along each axis.
    void build_grid(grid_type& grid) const
    {
        std::unique_ptr<tbb::mutex[]> locks(new tbb::mutex[nx_]);
        // First image column of each grid x slab (columns map to slabs in
        // increasing order) and the grid y cell of each row.
        std::vector<std::uint64_t> first(nx_ + 1, 0);
        std::vector<std::uint32_t> row_cell(height_);
        const float inv_s = float(inverse_spatial_sigma_);
        std::uint64_t gx = 0;
        for (std::uint64_t x = 0; x < width_; ++x) {
            const std::uint64_t cell = std::uint64_t(float(x) * inv_s + 0.5f) + 2;
            while (gx < cell)
                first[++gx] = x;
        }
        while (gx < nx_)
            first[++gx] = width_;
        for (std::uint64_t y = 0; y < height_; ++y)
            row_cell[y] = std::uint32_t(std::uint64_t(float(y) * inv_s + 0.5f) + 2);

        tbb::parallel_for(tbb::blocked_range<unsigned long>(0, nx_, 1),
                          tbb_build_grid_t<Image_filter_truncated>(this, &grid, locks.get(), first.data(),
                                                                    row_cell.data()),
                          tbb::auto_partitioner());
    }

    Real spatial_sigma() const { return sigma_s_; }
    Real range_sigma() const { return sigma_r_; }
    std::uint64_t grid_size_x() const { return nx_; }
    std::uint64_t grid_size_y() const { return ny_; }
    std::uint64_t grid_size_z() const { return nz_; }
    float edge_minimum() const { return float(edge_min_); }
    float edge_maximum() const { return float(edge_max_); }

private:
    friend class tbb_build_grid_t<Image_filter_truncated>;
    friend class tbb_blur_grid_t<Image_filter_truncated>;
    friend class tbb_process_result_t<Image_filter_truncated>;

    void run()
    {
        grid_type grid{int(nx_), int(ny_), int(nz_)};
        if (!grid.valid())
            return fail_copy();
        build_grid(grid);
        grid_type other{int(nx_), int(ny_), int(nz_)};
        if (!other.valid())
            return fail_copy();

        // Two [1 2 1]/4 passes per axis, x then y then z; each pass reads the
        // grid written by the one before.
        const std::uint64_t offsets[3] = {ny_ * nz_, nz_, 1};
        for (int axis = 0; axis < 3; ++axis) {
            for (int pass = 0; pass < 2; ++pass) {
                grid.swap(other);
                // `other` now holds the latest values; write into `grid`.
                tbb::parallel_for(tbb::blocked_range<unsigned long>(1, nx_ - 1, 1),
                                  tbb_blur_grid_t<Image_filter_truncated>(this, &grid, &other, offsets[axis]),
                                  tbb::auto_partitioner());
            }
        }

        const auto columns = slice_axis(width_, nx_);
        const auto rows = slice_axis(height_, ny_);
        tbb::parallel_for(tbb::blocked_range<unsigned long>(0, height_, 1),
                          tbb_process_result_t<Image_filter_truncated>(this, &grid, columns.data(), rows.data()),
                          tbb::auto_partitioner());
    }

    struct Range {
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
    };

    // Minimum and maximum of the finite edge values (only the values matter).
    void scan_edge_range()
    {
        const std::uint64_t w = width_;
        const edge_value* edge = edge_;
        Range r = tbb::parallel_reduce(
            tbb::blocked_range<std::uint64_t>(0, height_), Range(),
            [w, edge](const tbb::blocked_range<std::uint64_t>& rows, Range acc) {
                for (std::uint64_t y = rows.begin(); y != rows.end(); ++y) {
                    const edge_value* row = edge + y * w;
                    for (std::uint64_t x = 0; x < w; ++x) {
                        const float v = float(row[x]);
                        if (std::isfinite(v)) {
                            acc.lo = v < acc.lo ? v : acc.lo;
                            acc.hi = v > acc.hi ? v : acc.hi;
                        }
                    }
                }
                return acc;
            },
            [](Range a, const Range& b) {
                a.lo = b.lo < a.lo ? b.lo : a.lo;
                a.hi = b.hi > a.hi ? b.hi : a.hi;
                return a;
            });
        if (!(r.lo <= r.hi))
            r.lo = r.hi = 0.0f;
        edge_min_ = r.lo;
        edge_max_ = r.hi;
        edge_range_ = edge_max_ - edge_min_;
        if (!std::isfinite(float(edge_range_)))
            edge_range_ = std::numeric_limits<float>::max();
    }

    void size_grid()
    {
        inverse_spatial_sigma_ = Real(1) / sigma_s_;
        inverse_range_sigma_ = Real(1) / sigma_r_;
        nx_ = (width_ ? std::uint64_t(Real(width_ - 1) / sigma_s_) : 0) + 5;
        ny_ = (height_ ? std::uint64_t(Real(height_ - 1) / sigma_s_) : 0) + 5;
        nz_ = std::uint64_t(edge_range_ / sigma_r_) + 5;
    }

    // Lower cell, upper cell and fraction of every pixel along one axis.
    std::vector<typename tbb_process_result_t<Image_filter_truncated>::Axis> slice_axis(std::uint64_t pixels,
                                                                                        std::uint64_t cells) const
    {
        std::vector<typename tbb_process_result_t<Image_filter_truncated>::Axis> axis(pixels);
        const float inv_s = float(inverse_spatial_sigma_);
        const std::uint64_t last = cells - 1;
        for (std::uint64_t p = 0; p < pixels; ++p) {
            const float f = float(p) * inv_s + 2.0f;
            const std::uint64_t i = std::min(std::uint64_t(f), last);
            const std::uint64_t j = std::min(i + 1, last);
            axis[p] = {std::uint32_t(i), std::uint32_t(j), f - float(i)};
        }
        return axis;
    }

    void fail_copy()
    {
        std::fprintf(stderr, "truncated_kernel_bf_gray: cannot allocate a %llux%llux%llu grid; copying the source\n",
                     (unsigned long long)nx_, (unsigned long long)ny_, (unsigned long long)nz_);
        for (std::uint64_t i = 0; i < width_ * height_; ++i)
            output_[i] = base_value(base_[i]);
    }

    const base_value* base_;
    const edge_value* edge_;
    Real sigma_s_ = 1;
    Real sigma_r_ = 1;
    Real inverse_spatial_sigma_ = 1;
    Real inverse_range_sigma_ = 1;
    base_value* output_;
    std::uint64_t width_;
    std::uint64_t height_;
    Real edge_min_ = 0;
    Real edge_max_ = 0;
    Real edge_range_ = 0;
    std::uint64_t nx_ = 5, ny_ = 5, nz_ = 5;
};
