/*
 * Checks how float pixels become the preview's bytes and how the buffer holding them is reused.
 * Each value is scaled by 255, rounded with ties to even, and held within 0..255. A table fixes
 * the edge cases, and OpenCV's conversion serves as reference for a million random lanes. The last
 * test follows one buffer through pictures of equal size, another size and none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "imaging/QBImage.h"
#include "ui/canvas/PreviewBytes.h"

using umbrix::floatsToBytes;
using umbrix::PreviewBytes;

namespace {

struct Case {
    float in;
    int out;
};

const float kInf = std::numeric_limits<float>::infinity();
// Inputs are written as n / 255 to land on a chosen spot: 1.5 and 2.5 both go to the even 2, and
// 254.5 goes to 254. Values out of range and infinities stop at the ends, and NaN gives 0.
const Case kCases[] = {
    {1.0f, 255},          {0.5f, 128},  // 127.5: ties go to the even 128
    {0.0f, 0},            {-0.1f, 0},           {1.5f, 255},   {std::nanf(""), 0}, {kInf, 255}, {-kInf, 0},
    {0.5f / 255.0f, 0},   {1.5f / 255.0f, 2},   // ties to even at the low end
    {2.5f / 255.0f, 2},   {254.5f / 255.0f, 254}, {100.4f / 255.0f, 100}, {100.6f / 255.0f, 101},
    {-0.0f, 0},           {1e30f, 255},
};

std::shared_ptr<QBImage> filled(std::size_t w, std::size_t h, float seed) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    // A ramp in steps of 0.013 that wraps below 1; another seed shifts it, so pictures of one size
    // differ in content.
    for (std::size_t i = 0; i < w * h * 4; ++i) p[i] = std::fmod(seed + 0.013f * static_cast<float>(i), 1.0f);
    return image;
}

}  // namespace

// Every case at every position of a 16-lane block and in the tail, so the
// vector and the scalar loop are both held to the table.
TEST(PreviewBytes, ConversionTableInBlocksAndTail) {
    const std::size_t n = std::size(kCases);
    for (std::size_t shift = 0; shift < 16; ++shift) {
        // Three full blocks of 16 and a tail of 5. The table has 16 entries, so the 16 shifts
        // bring each of them to each lane; a longer table would need more shifts.
        const std::size_t lanes = 16 * 3 + 5;
        std::vector<float> in(lanes);
        std::vector<int> want(lanes);
        for (std::size_t i = 0; i < lanes; ++i) {
            in[i] = kCases[(i + shift) % n].in;
            want[i] = kCases[(i + shift) % n].out;
        }
        // 77 is not among the expected results, so a lane that was never written shows up.
        std::vector<std::uint8_t> out(lanes, 77);
        floatsToBytes(in.data(), out.data(), lanes);
        for (std::size_t i = 0; i < lanes; ++i)
            ASSERT_EQ(out[i], want[i]) << "lane " << i << " value " << in[i] << " shift " << shift;
    }
}

TEST(PreviewBytes, SameBytesAsOpenCvConvertTo) {
    // 500 x 500 pixels of four lanes: a million lanes over -0.5 .. 1.5.
    const int w = 500, h = 500;
    cv::Mat src(h, w, CV_32FC4);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 1.5f);
    for (int y = 0; y < h; ++y) {
        float* row = src.ptr<float>(y);
        for (int i = 0; i < w * 4; ++i) row[i] = dist(rng);
    }
    // Exact ties too, where rounding to even matters.
    for (int i = 0; i < 256; ++i) src.ptr<float>(0)[i] = (static_cast<float>(i) + 0.5f) / 255.0f;
    cv::Mat reference;
    src.convertTo(reference, CV_8UC4, 255.0);

    std::vector<std::uint8_t> ours(static_cast<std::size_t>(w) * h * 4);
    // The source rows are found by their stride in bytes, while the output is packed without gaps.
    // That is why the rows are compared one by one below.
    umbrix::pixelsToBytes(src.ptr<float>(0), w, h, src.step[0], ours.data());
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(reference.ptr<std::uint8_t>(y), ours.data() + static_cast<std::size_t>(y) * w * 4,
                                 static_cast<std::size_t>(w) * 4))
            << "row " << y;
}

TEST(PreviewBytes, KeepsTheBufferWhileTheSizeStays) {
    PreviewBytes bytes;
    auto a = filled(37, 5, 0.1f), b = filled(37, 5, 0.4f), c = filled(38, 5, 0.2f);
    ASSERT_TRUE(bytes.assign(a.get()));
    EXPECT_EQ(bytes.allocations(), 1);
    const std::uint8_t* first = bytes.data();

    ASSERT_TRUE(bytes.assign(b.get()));
    EXPECT_EQ(bytes.allocations(), 1);
    EXPECT_EQ(bytes.data(), first);
    // Lanes stay in the picture's order: A, R, G, B.
    for (std::size_t i = 0; i < 37 * 5 * 4; i += 7) {
        // Steps of 7 share no factor with the four lanes, so all four channels get sampled.
        std::uint8_t want;
        floatsToBytes(b->data() + i, &want, 1);
        ASSERT_EQ(bytes.data()[i], want) << i;
    }

    ASSERT_TRUE(bytes.assign(c.get()));
    EXPECT_EQ(bytes.allocations(), 2);
    EXPECT_EQ(bytes.width(), 38u);

    ASSERT_TRUE(bytes.assign(nullptr));
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(bytes.assign(c.get()));
    // Assigning null gave up the buffer, so the same picture as before needs a third allocation.
    EXPECT_EQ(bytes.allocations(), 3);
}
