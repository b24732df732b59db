#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PluginTestSupport.h"
#include "plugin/PluginState.h"

using namespace umbrix::plugin;
using namespace umbrix::plugin::testing;
using umbrix::filterhost::FilterHost;
using umbrix::filterhost::HostDocument;
using umbrix::filterhost::HostOptions;

namespace {

class RecordingAbout final : public AboutPresenter {
public:
    void show(const AboutBox& b) override {
        ++shown;
        // Copied, so the test can read the box after the selector has returned.
        box = b;
    }
    int shown = 0;
    AboutBox box;
};

// Answers each read with an empty preset and keeps a copy of the bytes of each write, so the size
// of `written` is the number of writes.
class RecordingScripting final : public ScriptingRecord {
public:
    StoredPreset read(QBFilterRecord&) override { return {}; }
    QBErr write(QBFilterRecord&, const std::vector<std::uint8_t>& bytes) override {
        written.push_back(bytes);
        return noErr;
    }
    std::vector<std::vector<std::uint8_t>> written;
};

// `at` is a byte offset. memcpy avoids assuming that the 16-bit field is aligned in the vector.
std::int16_t readInt16(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

}  // namespace

using PluginEntry = PluginTest;

TEST_F(PluginEntry, UnknownSelectorsDoNothingButLeaveTheHandlesUnlocked) {
    auto host = makeHost(HostDocument(16, 16, 8, 3));
    // Creates both handles first, so the unlocked check below has something to look at.
    ASSERT_EQ(host->call(filterSelectorParameters), noErr);
    for (std::int16_t selector : {std::int16_t(6), std::int16_t(-1), std::int16_t(200)}) {
        // Parameters has already logged its line, so the list is emptied before looking for new
        // ones.
        log->lines.clear();
        // The host's result slot keeps whatever it held.
        std::int16_t result = 1234;
        intptr_t& slot = host->dataSlot();
        // The entry point is called directly here, to give it a result slot the test can see, so
        // the host's handles are made current by hand.
        host->handles().makeCurrent();
        entry(selector, &host->record(), &slot, &result);
        EXPECT_EQ(result, 1234) << selector;
        EXPECT_TRUE(log->lines.empty()) << selector;
        EXPECT_FALSE(host->handles().anyLocked()) << selector;
    }
    EXPECT_EQ(exchange->calls, 0);
}

TEST_F(PluginEntry, AboutShowsTheBoxAndTouchesNoHandle) {
    auto about = std::make_shared<RecordingAbout>();
    setAboutPresenter(about);
    auto host = makeHost(HostDocument(16, 16, 8, 3));
    // Only the address matters: it stands for a window and is compared with the one the box
    // carries.
    int parent = 0;
    EXPECT_EQ(host->call(filterSelectorAbout, &parent), noErr);
    const auto& counts = host->events().back().counts;
    // The sum is zero only if none of the five handle functions was called during this selector.
    EXPECT_EQ(counts.newHandle + counts.lock + counts.unlock + counts.getSize + counts.dispose, 0);
    EXPECT_EQ(host->dataSlot(), 0);
    EXPECT_EQ(about->shown, 1);
    EXPECT_EQ(about->box.title, "Umbrix RW");
    EXPECT_NE(about->box.text.find(webAddress()), std::string::npos);
    EXPECT_EQ(about->box.parentWindow, &parent);
    EXPECT_TRUE(log->contains("---> filterSelectorAbout"));
}

TEST_F(PluginEntry, PrepareLowersMaxSpaceToOneTileOfEveryPlane) {
    struct Case {
        int width, height, planes;
        bool mask;
        std::int32_t maxSpace, expected;
    };
    // For the large picture each plane costs 131072: three make 393216, and a mask adds a fourth
    // share for 524288. A limit already below the need stays at 100000. The small picture counts
    // by its own size: 50 * 100 * 4 samples at 2 each give 40000.
    const Case cases[] = {
        {1000, 1000, 3, false, 10'000'000, 393'216},
        {1000, 1000, 3, true, 10'000'000, 524'288},
        {1000, 1000, 3, false, 100'000, 100'000},
        {50, 100, 4, false, 10'000'000, 40'000},
    };
    for (const Case& c : cases) {
        HostDocument doc(c.width, c.height, 8, c.planes);
        if (c.mask) doc.setMask(std::vector<std::uint8_t>(std::size_t(c.width) * c.height, 255));
        HostOptions options;
        options.maxSpace = c.maxSpace;
        auto host = makeHost(std::move(doc), options);
        // The host supplies mask data with the record when there is a selection.
        std::uint8_t maskByte = 255;
        if (c.mask) host->record().maskData = &maskByte;
        EXPECT_EQ(host->call(filterSelectorPrepare), noErr);
        EXPECT_EQ(host->record().maxSpace, c.expected) << c.width << "x" << c.height << " mask " << c.mask;
        EXPECT_EQ(host->record().bufferSpace, 0);
        EXPECT_FALSE(host->handles().anyLocked());
        EXPECT_NE(host->record().parameters, nullptr);
        // Prepare ran without Parameters before it, so it must have created both handles itself.
        EXPECT_NE(host->dataSlot(), 0);
    }
}

TEST_F(PluginEntry, ParametersAlwaysReinitialiseAndPrepareKeepsWhatIsThere) {
    auto host = makeHost(HostDocument(16, 16, 8, 3));
    ASSERT_EQ(host->call(filterSelectorParameters), noErr);
    const QBHandle params = host->record().parameters;
    const std::vector<std::uint8_t> fresh = host->handles().bytes(params);
    ASSERT_EQ(fresh.size(), 6u);
    // The record holds 16-bit values at offsets 0 and 2 and the ignore-selection flag in byte 4.
    EXPECT_EQ(readInt16(fresh, 0), 50);
    EXPECT_EQ(readInt16(fresh, 2), 1);
    EXPECT_EQ(fresh[4], 0);

    // Puts values other than the defaults into both handles, so keeping and resetting can be told
    // apart.
    host->setIgnoreSelection(true);
    host->setStoredPresetPath("/tmp/kept.qbp");
    ASSERT_EQ(host->call(filterSelectorPrepare), noErr);
    EXPECT_EQ(host->handles().bytes(params)[4], 1);  // Prepare keeps existing handles as they are
    EXPECT_EQ(host->storedPresetPath(), "/tmp/kept.qbp");

    ASSERT_EQ(host->call(filterSelectorParameters), noErr);
    EXPECT_EQ(host->record().parameters, params);  // the same handle, reinitialised
    EXPECT_EQ(host->handles().bytes(params)[4], 0);
    EXPECT_EQ(host->storedPresetPath(), "");
    // Sets the flag once more to show that Parameters resets an existing record each time, not
    // just on one call.
    host->setIgnoreSelection(true);
    ASSERT_EQ(host->call(filterSelectorParameters), noErr);
    EXPECT_EQ(host->handles().bytes(params)[4], 0);
    EXPECT_FALSE(host->handles().anyLocked());
}

TEST_F(PluginEntry, HandleFailuresAreReported) {
    {   // newHandle failing
        auto host = makeHost(HostDocument(16, 16, 8, 3));
        // Allocation fails from the first request on. The parameters field stays null, so Prepare
        // tries again and reports the same error.
        host->handles().failNewHandleFrom(1);
        EXPECT_EQ(host->call(filterSelectorParameters), memFullErr);
        EXPECT_EQ(host->record().parameters, nullptr);
        EXPECT_EQ(host->call(filterSelectorPrepare), memFullErr);
    }
    {   // the second handle failing
        auto host = makeHost(HostDocument(16, 16, 8, 3));
        // The first handle is created and the second is not; the one that exists must not be left
        // locked.
        host->handles().failNewHandleFrom(2);
        EXPECT_EQ(host->call(filterSelectorParameters), memFullErr);
        EXPECT_FALSE(host->handles().anyLocked());
    }
    {   // lock answering null
        auto host = makeHost(HostDocument(16, 16, 8, 3));
        host->handles().setLockFails(true);
        EXPECT_EQ(host->call(filterSelectorParameters), memFullErr);
        // The error tells the cases apart: a handle that cannot be locked gives memFullErr, while
        // a missing one, as in the next block, gives filterBadParameters.
        EXPECT_EQ(host->call(filterSelectorStart), memFullErr);
        EXPECT_EQ(exchange->calls, 0);
    }
    {   // a handle missing at lock time
        auto host = makeHost(HostDocument(16, 16, 8, 3));
        EXPECT_EQ(host->call(filterSelectorStart), filterBadParameters);
        EXPECT_EQ(host->call(filterSelectorFinish), filterBadParameters);
        ASSERT_EQ(host->call(filterSelectorParameters), noErr);
        host->dataSlot() = 0;  // the host lost the data slot
        EXPECT_EQ(host->call(filterSelectorStart), filterBadParameters);
        EXPECT_EQ(exchange->calls, 0);
    }
    {   // a stored handle too small for its record
        auto host = makeHost(HostDocument(16, 16, 8, 3));
        ASSERT_EQ(host->call(filterSelectorParameters), noErr);
        // Two bytes instead of six. Start has to compare the size before reading, and must refuse
        // the handle without enlarging it, as the last check of this block shows.
        host->handles().setBytes(host->record().parameters, {1, 2});
        EXPECT_EQ(host->call(filterSelectorStart), filterBadParameters);
        EXPECT_EQ(exchange->calls, 0);
        EXPECT_EQ(host->handles().bytes(host->record().parameters).size(), 2u);
    }
}

TEST_F(PluginEntry, ARecordOlderThanThePluginIsRefused) {
    auto host = makeHost(HostDocument(16, 16, 8, 3));
    host->record().recordSize = sizeof(QBFilterRecord) - 8;
    EXPECT_EQ(host->call(filterSelectorPrepare), filterBadParameters);
    // The size check comes before any allocation, so a refused record leaves no handle behind.
    EXPECT_EQ(host->handles().counts().newHandle, 0);
}

TEST_F(PluginEntry, FinishRecordsThePresetFileOnlyWhenItExists) {
    auto scripting = std::make_shared<RecordingScripting>();
    setScriptingRecord(scripting);
    auto host = makeHost(HostDocument(16, 16, 8, 3));
    ASSERT_EQ(host->call(filterSelectorParameters), noErr);

    EXPECT_EQ(host->call(filterSelectorFinish), noErr);  // empty path
    EXPECT_TRUE(scripting->written.empty());

    char missing[] = "/tmp/umbrix-plugin-missing-XXXXXX";
    // Creating the file and deleting it again yields a path at which nothing exists.
    const int fd = ::mkstemp(missing);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unlink(missing);
    host->setStoredPresetPath(missing);
    EXPECT_EQ(host->call(filterSelectorFinish), noErr);  // the application wrote nothing
    EXPECT_TRUE(scripting->written.empty());

    host->setStoredPresetPath("/tmp");  // not a regular file
    EXPECT_EQ(host->call(filterSelectorFinish), noErr);
    EXPECT_TRUE(scripting->written.empty());

    char present[] = "/tmp/umbrix-plugin-preset-XXXXXX";
    const int pfd = ::mkstemp(present);
    ASSERT_GE(pfd, 0);
    ASSERT_EQ(::write(pfd, "layers", 6), 6);
    ::close(pfd);
    host->setStoredPresetPath(present);
    EXPECT_EQ(host->call(filterSelectorFinish), noErr);
    ASSERT_EQ(scripting->written.size(), 1u);
    EXPECT_EQ(std::string(scripting->written[0].begin(), scripting->written[0].end()), "layers");

    // A path field without a terminator is not read.
    std::vector<std::uint8_t> data = host->handles().bytes(reinterpret_cast<QBHandle>(host->dataSlot()));
    // Fills the whole 256-byte path field, offsets 92 to 347, with no zero byte. Reading it as a C
    // string would run on past the field.
    std::fill(data.begin() + 92, data.begin() + 348, 'a');
    host->handles().setBytes(reinterpret_cast<QBHandle>(host->dataSlot()), data);
    EXPECT_EQ(host->call(filterSelectorFinish), noErr);
    // Still the one write from before; the unterminated path added none, yet Finish reports no
    // error.
    EXPECT_EQ(scripting->written.size(), 1u);
    EXPECT_TRUE(log->contains("no terminator"));
    ::unlink(present);
    EXPECT_FALSE(host->handles().anyLocked());
}

TEST_F(PluginEntry, EverySelectorLogsItsLineAndAWholeRunLeavesNothingLocked) {
    auto host = makeHost(HostDocument(32, 16, 8, 3));
    EXPECT_EQ(host->run(), noErr);
    for (const char* line : {"---> filterSelectorParameters", "---> filterSelectorPrepare",
                             "---> filterSelectorStart", "---> filterSelectorContinue", "---> filterSelectorFinish"})
        EXPECT_TRUE(log->contains(line)) << line;
    ASSERT_EQ(host->events().size(), 5u);  // Continue once: it already asks for nothing more
    for (const auto& e : host->events()) EXPECT_FALSE(e.handlesLocked);
    EXPECT_EQ(host->bigDocument().PluginUsing32BitCoordinates, 1);
    // Start stored a fresh temporary preset path for Finish.
    const std::string path = host->storedPresetPath();
    EXPECT_EQ(path, exchange->presetPath);
    // In the run's private folder, named by a new UUID.
    const std::filesystem::path preset(path);
    EXPECT_EQ(preset.parent_path().filename().string().rfind("QuillbeckPlugin-", 0), 0u);
    // 36 characters for the UUID in text form and 4 for ".qbp".
    EXPECT_EQ(preset.filename().string().size(), 36u + 4u);
    EXPECT_EQ(preset.extension(), ".qbp");
    EXPECT_FALSE(std::filesystem::exists(preset.parent_path()));  // gone after Finish
}

TEST_F(PluginEntry, StartHandsStoredPresetBytesToTheApplicationWhenReplaying) {
    // Returns the answer a test case prepared and drops whatever is written.
    class StoredScripting final : public ScriptingRecord {
    public:
        StoredPreset answer;
        StoredPreset read(QBFilterRecord&) override { return answer; }
        QBErr write(QBFilterRecord&, const std::vector<std::uint8_t>&) override { return noErr; }
    };
    struct Case {
        bool stored, playing, dialog, fileAtLaunch;
    };
    // A file is expected when bytes are stored and the host is playing or the dialog is off. The
    // third case has stored bytes but neither condition, so no file is handed over.
    const Case cases[] = {{false, true, true, false}, {false, false, false, false}, {true, false, true, false},
                          {true, true, true, true},   {true, false, false, true},   {true, true, false, true}};
    for (const Case& c : cases) {
        auto scripting = std::make_shared<StoredScripting>();
        // Contains a zero byte, so a copy that treated the preset as a C string would lose the
        // end.
        if (c.stored) scripting->answer.bytes = std::vector<std::uint8_t>{'q', 'b', 0, 1};
        scripting->answer.displayDialog = c.dialog;
        setScriptingRecord(scripting);
        bool existed = false;
        std::string content;
        // Looks for the file while the exchange runs. After run() it would be too late, because
        // Finish removes the private folder.
        exchange->transform = [&](const HostImage& image) {
            std::ifstream in(exchange->presetPath, std::ios::binary);
            existed = bool(in);
            content.assign(std::istreambuf_iterator<char>(in), {});
            return image.clone();
        };
        HostOptions options;
        options.playing = c.playing;
        auto host = makeHost(HostDocument(4, 4, 8, 3), options);
        ASSERT_EQ(host->run(), noErr);
        EXPECT_EQ(existed, c.fileAtLaunch) << c.stored << c.playing << c.dialog;
        EXPECT_EQ(exchange->displayDialog, c.dialog);
        if (c.fileAtLaunch) {
            // The explicit length keeps the embedded zero; without it the string would end after
            // "qb".
            EXPECT_EQ(content, std::string("qb\0\1", 4));
        }
        std::remove(exchange->presetPath.c_str());
    }
}
