/*
 * Checks how launch arguments from a host application become the state of a shared manager, and
 * how that manager reads and stores a preset file. A table of argument lists is parsed one after
 * another on the same object and compared field by field. The file tests then point the manager at
 * real paths in a temporary folder. Since the manager is shared by the whole process, the fixture
 * resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/services/QBSPluginModeManager.h"

// The table rows name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Binary mode keeps zero bytes and line ends as they are. A file that cannot be opened gives an
// empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The defaults describe a launch that names nothing, so a row lists only what its arguments should
// change.
struct Expect {
    bool pluginMode = false;
    std::int64_t owner = 0;
    std::optional<std::string> image, save, originalName, presetName, presetID, exportPath, lightroom;
    bool automatic = false, hide = false;
    Strings files;
};

struct Row {
    const char* what;
    Strings args;
    Expect expect;
};

class PluginModeArguments : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("umbrix-pmm-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Clears whatever an earlier test in this process left in the shared manager.
        QBSPluginModeManager::sharedManager().reset();
    }
    void TearDown() override {
        QBSPluginModeManager::sharedManager().reset();
        fs::remove_all(dir);
    }
    fs::path dir;
};

// Turns an optional path into optional text, so that it can be compared with the table and an
// absent path stays distinct from an empty one.
std::optional<std::string> str(const std::optional<fs::path>& p) {
    return p ? std::optional<std::string>(p->string()) : std::nullopt;
}

}  // namespace

TEST_F(PluginModeArguments, TheLaunchTable) {
    const std::string work = "/tmp/QuillbeckPlugin-0x1-12.tiff";
    const std::string preset = "/tmp/4F1C.qbp";
    // Some rules the rows pin down: without -QBSavePath the image path is also the save path; a
    // flag followed by another flag has no value, so "-QBPresetName", "-QBSavePath" leaves both
    // unset; and a.jpg is listed as a file in any case but becomes the host image only with
    // -QBPluginMode.
    const Row rows[] = {
        {"filter plug-in, dialog",
         {work, "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", preset},
         {.pluginMode = true, .owner = 1, .image = work, .save = work, .files = {work}}},
        {"filter plug-in, automatic, titled with spaces and non-ASCII letters",
         {work, "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", preset, "-QBShouldProcessAutomatically",
          "-QBPluginOriginalImageName", "Fjällräven på ö — Zürich.psd"},
         {.pluginMode = true,
          .owner = 1,
          .image = work,
          .save = work,
          .originalName = "Fjällräven på ö — Zürich.psd",
          .automatic = true,
          .files = {work}}},
        {"a host naming a preset, hidden, own save path",
         {"-QBPluginMode", "/p/in.jpg", "-QBSavePath", "/p/out.jpg", "-QBPresetName", "Film Noir 2", "-QBPresetID",
          "A-1", "-QBHideWindow", "-QBLightroomExtrasResPath", "/p/extras"},
         {.pluginMode = true,
          .owner = 0,
          .image = "/p/in.jpg",
          .save = "/p/out.jpg",
          .presetName = "Film Noir 2",
          .presetID = "A-1",
          .lightroom = "/p/extras",
          .hide = true,
          .files = {"/p/in.jpg"}}},
        {"the catalogue request", {"-QBExportPresetsPath", "cat.plist"}, {.exportPath = "cat.plist"}},
        {"flags without their values",
         {"-QBPluginMode", "-QBPluginOriginalImageName", "-QBPresetName", "-QBSavePath", "-QBExportPresetsPath"},
         {.pluginMode = true}},
        {"unknown flags are ignored, plain files listed",
         {"-NSDocumentRevisionsDebugMode", "-QBFrobnicate", "a.jpg", "b.qbd"},
         {.files = {"a.jpg", "b.qbd"}}},
        {"files outside host mode are no host image", {"a.jpg"}, {.files = {"a.jpg"}}},
    };
    auto& m = QBSPluginModeManager::sharedManager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Parses on the same object without a reset in between, so a value left over from the
        // previous row would show. The first three rows set an image path, for instance, and the
        // fourth expects none.
        m.parseArguments(row.args);
        const Expect& e = row.expect;
        EXPECT_EQ(m.isPluginMode(), e.pluginMode);
        EXPECT_EQ(m.pluginOwner(), e.owner);
        EXPECT_EQ(str(m.imagePath()), e.image);
        EXPECT_EQ(str(m.savePath()), e.save);
        EXPECT_EQ(m.originalImageName(), e.originalName);
        EXPECT_EQ(m.presetName(), e.presetName);
        EXPECT_EQ(m.presetID(), e.presetID);
        EXPECT_EQ(str(m.exportPresetsPath()), e.exportPath);
        EXPECT_EQ(str(m.lightroomExtrasResPath()), e.lightroom);
        EXPECT_EQ(m.isProcessAutomatically(), e.automatic);
        EXPECT_EQ(m.isHideWindow(), e.hide);
        EXPECT_EQ(m.files(), e.files);
        // Must stop the test if empty, because the next line dereferences it.
        ASSERT_TRUE(m.arguments().has_value());
        EXPECT_EQ(*m.arguments(), row.args);
        EXPECT_FALSE(m.smartPressetData().has_value());  // no such preset file
    }
}

TEST_F(PluginModeArguments, ThePresetFileIsReadWhenItIsAFileAndStoredAtomically) {
    const fs::path preset = dir / "stack.qbp";
    {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the manager reads it.
        std::ofstream(preset, std::ios::binary) << "earlier stack";
    }
    auto& m = QBSPluginModeManager::sharedManager();
    m.parseArguments({"/tmp/w.tiff", "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", preset.string()});
    const auto earlier = m.smartPressetData();
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(std::string(earlier->begin(), earlier->end()), "earlier stack");

    // Contains a zero byte to show that the data is handled by length and not as a C string.
    const std::vector<std::uint8_t> next = {'n', 'e', 'w', 0, 1};
    ASSERT_TRUE(m.storeSmartPressetData(next));
    // The explicit length 5 is needed: built from the literal alone, the string would end at the
    // zero byte after "new".
    EXPECT_EQ(readFile(preset), std::string("new\0\1", 5));
    // Reading after the store must give the new bytes, not the earlier ones.
    EXPECT_EQ(m.smartPressetData(), next);
    // Nothing but the file itself in the folder: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder or a missing file gives no data; a write that cannot happen keeps the old data.
    for (const fs::path& p : {dir, dir / "missing.qbp"}) {
        m.parseArguments({"/tmp/w.tiff", "-QBPluginMode", "-QBPresetPath", p.string()});
        EXPECT_FALSE(m.smartPressetData().has_value()) << p;
    }
    // The folder "no" does not exist, and storing is expected to fail rather than create it.
    m.parseArguments({"/tmp/w.tiff", "-QBPluginMode", "-QBPresetPath", (dir / "no" / "such.qbp").string()});
    std::string error;
    EXPECT_FALSE(m.storeSmartPressetData(next, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(m.smartPressetData().has_value());
    // No preset path at all leaves nowhere to write, so storing reports failure. The error
    // argument may be omitted.
    m.parseArguments({"/tmp/w.tiff", "-QBPluginMode"});
    EXPECT_FALSE(m.storeSmartPressetData(next));
}

TEST_F(PluginModeArguments, APresetFilePast256MiBIsNotReadAndALinkThereIsReplacedNotFollowed) {
    auto& m = QBSPluginModeManager::sharedManager();
    const fs::path preset = dir / "big.qbp";
    {
        std::ofstream(preset, std::ios::binary) << "x";
    }
    // One byte above the limit, the smallest size that has to be refused.
    fs::resize_file(preset, QBSPluginModeManager::kMaxPresetFileBytes + 1);  // sparse: nothing is written
    m.parseArguments({"/tmp/w.tiff", "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", preset.string()});
    EXPECT_FALSE(m.smartPressetData().has_value());
    // Frees the folder of the large file before the link case.
    fs::remove(preset);

    // The host's preset path is a link to another file: the link goes, that file stays.
    const fs::path other = dir / "other.txt";
    {
        std::ofstream(other, std::ios::binary) << "someone else's";
    }
    const fs::path link = dir / "link.qbp";
    fs::create_symlink(other, link);
    m.parseArguments({"/tmp/w.tiff", "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", link.string()});
    // Storing puts a new file in the place of the link. Writing through the link would have
    // overwritten other.txt.
    ASSERT_TRUE(m.storeSmartPressetData({'s', 't', 'a', 'c', 'k'}));
    EXPECT_FALSE(fs::is_symlink(link));
    // The path given by the host now holds the data itself, as a regular file.
    EXPECT_EQ(readFile(link), "stack");
    EXPECT_EQ(readFile(other), "someone else's");
}
