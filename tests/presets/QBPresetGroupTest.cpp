// Preset groups: making the folder, reading it (order, sub-folders, limits of
// the walk), numbered creation, removal and the objects kept by a reload.
#include "presets/QBPresetGroup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PresetFolderFixture.h"

namespace fs = std::filesystem;

namespace {

class QBPresetGroupTest : public umbrix::test::PresetFolderFixture {};

std::vector<std::string> names(const QBPresetGroup& group) {
    std::vector<std::string> out;
    for (const auto& p : group.presetList()) out.push_back(p->name());
    return out;
}

TEST_F(QBPresetGroupTest, MakingTheFolder) {
    // Nothing there: the folder is made with its parents, the group is empty.
    const fs::path deep = dir / "a" / "b" / "Street";
    auto group = QBPresetGroup::initWithPath(deep);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(group->name(), "Street");
    EXPECT_EQ(group->path(), deep);
    EXPECT_TRUE(group->presetList().empty());

    // A file in the way: no group.
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(QBPresetGroup::initWithPath(dir / "file"), nullptr);
    EXPECT_EQ(QBPresetGroup::initWithPath(dir / "file" / "below"), nullptr);
    EXPECT_EQ(std::string(kQBPresetFileExtension), "qbp");
}

TEST_F(QBPresetGroupTest, ReadingWalksInByteOrderWithinLimits) {
    const fs::path g = dir / "Group";
    writePreset(g / "b.qbp", 1);
    writePreset(g / "B.qbp", 2);
    writePreset(g / "a b.qbp", 3);
    writePreset(g / "a" / "inner.qbp", 4);
    std::string deep8 = "1/2/3/4/5/6/7", deep9 = "1/2/3/4/5/6/7/8";
    writePreset(g / deep8 / "level eight.qbp", 5);
    writePreset(g / deep9 / "level nine.qbp", 6);
    std::ofstream(g / "junk.qbp") << "not a preset";
    std::ofstream(g / "notes.txt") << "not a preset file";
    fs::create_directories(dir / "elsewhere");
    writePreset(dir / "elsewhere" / "linked.qbp", 7);
    fs::create_symlink(dir / "elsewhere" / "linked.qbp", g / "link.qbp");
    fs::create_directory_symlink(dir / "elsewhere", g / "linked folder");

    auto group = QBPresetGroup::initWithPath(g);
    ASSERT_NE(group, nullptr);
    // Byte order of relative paths: "1/..." < "B" < "a b" < "a/inner" < "b".
    EXPECT_EQ(names(*group), (std::vector<std::string>{"level eight", "B", "a b", "inner", "b"}));
    for (const auto& p : group->presetList()) EXPECT_EQ(p->amount(), 100);
}

TEST_F(QBPresetGroupTest, CreatingNumbersAndSorts) {
    const fs::path g = dir / "Group";
    writePreset(g / "Street.qbp", 1);
    writePreset(g / "Alley.qbp", 2);
    auto group = QBPresetGroup::initWithPath(g);
    ASSERT_NE(group, nullptr);
    // "Street.qbp" as a folder elsewhere does not count as taken; files do.
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"Street", "Street 2"}, {"Street", "Street 3"}, {"Portrait Soft", "Portrait Soft"}};
    for (const Case& c : cases) {
        auto preset = group->createPresetWithName(c.name, exposure(10));
        ASSERT_NE(preset, nullptr) << c.name;
        EXPECT_EQ(preset->name(), c.file);
        EXPECT_TRUE(fs::is_regular_file(g / (std::string(c.file) + ".qbp")));
        EXPECT_EQ(preset->parameters()->at("QBBasicTuneGroup").at("QBExposureEffect_Exposure")->value(), 10);
    }
    EXPECT_EQ(names(*group), (std::vector<std::string>{"Alley", "Portrait Soft", "Street", "Street 2", "Street 3"}));

    // Names that cannot name a file in the folder make nothing.
    for (const char* bad : {"", "../escape", ".hidden", "a/b"}) EXPECT_EQ(group->createPresetWithName(bad, {}), nullptr);
    EXPECT_FALSE(fs::exists(dir / "escape.qbp"));
    EXPECT_EQ(group->presetList().size(), 5u);

    // A folder that cannot be written: nothing kept.
    fs::permissions(g, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(g.c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_EQ(group->createPresetWithName("Locked", {}), nullptr);
        EXPECT_EQ(group->presetList().size(), 5u);
    }
    fs::permissions(g, fs::perms::owner_all);
}

TEST_F(QBPresetGroupTest, RemovingDeletesOnlyFilesDirectlyInTheFolder) {
    const fs::path g = dir / "Group";
    writePreset(g / "Top.qbp", 1);
    writePreset(g / "Sub" / "Inner.qbp", 2);
    auto group = QBPresetGroup::initWithPath(g);
    ASSERT_EQ(group->presetList().size(), 2u);
    auto inner = group->presetList()[0], top = group->presetList()[1];
    ASSERT_EQ(inner->name(), "Inner");

    group->removePreset(inner);
    EXPECT_TRUE(inner->deleted());
    EXPECT_TRUE(fs::exists(g / "Sub" / "Inner.qbp"));
    EXPECT_EQ(names(*group), (std::vector<std::string>{"Top"}));

    group->removePreset(top);
    EXPECT_TRUE(top->deleted());
    EXPECT_FALSE(fs::exists(g / "Top.qbp"));
    EXPECT_TRUE(group->presetList().empty());
}

TEST_F(QBPresetGroupTest, ReloadKeepsTheObjectsOfUnchangedFiles) {
    const fs::path g = dir / "Group";
    writePreset(g / "Same.qbp", 1);
    writePreset(g / "Changed.qbp", 2);
    writePreset(g / "Gone.qbp", 3);
    auto group = QBPresetGroup::initWithPath(g);
    ASSERT_EQ(names(*group), (std::vector<std::string>{"Changed", "Gone", "Same"}));
    const auto changed = group->presetList()[0], gone = group->presetList()[1], same = group->presetList()[2];
    same->setAmount(40);

    writePreset(g / "Changed.qbp", 20);
    fs::remove(g / "Gone.qbp");
    fs::copy_file(g / "Same.qbp", g / "Copy.qbp");
    writePreset(g / "Sub" / "Same.qbp", 1);  // equal to Same: same name, same values
    group->reloadData();

    EXPECT_EQ(names(*group), (std::vector<std::string>{"Changed", "Copy", "Same", "Same"}));
    const auto& list = group->presetList();
    EXPECT_NE(list[0], changed);
    EXPECT_EQ(list[0]->parameters()->at("QBBasicTuneGroup").at("QBExposureEffect_Exposure")->value(), 20);
    EXPECT_EQ(list[2], same);  // the very object, amount and all
    EXPECT_EQ(list[2]->amount(), 40);
    EXPECT_NE(list[3], same);  // at most one of two equal files keeps it
    EXPECT_FALSE(gone->deleted());

    // Nothing changed: every object stays, but for the second of the two
    // equal files (the first takes the object, and every equal one leaves
    // the earlier list with it).
    const auto before = group->presets();
    group->reloadData();
    const auto after = group->presets();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(std::vector(after.begin(), after.begin() + 3), std::vector(before.begin(), before.begin() + 3));
}

TEST_F(QBPresetGroupTest, UncalledOperations) {
    auto a = QBPresetGroup::initWithPath(dir / "A");
    auto b = QBPresetGroup::initWithPath(dir / "B");
    writePreset(dir / "A" / "Look.qbp", 1);
    writePreset(dir / "B" / "Look.qbp", 2);
    a->reloadData();
    b->reloadData();

    // Adding numbers the copy like a new preset; the object follows the copy.
    auto look = a->presetList()[0];
    QBPresetError error;
    ASSERT_TRUE(b->addPreset(look, &error)) << error.message;
    EXPECT_EQ(look->path(), dir / "B" / "Look 2.qbp");
    EXPECT_TRUE(fs::exists(dir / "A" / "Look.qbp"));
    EXPECT_EQ(names(*b), (std::vector<std::string>{"Look", "Look 2"}));

    // Renaming the folder numbers past a taken name.
    fs::create_directories(dir / "C");
    std::string name = "C";
    ASSERT_TRUE(a->setName(name, &error)) << error.message;
    EXPECT_EQ(name, "C 2");
    EXPECT_EQ(a->name(), "C 2");
    EXPECT_TRUE(fs::is_directory(dir / "C 2"));
    EXPECT_FALSE(fs::exists(dir / "A"));

    EXPECT_EQ(QBPresetGroup::removePresetNames(),
              (std::vector<std::string>{"Yellow Days", "Detailed & Grungy", "New Modern", "High Contrast"}));
}

}  // namespace
