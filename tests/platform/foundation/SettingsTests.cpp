/*
 * Checks a typed key and value store that writes itself to a text file. A typical test sets values
 * through one instance and reads them back through a second one on the same path, so that the
 * answers come from disk and not from memory. The remaining tests cover type conversion on
 * reading, damaged lines, failed writes, threads and the choice of the default path.
 */
#include "platform/foundation/Settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace umbrix {
namespace {

namespace fs = std::filesystem;

// Gives each test its own path below the temporary folder and clears it before and after.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() /
              ("umbrix-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // Only the path is made up here. The folder does not exist yet, so a successful set has to
        // create it.
        file = dir / "umbrix-rw" / "settings.conf";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The listing throws if the settings folder does not exist, so call it only after something
    // has been written.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir;
    fs::path file;
};

TEST_F(SettingsTest, TypedValuesSurviveARoundTripThroughTheFile) {
    // Holds the characters that clash with a line-based, tab-separated format. The last sequence
    // is a backslash followed by the letter n, which must not come back as a line break.
    const std::string awkward = "tab\there\nnew line \\ back\\slash \\n “curly” ünï";
    {
        Settings s(file);
        EXPECT_FALSE(s.contains("QBShowTipsKey"));
        EXPECT_TRUE(s.set("QBShowTipsKey", false));
        EXPECT_TRUE(s.set("QBTipIndexKey", std::int64_t{7}));
        EXPECT_TRUE(s.set("Min", std::numeric_limits<std::int64_t>::min()));
        // 0.1 has no exact binary form and is compared for exact equality below, so the written
        // text needs enough digits to restore the same double.
        EXPECT_TRUE(s.set("Zoom", 0.1));
        EXPECT_TRUE(s.set("Huge", 1e300));
        EXPECT_TRUE(s.set("NegZero", -0.0));
        EXPECT_TRUE(s.set("QBBackgroundNameKey", std::string("Dark Gray")));
        EXPECT_TRUE(s.set("Awkward", awkward));
        EXPECT_TRUE(s.set("Empty", std::string()));
        EXPECT_TRUE(s.set("QBPresetFavoriteKey", Settings::List{"Film\tNoir", "", "High\\Key"}));
        EXPECT_TRUE(s.set("Key with\ttab", true));
        EXPECT_TRUE(s.set("Removed", true));
        EXPECT_TRUE(s.remove("Removed"));
    }
    Settings r(file);
    EXPECT_EQ(r.value("QBShowTipsKey"), Settings::Value(false));
    EXPECT_EQ(r.intValue("QBTipIndexKey"), 7);
    EXPECT_EQ(r.intValue("Min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.doubleValue("Zoom"), 0.1);
    EXPECT_EQ(r.doubleValue("Huge"), 1e300);
    // -0.0 == 0.0 is true, so only the sign bit can show that the sign survived. The positive
    // fallback makes a missing key fail the check too.
    EXPECT_TRUE(std::signbit(r.doubleValue("NegZero", 1.0)));
    EXPECT_EQ(r.stringValue("QBBackgroundNameKey"), "Dark Gray");
    EXPECT_EQ(r.stringValue("Awkward"), awkward);
    // Compares the whole value, because stringValue could not tell a stored empty string from a
    // missing key.
    EXPECT_EQ(r.value("Empty"), Settings::Value(std::string()));
    EXPECT_EQ(r.listValue("QBPresetFavoriteKey"), (Settings::List{"Film\tNoir", "", "High\\Key"}));
    EXPECT_TRUE(r.boolValue("Key with\ttab"));
    EXPECT_FALSE(r.contains("Removed"));

    // Only the settings file is left: the temporary files were renamed.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"settings.conf"});
}

TEST_F(SettingsTest, TypedReadsConvertNumbersAndFallBackOtherwise) {
    Settings s(file);
    s.set("i", std::int64_t{3});
    s.set("d", 2.75);
    s.set("b", true);
    s.set("s", std::string("text"));
    s.set("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.doubleValue("i"), 3.0);
    // Conversion to an integer drops the fraction: 2.75 gives 2, not 3.
    EXPECT_EQ(s.intValue("d"), 2);
    EXPECT_EQ(s.intValue("b"), 1);
    EXPECT_TRUE(s.boolValue("i"));
    EXPECT_EQ(s.intValue("s", -1), -1);
    // NaN is stored as a double but has no integer value, so the fallback is returned.
    EXPECT_EQ(s.intValue("nan", -1), -1);
    // Numbers convert among themselves but are not turned into text.
    EXPECT_EQ(s.stringValue("i", "none"), "none");
    EXPECT_EQ(s.boolValue("missing", true), true);
    EXPECT_TRUE(s.listValue("s").empty());
}

TEST_F(SettingsTest, MalformedLinesAreSkippedAndTheRestIsKept) {
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file);
        // A line is key, type and value separated by tabs. Each bad line has one defect: no type,
        // trailing text after a number, an unknown type, an unknown escape, a word that is no
        // accepted bool, an empty key. The good lines first and last show that reading carries on
        // past them.
        out << "# umbrix-rw settings 1\n"
               "good\tint\t12\n"
               "noType\n"
               "bad\tint\t12x\n"
               "weird\tcolour\tred\n"
               "esc\tstring\tbroken\\q\n"
               "flag\tbool\tyes\n"
               "\tstring\tno key\n"
               "text\tstring\tfine\n";
    }
    Settings s(file);
    EXPECT_EQ(s.intValue("good"), 12);
    EXPECT_EQ(s.stringValue("text"), "fine");
    for (const char* k : {"noType", "bad", "weird", "esc", "flag", ""}) EXPECT_FALSE(s.contains(k)) << k;
}

TEST_F(SettingsTest, WriteFailureIsReportedAndTheValueKeptForTheRun) {
    fs::create_directories(dir);
    // A regular file takes the name of the settings folder, so the folder cannot be created and
    // the write has to fail.
    std::ofstream(dir / "umbrix-rw") << "a file where the folder should be";
    Settings s(file);
    EXPECT_FALSE(s.set("k", std::int64_t{1}));
    EXPECT_EQ(s.intValue("k"), 1);
}

TEST_F(SettingsTest, ConcurrentWritersLeaveACompleteFile) {
    Settings s(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&s, t] {
            // Each thread owns one key and counts from 0 to 4, so whatever the interleaving, the
            // last value for every key is 4.
            for (int i = 0; i < 5; ++i) s.set("w" + std::to_string(t), std::int64_t{i});
        });
    for (auto& w : writers) w.join();
    // Reads the file afresh: a write that finished late with an older snapshot would show up here
    // as a value below 4.
    Settings r(file);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(r.intValue("w" + std::to_string(t)), 4);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"settings.conf"});
}

TEST_F(SettingsTest, DefaultFileFollowsTheConfigurationFolder) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because later setenv calls may invalidate the pointer getenv returned.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(Settings::defaultFile(), dir / "umbrix-rw" / "settings.conf");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is passed over, and the path is built from HOME instead.
    EXPECT_EQ(Settings::defaultFile(), fs::path("/home/someone/.config/umbrix-rw/settings.conf"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Settings::defaultFile(), fs::path("/home/someone/.config/umbrix-rw/settings.conf"));

    // No else branch is needed here, as the variable has already been unset above.
    if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");

    // The process-wide settings can be pointed at a private file.
    Settings& standard = Settings::standard();
    // The shared instance outlives this test, so its path is remembered and put back at the end.
    const fs::path previous = standard.file();
    standard.setFile(file);
    EXPECT_TRUE(standard.set("QBZoomPreviewPositionKey", std::string("{10, 20}")));
    EXPECT_EQ(Settings(file).stringValue("QBZoomPreviewPositionKey"), "{10, 20}");
    standard.setFile(previous);
}

}  // namespace
}  // namespace umbrix
