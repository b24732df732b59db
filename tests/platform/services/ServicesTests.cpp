/*
 * Checks two helpers of the services layer: one restores the spelling of the application name
 * inside a string, the other records which presets were applied. The preset record is static state
 * shared by the whole process, so its test resets it before and after use. Use counts and the log
 * are read separately because the log is bounded and the counts go on past it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/services/QBServiceUtils.h"
#include "platform/services/QBStatistics.h"

TEST(QBServiceUtils, FixesTheApplicationNameInAnyCase) {
    // Three spaces, a tab or a UTF-8 no-break space (C2 A0) between the words all become one plain
    // space.
    const std::pair<const char*, const char*> cases[] = {
        {"umbrix rw", "Umbrix RW"},
        {"Welcome to UMBRIX RW!", "Welcome to Umbrix RW!"},
        {"uMbRiX   rW and umbrix\trw", "Umbrix RW and Umbrix RW"},
        {"umbrix\xC2\xA0Rw", "Umbrix RW"},
        {"Umbrix RW", "Umbrix RW"},
        // Not the name: other words, or no space between.
        {"umbrixrw", "umbrixrw"},
        {"umbrix rws", "umbrix rws"},
        {"xumbrix rw", "xumbrix rw"},
        {"umbrix", "umbrix"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QBServiceUtils::fixedApplicationNameInString(in), out) << in;
}

TEST(QBStatistics, RecordsLocallyWithCountsAndABoundedLog) {
    QBStatistics::reset();
    QBStatistics::presetAppliedWithName("Noir", std::string_view("Classic"));
    QBStatistics::presetAppliedWithName("Noir", std::nullopt);
    QBStatistics::presetAppliedWithName("Silver", std::string_view("Modern"));
    const auto uses = QBStatistics::recordedPresetUses();
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[0].presetName, "Noir");
    EXPECT_EQ(uses[0].categoryName, "Classic");
    EXPECT_FALSE(uses[1].categoryName.has_value());
    EXPECT_EQ(QBStatistics::useCountOfPreset("Noir"), 2u);
    EXPECT_EQ(QBStatistics::useCountOfPreset("None"), 0u);

    // From several threads at once, and the log keeps only the newest 1000.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) QBStatistics::presetAppliedWithName("Busy", std::nullopt);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(QBStatistics::useCountOfPreset("Busy"), 2000u);
    // Four threads of 500 make 2000 uses, and the three earlier ones bring the total to 2003, of
    // which the log holds 1000.
    EXPECT_EQ(QBStatistics::recordedPresetUses().size(), 1000u);
    QBStatistics::reset();
    EXPECT_TRUE(QBStatistics::recordedPresetUses().empty());
}
