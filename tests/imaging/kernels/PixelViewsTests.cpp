/*
 * Pins down the pixel view types and the parallel loop helpers that the kernels are built on. The
 * conversion rules are checked at compile time, so breaking one stops the build before a test
 * runs. The tests then check view addresses against plain pointer arithmetic and count how often
 * the loop helpers visit an index.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/PixelViews.h"

using namespace umbrix::kernels;

// A read-only source cannot be passed where a destination goes, and raw
// pointers never turn into views behind the caller's back.
static_assert(std::is_convertible_v<PlaneF, ConstPlaneF>);
static_assert(!std::is_convertible_v<ConstPlaneF, PlaneF>);
// Constructibility also covers explicit construction, so even a spelled-out cast cannot regain
// write access.
static_assert(!std::is_constructible_v<PlaneF, ConstPlaneF>);
static_assert(!std::is_convertible_v<ConstImageARGBF, ImageARGBF>);
// An image is not silently a plane, since their widths count different things. asPlanar makes the
// step explicit.
static_assert(!std::is_convertible_v<ImageARGBF, PlaneF>);
static_assert(!std::is_convertible_v<PlaneF, ConstImageARGBF>);
static_assert(!std::is_convertible_v<ConstByteChannel, ByteChannel>);
static_assert(std::is_convertible_v<ByteChannel, ConstByteChannel>);
static_assert(!std::is_convertible_v<ConstImageARGB8, ImageARGB8>);
static_assert(std::is_convertible_v<ImageARGB8, ConstImageARGB8>);
static_assert(!std::is_convertible_v<float*, PlaneF>);
static_assert(!std::is_constructible_v<PlaneF, const float*, int32_t, int32_t>);

TEST(PixelViews, AddressRowsAndPixelsOfPackedBuffers) {
    std::vector<float> buf(5 * 3 * 4);
    ImageARGBF img(buf.data(), 5, 3);
    EXPECT_EQ(img.rowLength(), 20u);
    EXPECT_EQ(img.rowBytes(), 80u);
    // One row of 20 floats, then two pixels of four floats.
    EXPECT_EQ(img.pixel(2, 1), buf.data() + 20 + 8);
    EXPECT_EQ(img.rows(1, 2).data(), buf.data() + 20);
    EXPECT_EQ(img.rows(1, 2).height(), 2);
    const ConstPlaneF planar = asPlanar(ConstImageARGBF(img));
    // Five pixels become 20 single floats over the same memory, and the height stays 3.
    EXPECT_EQ(planar.width(), 20);
    EXPECT_TRUE(sameBuffer(planar, PlaneF(buf.data(), 20, 3)));
    EXPECT_TRUE(overlaps(img.rows(1, 1), ConstImageARGBF(img)));
    // Neighbouring rows touch but share no byte, so the end of a range must count as outside it.
    EXPECT_FALSE(overlaps(img.rows(0, 1), img.rows(1, 1)));

    std::vector<std::uint8_t> bytes(3 * 10);
    // Two pixels take 8 bytes but the rows are 10 apart, which leaves 2 bytes of padding and makes
    // the view not packed.
    ImageARGB8 argb(bytes.data(), 2, 3, 10);
    EXPECT_FALSE(argb.packed());
    ByteChannel red = argb.channel(kLaneR);
    // Two rows of 10 bytes, one pixel of 4, then lane offset 1, since alpha comes first.
    EXPECT_EQ(&red.at(1, 2), bytes.data() + 20 + 4 + 1);
}

TEST(KernelParallel, StripesCoverEveryIndexOnceAndSkipEmptyOnes) {
    for (int32_t width = 0; width <= 41; ++width) {
        std::vector<int> hits(std::size_t(width), 0);
        int calls = 0;
        forEachColumnStripe(width, kBoxBlurColumnStripes, [&](int32_t x0, int32_t x1) {
            EXPECT_LT(x0, x1);
            // Stripes do not overlap, so plain increments are enough here. The call counter is
            // shared between stripes and needs the atomic add.
            for (int32_t x = x0; x < x1; ++x) ++hits[std::size_t(x)];
            __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
        });
        for (int h : hits) EXPECT_EQ(h, 1) << "width " << width;
        // With fewer columns than stripes some stripes are empty and must be skipped, so the
        // number of calls drops to the width, down to none at width 0.
        EXPECT_EQ(calls, std::min(width, kBoxBlurColumnStripes)) << "width " << width;
    }
    // Bounds come from truncated products, so a stripe ends where the next begins and the last one
    // ends at the full length.
    EXPECT_EQ(stripeBounds(10, 1, 4).begin, 2);  // trunc(10/4)
    EXPECT_EQ(stripeBounds(10, 1, 4).end, 5);    // trunc(20/4)
    EXPECT_EQ(stripeBounds(10, 3, 4).end, 10);

    std::vector<int> rows(1000, 0);
    forEachRow(1000, [&](int32_t y) { ++rows[std::size_t(y)]; });
    // 1000 is not a multiple of 64: fifteen full blocks leave a last one of 40 rows, which must be
    // cut short at the end.
    forEachRowBlock(1000, 64, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) ++rows[std::size_t(y)];
    });
    forEachRowStripe(1000, kFilterRowStripes, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) ++rows[std::size_t(y)];
    });
    // The three loops ran one after another and added one per row each. A skipped or repeated row
    // would show as another number.
    for (int r : rows) EXPECT_EQ(r, 3);
}
