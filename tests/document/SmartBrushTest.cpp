// Hue ranges, weight tables and the pixel hue of the smart brush.
#include "document/SmartBrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Returns the weights that one picked hue leaves in an all-zero table. The colour list behind
// colors() is shared between tests and is built on first need, so each test can also run alone or
// in another order.
std::vector<float> tableForHue(float hue) {
    if (colors().empty()) initializeSmartBrush();
    std::vector<float> table(MAX_ANGLE, 0.0f);
    updateSmartBrush({table.data(), &hue, 1});
    return table;
}

// Indices come back in ascending order, so front() and back() give the lowest and highest written
// degree, not the start and end of a range that wraps through 0. A weight written as 0 looks the
// same as an untouched degree.
std::vector<int> nonZero(const std::vector<float>& table) {
    std::vector<int> idx;
    for (int i = 0; i < MAX_ANGLE; ++i)
        if (table[std::size_t(i)] != 0.0f) idx.push_back(i);
    return idx;
}

TEST(SmartBrushTest, BuiltInColoursInOrder) {
    initializeSmartBrush();
    initializeSmartBrush();  // rebuilding empties the list first
    const std::vector<std::string> names = {"Red",  "White", "Orange", "Yellow", "Green",
                                            "Auqa", "Blue",  "Purple", "Magenta"};
    // Must stop the test on a mismatch, because the loops and the fixed indices 0 and 4 below
    // would read past a shorter list.
    ASSERT_EQ(colors().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(colors()[i].name, names[i]);
    EXPECT_EQ(colors()[0].remapValues, (std::vector<float>{0.05f, 0.1f, 0.4f, 0.8f, 1.0f, 0.8f, 0.4f, 0.1f, 0.05f}));
    EXPECT_EQ(colors()[4].detectionRange, (HueRange{113, 170}));
    EXPECT_EQ(colors()[4].remapRange, (HueRange{90, 170}));
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(colors()[i].remapValues, std::vector<float>{1.0f});
}

TEST(SmartBrushTest, RedBellValues) {
    // A hue inside "Red" only.
    const std::vector<float> t = tableForHue(10.0f);
    struct Case {
        int degree;
        float weight;
    };
    // The nine "Red" values form eight ramps over 330..30, and the peak falls on both 359 and 0.
    // Degree 1 is one of seven steps from 1.0 to 0.8, 1 - 0.2 / 7 = 0.9714; degree 10 is two of
    // six steps from 0.8 to 0.4, 0.8 - 0.4 * 2 / 6 = 0.6667.
    for (const Case& c : {Case{359, 1.0f}, Case{0, 1.0f}, Case{1, 0.9714f}, Case{358, 0.9714f}, Case{10, 0.6667f},
                          Case{15, 0.4f}, Case{344, 0.4f}, Case{336, 0.1f}, Case{330, 0.05f}, Case{30, 0.05f},
                          Case{31, 0.0f}, Case{329, 0.0f}, Case{180, 0.0f}})
        EXPECT_NEAR(t[std::size_t(c.degree)], c.weight, 5e-5) << "degree " << c.degree;
    // 330..359 gives 30 degrees and 0..30 gives 31.
    EXPECT_EQ(nonZero(t).size(), 61u);
}

TEST(SmartBrushTest, TablesForPickedHues) {
    // Between "Yellow" and "Green": nothing.
    EXPECT_TRUE(nonZero(tableForHue(100.0f)).empty());
    // Half a degree below Green's detection start: the hue is compared with its fraction, as
    // rounding up to 113 would pick Green.
    EXPECT_TRUE(nonZero(tableForHue(112.5f)).empty());

    // Gray pixels have hue 0: "Red" and "White" (359, 0 and 1 all full).
    const std::vector<float> gray = tableForHue(0.0f);
    EXPECT_EQ(gray[359], 1.0f);
    EXPECT_EQ(gray[0], 1.0f);
    // This degree shows that "White" was applied too: the "Red" bell alone leaves 0.9714 here.
    EXPECT_EQ(gray[1], 1.0f);
    EXPECT_NEAR(gray[10], 0.6667f, 5e-5);

    // "Green" is picked from 113 but writes 90..170.
    const std::vector<float> green = tableForHue(120.0f);
    EXPECT_EQ(nonZero(green).front(), 90);
    EXPECT_EQ(nonZero(green).back(), 170);
    EXPECT_EQ(nonZero(green).size(), 81u);

    // 25 lies in "Red" and "Orange": orange's flat 1 wins over the bell on 23..30.
    const std::vector<float> both = tableForHue(25.0f);
    // The overlap replaces the bell's weight and does not add to it; at degree 30 a plain sum
    // would be 1.05.
    EXPECT_EQ(both[23], 1.0f);
    EXPECT_EQ(both[30], 1.0f);
    EXPECT_EQ(both[45], 1.0f);
    EXPECT_NEAR(both[10], 0.6667f, 5e-5);

    // Hues outside 0..360 apply nothing.
    EXPECT_TRUE(nonZero(tableForHue(360.0f)).empty());
    EXPECT_TRUE(nonZero(tableForHue(-1.0f)).empty());
    EXPECT_TRUE(nonZero(tableForHue(std::nanf(""))).empty());
}

TEST(SmartBrushTest, RangesAndLengths) {
    struct Case {
        float h, first, second;
        bool inside;
    };
    // Both ends belong to the range, and first > second means it runs through 0, so 359..1 holds
    // 359.5 but not 1.5. The hue itself is never wrapped: 360 and -0.5 fail even against 0..359.
    for (const Case& c : {Case{10, 10, 20, true}, Case{20, 10, 20, true}, Case{9.99f, 10, 20, false},
                          Case{359.5f, 359, 1, true}, Case{0, 359, 1, true}, Case{1, 359, 1, true},
                          Case{1.5f, 359, 1, false}, Case{200, 359, 1, false}, Case{360, 0, 359, false},
                          Case{-0.5f, 0, 359, false}})
        EXPECT_EQ(inRange360(c.h, c.first, c.second), c.inside) << c.h << " in " << c.first << ".." << c.second;

    // Length counts whole degrees with both ends included: 20 - 10 + 1 = 11, and across the wrap 1
    // - 359 + 360 + 1 = 3.
    EXPECT_EQ(getLength360({5, 5}), 1.0f);
    EXPECT_EQ(getLength360({10, 20}), 11.0f);
    EXPECT_EQ(getLength360({359, 1}), 3.0f);
    EXPECT_EQ(getLength360({330, 30}), 61.0f);
}

TEST(SmartBrushTest, BadRangesNeverEndTheProcess) {
    // Starts as true so that the false expected below can only come from a call.
    bool answer = true;
    // In a debug build the statement has to die, and it runs in a child process, so its assignment
    // never reaches this variable. With NDEBUG it runs in place and the result can be checked,
    // hence the #ifdef blocks.
    EXPECT_DEBUG_DEATH(answer = inRange360(10, 0, 360), "");
    EXPECT_DEBUG_DEATH(answer = inRange360(10, -1, 20), "");
#ifdef NDEBUG
    EXPECT_FALSE(answer);
#endif
    std::vector<float> table(MAX_ANGLE, 0.0f);
    bool written = true;
    EXPECT_DEBUG_DEATH(written = setRemapFunction(table.data(), {370, 10}, {1.0f}), "");
#ifdef NDEBUG
    EXPECT_FALSE(written);
#endif
    // More values than degrees: nothing written.
    EXPECT_FALSE(setRemapFunction(table.data(), {10, 12}, {0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_FALSE(setRemapFunction(table.data(), {10, 12}, {}));
    EXPECT_TRUE(nonZero(table).empty());
}

TEST(SmartBrushTest, RemapWritesOnlyItsRange) {
    std::vector<float> table(MAX_ANGLE, 0.0f);
    EXPECT_TRUE(setRemapFunction(table.data(), {359, 1}, {1.0f}));
    // The wrapped range 359..1 is listed as 0, 1, 359 because nonZero walks the table upwards.
    EXPECT_EQ(nonZero(table), (std::vector<int>{0, 1, 359}));

    // Filling with -1 makes any write outside 40..49 visible, even a write of 0.
    std::fill(table.begin(), table.end(), -1.0f);
    EXPECT_TRUE(setRemapFunction(table.data(), {40, 49}, {0.25f}));
    for (int i = 30; i < 60; ++i) EXPECT_EQ(table[std::size_t(i)], i >= 40 && i <= 49 ? 0.25f : -1.0f) << i;

    // A single degree.
    std::fill(table.begin(), table.end(), 0.0f);
    EXPECT_TRUE(setRemapFunction(table.data(), {7, 7}, {0.5f}));
    EXPECT_EQ(nonZero(table), std::vector<int>{7});

    // A ramp: 0.2 at the first degree to 1.0 at the last.
    std::fill(table.begin(), table.end(), 0.0f);
    EXPECT_TRUE(setRemapFunction(table.data(), {100, 104}, {0.2f, 1.0f}));
    EXPECT_NEAR(table[100], 0.2f, 1e-6);
    // Five degrees make four steps of 0.2, so the middle one is 0.2 + 2 * 0.2 = 0.6.
    EXPECT_NEAR(table[102], 0.6f, 1e-6);
    EXPECT_NEAR(table[104], 1.0f, 1e-6);

    // Ends with fractions stay within the table.
    std::fill(table.begin(), table.end(), 0.0f);
    EXPECT_TRUE(setRemapFunction(table.data(), {23.5f, 45.2f}, {0.5f, 1.0f}));
    EXPECT_EQ(nonZero(table).front(), 23);
    EXPECT_EQ(nonZero(table).back(), 45);

    // The self-check: 1.0 to 0.8 over 325..320 (356 degrees).
    const std::vector<float> check = testRemap(false);
    // 325..359 gives 35 degrees and 0..320 gives 321; only 321..324 stay at 0.
    EXPECT_EQ(nonZero(check).size(), 356u);
    EXPECT_EQ(check[325], 1.0f);
    EXPECT_NEAR(check[320], 0.8f, 1e-6);
    EXPECT_EQ(check[322], 0.0f);
}

TEST(SmartBrushTest, FlatLists) {
    const float pairs[] = {1, 2, 3, 4, 5};
    // The fifth number has no partner and is dropped.
    EXPECT_EQ(cstyleVectorPairFF(pairs, 5), (std::vector<HueRange>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(cstyleVectorPairFF(pairs, 0).empty());

    // -1 opens a list and 32767 ends the data, so the last 0.5 is not read. Two -1 in a row leave
    // an empty list between them, which is kept.
    const float lists[] = {-1, 0.5f, 1, -1, -1, 0.25f, 32767, 0.5f};
    const auto parsed = cstyleVectorVectorF(lists);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], (std::vector<float>{0.5f, 1}));
    EXPECT_TRUE(parsed[1].empty());
    EXPECT_EQ(parsed[2], std::vector<float>{0.25f});
    const float none[] = {32767};
    // An end marker with no -1 before it gives no lists at all, not one empty list.
    EXPECT_TRUE(cstyleVectorVectorF(none).empty());
    // An unterminated list ends with the span.
    const float open[] = {-1, 0.5f};
    EXPECT_EQ(cstyleVectorVectorF(open).size(), 1u);
}

TEST(SmartBrushTest, PixelHues) {
    struct Case {
        float r, g, b, hue;
    };
    // With red as maximum the hue can go negative and is wrapped: 60 * (0 - 0.5) = -30 becomes
    // 330. With green as maximum it is 120 + 60 * (0 - 1/3) = 100. Equal lanes have no hue and
    // give 0.
    for (const Case& c : {Case{1, 0, 0, 0}, Case{0, 1, 0, 120}, Case{0, 0, 1, 240}, Case{1, 0, 0.5f, 330},
                          Case{0.5f, 0.5f, 0.5f, 0}, Case{0, 0, 0, 0}, Case{1, 1, 0, 60}, Case{0, 1, 1, 180},
                          Case{1.0f / 3, 1, 0, 100}}) {
        // Alpha comes first in a pixel, so the colour lanes are 1 to 3.
        const float px[4] = {1, c.r, c.g, c.b};
        EXPECT_NEAR(PXPixelF2H(px), c.hue, 1e-3) << c.r << ", " << c.g << ", " << c.b;
    }
}

}  // namespace
