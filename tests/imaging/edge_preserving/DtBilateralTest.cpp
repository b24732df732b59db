/*
 * Checks the bilateral grid stage by stage: sizes and fitted sigmas after init, the density that
 * splat spreads over the cells, the taps that blur applies and the values that slice reads back. A
 * grid goes through init, splat, blur and slice in that order, and the stages share its buffer;
 * the blur test clears and fills that buffer by hand to isolate one stage. dt_bilateral_gray is
 * held to the same bits as the staged calls. Scalar against four-wide and serial against parallel
 * runs are compared with memcmp, so even a change in rounding fails.
 */
#include "imaging/split_image_to_details/dt_bilateral.h"

#include "imaging/edge_preserving/EdgePreservingFixtures.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using edge_preserving_test::noise_plane;

namespace {

struct GridDeleter {
    void operator()(dt_bilateral_t* b) const { dt_bilateral_free(b); }
};
using Grid = std::unique_ptr<dt_bilateral_t, GridDeleter>;

// EXPECT is used because the fatal ASSERT macros expand to a plain return, which a function
// returning a Grid cannot contain.
Grid make(int w, int h, float ss, float sr)
{
    Grid g(dt_bilateral_init(w, h, ss, sr));
    EXPECT_NE(g, nullptr);
    return g;
}

std::size_t cells(const dt_bilateral_t* b) { return std::size_t(b->size_x) * b->size_y * b->size_z; }

// x runs fastest, then y, then z: in a grid of 10 x 10 x 11 cells, (4, 5, 5) is element 4 + 10 *
// (5 + 10 * 5) = 554.
float& at(dt_bilateral_t* b, int x, int y, int z) { return b->buf[x + b->size_x * (y + b->size_y * z)]; }

}  // namespace

TEST(DtBilateral, GridSizesAndFittedSigmas)
{
    // An axis gets its rounded step count plus one, with the count held to at least 4, and to at
    // most 900 along x and 50 along z. A value sigma of 0.001 asks for 1000 steps and gets 50,
    // hence 51 slices.
    struct Case {
        int w, h;
        float ss, sr;
        int sx, sy, sz;
    } cases[] = {
        {20, 10, 100.0f, 0.5f, 5, 5, 5},     // sigmas wider than the image: the minimum grid
        {20, 10, 100.0f, 0.25f, 5, 5, 5},    // 1 / sr = 4
        {100, 60, 10.0f, 0.1f, 11, 7, 11},   // round(100/10), round(60/10) + 1 = 7, round(10) + 1
        {100000, 50, 1.0f, 0.001f, 901, 51, 51},
        {20, 10, 0.0f, 0.0f, 21, 11, 51},    // degenerate sigmas clamp to 1 and 1/255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ss " << c.ss << " sr " << c.sr);
        Grid g = make(c.w, c.h, c.ss, c.sr);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->size_x, c.sx);
        EXPECT_EQ(g->size_y, c.sy);
        EXPECT_EQ(g->size_z, c.sz);
        // The sigma is refitted to the grid really made, using the coarser axis: 100000 x 50 gives
        // max(50 / 50, 100000 / 900), about 111, though 1 was asked for.
        EXPECT_FLOAT_EQ(g->sigma_s, std::max(float(c.h) / float(c.sy - 1), float(c.w) / float(c.sx - 1)));
        EXPECT_FLOAT_EQ(g->sigma_r, 1.0f / float(c.sz - 1));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g->buf) % 16, 0u);
        // The tests splat into a new grid without clearing it, so init has to hand out zeroed
        // cells.
        for (std::size_t i = 0; i < cells(g.get()); ++i)
            ASSERT_EQ(g->buf[i], 0.0f);
    }
}

// Grids that are large next to an image row take pixels straight into the
// grid, small ones gather each row first; the cases cover both.
struct GridCase {
    int w, h;
    float ss, sr;
};
const GridCase kGridCases[] = {{29, 13, 4.0f, 0.2f}, {203, 61, 20.0f, 0.25f}, {300, 220, 3.0f, 0.05f}};

TEST(DtBilateral, SplatAddsOneUnitOfDensityPerPixel)
{
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.w);
        const std::vector<float> src = noise_plane(std::size_t(c.w) * c.h, -0.2f, 1.2f);
        Grid g = make(c.w, c.h, c.ss, c.sr);
        dt_bilateral_splat(g.get(), src.data());
        double total = 0;
        for (std::size_t i = 0; i < cells(g.get()); ++i) {
            ASSERT_GE(g->buf[i], 0.0f);
            total += g->buf[i];
        }
        // The interpolation weights of a pixel sum to one, so the total depends only on the pixel
        // count and the fitted sigma. For 29 x 13 the sigma is 29 / 7, and 377 * 100 / 17.16 is
        // about 2197. Noise below 0 and above 1 counts in full, so such pixels must not be
        // dropped.
        EXPECT_NEAR(total, c.w * c.h * 100.0 / (g->sigma_s * g->sigma_s), 1e-3 * total);
    }
}

TEST(DtBilateral, VectorAndScalarPathsAgreeForOddWidths)
{
    // Widths 5 and 13 leave one pixel after groups of four, 7 and 103 leave three, so the row
    // tails are exercised too.
    struct Case {
        int w;
        float ss, sr;
    } cases[] = {{5, 2.0f, 0.1f}, {7, 2.0f, 0.1f}, {13, 2.0f, 0.1f}, {103, 20.0f, 0.25f}};
    for (const Case& c : cases) {
        const int w = c.w;
        SCOPED_TRACE(w);
        const int h = 9;
        const std::vector<float> src = noise_plane(std::size_t(w) * h, -0.1f, 1.1f, 99u + w);
        Grid four = make(w, h, c.ss, c.sr), one = make(w, h, c.ss, c.sr);
        dt_bilateral_detail::splat_rows(four.get(), src.data(), 4);
        dt_bilateral_detail::splat_rows(one.get(), src.data(), 1);
        ASSERT_EQ(std::memcmp(four->buf, one->buf, cells(four.get()) * sizeof(float)), 0);
        dt_bilateral_blur(four.get());
        std::vector<float> a(src.size()), b(src.size());
        for (bool add : {false, true}) {
            // Both buffers are refilled because add mode builds on the destination. Both slices
            // read the same grid, so a mismatch can come only from slicing.
            std::fill(a.begin(), a.end(), 0.5f);
            std::fill(b.begin(), b.end(), 0.5f);
            dt_bilateral_detail::slice_rows(four.get(), src.data(), a.data(), -1.0f, add, 4);
            dt_bilateral_detail::slice_rows(four.get(), src.data(), b.data(), -1.0f, add, 1);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        }
    }
}

TEST(DtBilateral, SplatIsBitIdenticalWhateverTheThreadCount)
{
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.w);
        const std::vector<float> src = noise_plane(std::size_t(c.w) * c.h, 0.0f, 1.0f);
        Grid a = make(c.w, c.h, c.ss, c.sr), b = make(c.w, c.h, c.ss, c.sr), serial = make(c.w, c.h, c.ss, c.sr);
        dt_bilateral_splat(a.get(), src.data());
        dt_bilateral_splat(b.get(), src.data());
        {
            // The limit holds until this block closes, so the next case splats its first two grids
            // without it.
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            dt_bilateral_splat(serial.get(), src.data());
        }
        EXPECT_EQ(std::memcmp(a->buf, b->buf, cells(a.get()) * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a->buf, serial->buf, cells(a.get()) * sizeof(float)), 0);
    }
}

// A unit impulse shows the filter taps: binomial along x and y with the
// outside taps dropped at the ends, the derivative filter along z.
TEST(DtBilateral, BlurTapsOfAnImpulse)
{
    Grid g = make(90, 90, 10.0f, 0.1f);  // 10 x 10 x 11 cells
    ASSERT_EQ(g->size_x, 10);
    const int n = g->size_z;
    struct Case {
        int x, y, z;
    } cases[] = {{4, 5, 5}, {0, 9, 0}, {9, 0, n - 1}};
    const float binomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    // The taps sum to zero, so away from the ends a run of equal values along z blurs to nothing.
    // One cell below the impulse in z, at the same x and y, the result is 0.375 * 0.375 * 0.25 =
    // 0.0352; one cell above it is the negative of that.
    const float derivative[5] = {0.125f, 0.25f, 0.0f, -0.25f, -0.125f};  // output at z0 + d from an impulse at z0
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        // The blur works in place, so the previous case's result has to be wiped before the next
        // impulse is set.
        std::memset(g->buf, 0, cells(g.get()) * sizeof(float));
        at(g.get(), c.x, c.y, c.z) = 1.0f;
        dt_bilateral_blur(g.get());
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < g->size_y; ++y)
                for (int x = 0; x < g->size_x; ++x) {
                    const int dx = x - c.x, dy = y - c.y, dz = z - c.z;
                    float expected = 0.0f;
                    // Taps that remain at an end are not rescaled: for the impulse at x = 0 they
                    // sum to 0.375 + 0.25 + 0.0625 = 0.6875 along x.
                    if (std::abs(dx) <= 2 && std::abs(dy) <= 2 && std::abs(dz) <= 2)
                        expected = binomial[dx + 2] * binomial[dy + 2] * derivative[dz + 2];
                    ASSERT_NEAR(at(g.get(), x, y, z), expected, 1e-7f) << x << "," << y << "," << z;
                }
    }
}

TEST(DtBilateral, OutputIsNeverNegativeAndSliceToOutputAddsToTheDestination)
{
    const int w = 33, h = 21;
    const std::vector<float> src = noise_plane(std::size_t(w) * h, -0.5f, 1.5f);
    // -1 is not a valid output, so a pixel left unwritten fails the check below.
    std::vector<float> out(src.size(), -1.0f);
    dt_bilateral_gray(src.data(), out.data(), w, h, 3.0f, 0.1f);
    bool changed = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_GE(out[i], 0.0f);
        ASSERT_TRUE(std::isfinite(out[i]));
        // Compared with the clamped source, since the noise spans -0.5 to 1.5 and clamping alone
        // would otherwise count as a change.
        changed |= out[i] != std::min(std::max(src[i], 0.0f), 1.0f);
    }
    EXPECT_TRUE(changed);

    Grid g = make(w, h, 3.0f, 0.1f);
    dt_bilateral_splat(g.get(), src.data());
    dt_bilateral_blur(g.get());
    std::vector<float> sliced(src.size()), added(src.size());
    dt_bilateral_slice(g.get(), src.data(), sliced.data(), -1.0f);
    // Slicing starts from the source clamped to 0..1, so preloading the destination with that must
    // make the adding form give equal bits.
    for (std::size_t i = 0; i < src.size(); ++i)
        added[i] = std::min(std::max(src[i], 0.0f), 1.0f);
    dt_bilateral_slice_to_output(g.get(), src.data(), added.data(), -1.0f);
    EXPECT_EQ(std::memcmp(sliced.data(), added.data(), sliced.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(sliced.data(), out.data(), sliced.size() * sizeof(float)), 0);
}

// A side of one pixel still gets the minimum of 5 cells, so interpolation has neighbours to read.
TEST(DtBilateral, SinglePixelRowsAndColumns)
{
    struct Case {
        std::uint32_t w, h;
    } cases[] = {{1, 1}, {1, 9}, {11, 1}};
    for (const Case& c : cases) {
        const std::vector<float> src = noise_plane(std::size_t(c.w) * c.h, 0.0f, 1.0f);
        std::vector<float> out(src.size(), -1.0f);
        dt_bilateral_gray(src.data(), out.data(), c.w, c.h, 8.0f, 0.1f);
        for (float v : out)
            ASSERT_TRUE(v >= 0.0f && std::isfinite(v));
    }
}

// Both estimates are in bytes: 11 * 11 * 51 floats of 4 bytes make 24684. Here 100 / 0.5 = 200 is
// cut to 50 steps, while the grid's own 1 / 0.5 = 2 is raised to 4.
TEST(DtBilateral, MemoryEstimateSizesTheValueAxisFromHundredOverSigma)
{
    // The estimate uses round(100 / sr) for the value axis (51 cells here)
    // while the grid itself uses round(1 / sr) (5 cells).
    EXPECT_EQ(dt_bilateral_memory_use(100, 100, 10.0f, 0.5f), 11u * 11u * 51u * 4u);
    EXPECT_EQ(dt_bilateral_singlebuffer_size(100, 100, 10.0f, 0.5f), 11u * 11u * 51u * 4u);
    Grid g = make(100, 100, 10.0f, 0.5f);
    EXPECT_EQ(g->size_z, 5);
}
