#include "effects/splittoning/SplitToningKernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "effects/splittoning/QBSplitToningEffect.h"

namespace {

using umbrix::splittoning::Isa;

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Pixels a vector form could get wrong: gray (all lanes equal, so no
// saturation), black and white around the 0.5 lightness split, lanes outside
// 0..1, both zeros, NaN and infinities (count as 0), tiny differences (huge
// saturation quotients), and random colours. Alpha takes odd values too.
std::vector<float> edgePixels() {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float rgb[][3] = {
        {0.5f, 0.5f, 0.5f},   {0, 0, 0},          {1, 1, 1},           {0.2f, 0.2f, 0.2f},   {0.9f, 0.9f, 0.9f},
        {-0.0f, 0.0f, -0.0f}, {0.5f, 0.5f, 0.51f}, {0.49f, 0.5f, 0.5f}, {1.2f, 0.4f, 0.1f},   {-0.2f, 0.3f, 1.3f},
        {-0.5f, -0.1f, -0.3f}, {2.0f, 3.0f, 1.5f}, {nan, 0.5f, 0.2f},   {0.3f, inf, 0.1f},    {-inf, 0.2f, 0.7f},
        {1e-30f, 0, 0},       {1, 1, 1 - 1e-7f},   {0.9f, 0.2f, 0.1f},  {0.1f, 0.6f, 0.3f},   {0.2f, 0.3f, 0.8f},
        {0.75f, 0.75f, 0.2f}, {0.3f, 0.1f, 0.4f},  {1, 0, 0},           {0, 1, 0},            {0, 0, 1},
        {1, 1, 0},            {0, 1, 1},           {1, 0, 1},           {0.999f, 0.001f, 0.5f}};
    const float alphas[] = {1.0f, 0.0f, 0.5f, nan, -1.0f};
    std::vector<float> px;
    std::size_t n = 0;
    for (const auto& c : rgb) px.insert(px.end(), {alphas[n++ % 5], c[0], c[1], c[2]});
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.1f, 1.1f);
    for (int i = 0; i < 120; ++i) px.insert(px.end(), {1.0f, d(rng), d(rng), d(rng)});
    return px;
}

// Settings covering every branch of the per-channel tint steps (hues in all
// six sectors and on their borders), tints off, protection on and off,
// balance at both ends, partial amounts.
std::vector<QBSplitToningEffect::Factors> settings() {
    std::vector<QBSplitToningEffect::Factors> f{
        QBSplitToningEffect::factorsFor(0, 0, 100, 0, 0, 0, 100),
        QBSplitToningEffect::factorsFor(35, 60, 40, 20, 220, 50, 100),
        QBSplitToningEffect::factorsFor(287, 100, 0, -100, 128, 100, 25),
        QBSplitToningEffect::factorsFor(0, 0, 0, 100, 200, 30, 60),
        QBSplitToningEffect::factorsFor(120, 40, 100, 0, 0, 0, 0),
        QBSplitToningEffect::factorsFor(360, 100, 10, -37, 359, 1, 49)};
    for (float hue : {0.f, 30.f, 59.f, 60.f, 90.f, 119.f, 150.f, 180.f, 181.f, 240.f, 270.f, 300.f, 330.f, 360.f})
        f.push_back(QBSplitToningEffect::factorsFor(hue, 70, 55, 33, 360 - hue, 45, 80));
    return f;
}

}  // namespace

// Every form this processor can run gives the pixel-at-a-time steps' bits,
// for rows of every length around the vector widths (the row end goes
// through a padded block), in place and into another buffer.
TEST(SplitToningKernel, EveryFormMatchesThePlainStepsBitForBit) {
    const std::vector<float> all = edgePixels();
    int formsRun = 0;
    for (Isa isa : {Isa::Chunked, Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        if (!umbrix::splittoning::isaAvailable(isa)) continue;
        ++formsRun;
        for (const auto& f : settings())
            for (std::size_t count : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(7), std::size_t(8),
                                      std::size_t(9), std::size_t(15), std::size_t(16), std::size_t(17),
                                      all.size() / 4}) {
                const std::vector<float> px(all.begin(), all.begin() + 4 * count);
                std::vector<float> want(px.size()), got(px.size()), inPlace = px;
                QBSplitToningEffect::tonePixelsReference(px.data(), want.data(), count, f);
                umbrix::splittoning::toneRow(isa, px.data(), got.data(), count, f);
                umbrix::splittoning::toneRow(isa, inPlace.data(), inPlace.data(), count, f);
                for (std::size_t i = 0; i < px.size(); ++i) {
                    ASSERT_EQ(bits(got[i]), bits(want[i]))
                        << umbrix::splittoning::isaName(isa) << " count " << count << " float " << i << " in "
                        << px[i - i % 4 + 1] << "," << px[i - i % 4 + 2] << "," << px[i - i % 4 + 3] << " hues "
                        << f.hH << "/" << f.sH;
                    ASSERT_EQ(bits(inPlace[i]), bits(want[i])) << umbrix::splittoning::isaName(isa) << " in place";
                }
            }
    }
    EXPECT_GE(formsRun, 1);
    EXPECT_TRUE(umbrix::splittoning::isaAvailable(umbrix::splittoning::bestIsa()));
}
