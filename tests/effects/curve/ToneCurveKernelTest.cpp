/*
 * Holds the row kernel of the tone curve to one result whichever instruction set runs it. The
 * plain form is tied to QBCurveEffect::lookup and the vector forms are tied to the plain form, so
 * the two tests together make the forms agree with the written lookup. Both use the same table and
 * pixels built from awkward values, and both compare bit patterns instead of floats.
 */
#include "effects/curve/ToneCurveKernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "effects/curve/QBCurveEffect.h"
#include "imaging/QBToneCurve.h"

namespace {

using umbrix::tonecurve::Isa;

// Float comparison would mislead in two cases: NaN is unequal to itself, and -0.0 equals 0.0.
// Comparing the bits settles both, and memcpy is a defined way to read them.
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Lane values a vector form could get wrong: the ends, both zeros, just
// inside and outside the range, half steps of the table, NaN, infinities.
std::vector<float> edgeValues() {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float step = 1.0f / 65534.0f;
    std::vector<float> v{0.0f,        -0.0f,       1.0f,        1.2f,         -0.1f,      nan,   -nan,
                         inf,         -inf,        0.5f,        step * 0.5f,  step,       1e-30f, -1e-30f,
                         1.0f - step, 1.0f - 1e-7f, 1.0f + 1e-7f, 0.999999f,   123456.0f, -3.0f, 0.25f};
    // A fixed seed repeats the same 200 values on each run, so a failing lane can be reproduced.
    // The range reaches 0.05 past both ends.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-0.05f, 1.05f);
    for (int i = 0; i < 200; ++i) v.push_back(d(rng));
    return v;
}

// Pixels that run every lane (alpha included) through the edge values.
std::vector<float> edgePixels(std::size_t count) {
    const auto values = edgeValues();
    std::vector<float> px(4 * count);
    // There are 21 listed and 200 random values, and 221 shares no factor with 7, so 221 lanes
    // visit each value once. A total divisible by 7 would reach only a seventh of them. Rows need
    // at least 56 pixels to cover the whole list.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = values[(i * 7) % values.size()];
    return px;
}

std::vector<float> curveTable() {
    auto curve = QBToneCurve::curveWithPoints({{0, 0.05}, {0.3, 0.22}, {0.7, 0.8}, {1, 0.97}}, 0.5);
    auto table = curve->tableWithNumberOfElements(QBCurveEffect::kTableElements);
    // One entry more than numElements() is copied, because the lookup at x = 1 reads that extra
    // entry.
    return std::vector<float>(table->elements(), table->elements() + table->numElements() + 1);
}

}  // namespace

// Every vector form this processor can run gives the plain form's bits, for
// rows of every length around the vector widths (the row ends take other
// paths), in place and into another buffer.
TEST(ToneCurveKernel, VectorFormsMatchThePlainFormBitForBit) {
    const std::vector<float> table = curveTable();
    const float nMinus1 = float(QBCurveEffect::kTableElements - 1);
    int formsRun = 0;
    for (Isa isa : {Isa::Avx2, Isa::Avx512}) {
        // A form is run only where the processor supports it; its instructions would otherwise
        // stop the test program.
        if (!umbrix::tonecurve::isaAvailable(isa)) continue;
        ++formsRun;
        // AVX2 holds 2 pixels of four floats and AVX-512 holds 4, so these widths fall below, on
        // and just past multiples of both; 61 is 15 * 4 + 1.
        for (std::size_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 61u}) {
            const std::vector<float> px = edgePixels(width);
            std::vector<float> want(px.size()), got(px.size()), inPlace = px;
            umbrix::tonecurve::applyRow(Isa::Plain, table.data(), nMinus1, px.data(), want.data(), width);
            umbrix::tonecurve::applyRow(isa, table.data(), nMinus1, px.data(), got.data(), width);
            umbrix::tonecurve::applyRow(isa, table.data(), nMinus1, inPlace.data(), inPlace.data(), width);
            for (std::size_t i = 0; i < px.size(); ++i) {
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << umbrix::tonecurve::isaName(isa) << " width " << width << " lane " << i << " x " << px[i];
                ASSERT_EQ(bits(inPlace[i]), bits(want[i])) << umbrix::tonecurve::isaName(isa) << " in place";
            }
        }
    }
    // Reports a skip, since a pass would suggest a comparison that did not take place.
    if (formsRun == 0) GTEST_SKIP() << "this processor runs only the plain form";
}

TEST(ToneCurveKernel, PlainFormIsTheWrittenLookupAndKeepsAlpha) {
    const std::vector<float> table = curveTable();
    const float nMinus1 = float(QBCurveEffect::kTableElements - 1);
    const std::size_t width = 40;
    const std::vector<float> px = edgePixels(width);
    std::vector<float> out(px.size());
    umbrix::tonecurve::applyRow(Isa::Plain, table.data(), nMinus1, px.data(), out.data(), width);
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Lane 0 must keep its exact bits, NaN included. Note the differing arguments: lookup
        // takes the element count, applyRow takes the count minus one as a float.
        const float want = i % 4 == 0 ? px[i] : QBCurveEffect::lookup(table.data(), QBCurveEffect::kTableElements, px[i]);
        ASSERT_EQ(bits(out[i]), bits(want)) << i;
    }
    EXPECT_TRUE(umbrix::tonecurve::isaAvailable(umbrix::tonecurve::bestIsa()));
}
