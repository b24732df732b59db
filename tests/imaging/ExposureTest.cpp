/*
 * Checks an exposure curve, the tables sampled from it, and the functions that read them. A spline
 * through fixed control points fills a forward table F; the inverse table G is derived from F.
 * apply_exposure takes a value through G, multiplies by the exposure factor and returns through F,
 * with an optional scale about a pivot. There are two table pairs: D spans the whole input range
 * and L stops at 95 % of it.
 */
#include "imaging/CExposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Tables hold entries 0 to 65534, while inputs are scaled by 65535. The last entry therefore
// stands for 65534/65535, and an input of 1.0 needs clamping.
constexpr int kN = 65535;

float curveAt(float u) {
    return spline(kExposureControlPointsX, kExposureControlPointsY, kExposureControlPointCount, u);
}

TEST(Exposure, PolynomialPassesThroughKnownValues) {
    struct Case {
        float u;
        double expected;
    };
    for (const Case& c : {Case{0.25f, 0.050447}, Case{0.5f, 0.454042}, Case{0.75f, 0.973407}}) {
        SCOPED_TRACE(c.u);
        EXPECT_NEAR(curveAt(c.u), c.expected, 2e-6);
    }
    // Every control point lies on the curve.
    for (int j = 1; j < kExposureControlPointCount; ++j) {
        EXPECT_NEAR(curveAt(kExposureControlPointsX[j]), kExposureControlPointsY[j], 1e-5) << j;
    }
    // The forward table around the same inputs.
    const float* f = exposureInstanceD().forward();
    // Index 32768 is an input of about 0.50001, so the entry agrees with the curve value at 0.5
    // above; the other two sit next to 0.25 and 0.75.
    EXPECT_NEAR(f[32768], 0.454, 1e-3);
    EXPECT_NEAR(f[16384], 0.0504, 1e-3);
    EXPECT_NEAR(f[49151], 0.9734, 1e-3);
}

TEST(Exposure, ForwardTablesMatchThePolicyFormulaExactly) {
    const float* fd = exposureInstanceD().forward();
    const float* fl = exposureInstanceL().forward();
    for (int i = 0; i < kN; i += 97) {
        const float ud = static_cast<float>(i) / 65535.0f;
        // Multiplied before dividing, since the comparison is exact and another order could round
        // differently.
        const float ul = static_cast<float>(i) * 0.95f / 65535.0f;
        ASSERT_EQ(fd[i], std::clamp(curveAt(ud), 0.0f, 1.0f)) << i;
        ASSERT_EQ(fl[i], std::clamp(curveAt(ul), 0.0f, 1.0f)) << i;
    }
    EXPECT_EQ(fd[0], 0.0f);
    EXPECT_EQ(fl[0], 0.0f);
    // The lightness curve stops at 95 % of the input range.
    EXPECT_NEAR(fl[kN - 1], curveAt(0.95f * 65534.0f / 65535.0f), 1e-6);
    EXPECT_GT(fd[kN - 1], 0.9999f);
}

TEST(Exposure, InverseKeepsLargestInputAndIsFilledAndMonotonic) {
    // The curve dips near the top end: the inverse must still be
    // non-decreasing because each output index keeps the last (largest) input
    // that reached it, and the gaps take the previous entry.
    EXPECT_LT(curveAt(0.985f), curveAt(0.95f));
    EXPECT_LT(curveAt(0.985f), curveAt(0.97f));

    for (int instance = 0; instance < 2; ++instance) {
        SCOPED_TRACE(instance);
        const float* f = instance == 0 ? exposureInstanceD().forward() : exposureInstanceL().forward();
        const float* g = instance == 0 ? exposureInstanceD().inverse() : exposureInstanceL().inverse();
        std::vector<int> largest(kN, -1);
        // Ascending order lets a later input overwrite an earlier one, which leaves the largest.
        // Scaling by 65534 puts a forward value of 1.0 in the last slot instead of past the end.
        for (int i = 0; i < kN; ++i) largest[static_cast<int>(f[i] * 65534.0f)] = i;
        float previous = 0.0f;
        for (int k = 0; k < kN; ++k) {
            // If slot 10 was last reached by input 500 and slot 11 by none, both hold 500/65535.
            const float expected = largest[k] >= 0 ? static_cast<float>(largest[k]) / 65535.0f : previous;
            ASSERT_EQ(g[k], expected) << k;
            ASSERT_GE(g[k], previous) << k;
            ASSERT_GE(g[k], 0.0f);
            ASSERT_LT(g[k], 1.0f);
            previous = g[k];
        }
    }
}

TEST(Exposure, UnitExposureLeavesValuesUnchanged) {
    // With no pivot the round trip through G and F is exact to the table
    // resolution; a pivot adds the single-precision rounding of (x - c) + c,
    // which can move the first index down by one.
    struct Case {
        float c;
        double tolerance;
    };
    for (const Case& t : {Case{0.0f, 2.0}, Case{0.5f, 3.0}, Case{0.25f, 3.0}, Case{0.9f, 3.0}}) {
        SCOPED_TRACE(t.c);
        double worst = 0;
        for (int k = 0; k <= kN; ++k) {
            const float x = static_cast<float>(k) / 65535.0f;
            // The error is counted in table steps, so a tolerance of 2 means 2/65535. The loop
            // includes x = 1.0, which reads the clamped last entry.
            worst = std::max(worst, std::fabs(static_cast<double>(apply_exposure(x, 1.0f, 1.0f, t.c)) - x) * kN);
        }
        EXPECT_LE(worst, t.tolerance);
    }
}

TEST(Exposure, ExposureFactorBrightensAndDarkens) {
    for (float x : {0.1f, 0.3f, 0.5f, 0.7f}) {
        SCOPED_TRACE(x);
        EXPECT_GT(apply_exposure(x, 1.2f, 1.0f, 0.0f), x);
        EXPECT_LT(apply_exposure(x, 0.8f, 1.0f, 0.0f), x);
        // Not strict, unlike the checks above: two close factors may land on the same table entry.
        EXPECT_LE(apply_exposure(x, 1.1f, 1.0f, 0.0f), apply_exposure(x, 1.2f, 1.0f, 0.0f));
    }
    // Scale and pivot: (F[j] - c) / b + c.
    const auto& e = exposureInstanceD();
    const float x = 0.4f, a = 1.3f, b = 0.9f, c = 0.5f;
    // The pivot is applied before the lookup: (0.4 - 0.5) * 0.9 + 0.5 = 0.41, which truncates to
    // index 26869. The same scale is undone after the forward lookup.
    const int i = static_cast<int>(((x - c) * b + c) * 65535.0f);
    const int j = static_cast<int>(a * e.inverse()[i] * 65535.0f);
    EXPECT_EQ(apply_exposure(x, a, b, c), (e.forward()[j] - c) / b + c);
}

TEST(Exposure, IndicesAreClamped) {
    const auto& d = exposureInstanceD();
    const auto& l = exposureInstanceL();
    const float* fd = d.forward();
    const float* gd = d.inverse();
    // Arguments mapping below 0 read entry 0, above 65534 read entry 65534.
    EXPECT_EQ(apply_exposure(-3.0f, 1.0f, 1.0f, 0.0f), fd[static_cast<int>(gd[0] * 65535.0f)]);
    EXPECT_EQ(apply_exposure(1.0f, 1.0f, 1.0f, 0.0f), fd[static_cast<int>(gd[kN - 1] * 65535.0f)]);
    EXPECT_EQ(apply_exposure(7.0f, 1.0f, 1.0f, 0.0f), apply_exposure(1.0f, 1.0f, 1.0f, 0.0f));
    // Here the second index is the one clamped: a factor of 50 carries it past the top, and the
    // negative factor below carries it under 0.
    EXPECT_EQ(apply_exposure(0.9f, 50.0f, 1.0f, 0.0f), fd[kN - 1]);
    EXPECT_EQ(apply_exposure(0.5f, -2.0f, 1.0f, 0.0f), fd[0]);
    EXPECT_TRUE(std::isfinite(apply_exposure(NAN, 1.0f, 1.0f, 0.0f)));

    struct Case {
        float x;
        int k;
    };
    // 0.5 * 65535 is 32767.5 and truncates to 32767. NaN has no place in the table and reads entry
    // 0.
    for (const Case& c : {Case{-1.0f, 0}, Case{0.0f, 0}, Case{0.5f, 32767}, Case{1.0f, kN - 1}, Case{2.0f, kN - 1},
                          Case{NAN, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pixel_value_from_exposureS(c.x), fd[c.k]);
        EXPECT_EQ(exposure_from_pixel_valueS(c.x), gd[c.k]);
        EXPECT_EQ(pixel_value_from_exposureL(c.x), l.forward()[c.k]);
        EXPECT_EQ(exposure_from_pixel_valueL(c.x), l.inverse()[c.k]);
    }
}

TEST(Exposure, ConcurrentUseSeesOneFinishedInstance) {
    std::vector<std::thread> threads;
    std::vector<const void*> seen(8);
    std::vector<float> values(8);
    for (int t = 0; t < 8; ++t) {
        // `t` is copied because the loop goes on changing it. Each thread writes only its own slot
        // of vectors sized beforehand, so no lock is needed, and the results are read after the
        // joins.
        threads.emplace_back([t, &seen, &values] {
            seen[t] = &exposureInstanceL();
            values[t] = exposure_from_pixel_valueL(0.5f);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < 8; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(values[t], values[0]);
    }
    EXPECT_GT(values[0], 0.0f);
}

}  // namespace
