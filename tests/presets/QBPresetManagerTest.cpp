// The preset manager: loading (first start, fixed group order, the user's
// group coming back), the numbered list, favourites and pruning, editability,
// free names, lookup by name and identifier, the catalogue for host
// applications and the failures when the user's group cannot be made.
#include "presets/QBPresetManager.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "PresetFolderFixture.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;

namespace {

// The order here is only a supply of folder names: it puts Toning before Film Emulation, while the
// manager is expected to list Film Emulation first.
const std::vector<std::string> kTen = {"Basic",   "Architecture", "Portrait", "Dramatic",       "Outdoor",
                                       "Street",  "Vintage",      "Toning",   "Film Emulation", "HDR"};

// The helpers read the manager by group index, as a caller would, so a test that uses them checks
// the numbering and the contents together.
class QBPresetManagerTest : public umbrix::test::PresetFolderFixture {
protected:
    // Counts the manager's notifications by name.
    struct Counter {
        // Reading with operator[] inserts a zero for an absent name, so the size of the map tells
        // which names were posted only if it has not been asked for others before.
        std::map<std::string, int> counts;
        // Declared after counts and so destroyed before it: the tokens go while the map that the
        // callbacks write to still exists.
        std::vector<umbrix::ObserverToken> tokens;
        // The callbacks capture this object's address, so a counter must stay where it was made
        // and not be copied or moved. It counts from its construction on; what the manager posted
        // earlier is not in the numbers.
        explicit Counter(const QBPresetManager& manager) {
            for (const char* name : {QBPresetManagerDidAddPresetNotification, QBPresetManagerDidRemPresetNotification,
                                     QBPresetManagerDidReloadPresetsNotification})
                tokens.push_back(umbrix::NotificationCenter::defaultCenter().addObserver(
                    name, &manager, [this](const umbrix::Notification& n) { ++counts[n.name]; }));
        }
    };

    // Goes from 0 to presetGroupsCount() - 1, so the favourites and the user's group are included,
    // but not the list of all presets, which answers to the index one past the end.
    static std::vector<std::string> titles(const QBPresetManager& m) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m.presetGroupsCount(); ++i) out.push_back(m.nameForPresetGroupIndex(i));
        return out;
    }
    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // contents.
    static std::vector<std::string> names(const std::vector<QBPresetRef>& presets) {
        std::vector<std::string> out;
        for (const auto& p : presets) out.push_back(p->name());
        return out;
    }
    // Opened as binary so that the comparison is byte for byte. A file that cannot be opened gives
    // an empty string, not an error.
    static std::string text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(QBPresetManagerTest, FirstStartMakesTheUsersGroup) {
    ASSERT_FALSE(fs::exists(dir / "data"));
    QBPresetManager manager;
    // The roots are known from construction, before anything is loaded.
    EXPECT_EQ(manager.roots().user, userRoot);
    EXPECT_EQ(manager.roots().builtIn, builtIn);
    Counter counter(manager);
    manager.reloadData();

    EXPECT_TRUE(fs::is_directory(userRoot / "User Presets"));
    EXPECT_EQ(manager.presetsPath(), userRoot / "User Presets");
    ASSERT_EQ(manager.customPresetGroups().size(), 1u);
    EXPECT_TRUE(manager.customPresetGroups()[0]->expanded());
    EXPECT_TRUE(manager.customPresetGroups()[0]->presetList().empty());
    // With no built-in folders the numbering still holds two entries: favourites at 0 and the
    // user's group at 1.
    EXPECT_EQ(manager.presetGroupsCount(), 2u);
    EXPECT_EQ(titles(manager), (std::vector<std::string>{"Favorites", "User Presets"}));
    EXPECT_TRUE(manager.presetsForGroupIndex(manager.customPresetsGroupIndex()).empty());
    EXPECT_EQ(counter.counts[QBPresetManagerDidReloadPresetsNotification], 1);
    // One entry in the map means that making the user's group during the load posted neither an
    // added nor a removed notification.
    EXPECT_EQ(counter.counts.size(), 1u);
}

TEST_F(QBPresetManagerTest, NumberedListInTheFixedOrder) {
    // Built-in folders made in a shuffled order; one preset each.
    auto order = kTen;
    // The fixed seed keeps the shuffle the same from run to run with a given standard library, so
    // a failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // Each preset gets its own value, 0 to 9, and the user's two get 50 and 51, so no two of them
    // are equal and none can stand in for another.
    for (std::size_t i = 0; i < order.size(); ++i) writePreset(builtIn / order[i] / (order[i] + " One.qbp"), float(i));
    writePreset(userRoot / "User Presets" / "Mine.qbp", 50);
    writePreset(userRoot / "User Presets" / "Sub" / "Deeper.qbp", 51);

    QBPresetManager manager;
    manager.reloadData();
    std::vector<std::string> expected = {"Basic",   "Architecture",   "Portrait", "Dramatic", "Outdoor", "Street",
                                         "Vintage", "Film Emulation", "Toning",   "HDR",      "Favorites",
                                         "User Presets"};
    // Ten built-in groups take 0 to 9, the favourites 10 and the user's group 11, which makes 12.
    EXPECT_EQ(manager.presetGroupsCount(), 12u);
    EXPECT_EQ(manager.favoritePresetsGroupIndex(), 10u);
    EXPECT_EQ(manager.customPresetsGroupIndex(), 11u);
    EXPECT_EQ(titles(manager), expected);
    // Index 12 has no title, yet presetsForGroupIndex takes it below as the list of all presets.
    EXPECT_EQ(manager.nameForPresetGroupIndex(12), "");
    // The order is that of the relative paths: "Mine.qbp" comes before "Sub/Deeper.qbp" because M
    // sorts before S, though Deeper would come first by bare name.
    EXPECT_EQ(names(manager.presetsForGroupIndex(11)), (std::vector<std::string>{"Mine", "Deeper"}));
    const auto all = names(manager.presetsForGroupIndex(12));
    // Two user presets and ten built-in ones. Nothing is marked as favourite, and the favourites
    // group would only repeat presets that are already counted.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(std::vector(all.begin(), all.begin() + 3), (std::vector<std::string>{"Mine", "Deeper", "Basic One"}));
    EXPECT_EQ(all.back(), "HDR One");
    // A preset in a sub-folder belongs to the group above it: Deeper reports "User Presets", not
    // "Sub".
    EXPECT_EQ(manager.groupNameForPreset(*manager.presetsForGroupIndex(11)[1]), "User Presets");
    EXPECT_EQ(manager.groupNameForPreset(*manager.presetsForGroupIndex(2)[0]), "Portrait");

    // Group pictures by title.
    EXPECT_EQ(manager.imageNamesForPresets().at("Film Emulation"), "cat_prev_film_emulation");
    EXPECT_EQ(manager.imageNameForPresetGroupIndex(10), "cat_prev_favorites");
    EXPECT_EQ(manager.thimbNameForPresetGroupIndex(11), "cat_prev_user_presets_sm");
    EXPECT_EQ(manager.imageNamesForPresets().size(), 12u);
    // The new map replaces the old one as a whole. Index 1, Architecture, has no entry any more:
    // its picture falls back to the user group's picture, while its small picture has no fallback
    // and comes back as no value.
    manager.setImageNamesForPresets({{"Basic", "mine"}});
    EXPECT_EQ(manager.imageNameForPresetGroupIndex(0), "mine");
    EXPECT_EQ(manager.imageNameForPresetGroupIndex(1), "cat_prev_user_presets");
    EXPECT_EQ(manager.thimbNameForPresetGroupIndex(1), std::nullopt);
}

TEST_F(QBPresetManagerTest, GroupsOutsideTheFixedOrderFollowByName) {
    // The first case mixes both rules: Basic and HDR come in the fixed order, then Alpha and Zebra
    // by name, and after them the two closing groups.
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> titles;
    } cases[] = {
        {{"Zebra", "HDR", "Alpha", "Basic"}, {"Basic", "HDR", "Alpha", "Zebra", "Favorites", "User Presets"}},
        {{"Extra"}, {"Extra", "Favorites", "User Presets"}},
        {{"Street", "Portrait"}, {"Portrait", "Street", "Favorites", "User Presets"}},
    };
    for (const Case& c : cases) {
        // The cases share one built-in root, so the folders of the case before must go first.
        fs::remove_all(builtIn);
        for (const auto& f : c.folders) fs::create_directories(builtIn / f);
        // A new manager is needed for each case, because a second reload of the same one would not
        // read the built-in side again.
        QBPresetManager manager;
        manager.reloadData();
        EXPECT_EQ(titles(manager), c.titles);
    }
    // The comparison is a strict order: any start order gives one result.
    std::vector<QBPresetGroupRef> groups;
    // The two "a" groups are separate objects for one folder. Neither may sort before the other,
    // which is what a comparison must get right for equal elements.
    for (const char* n : {"Presets", "b", "Basic", "a", "Favorites", "HDR", "a"})
        groups.push_back(QBPresetGroup::initWithPath(dir / "sort" / n));
    // The list is not rebuilt between rounds: each shuffle starts from the sorted result of the
    // one before, with a seed from 0 to 4.
    for (int round = 0; round < 5; ++round) {
        std::shuffle(groups.begin(), groups.end(), std::mt19937(round));
        QBPresetManager::sortGroupArray(groups);
        std::vector<std::string> got;
        for (const auto& g : groups) got.push_back(g->name());
        // Basic and HDR lead by the fixed order. Among the rest capitals come before small
        // letters, so "Presets" stands ahead of "a".
        EXPECT_EQ(got, (std::vector<std::string>{"Basic", "HDR", "Favorites", "Presets", "a", "a", "b"}));
    }
}

TEST_F(QBPresetManagerTest, ReloadReadsTheUserSideOnly) {
    writePreset(builtIn / "Basic" / "Soft.qbp", 1);
    QBPresetManager manager;
    manager.reloadData();
    // The error argument may be null when the caller does not want the reason.
    auto mine = manager.createPresetWithName("Mine", exposure(5), nullptr);
    ASSERT_NE(mine, nullptr);
    // Held across the reload so that the comparison below is about the object itself and not about
    // equal contents.
    const auto soft = manager.presetsForGroupIndex(0).at(0);

    // A changed built-in file keeps its old contents; an unchanged user file
    // keeps its object.
    writePreset(builtIn / "Basic" / "Soft.qbp", 2);
    writePreset(builtIn / "Basic" / "New.qbp", 3);
    manager.reloadData();
    // Comparing whole lists proves two things at once: New.qbp was not picked up, and Soft is
    // still the object of the first load.
    EXPECT_EQ(manager.presetsForGroupIndex(0), std::vector<QBPresetRef>{soft});
    // Index 2 is the user's group here: Basic is 0 and the favourites are 1.
    EXPECT_EQ(manager.presetsForGroupIndex(2), std::vector<QBPresetRef>{mine});

    // "User Presets" deleted while running comes back, empty.
    Counter counter(manager);
    fs::remove_all(manager.presetsPath());
    manager.reloadData();
    EXPECT_TRUE(fs::is_directory(manager.presetsPath()));
    ASSERT_EQ(manager.customPresetGroups().size(), 1u);
    EXPECT_TRUE(manager.presetsForGroupIndex(2).empty());
    // The counter was made after the two earlier reloads, so this one is the only one it can have
    // seen.
    EXPECT_EQ(counter.counts[QBPresetManagerDidReloadPresetsNotification], 1);
}

TEST_F(QBPresetManagerTest, CreatingAndRemovingThroughTheManager) {
    writePreset(builtIn / "Basic" / "Soft.qbp", 1);
    writePreset(userRoot / "User Presets" / "Soft.qbp", 1);  // a user copy of a built-in preset
    QBPresetManager manager;
    manager.reloadData();
    Counter counter(manager);

    QBPresetError error;
    // Both calls ask for "Street". The second finds the file of the first and is numbered, so a
    // taken name is no error for a preset.
    auto first = manager.createPresetWithName("Street", exposure(3), &error);
    auto second = manager.createPresetWithName("Street", exposure(4), &error);
    ASSERT_TRUE(first && second) << error.message;
    EXPECT_EQ(first->name(), "Street");
    EXPECT_EQ(second->name(), "Street 2");
    // Created presets are sorted in rather than appended: "Soft" precedes "Street" because o sorts
    // before t.
    EXPECT_EQ(names(manager.presetsForGroupIndex(2)), (std::vector<std::string>{"Soft", "Street", "Street 2"}));
    EXPECT_EQ(counter.counts[QBPresetManagerDidAddPresetNotification], 2);
    EXPECT_EQ(manager.createPresetWithName("../out", {}, &error), nullptr);
    EXPECT_EQ(error.message, "This name cannot be used for a preset");
    // The count stays at 2: a refused name posts nothing.
    EXPECT_EQ(counter.counts[QBPresetManagerDidAddPresetNotification], 2);

    // Editability.
    const auto userSoft = manager.presetsForGroupIndex(2)[0];
    const auto builtInSoft = manager.presetsForGroupIndex(0)[0];
    // Being in the user's folder is not enough. This preset has the name and values of a built-in
    // one and is refused for that, while Street, in the same folder, is editable.
    EXPECT_FALSE(manager.isItemEditable(*userSoft));
    EXPECT_FALSE(manager.isItemEditable(*builtInSoft));
    EXPECT_TRUE(manager.isItemEditable(*first));
    // Neither a built-in group nor "User Presets" itself may be edited; a group the user makes,
    // such as "Mine" below, may.
    EXPECT_FALSE(manager.isItemEditable(*manager.defaultPresetGroups()[0]));
    EXPECT_FALSE(manager.isItemEditable(*manager.customPresetGroups()[0]));
    first->setAmount(30);
    builtInSoft->setAmount(10);
    // The reset reaches both sides, the user's presets and the built-in ones.
    manager.resetPresetsAmount();
    EXPECT_EQ(first->amount(), 100);
    EXPECT_EQ(builtInSoft->amount(), 100);
    ASSERT_TRUE(manager.createGroupWithName("Mine", &error)) << error.message;
    // Groups differ from presets here: a taken name is refused with a message and not numbered.
    EXPECT_FALSE(manager.createGroupWithName("Mine", &error));
    EXPECT_EQ(error.message, "Preset Group with such name already exists. Pick different name.");
    for (const auto& g : manager.customPresetGroups())
        if (g->name() == "Mine") EXPECT_TRUE(manager.isItemEditable(*g));

    // Removing the user's copy deletes the user's file only.
    manager.removePreset(userSoft);
    // The test's own reference keeps the object alive after the group has let go of it, so its
    // mark can still be read.
    EXPECT_TRUE(userSoft->deleted());
    EXPECT_FALSE(fs::exists(userRoot / "User Presets" / "Soft.qbp"));
    EXPECT_TRUE(fs::exists(builtIn / "Basic" / "Soft.qbp"));
    // The built-in preset is equal to the removed one, so this shows that the removal did not
    // spread to presets that merely compare equal.
    EXPECT_EQ(manager.presetsForGroupIndex(0), std::vector<QBPresetRef>{builtInSoft});
    EXPECT_FALSE(builtInSoft->deleted());
    EXPECT_EQ(counter.counts[QBPresetManagerDidRemPresetNotification], 1);
    manager.removePreset(builtInSoft);  // held by no user group: nothing happens
    EXPECT_EQ(counter.counts[QBPresetManagerDidRemPresetNotification], 1);
    EXPECT_TRUE(fs::exists(builtIn / "Basic" / "Soft.qbp"));

    // The group that may not go.
    EXPECT_FALSE(manager.removeGroup(manager.customPresetGroups().back(), &error));
    EXPECT_EQ(error.message, "User Presets group should not be deleted");
}

TEST_F(QBPresetManagerTest, FavouritesAndPruning) {
    writePreset(builtIn / "Basic" / "B.qbp", 1);
    writePreset(builtIn / "HDR" / "Same.qbp", 2);
    writePreset(userRoot / "User Presets" / "Same.qbp", 2);  // equal to the built-in one
    writePreset(userRoot / "User Presets" / "U.qbp", 3);
    writePreset(userRoot / "User Presets" / "Gone.qbp", 4);
    QBPresetManager manager;
    manager.reloadData();
    // The groups are Basic 0, HDR 1, favourites 2 and the user's 3; index 2 is left out because it
    // is the list being filled. The user's files sort as Gone, Same, U, so [0] is Gone and [2] is
    // U.
    for (std::size_t i : {0u, 1u, 3u}) manager.presetsForGroupIndex(i)[0]->setFavorite(true);  // B, Same, Gone
    manager.presetsForGroupIndex(3)[2]->setFavorite(false);                                      // U: a NO entry
    // The marks are kept as text entries in the settings, so an entry of no preset can be added by
    // reading the list, appending and storing it again.
    auto marks = umbrix::Settings::standard().listValue(QBPresetFavoriteKey);
    marks.push_back("12345=YES");  // of no loaded preset
    umbrix::Settings::standard().set(QBPresetFavoriteKey, marks);

    // The user's first, then the built-in ones; the equal pair once.
    EXPECT_EQ(names(manager.presetsForGroupIndex(2)), (std::vector<std::string>{"Gone", "Same", "B"}));
    // Of the equal pair the user's object is the one listed, although the mark was set through the
    // built-in one: equal presets share a mark.
    EXPECT_EQ(manager.presetsForGroupIndex(2)[1], manager.presetsForGroupIndex(3)[1]);

    fs::remove(userRoot / "User Presets" / "Gone.qbp");
    manager.reloadData();
    EXPECT_EQ(names(manager.favoritePresets()), (std::vector<std::string>{"Same", "B"}));
    // Five entries were stored: B, Same, Gone, U and the foreign one. The reload drops Gone and
    // the foreign one, which leaves three. U keeps its NO entry because its preset is still
    // loaded.
    EXPECT_EQ(umbrix::Settings::standard().listValue(QBPresetFavoriteKey).size(), 3u);  // B, Same, U=NO
    for (const auto& e : umbrix::Settings::standard().listValue(QBPresetFavoriteKey)) EXPECT_NE(e, "12345=YES");
}

TEST_F(QBPresetManagerTest, FreeNamesIgnoreCase) {
    QBPresetManager empty;
    EXPECT_TRUE(empty.canAddPresetWithName("Anything"));  // nothing loaded
    // One name lies on the built-in side and two on the user's, since both sides take names.
    writePreset(builtIn / "Basic" / "Basic Look.qbp", 1);
    writePreset(userRoot / "User Presets" / "Ärger.qbp", 2);
    writePreset(userRoot / "User Presets" / "ΣΊΣΥΦΟΣ.qbp", 3);
    QBPresetManager manager;
    manager.reloadData();
    struct Case {
        const char* name;
        bool free;
    } cases[] = {{"basic look", false}, {"BASIC LOOK", false}, {"Basic Look", false}, {"ärger", false},
                 {"ÄRGER", false},      {"σίσυφοσ", false},    {"Basic Looks", true}, {"Basic  Look", true},
                 {"arger", true},       {"", true},            {"\xff", true}};
    // Case is folded letter by letter, also outside ASCII, but accents and the number of spaces
    // count, so "arger" and the double space are free. Bytes that are not valid UTF-8 simply match
    // nothing. Free means that no loaded preset has the name, not that a file could bear it.
    for (const Case& c : cases) EXPECT_EQ(manager.canAddPresetWithName(c.name), c.free) << c.name;
}

TEST_F(QBPresetManagerTest, LookupByNameAndIdentifier) {
    writePreset(builtIn / "Basic" / "First.qbp", 7);
    writePreset(userRoot / "User Presets" / "Second.qbp", 7);  // the same values: the same identifier
    writePreset(userRoot / "User Presets" / "Other.qbp", 8);
    QBPresetManager manager;
    manager.reloadData();
    // The user's files sort as Other, Second, so Second is at 1.
    const auto second = manager.presetsForGroupIndex(2)[1];
    ASSERT_EQ(second->name(), "Second");

    testing::internal::CaptureStderr();
    // First shares this identifier under another name, which is worth one log line; the preset
    // whose name matches too is still found.
    EXPECT_EQ(manager.presetWithName("Second", second->presetID()), second);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Error: Inconsistency in preset names\n");

    EXPECT_EQ(manager.presetWithName("First", second->presetID()), manager.presetsForGroupIndex(0)[0]);
    // Name and identifier must both fit: Other exists, but its value 8 gives it a different
    // identifier.
    EXPECT_EQ(manager.presetWithName("Other", second->presetID()), nullptr);
    // Without an identifier the name alone decides.
    EXPECT_EQ(manager.presetWithName("Other"), manager.presetsForGroupIndex(2)[0]);
    EXPECT_EQ(manager.presetWithName("Nobody"), nullptr);
}

TEST_F(QBPresetManagerTest, CatalogueForHostApplications) {
    writePreset(builtIn / "HDR" / "Punch.qbp", std::nullopt);
    writePreset(builtIn / "Basic" / "Soft.qbp", 20);
    writePreset(builtIn / "Basic" / "Crisp.qbp", -10);
    writePreset(builtIn / "Unlisted" / "Hidden.qbp", 1);  // outside the fixed order: left out
    QBPresetManager manager;
    manager.reloadData();
    const fs::path out = dir / "catalogue.plist";
    ASSERT_TRUE(manager.storePresetsInfoToPath(out));
    // The comparison with the stored catalogue is byte for byte, so a change in layout, order or
    // preset identifiers shows up here.
    EXPECT_EQ(text(out), text(fs::path(UMBRIX_TEST_DATA_DIR) / "presets" / "catalogue.plist"));

    // Read back: title, list, ..., ending with "User Presets" and an empty list.
    const std::string xml = text(out);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(plist_get_node_type(root), PLIST_ARRAY);
    // Titles are at even positions and their lists at odd ones: three pairs, for Basic, HDR and
    // "User Presets", make six. The favourites are left out as well.
    ASSERT_EQ(plist_array_get_size(root), 6u);
    // The library hands out an allocated copy of the string, which the caller has to free. A node
    // that is no string leaves the pointer null and reads as empty.
    const auto string = [&](std::uint32_t i) {
        char* s = nullptr;
        plist_get_string_val(plist_array_get_item(root, i), &s);
        std::string v = s ? s : "";
        free(s);
        return v;
    };
    EXPECT_EQ(string(0), "Basic");
    EXPECT_EQ(string(2), "HDR");
    EXPECT_EQ(string(4), "User Presets");
    // Items got from an array or dictionary still belong to it, so this one must not be freed and
    // is gone once the root is.
    plist_t basic = plist_array_get_item(root, 1);
    ASSERT_EQ(plist_array_get_size(basic), 2u);
    char* id = nullptr;
    // Entry 1 is Soft, as Crisp sorts before it, and it matches position 1 of the group in the
    // manager.
    plist_get_string_val(plist_dict_get_item(plist_array_get_item(basic, 1), "id"), &id);
    EXPECT_EQ(std::string(id), manager.presetsForGroupIndex(0)[1]->presetID());
    free(id);
    EXPECT_EQ(plist_array_get_size(plist_array_get_item(root, 5)), 0u);
    plist_free(root);

    // A path that cannot be written: reported, nothing left there.
    EXPECT_FALSE(manager.storePresetsInfoToPath(dir / "missing" / "out.plist"));
    // The target is an existing folder, which cannot be opened as a file.
    EXPECT_FALSE(manager.storePresetsInfoToPath(dir));
    // The export does not make missing parent folders.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(QBPresetManagerTest, AFileWhereTheUsersGroupBelongs) {
    fs::create_directories(userRoot);
    std::ofstream(userRoot / "User Presets") << "in the way";
    QBPresetManager manager;
    testing::internal::CaptureStderr();
    manager.reloadData();
    // The second reload tries to make the folder again and reports again, so the log holds the
    // line twice.
    manager.reloadData();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Could not create default preset group: Could not create directory.\n"
                   "Could not create default preset group: Could not create directory.\n");
    EXPECT_TRUE(manager.customPresetGroups().empty());
    // The user's index remains a valid question without a group behind it: it gives an empty title
    // and an empty list.
    EXPECT_EQ(manager.nameForPresetGroupIndex(manager.customPresetsGroupIndex()), "");
    EXPECT_TRUE(manager.presetsForGroupIndex(manager.customPresetsGroupIndex()).empty());

    QBPresetError error;
    // The name itself is usable; the failure comes from the folder, and the caller gets that
    // reason.
    EXPECT_EQ(manager.createPresetWithName("Soft Look", {}, &error), nullptr);
    EXPECT_EQ(error.message, "Could not create directory.");
    EXPECT_EQ(error.code, -1);
    // The file in the way is left as it was and not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(userRoot / "User Presets"));
}

TEST_F(QBPresetManagerTest, MovingAPresetBetweenGroups) {
    writePreset(userRoot / "User Presets" / "Look.qbp", 1);
    QBPresetManager manager;
    manager.reloadData();
    QBPresetError error;
    ASSERT_TRUE(manager.createGroupWithName("Other", &error));
    QBPresetGroupRef users, other;
    // The conditional yields the variable itself, so each group is assigned to the right one
    // whatever their order in the list.
    for (const auto& g : manager.customPresetGroups()) (g->name() == "Other" ? other : users) = g;
    const auto look = users->presetList()[0];
    ASSERT_TRUE(manager.movePreset(look, users, other, &error)) << error.message;
    // A move takes the file away from the old group but is no deletion, so the object lives on
    // with its new path.
    EXPECT_FALSE(look->deleted());
    EXPECT_EQ(look->path(), userRoot / "Other" / "Look.qbp");
    EXPECT_FALSE(fs::exists(userRoot / "User Presets" / "Look.qbp"));
    EXPECT_TRUE(users->presetList().empty());
    EXPECT_EQ(other->presetList(), std::vector<QBPresetRef>{look});
    // Removing the group takes its folder along, with the preset that is still in it.
    ASSERT_TRUE(manager.removeGroup(other, &error)) << error.message;
    EXPECT_FALSE(fs::exists(userRoot / "Other"));
    EXPECT_EQ(manager.customPresetGroups(), std::vector<QBPresetGroupRef>{users});
}

}  // namespace
