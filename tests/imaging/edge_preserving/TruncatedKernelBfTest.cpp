/*
 * Checks the truncated-kernel bilateral filter from two sides: run sends a plane through the
 * one-call form to test pixels, while a Filter built on the plane exposes the grid sizes, edge
 * range and sigmas it settled on. Expected results come from simple cases such as constant planes,
 * from a slow reference filter for edge contrast, and from repeated runs compared by bits. Values
 * outside 0..1, single rows, non-finite pixels and degenerate sigmas are covered because they
 * steer grid sizing and indexing.
 */
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

#include "imaging/edge_preserving/EdgePreservingFixtures.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <vector>

using edge_preserving_test::noise_plane;
using edge_preserving_test::step_plane;
using Filter = Image_filter_truncated<Array_2D<float>, Array_2D<float>, float>;

namespace {

// The fill of -7 lies outside the clamped output range of 0..1, so a pixel the filter skipped
// fails the callers' range and value checks.
std::vector<float> run(const std::vector<float>& src, int w, int h, float ss, float sr)
{
    std::vector<float> dst(src.size(), -7.0f);
    truncated_kernel_bf_gray(src.data(), dst.data(), std::uint64_t(w), std::uint64_t(h), ss, sr);
    return dst;
}

// Plain O(n * window) bilateral filter with Gaussian weights, for reference.
std::vector<float> brute_force_bilateral(const std::vector<float>& src, int w, int h, float ss, float sr)
{
    std::vector<float> out(src.size());
    // Three sigmas: ss = 4 gives r = 12, a window of 25 x 25 whose spatial weight has dropped to
    // exp(-4.5), about 0.011, at distance 12.
    const int r = int(std::ceil(3 * ss));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float c = src[std::size_t(y) * w + x];
            double num = 0, den = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Neighbours outside the plane are left out, not replicated, and dividing by
                    // den makes up for them. For finite input den is at least 1, since the pixel
                    // itself has weight 1.
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                        continue;
                    const float v = src[std::size_t(yy) * w + xx];
                    // Across a step of 0.6 with sr = 0.1 the range weight is exp(-0.36 / 0.02) =
                    // exp(-18), about 1.5e-8, which is why the reference keeps the edge.
                    const double wgt = std::exp(-(dx * dx + dy * dy) / (2.0 * ss * ss)) *
                                       std::exp(-double(v - c) * (v - c) / (2.0 * sr * sr));
                    num += wgt * v;
                    den += wgt;
                }
            out[std::size_t(y) * w + x] = float(num / den);
        }
    return out;
}

// Mean of the column right of the edge minus the mean of the column left of it.
float edge_contrast(const std::vector<float>& p, int w, int h)
{
    // Follows the split of step_plane: for w = 48 the columns are 23 and 24. w has to be at least
    // 2, or the left index falls before the row.
    double left = 0, right = 0;
    for (int y = 0; y < h; ++y) {
        left += p[std::size_t(y) * w + w / 2 - 1];
        right += p[std::size_t(y) * w + w / 2];
    }
    return float((right - left) / h);
}

}  // namespace

TEST(TruncatedKernelBf, ConstantPlaneComesBackUnchangedAndClamped)
{
    // A weighted mean of equal values is that value, so only clamping may move it: 1.3 ends at 1
    // and -0.2 at 0.
    struct Case {
        float value, expected;
    } cases[] = {{0.0f, 0.0f}, {0.42f, 0.42f}, {1.0f, 1.0f}, {1.3f, 1.0f}, {-0.2f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int w = 37, h = 23;
        const std::vector<float> src(std::size_t(w) * h, c.value);
        Filter f(src.data(), src.data(), w, h, 3.0f, 0.1f, nullptr);
        EXPECT_EQ(f.grid_size_z(), 5u);  // zero edge range
        for (float v : run(src, w, h, 3.0f, 0.1f))
            ASSERT_NEAR(v, c.expected, 1e-6f);
    }
}

TEST(TruncatedKernelBf, OutputIsClampedToUnitRange)
{
    const int w = 41, h = 29;
    const std::vector<float> src = noise_plane(std::size_t(w) * h, -0.6f, 1.7f);
    const std::vector<float> dst = run(src, w, h, 2.5f, 0.2f);
    // Starting from the opposite ends lets the first pixel set both bounds.
    float lo = 1, hi = 0;
    for (float v : dst) {
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0.0f);  // some neighbourhoods are entirely negative or above 1
    EXPECT_EQ(hi, 1.0f);
}

TEST(TruncatedKernelBf, GridSizesFollowTheSigmas)
{
    const int w = 101, h = 41;
    std::vector<float> src = noise_plane(std::size_t(w) * h, 0.25f, 0.75f);
    // The noise stays within 0.25..0.75, so these two pixels alone fix the edge range.
    src[5] = 0.1f;
    src[77] = 0.9f;
    Filter f(src.data(), src.data(), w, h, 10.0f, 0.1f, nullptr);
    EXPECT_EQ(f.grid_size_x(), 15u);  // trunc(100 / 10) + 5
    EXPECT_EQ(f.grid_size_y(), 9u);   // trunc(40 / 10) + 5
    EXPECT_FLOAT_EQ(f.edge_minimum(), 0.1f);
    EXPECT_FLOAT_EQ(f.edge_maximum(), 0.9f);
    // The expression is repeated in float because 0.8 / 0.1 comes out just under 8 there and
    // truncates to 7, giving 12 slices and not 13.
    EXPECT_EQ(f.grid_size_z(), std::uint64_t((0.9f - 0.1f) / 0.1f) + 5);
}

TEST(TruncatedKernelBf, SinglePixelRowsAndColumns)
{
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {1, 17}, {19, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::vector<float> src = noise_plane(std::size_t(c.w) * c.h, 0.0f, 1.0f);
        Filter f(src.data(), src.data(), c.w, c.h, 4.0f, 0.1f, nullptr);
        // One pixel spans a distance of 0, so trunc(0 / 4) + 5 leaves just the fixed 5 cells.
        if (c.w == 1) {
            EXPECT_EQ(f.grid_size_x(), 5u);
        }
        if (c.h == 1) {
            EXPECT_EQ(f.grid_size_y(), 5u);
        }
        const std::vector<float> dst = run(src, c.w, c.h, 4.0f, 0.1f);
        for (float v : dst)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        // A lone pixel has nothing to be averaged with, so it has to come back as it was.
        if (c.w * c.h == 1) {
            EXPECT_NEAR(dst[0], src[0], 1e-6f);
        }
        // Constant along the long side stays constant.
        const std::vector<float> flat(src.size(), 0.6f);
        for (float v : run(flat, c.w, c.h, 4.0f, 0.1f))
            ASSERT_NEAR(v, 0.6f, 1e-6f);
    }
}

TEST(TruncatedKernelBf, StepEdgeKeepsItsContrastLikeABruteForceBilateral)
{
    // Narrow grids are read back pixel by pixel, wide ones through a per-row
    // table; both layouts are covered.
    struct Case {
        int w, h;
        float ss, sr;
    } cases[] = {{48, 16, 4.0f, 0.1f}, {160, 12, 10.0f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ss " << c.ss);
        const int w = c.w, h = c.h;
        const std::vector<float> src = step_plane(w, h, 0.2f, 0.8f, 0.02f);
        const std::vector<float> fast = run(src, w, h, c.ss, c.sr);
        const std::vector<float> reference = brute_force_bilateral(src, w, h, c.ss, c.sr);
        const float c_ref = edge_contrast(reference, w, h);
        const float c_fast = edge_contrast(fast, w, h);
        // Guards the next comparison: if the reference had lost the edge, matching it would prove
        // little. With a reference contrast of 0.6, the fast filter has to exceed 0.54.
        ASSERT_GT(c_ref, 0.5f);
        EXPECT_GT(c_fast, 0.9f * c_ref) << "fast " << c_fast << " reference " << c_ref;
        // And it does smooth: the noise inside each half goes down.
        double src_var = 0, out_var = 0;
        // Columns within two sigmas of the edge are skipped, leaving 24 - 8 = 16 in the 48-wide
        // case, so blending with the bright half is not counted as noise. Deviations are taken
        // from the known level 0.2, so a shifted mean counts against the filter too.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2 - 2 * int(c.ss); ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                src_var += (src[i] - 0.2) * (src[i] - 0.2);
                out_var += (fast[i] - 0.2) * (fast[i] - 0.2);
            }
        EXPECT_LT(out_var, 0.5 * src_var);
    }
}

// Float addition is not associative, so equal bits require that the order of additions into a cell
// does not depend on how the work is split among threads.
TEST(TruncatedKernelBf, TwoRunsAreBitIdenticalWhateverTheThreadCount)
{
    const int w = 257, h = 131;
    const std::vector<float> src = noise_plane(std::size_t(w) * h, 0.0f, 1.0f);
    for (float ss : {2.0f, 24.0f}) {  // read back per pixel and per row table
        SCOPED_TRACE(ss);
        const std::vector<float> a = run(src, w, h, ss, 0.05f);
        const std::vector<float> b = run(src, w, h, ss, 0.05f);
        std::vector<float> serial;
        {
            // The single-thread limit ends with this block, before the next sigma is tried; serial
            // is declared outside so that its pixels outlive it.
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            serial = run(src, w, h, ss, 0.05f);
        }
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a.data(), serial.data(), a.size() * sizeof(float)), 0);
    }
}

TEST(TruncatedKernelBf, DegenerateSigmasAreClampedAndTheGridIsCapped)
{
    const int w = 40, h = 30;
    const std::vector<float> src = noise_plane(std::size_t(w) * h, 0.0f, 1.0f);
    // Zero, negative, NaN and merely too small widths all have to end at or above the floors of 1
    // and 1/255. NaN compares false with everything, so one that slipped through would fail the
    // EXPECT_GE checks.
    for (float ss : {0.0f, -3.0f, 0.25f, NAN}) {
        for (float sr : {0.0f, -1.0f, 1e-6f, NAN}) {
            Filter f(src.data(), src.data(), w, h, ss, sr, nullptr);
            EXPECT_GE(f.spatial_sigma(), 1.0f);
            EXPECT_GE(f.range_sigma(), 1.0f / 255.0f);
            for (float v : run(src, w, h, ss, sr))
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        }
    }
    // A plane whose grid at the smallest widths would take gigabytes.
    const int bw = 2000, bh = 1500;
    const std::vector<float> big = noise_plane(std::size_t(bw) * bh, 0.0f, 1.0f);
    // At widths of 1 and 1/255 the grid would be about 2004 x 1504 x 259, some 780 million cells,
    // so the filter has to widen its cells to fit the cap.
    Filter f(big.data(), big.data(), bw, bh, 0.5f, 0.0f, nullptr);
    EXPECT_LE(f.grid_size_x() * f.grid_size_y() * f.grid_size_z(), truncated_kernel_bf_detail::kMaxGridCells);
    // The requested 0.5 would clamp to exactly 1, so a larger value shows that the cap raised the
    // spatial sigma.
    EXPECT_GT(f.spatial_sigma(), 1.0f);
}

// Non-finite values must not send a splat or a read outside the grid (the
// sanitizer build checks the memory accesses); finite planes are unaffected.
TEST(TruncatedKernelBf, NonFiniteValuesDoNotEscapeTheGrid)
{
    const int w = 23, h = 11;
    std::vector<float> src = noise_plane(std::size_t(w) * h, 0.0f, 1.0f);
    // Index 0 is a corner, while 40 and 41 are neighbours in the second row, so the two infinities
    // fall within reach of the same kernel.
    src[0] = NAN;
    src[40] = INFINITY;
    src[41] = -INFINITY;
    Filter f(src.data(), src.data(), w, h, 3.0f, 0.1f, nullptr);
    EXPECT_TRUE(std::isfinite(f.edge_minimum()) && std::isfinite(f.edge_maximum()));
    // The finite noise spans less than 1, so about 1 / 0.1 + 5 = 15 slices are the most it needs;
    // an infinite range would have no usable size.
    EXPECT_LE(f.grid_size_z(), 20u);  // the range comes from the finite values only
    // The pixel values are left unchecked; what matters here is that splatting and reading back
    // stay inside the grid.
    const std::vector<float> dst = run(src, w, h, 3.0f, 0.1f);
    EXPECT_EQ(dst.size(), src.size());
}
