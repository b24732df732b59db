/*
 * Holds the accel filters to OpenCV's results byte for byte, and the conversions and orientation
 * steps to small expected values worked out by hand. Pixels go in as views over vectors that the
 * test owns, destination first, with the geometry passed beside the pointer. A call that should
 * succeed is asserted before its buffer is read, so a refused call stops the test instead of
 * producing a misleading pixel mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BlurTestSupport.h"
#include "imaging/accel/Accel.h"

using namespace umbrix::kernels;
namespace accel = umbrix::accel;

// The filters run in row blocks; every block must read its true neighbours
// across block borders and extend edges only at the image borders, giving the
// same bits as one call over the whole image.
TEST(Accel, RowBlockedFiltersEqualOneWholeImageCall) {
    const int w = 97, h = 300;  // several row blocks
    auto src = blurtest::randomPlane(w * 4, h, 21);
    const std::vector<float> k = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    std::vector<float> got(src.size());
    ASSERT_EQ(accel::separableFilterARGBFFFF(ImageARGBF(got.data(), w, h), ConstImageARGBF(src.data(), w, h), k, k),
              accel::kNoError);
    // The Mat is a view of src, not a copy, so both filters read the same floats. OpenCV allocates
    // want as one continuous block, which is what lets a single memcmp cover the whole image.
    cv::Mat s(h, w, CV_32FC4, src.data()), want;
    cv::sepFilter2D(s, want, CV_32F, cv::Mat(1, 5, CV_32F, (void*)k.data()), cv::Mat(5, 1, CV_32F, (void*)k.data()),
                    cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    EXPECT_EQ(std::memcmp(got.data(), want.data, got.size() * sizeof(float)), 0);

    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4), out(bytes.size());
    // Multiplying the index and taking bits 13 to 20 gives scattered bytes that are the same on
    // each run, with no generator needed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 13);
    ASSERT_EQ(accel::boxConvolveARGB8888(ImageARGB8(out.data(), w, h), ConstImageARGB8(bytes.data(), w, h), 7, 7),
              accel::kNoError);
    cv::Mat b(h, w, CV_8UC4, bytes.data()), wantBox;
    cv::boxFilter(b, wantBox, CV_8U, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    EXPECT_EQ(std::memcmp(out.data(), wantBox.data, out.size()), 0);

    // The weights sum to 0, so flat areas yield just the bias 0.5. In plane, an inner pixel of
    // value 0 has 6 to its left and below and 1 to its right and above, giving 0 - 14 + 0.5 =
    // -13.5. Such small halves are exact in float, so byte equality is a fair demand.
    const std::vector<float> lap = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    std::vector<float> plane(std::size_t(w) * h), filtered(plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 7);
    ASSERT_EQ(accel::filterPlanarF(PlaneF(filtered.data(), w, h), ConstPlaneF(plane.data(), w, h), lap, 3, 3, 0.5f),
              accel::kNoError);
    cv::Mat p(h, w, CV_32F, plane.data()), wantLap;
    cv::filter2D(p, wantLap, CV_32F, cv::Mat(3, 3, CV_32F, (void*)lap.data()), cv::Point(-1, -1), 0.5,
                 cv::BORDER_REPLICATE);
    EXPECT_EQ(std::memcmp(filtered.data(), wantLap.data, filtered.size() * sizeof(float)), 0);
}

TEST(Accel, RejectsBadArgumentsWithoutThrowing) {
    std::vector<float> a(16), b(16);
    // Two weights have no middle element to centre on the pixel.
    const std::vector<float> even = {0.5f, 0.5f};
    EXPECT_EQ(accel::separableFilterPlanarF(PlaneF(a.data(), 4, 4), ConstPlaneF(b.data(), 4, 4), even, even),
              accel::kInvalidParameter);
    EXPECT_EQ(accel::separableFilterPlanarF(PlaneF(a.data(), 4, 4), ConstPlaneF(a.data(), 4, 4), {}, {}),
              accel::kInvalidParameter);
    // The source is one row shorter than the destination.
    EXPECT_EQ(accel::boxConvolveARGBFFFF(ImageARGBF(a.data(), 2, 2), ConstImageARGBF(b.data(), 2, 1), 3, 3),
              accel::kInvalidParameter);
    std::vector<std::uint8_t> x(16), y(16);
    // -1 is odd, so a test for odd sizes alone would let it through; the sign has to be checked as
    // well.
    EXPECT_EQ(accel::boxConvolveARGB8888(ImageARGB8(x.data(), 2, 2), ConstImageARGB8(y.data(), 2, 2), -1, -1),
              accel::kInvalidParameter);
}

TEST(Accel, PlanarConversionsClampRoundAndMapEndpointsExactly) {
    // 0.5 * 255 = 127.5 must go up to 128 and 0.999 * 255 = 254.7 to 255, so truncation would
    // fail. Values outside 0..1 clamp to the nearer end, and NaN becomes 0.
    const std::vector<float> f = {-1.0f, 0.0f, 0.5f, 1.0f / 255.0f, 0.999f, 1.0f, 7.0f, NAN};
    std::vector<std::uint8_t> b(f.size());
    ASSERT_EQ(accel::convertPlanarFtoPlanar8(Plane8(b.data(), 8, 1), ConstPlaneF(f.data(), 8, 1)), accel::kNoError);
    const std::uint8_t want[] = {0, 0, 128, 1, 255, 255, 255, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], want[i]) << i;

    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = std::uint8_t(i);
    std::vector<float> back(256);
    ASSERT_EQ(accel::convertPlanar8toPlanarF(PlaneF(back.data(), 16, 16), ConstPlane8(all.data(), 16, 16)),
              accel::kNoError);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_EQ(back[255], 1.0f);
    // Exact equality asks for the correctly rounded quotient; multiplying by a rounded 1/255 may
    // miss it by the last bit.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back[i], float(i) / 255.0f);
}

TEST(Accel, OrientationStepsMoveWholePixels) {
    // 3 x 2 image; pixel (x, y) holds lanes (y, x, 0, 1).
    const int w = 3, h = 2;
    std::vector<float> src(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &src[(y * w + x) * 4];
            p[0] = float(y), p[1] = float(x), p[2] = 0, p[3] = 1;
        }
    // The row width is a parameter because the rotated image is h pixels wide, not w.
    auto at = [](const std::vector<float>& v, int w, int x, int y, int lane) { return v[(y * w + x) * 4 + lane]; };
    std::vector<float> d(src.size());
    ASSERT_EQ(accel::reflectHorizontalARGBFFFF(ImageARGBF(d.data(), w, h), ConstImageARGBF(src.data(), w, h)), 0);
    // Lane 1 holds the source x, so 2 at the left edge shows that the right column arrived there.
    EXPECT_EQ(at(d, w, 0, 1, 1), 2.0f);
    ASSERT_EQ(accel::reflectVerticalARGBFFFF(ImageARGBF(d.data(), w, h), ConstImageARGBF(src.data(), w, h)), 0);
    EXPECT_EQ(at(d, w, 2, 0, 0), 1.0f);
    // A quarter turn counter-clockwise: the top-right pixel goes to the top-left.
    ASSERT_EQ(accel::rotate90ARGBFFFF(ImageARGBF(d.data(), h, w), ConstImageARGBF(src.data(), w, h), 1), 0);
    EXPECT_EQ(at(d, h, 0, 0, 1), 2.0f);
    EXPECT_EQ(at(d, h, 0, 0, 0), 0.0f);
    // A quarter turn of a 3 x 2 image needs a 2 x 3 destination; here the sides are not swapped.
    EXPECT_EQ(accel::rotate90ARGBFFFF(ImageARGBF(d.data(), w, h), ConstImageARGBF(src.data(), w, h), 1),
              accel::kInvalidParameter);
}
