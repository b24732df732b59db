/*
 * Checks the pyramid of gray detail levels built from ARGB images in 8-bit and float form, along
 * with two helpers: an in-place vector scale and a running median. Level 0 is the image's luma,
 * and each later level is an edge-preserving filter of the one before, with use_grid choosing the
 * filter. The caller holds the level pointers, and a null slot asks for that level to be allocated
 * and computed. On repeated calls the float version keeps levels that are present, while the 8-bit
 * version keeps only level 0 and recomputes the rest in their buffers.
 */
#include "imaging/split_image_to_details/split_image_to_details.h"

#include "imaging/edge_preserving/EdgePreservingFixtures.h"
#include "imaging/split_image_to_details/dt_bilateral.h"
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using edge_preserving_test::noise_plane;

namespace {

// Owns the level buffers that the split functions store in its slots. Don't copy a Levels, since
// both copies would free the same buffers; the tests copy only the pointer list p to compare
// addresses.
struct Levels {
    explicit Levels(int n) : p(std::size_t(n), nullptr) {}
    ~Levels()
    {
        // Slots can still be null here, as after the test with an empty level count, so
        // free_detail_level has to accept null.
        for (float* l : p)
            free_detail_level(l);
    }
    float** data() { return p.data(); }
    // Returns a reference so that a test can set a slot to null and have that level computed
    // again.
    float*& operator[](int i) { return p[std::size_t(i)]; }
    std::vector<float*> p;
};

std::vector<std::uint8_t> argb8(int w, int h)
{
    std::vector<std::uint8_t> img(std::size_t(w) * h * 4);
    // The i / 7 term shifts the pattern, which would otherwise repeat after 256 bytes. For
    // example, i = 7 gives 259 + 1 = 260, stored as 4.
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = std::uint8_t((i * 37 + i / 7) % 256);
    return img;
}

std::vector<float> argbf(int w, int h)
{
    std::vector<float> img = noise_plane(std::size_t(w) * h * 4, 0.0f, 1.0f, 4242u);
    for (std::size_t i = 0; i < img.size(); i += 4)
        img[i] = 1.0f;
    return img;
}

// Entry k belongs to level k. Level 0 is plain luma, so the first entry of each array has no
// effect on the expected values.
const float kSigmaS[] = {1.0f, 2.0f, 4.0f};
const float kSigmaR[] = {1.0f, 0.1f, 0.1f};

}  // namespace

TEST(DetailPyramid, EightBitLumaCoversEveryRowWhateverTheHeight)
{
    // Heights below 16 leave stripes 0..14 empty and put every row in the last.
    for (int h : {1, 5, 15, 16, 17, 33}) {
        // 15 and 16 lie on either side of the height where the first stripes stop being empty; 17
        // and 33 don't divide evenly by 16.
        SCOPED_TRACE(h);
        const int w = 6;
        const std::vector<std::uint8_t> img = argb8(w, h);
        Levels levels(1);
        split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, 1, w, h, 0);
        ASSERT_NE(levels[0], nullptr);
        for (int i = 0; i < w * h; ++i) {
            // Byte 0 is alpha and doesn't enter the luma. The equality check is exact, so the
            // scale must be applied after the weighted sum, as it is here.
            const std::uint8_t* px = &img[std::size_t(i) * 4];
            const float expected =
                (0.299f * float(px[1]) + 0.587f * float(px[2]) + 0.114f * float(px[3])) * 0.003921569f;
            ASSERT_EQ(levels[0][i], expected) << i;
        }
    }
}

TEST(DetailPyramid, FloatLumaIsUnscaled)
{
    const int w = 7, h = 3;
    const std::vector<float> img = argbf(w, h);
    Levels levels(1);
    split_color_image_to_gray_details_f(img.data(), levels.data(), kSigmaS, kSigmaR, 1, w, h, 1);
    for (int i = 0; i < w * h; ++i) {
        const float* px = &img[std::size_t(i) * 4];
        ASSERT_EQ(levels[0][i], 0.299f * px[1] + 0.587f * px[2] + 0.114f * px[3]);
    }
}

TEST(DetailPyramid, LevelsAreTheChosenFilterOfTheLevelBefore)
{
    const int w = 19, h = 14;
    const std::vector<float> img = argbf(w, h);
    // 0 expects the truncated kernel filter and 1 the dt_bilateral one. The expected level is
    // filtered from the pyramid's own level k - 1, so an error in one level isn't blamed on the
    // next.
    for (int use_grid : {0, 1}) {
        SCOPED_TRACE(use_grid);
        Levels levels(3);
        split_color_image_to_gray_details_f(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, use_grid);
        for (int k = 1; k < 3; ++k) {
            std::vector<float> expected(std::size_t(w) * h);
            if (use_grid)
                dt_bilateral_gray(levels[k - 1], expected.data(), w, h, kSigmaS[k], kSigmaR[k]);
            else
                truncated_kernel_bf_gray(levels[k - 1], expected.data(), w, h, kSigmaS[k], kSigmaR[k]);
            EXPECT_EQ(std::memcmp(levels[k], expected.data(), expected.size() * sizeof(float)), 0) << k;
        }
    }
}

TEST(DetailPyramid, FloatPyramidReusesLevelsThatArePresent)
{
    const int w = 16, h = 12;
    const std::vector<float> img = argbf(w, h);
    Levels levels(3);
    split_color_image_to_gray_details_f(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 0);
    // Keeps the addresses so that the second call can be shown to leave the same buffers in place.
    const std::vector<float*> first = levels.p;
    for (float* l : first)
        ASSERT_NE(l, nullptr);
    // The image lies in 0..1, so these markers survive only if the call leaves the level's
    // contents alone.
    levels[0][3] = 123.0f;
    levels[1][5] = 456.0f;
    levels[2][7] = 789.0f;
    split_color_image_to_gray_details_f(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 0);
    EXPECT_EQ(levels.p, first);
    EXPECT_EQ(levels[0][3], 123.0f);
    EXPECT_EQ(levels[1][5], 456.0f);
    EXPECT_EQ(levels[2][7], 789.0f);

    // Freeing a level forces its recomputation; the others stay.
    std::free(levels[1]);
    // The null pointer is what marks a level as missing. Without this line, the next call would
    // take the freed buffer for a valid level and the destructor would free it again.
    levels[1] = nullptr;
    split_color_image_to_gray_details_f(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 0);
    ASSERT_NE(levels[1], nullptr);
    // Level 0 still holds 123 two pixels away from index 5. The bound shows that the 456 is gone
    // and that the range sigma of 0.1 kept the outlier from spreading.
    EXPECT_LE(levels[1][5], 1.0f);
    // Level 2 keeps its marker although the level below it was rebuilt: being present is enough,
    // and changes below don't carry upwards.
    EXPECT_EQ(levels[2][7], 789.0f);
}

TEST(DetailPyramid, EightBitPyramidRecomputesLevelsAboveZero)
{
    const int w = 16, h = 12;
    const std::vector<std::uint8_t> img = argb8(w, h);
    Levels levels(3);
    split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 1);
    const std::vector<float*> first = levels.p;
    // Saved before the markers go in, as the reference for the last comparison.
    const std::vector<float> level2(levels[2], levels[2] + w * h);
    const float kept = levels[0][3];
    levels[0][3] = 123.0f;
    levels[1][5] = 456.0f;
    levels[2][7] = 789.0f;
    split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 1);
    EXPECT_EQ(levels.p, first);  // same buffers, reused
    EXPECT_EQ(levels[0][3], 123.0f);
    EXPECT_NE(levels[1][5], 456.0f);
    EXPECT_NE(levels[2][7], 789.0f);
    // The second call built levels 1 and 2 from a level 0 holding 123. With the old value back, a
    // third call must reproduce the first result bit for bit.
    levels[0][3] = kept;
    split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, 3, w, h, 1);
    EXPECT_EQ(std::memcmp(levels[2], level2.data(), level2.size() * sizeof(float)), 0);
}

TEST(DetailPyramid, EmptyLevelCountDoesNothing)
{
    const std::vector<std::uint8_t> img = argb8(4, 4);
    const std::vector<float> imgf = argbf(4, 4);
    Levels levels(1);
    split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, 0, 4, 4, 0);
    // A negative count must act like zero, leaving the slot null and allocating nothing.
    split_color_image_to_gray_details(img.data(), levels.data(), kSigmaS, kSigmaR, -2, 4, 4, 0);
    split_color_image_to_gray_details_f(imgf.data(), levels.data(), kSigmaS, kSigmaR, 0, 4, 4, 0);
    EXPECT_EQ(levels[0], nullptr);
}

TEST(PXMultiplyVectorF, MultipliesEveryValueIncludingTheTail)
{
    for (std::uint64_t n : {0u, 3u, 4u, 7u, 9u}) {
        // The extra element past n is a guard that must keep its 2.5. The product 2.5 * -2 = -5 is
        // exact, so equality is strict.
        std::vector<float> v(n + 1, 2.5f);
        PX_MultiplyVectorF(v.data(), n, -2.0f);
        for (std::uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(v[i], -5.0f);
        EXPECT_EQ(v[n], 2.5f);  // nothing past count
    }
}

TEST(FilterHistogram, RunningUpperMedian)
{
    // Medians come from the original values, not from results already written. With r = 1, index 2
    // sees {1, 4} and gives 4; reading the filtered 5 on its left would give 5. For an even window
    // the upper middle wins: with r = 3, index 1 sees 1, 2, 4, 5 and gives 4.
    struct Case {
        std::vector<std::int32_t> in;
        float fraction;
        std::vector<std::int32_t> out;
    } cases[] = {
        // r = 1: windows {i-1, i}, so each value from the second on becomes
        // the larger of itself and its left neighbour.
        {{5, 1, 4, 2, 3}, 0.2f, {5, 5, 4, 4, 3}},
        // r = 3: windows [i-3, i+3) clipped to the array.
        {{5, 1, 4, 2, 3}, 0.5f, {4, 4, 3, 3, 3}},
        // r = 0: empty windows leave the values alone.
        {{5, 1, 4, 2, 3}, 0.0f, {5, 1, 4, 2, 3}},
        {{5, 1, 4, 2, 3}, -1.0f, {5, 1, 4, 2, 3}},
        // Windows wider than the array: the upper median of everything.
        {{9, 1, 8, 2}, 10.0f, {8, 8, 8, 8}},
        {{7}, 0.2f, {7}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        filter_histogram(c.in.data(), int(c.in.size()), c.fraction);
        EXPECT_EQ(c.in, c.out);
    }
}

// Each level is an edge-preserving smoothing of the one before: on a noisy
// step the pixel-to-pixel variation inside the flat halves goes down level
// by level while the step between the halves stays.
TEST(DetailPyramid, LevelsGetSmootherAndKeepTheEdge)
{
    const int w = 64, h = 24;
    std::vector<float> img(std::size_t(w) * h * 4);
    const std::vector<float> noise = noise_plane(std::size_t(w) * h, -0.05f, 0.05f, 31u);
    for (int i = 0; i < w * h; ++i) {
        // The halves differ by 0.5 and the noise adds at most about 0.05 either way, so the step
        // stands well above the noise.
        const float v = ((i % w) < w / 2 ? 0.25f : 0.75f) + noise[std::size_t(i)];
        img[std::size_t(i) * 4 + 0] = 1.0f;
        img[std::size_t(i) * 4 + 1] = img[std::size_t(i) * 4 + 2] = img[std::size_t(i) * 4 + 3] = v;
    }
    const float ss[] = {1.0f, 2.0f, 4.0f, 8.0f};
    const float sr[] = {1.0f, 0.1f, 0.1f, 0.1f};
    for (int use_grid : {0, 1}) {
        SCOPED_TRACE(use_grid);
        Levels levels(4);
        split_color_image_to_gray_details_f(img.data(), levels.data(), ss, sr, 4, w, h, use_grid);
        // Large enough that level 0, which has no predecessor, passes the comparison.
        double previous = 1e30;
        for (int k = 0; k < 4; ++k) {
            const float* l = levels[k];
            double variation = 0, step = 0;
            for (int y = 0; y < h; ++y) {
                // Starts at 1 because each pixel is compared with its left neighbour. Column w / 2
                // is left out, as its difference is the step itself and would swamp the noise.
                for (int x = 1; x < w; ++x)
                    if (x != w / 2)
                        variation += std::abs(l[y * w + x] - l[y * w + x - 1]);
                step += l[y * w + w / 2] - l[y * w + w / 2 - 1];
            }
            // Each level must lose at least a tenth of the variation of the one before, while the
            // step averaged over the rows keeps more than 0.4 of its original 0.5 or so.
            EXPECT_LT(variation, 0.9 * previous) << "level " << k;
            EXPECT_GT(step / h, 0.4) << "level " << k;
            previous = variation;
        }
    }
}
