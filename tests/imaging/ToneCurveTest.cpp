/*
 * Checks how QBToneCurve turns control points and a power into a lookup table, together with the
 * spline functions beneath it. Most tests sample a curve through tableOf and compare the result
 * with known values or with the table of an equivalent, cleaner curve. The curve keeps its points
 * and power as given; sorting, clamping, merging and dropping bad values show only in the table.
 * The spline functions are also called directly, to check their equations and their behaviour at
 * the limits.
 */
#include "imaging/QBToneCurve.h"
#include "imaging/SplineCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using umbrix::Point;
using Points = std::vector<Point>;

// n counts the steps, not the samples: entry i stands for x = i / n, so n + 1 floats are copied.
std::vector<float> tableOf(const Points& points, double power, int64_t n) {
    auto table = QBToneCurve::curveWithPoints(points, power)->tableWithNumberOfElements(n);
    EXPECT_EQ(table->numElements(), n);
    return std::vector<float>(table->elements(), table->elements() + n + 1);
}

TEST(ToneCurve, PowerFunction) {
    struct Case {
        double p, g;
    };
    // The expected values lie on two straight lines that meet at the neutral power: 3.5 - 5p up to
    // 0.5 and 1.75 - 1.5p above it. For example, 0.25 gives 2.25 and 0.75 gives 0.625.
    for (const Case& c : {Case{0.0, 3.5}, Case{0.25, 2.25}, Case{0.5, 1.0}, Case{0.75, 0.625}, Case{1.0, 0.25}}) {
        EXPECT_DOUBLE_EQ(QBToneCurvePowerFunction(c.p), c.g) << c.p;
    }
}

TEST(ToneCurve, IdentityCurveIsIdentityTable) {
    for (int64_t n : {int64_t(1), int64_t(10), int64_t(255), int64_t(65535)}) {
        SCOPED_TRACE(n);
        const std::vector<float> t = tableOf({{0, 0}, {1, 1}}, 0.5, n);
        for (int64_t i = 0; i <= n; ++i) {
            // Entries may be off by one table step, plus a little for float rounding. With n = 1
            // that tolerance is a whole unit, so the exact checks of both ends below carry that
            // case.
            ASSERT_NEAR(t[i], static_cast<double>(i) / n, 1.0 / n + 1e-7) << i;
        }
        EXPECT_EQ(t[n], 1.0f);
        EXPECT_EQ(t[0], 0.0f);
    }
}

TEST(ToneCurve, TablePassesThroughControlPointsForEveryPower) {
    const Points points{{0, 0.05}, {0.25, 0.4}, {0.5, 0.45}, {0.8, 0.9}, {1, 0.95}};
    const int64_t n = 4096;
    for (double power : {0.0, 0.3, 0.5, 0.8, 1.0}) {
        SCOPED_TRACE(power);
        const std::vector<float> t = tableOf(points, power, n);
        for (const Point& p : points) {
            // The warped knot sits within one grid step of entry x * n.
            const int64_t i = static_cast<int64_t>(std::lround(p.x * n));
            EXPECT_NEAR(t[i], p.y, 0.01) << p.x;
        }
        // Power only bends the curve between the knots.
        for (float v : t) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    // Power away from neutral changes the table between the knots.
    const std::vector<float> neutral = tableOf(points, 0.5, n);
    const std::vector<float> bent = tableOf(points, 0.9, n);
    // Entry 4096 * 3 / 8 = 1536 stands for x = 0.375, midway between the knots at 0.25 and 0.5,
    // where a bend can show; at the knots both tables have to agree.
    EXPECT_GT(std::fabs(neutral[n * 3 / 8] - bent[n * 3 / 8]), 1e-3);
}

TEST(ToneCurve, UnsortedPointsGiveTheSortedTable) {
    const Points sorted{{0, 0}, {0.2, 0.35}, {0.45, 0.4}, {0.7, 0.85}, {1, 1}};
    const Points shuffled{{0.7, 0.85}, {0, 0}, {1, 1}, {0.45, 0.4}, {0.2, 0.35}};
    for (double power : {0.2, 0.5, 0.9}) {
        // The tables must be identical, not just close, so the order of the points may not affect
        // the arithmetic at all.
        EXPECT_EQ(tableOf(shuffled, power, 1024), tableOf(sorted, power, 1024)) << power;
    }
}

TEST(ToneCurve, PointsOutsideTheUnitSquareActClamped) {
    struct Case {
        Points given, clamped;
    };
    // Each coordinate is clamped on its own: in the last case (0.3, -4) becomes (0.3, 0) and (2,
    // 0.6) becomes (1, 0.6), so the coordinate already in range is kept.
    const Case cases[] = {
        {{{-0.5, -0.2}, {0.5, 0.7}, {1.5, 2.0}}, {{0, 0}, {0.5, 0.7}, {1, 1}}},
        {{{0, 0}, {0.4, 1.8}, {1, 1}}, {{0, 0}, {0.4, 1}, {1, 1}}},
        {{{0.3, -4}, {2, 0.6}}, {{0.3, 0}, {1, 0.6}}},
    };
    for (const Case& c : cases) {
        for (double power : {0.1, 0.5, 0.95}) {
            EXPECT_EQ(tableOf(c.given, power, 512), tableOf(c.clamped, power, 512)) << power;
        }
    }
}

TEST(ToneCurve, LeadAndTailTakeTheEndPointValues) {
    const int64_t n = 1000;
    // With 1000 steps the points fall on entries 200 and 600. The entries before the first and
    // from the second onwards must be flat, and entry 400 lies between the two values.
    const std::vector<float> t = tableOf({{0.2, 0.3}, {0.6, 0.9}}, 0.5, n);
    for (int64_t i = 0; i < 200; ++i) ASSERT_FLOAT_EQ(t[i], 0.3f) << i;
    for (int64_t i = 600; i <= n; ++i) ASSERT_FLOAT_EQ(t[i], 0.9f) << i;
    EXPECT_GT(t[400], 0.3f);
    EXPECT_LT(t[400], 0.9f);

    // Last point within one table step of the right end: the tail still
    // covers the last entries, and the spline buffer's extra entry too.
    const int64_t m = 100;
    // 0.995 * 100 = 99.5 falls between the last two entries, yet entry 99 must already hold 0.7:
    // the tail starts at the position rounded down.
    const std::vector<float> u = tableOf({{0, 0.1}, {0.995, 0.7}}, 0.5, m);
    EXPECT_FLOAT_EQ(u[99], 0.7f);
    EXPECT_FLOAT_EQ(u[100], 0.7f);
    // CreateSplineCurve takes both coordinates in table units, 0 to m, and returns values divided
    // by m, so y = 70 reads back as 0.7. Its buffer has m + 2 entries, which makes index 101 valid
    // here.
    const auto c = CreateSplineCurve({{0, 10}, {99.5, 70}}, m);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c[99], 0.7f);
    EXPECT_FLOAT_EQ(c[100], 0.7f);
    EXPECT_FLOAT_EQ(c[101], 0.7f);
    EXPECT_FLOAT_EQ(c[0], 0.1f);
}

TEST(ToneCurve, SecondDerivativeSolvesTheNaturalSpline) {
    EXPECT_TRUE(SecondDerivative({}).empty());
    EXPECT_TRUE(SecondDerivative({{0.5, 0.5}}).empty());
    // Both ends of a natural spline have a second derivative of zero, so two points leave nothing
    // to solve.
    EXPECT_EQ(SecondDerivative({{0, 0}, {1, 1}}), (std::vector<double>{0, 0}));

    // The only interior equation is 2/3 * d = (-1) - 1, the change of slope at the peak, which
    // gives d = -3.
    const std::vector<double> hat = SecondDerivative({{0, 0}, {1, 1}, {2, 0}});
    ASSERT_EQ(hat.size(), 3u);
    EXPECT_DOUBLE_EQ(hat[0], 0);
    EXPECT_DOUBLE_EQ(hat[1], -3);
    EXPECT_DOUBLE_EQ(hat[2], 0);

    // Collinear points have no curvature.
    for (double m : SecondDerivative({{0, 1}, {0.3, 1.6}, {1.1, 3.2}, {2, 5}})) EXPECT_NEAR(m, 0, 1e-12);

    // Uneven spacing: every interior equation holds.
    const Points p{{0, 0.1}, {0.5, 0.9}, {0.7, 0.2}, {1.6, 0.5}, {2.0, 0.45}, {3.1, 0.0}};
    const std::vector<double> d = SecondDerivative(p);
    ASSERT_EQ(d.size(), p.size());
    EXPECT_EQ(d.front(), 0);
    EXPECT_EQ(d.back(), 0);
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        // The left side weights three neighbouring second derivatives by the knot spacing, and the
        // right side is the change of slope at knot i. The loop skips both ends, which have no
        // such equation and were checked to be zero above.
        const double lhs = (p[i].x - p[i - 1].x) / 6 * d[i - 1] + (p[i + 1].x - p[i - 1].x) / 3 * d[i] +
                           (p[i + 1].x - p[i].x) / 6 * d[i + 1];
        const double rhs = (p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x) - (p[i].y - p[i - 1].y) / (p[i].x - p[i - 1].x);
        EXPECT_NEAR(lhs, rhs, 1e-12) << i;
    }
}

TEST(ToneCurve, SplineCurveNeedsTwoPoints) {
    // With fewer than two points no buffer is returned, so callers have to test the result before
    // indexing it.
    EXPECT_FALSE(CreateSplineCurve({}, 100));
    EXPECT_FALSE(CreateSplineCurve({{50, 50}}, 100));
    // The spline meets its knots exactly.
    const auto c = CreateSplineCurve({{0, 0}, {40, 70}, {100, 100}}, 100);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c[40], 0.7f);
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[100], 1.0f);
}

TEST(ToneCurve, BadCurvesGiveFiniteTables) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Points points;
        double power;
    };
    // Some cases turn bad only on the way to the table. Clamping moves -1 and 0 onto x = 0, and 1
    // and 3 onto x = 1, which creates equal x values. 0.5 and 0.5 + 1e-15 differ as doubles but
    // become equal once rounded to float.
    const Case cases[] = {
        {"no points", {}, 0.5},
        {"one point", {{0.4, 0.8}}, 0.5},
        {"equal x", {{0.5, 0.2}, {0.5, 0.8}}, 0.5},
        {"equal x inside", {{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, 0.3},
        {"equal after clamping", {{-1, 0.2}, {0, 0.4}, {1, 1}, {3, 0.5}}, 0.5},
        {"nan point", {{0, 0}, {nan, 0.5}, {0.5, nan}, {1, 1}}, 0.5},
        {"infinite point", {{0, 0}, {inf, 0.5}, {0.3, -inf}, {1, 1}}, 0.5},
        {"all non-finite", {{nan, nan}, {inf, 1}}, 0.5},
        {"nan power", {{0, 0}, {0.3, 0.6}, {1, 1}}, nan},
        {"infinite power", {{0, 0}, {0.3, 0.6}, {1, 1}}, inf},
        {"power above range", {{0, 0}, {0.3, 0.6}, {1, 1}}, 5.0},
        {"power below range", {{0, 0}, {0.3, 0.6}, {1, 1}}, -3.0},
        {"tiny x under strong warp", {{0, 0}, {1e-80, 1}, {1e-40, 0}, {1e-20, 1}, {1, 0}}, 1.0},
        {"nearly equal x", {{0, 0}, {0.5, 0}, {0.5 + 1e-15, 1}, {1, 1}}, 0.5},
        {"x one float step apart", {{0, 0}, {1e-40, 1}, {2e-40, 0}, {3e-40, 1}, {0.5, 0}, {0.50000006, 1}, {1, 0}}, 0.5},
        {"huge y swings", {{0, 0}, {0.001, 1}, {0.002, 0}, {0.003, 1}, {0.004, 0}, {1, 1}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int64_t n : {int64_t(1), int64_t(256), int64_t(65535)}) {
            const std::vector<float> t = tableOf(c.points, c.power, n);
            for (int64_t i = 0; i <= n; ++i) {
                // Written as a range test that must be true, this catches NaN as well, because
                // both comparisons are false for it.
                ASSERT_TRUE(t[i] >= 0.0f && t[i] <= 1.0f) << n << " " << i << " " << t[i];
            }
        }
    }

    // What the bad curves turn into.
    const std::vector<float> identity = tableOf({{0, 0}, {1, 1}}, 0.5, 256);
    EXPECT_EQ(tableOf({}, 0.5, 256), identity);
    EXPECT_EQ(tableOf({{0.4, 0.8}}, 0.5, 256), identity);
    EXPECT_EQ(tableOf({{0.5, 0.2}, {0.5, 0.8}}, 0.5, 256), identity);  // merged into one point
    // Each point has one bad coordinate, so both are dropped and the curve counts as empty.
    EXPECT_EQ(tableOf({{nan, 0.3}, {0.2, inf}}, 0.5, 256), identity);
    // Equal x: the point given last wins, whatever the order.
    EXPECT_EQ(tableOf({{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, 0.3, 256),
              tableOf({{0, 0}, {0.5, 0.8}, {1, 1}}, 0.3, 256));
    // Here 0.2 is given last and wins over the larger 0.8. Sorting therefore has to keep points of
    // equal x in the order given.
    EXPECT_EQ(tableOf({{0.5, 0.8}, {1, 1}, {0, 0}, {0.5, 0.2}}, 0.3, 256),
              tableOf({{0, 0}, {0.5, 0.2}, {1, 1}}, 0.3, 256));
    // Non-finite points are dropped.
    EXPECT_EQ(tableOf({{0, 0}, {nan, 0.5}, {0.3, 0.6}, {0.5, inf}, {1, 1}}, 0.7, 256),
              tableOf({{0, 0}, {0.3, 0.6}, {1, 1}}, 0.7, 256));
    // A power outside 0..1 acts as the nearest bound; NaN as neutral.
    const Points p{{0, 0}, {0.3, 0.6}, {1, 1}};
    EXPECT_EQ(tableOf(p, 5.0, 256), tableOf(p, 1.0, 256));
    EXPECT_EQ(tableOf(p, -3.0, 256), tableOf(p, 0.0, 256));
    EXPECT_EQ(tableOf(p, nan, 256), tableOf(p, 0.5, 256));

    // A table of zero steps is refused in two ways: the curve throws, while the function beneath
    // it returns an empty result.
    EXPECT_THROW(QBToneCurve::curveWithPoints(p, 0.5)->tableWithNumberOfElements(0), std::invalid_argument);
    EXPECT_FALSE(CreatePreparedSplineCurve(p, 0, 1.0));
}

TEST(ToneCurve, RepeatedSamplingIsDeterministic) {
    const Points p{{0, 0.1}, {0.1, 0.3}, {0.2, 0.25}, {0.35, 0.5}, {0.5, 0.45}, {0.65, 0.8}, {0.9, 0.7}, {1, 1}};
    const std::vector<float> first = tableOf(p, 0.35, 65535);
    // Exact comparison over 65536 entries, so even a difference in the last bit between runs would
    // fail.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(tableOf(p, 0.35, 65535), first);
}

TEST(ToneCurve, EqualityHashAndCopy) {
    const Points p{{0.1, 0.2}, {0.3, 0.4}};
    QBToneCurve a(p, 0.5);
    QBToneCurve b(p, 0.5);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    // Hash: XOR of trunc(v * 100000) over x, y of every point, then power.
    EXPECT_EQ(a.hash(), uint64_t(10000) ^ uint64_t(20000) ^ uint64_t(30000) ^ uint64_t(40000) ^ uint64_t(50000));
    // -0.5 * 100000 = -50000 enters the hash as a signed 64-bit value, with its upper bits set,
    // and the zero power adds nothing.
    QBToneCurve negative({{-0.5, 0.25}}, 0.0);
    EXPECT_EQ(negative.hash(), static_cast<uint64_t>(int64_t(-50000)) ^ uint64_t(25000));
    // NaN and 1e300 * 100000 don't fit in a 64-bit integer, where a plain cast is undefined
    // behaviour in C++. No value is expected; the call just has to return.
    QBToneCurve weird({{std::numeric_limits<double>::quiet_NaN(), 1e300}}, -1e300);
    (void)weird.hash();  // defined for any stored value

    EXPECT_FALSE(a == QBToneCurve(p, 0.6));
    // XOR ignores order, so the swapped points give the same hash and only the comparison can tell
    // the two curves apart.
    EXPECT_FALSE(a == QBToneCurve({{0.3, 0.4}, {0.1, 0.2}}, 0.5));  // order matters for equality
    EXPECT_FALSE(a == QBToneCurve({{0.1, 0.2}}, 0.5));

    // The stored points stay as given: unsorted, unclamped.
    const Points raw{{0.9, 1.4}, {-0.2, 0.1}};
    auto curve = QBToneCurve::curveWithPoints(raw, 0.25);
    EXPECT_EQ(curve->controlPoints(), raw);
    EXPECT_EQ(curve->power(), 0.25);

    // The copy must own its points: the setters below change it, and the original has to keep both
    // its points and its power.
    auto copy = curve->copy();
    EXPECT_TRUE(*copy == *curve);
    EXPECT_EQ(copy->hash(), curve->hash());
    copy->setControlPoints({{0, 0}, {1, 1}});
    copy->setPower(0.75);
    EXPECT_EQ(curve->controlPoints(), raw);
    EXPECT_EQ(curve->power(), 0.25);
    EXPECT_FALSE(*copy == *curve);
}

}  // namespace
