// The scripting record through the test host's descriptor store and
// fake-app: when the stored preset reaches the application, what a run
// records, replay, empty presets, unexpected keys and a host that cannot
// record.
#include "ExchangeTestSupport.h"
#include "plugin/DescriptorScripting.h"
#include "plugin/PluginState.h"

namespace umbrix::plugin::testing {
namespace {

using filterhost::DescriptorEntry;
using filterhost::HostOptions;

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Tests compare whole entries with what a run records, so the key and type here must stay the ones
// the plug-in writes.
DescriptorEntry presetEntry(const std::string& bytes) { return DescriptorEntry{kPresetKey, filterhost::kAliasType, bytesOf(bytes)}; }

// The flag counts wherever it stands among the arguments. `rec` must be an object that has "args",
// since a lookup in a constant object does not add a missing key.
bool hasAutomaticFlag(const nlohmann::json& rec) {
    for (const auto& a : rec["args"])
        if (a == "-QBShouldProcessAutomatically") return true;
    return false;
}

TEST_F(ExchangeTest, StoredPresetReachesTheApplicationByPlayAndDialog) {
    struct Case {
        bool descriptor;  // the host hands a descriptor at all
        bool stored;
        bool playing;
        std::int16_t playInfo;
        bool presetAtLaunch;
        bool automatic;
    };
    // Two rules produce the last two columns. The stored preset is handed over when there is one
    // and either the host is playing or the dialog is not to be displayed. The automatic flag
    // depends on the play information alone: every value but plugInDialogDisplay sets it, even
    // with nothing stored, as in the third row.
    const Case cases[] = {
        {false, false, false, plugInDialogDisplay, false, false},      // first use
        {true, false, true, plugInDialogDisplay, false, false},
        {true, false, false, plugInDialogDontDisplay, false, true},
        {true, true, false, plugInDialogDisplay, false, false},
        {true, true, true, plugInDialogDisplay, true, false},
        {true, true, false, plugInDialogDontDisplay, true, true},
        {true, true, true, plugInDialogSilent, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.descriptor << c.stored << c.playing << c.playInfo);
        // Without this, a run that never launched the application could pass on the record left by
        // the previous row.
        fs::remove(recordPath());
        HostOptions options;
        options.playing = c.playing;
        options.playInfo = c.playInfo;
        auto host = makeHost(document(), options);
        // An empty list is not the same as no call: the host then hands over a descriptor that has
        // no entries.
        if (c.descriptor) host->setDescriptor(c.stored ? std::vector<DescriptorEntry>{presetEntry("stored layers")}
                                                        : std::vector<DescriptorEntry>{});
        // Each row ends as a cancel, yet the application has left its record by then, so what
        // reached it can still be checked.
        EXPECT_EQ(host->run(), userCanceledErr);
        const nlohmann::json rec = record();
        ASSERT_TRUE(rec.is_object());
        EXPECT_EQ(rec["presetExisted"].get<bool>(), c.presetAtLaunch);
        if (c.presetAtLaunch) {
            EXPECT_EQ(rec["presetAtLaunch"], "stored layers");
        }
        EXPECT_EQ(hasAutomaticFlag(rec), c.automatic);
        // The descriptor was read and let go.
        EXPECT_EQ(host->descriptorParameters().descriptor, nullptr);
        // The counts are compared with each other and not with 1, because the first row hands over
        // no descriptor.
        EXPECT_EQ(host->descriptors().readsOpened(), host->descriptors().readsClosed());
    }
}

TEST_F(ExchangeTest, AnAppliedRunRecordsThePresetFileAndReplaysIt) {
    // The length 12 is 7 for "layers ", 2 for the control bytes and 3 for " v1"; the bytes must
    // come through unaltered. The empty string checks that an empty preset is recorded as an entry
    // without bytes and not dropped.
    for (const std::string& layers : {std::string("layers \x01\x02 v1", 12), std::string()}) {
        SCOPED_TRACE(layers.size());
        mode->set("preset,invert");
        preset->set(layers);
        // Both hosts start from this same picture, and the result of the first is compared with
        // it.
        const filterhost::HostDocument before = document();
        auto host = makeHost(before);
        ASSERT_EQ(host->run(), noErr);
        EXPECT_TRUE(isInverted(host->document(), before));
        auto recorded = host->descriptorEntries();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(*recorded, std::vector<DescriptorEntry>{presetEntry(layers)});
        EXPECT_EQ(host->descriptorParameters().recordInfo, plugInDialogOptional);
        EXPECT_EQ(exchangeFolders(), 0);

        // Replayed without its dialog: the application gets the same bytes
        // (an empty file for an empty preset) and processes at once.
        mode->set("invert");
        // The old record goes and the mode no longer writes a preset, so whatever the next record
        // shows was supplied by the descriptor.
        fs::remove(recordPath());
        HostOptions options;
        options.playInfo = plugInDialogDontDisplay;
        auto replay = makeHost(before, options);
        replay->setDescriptor(*recorded);
        ASSERT_EQ(replay->run(), noErr);
        const nlohmann::json rec = record();
        // Existence is checked apart from the content, because an empty text alone could not tell
        // an empty file from no file.
        EXPECT_TRUE(rec["presetExisted"].get<bool>());
        EXPECT_EQ(rec["presetAtLaunch"], layers);
        EXPECT_TRUE(hasAutomaticFlag(rec));
        // The preset file handed over is recorded again, unchanged.
        EXPECT_EQ(replay->descriptorEntries(), recorded);
    }
}

TEST_F(ExchangeTest, AnUnexpectedKeyEndsReadingButKeepsWhatCameBefore) {
    HostOptions options;
    options.playInfo = plugInDialogDontDisplay;
    auto host = makeHost(document(), options);
    // Entries are taken in order: "second" replaces "first", then the unknown key ends reading
    // with -19, so "after" is not reached and cannot replace "second".
    host->setDescriptor({presetEntry("first"), presetEntry("second"),
                         DescriptorEntry{QB_FOURCC('x', 'x', 'x', 'x'), filterhost::kAliasType, bytesOf("odd")},
                         presetEntry("after")});
    EXPECT_EQ(host->run(), userCanceledErr);
    EXPECT_EQ(record()["presetAtLaunch"], "second");  // a later entry replaces an earlier one
    EXPECT_TRUE(log->contains("Reading the scripting record ended with -19."));
    // The read is opened once and must be closed once, even though it ended early on an error.
    EXPECT_EQ(host->descriptors().readsOpened(), 1);
    EXPECT_EQ(host->descriptors().readsClosed(), 1);
}

TEST_F(ExchangeTest, ARunTheHostCannotRecordStillChangesTheDocument) {
    mode->set("preset,invert");
    preset->set("layers");
    const filterhost::HostDocument before = document();
    auto host = makeHost(before);
    // Recording is made to fail while the exchange works. The run must still return noErr with the
    // picture inverted, and the failure appears only in the log.
    host->descriptors().setOpenWriteFails(true);
    ASSERT_EQ(host->run(), noErr);
    EXPECT_TRUE(isInverted(host->document(), before));
    EXPECT_FALSE(host->descriptorEntries());
    EXPECT_TRUE(log->contains("The host cannot record the preset."));
    EXPECT_EQ(exchangeFolders(), 0);

    // A host without the descriptor suite: nothing is read or recorded.
    HostOptions bare;
    // The mode still makes the application write a preset, so there is something to record, yet no
    // write may be opened.
    bare.descriptorSuite = false;
    auto plain = makeHost(before, bare);
    ASSERT_EQ(plain->run(), noErr);
    EXPECT_EQ(plain->descriptors().writesOpened(), 0);
}

}  // namespace
}  // namespace umbrix::plugin::testing

namespace umbrix::plugin::testing {
namespace {

// A host whose alias claims more bytes than any preset: the plug-in never
// locks or copies it, and the run goes on without stored bytes.
TEST(ScriptingRecordLimits, AnOversizedStoredPresetIsRefused) {
    // The callbacks are plain function pointers made from lambdas without captures, so they can
    // reach these counters only if the counters are static.
    static int locks = 0;
    static int disposed = 0;
    // This address and the descriptor's 0x2000 are only markers: the callbacks compare or ignore
    // them, and nothing may dereference them.
    static QBOpaqueHandle* const kAlias = reinterpret_cast<QBOpaqueHandle*>(0x1000);
    QBHandleProcs handles{};
    handles.newHandle = [](int32_t) -> QBHandle { return nullptr; };
    handles.disposeHandle = [](QBHandle) { ++disposed; };
    // The alias reports 268435457 bytes, one more than 256 MiB, without any such memory existing.
    // Other handles report 0.
    handles.getSize = [](QBHandle h) -> int32_t { return h == kAlias ? (int32_t(256) << 20) + 1 : 0; };
    handles.lock = [](QBHandle, QBBoolean) -> char* {
        ++locks;
        return nullptr;
    };
    handles.unlock = [](QBHandle) {};
    QBReadDescriptorProcs read{};
    static int keysGiven = 0;
    // The counter's address doubles as the token, which only has to be non-null here.
    read.openReadDescriptor = [](QBHandle, const QBFourCC*) -> QBReadDescriptorToken { return &keysGiven; };
    read.getKey = [](QBReadDescriptorToken, QBFourCC* key, QBFourCC* type, int32_t*) -> QBBoolean {
        // The first call sees 0 and hands out the preset key; the second sees 1 and returns 0,
        // which ends the reading.
        if (keysGiven++ > 0) return 0;
        *key = kPresetKey;
        *type = filterhost::kAliasType;
        return 1;
    };
    read.getAlias = [](QBReadDescriptorToken, QBHandle* alias) -> QBErr {
        *alias = kAlias;
        return noErr;
    };
    read.closeReadDescriptor = [](QBReadDescriptorToken) -> QBErr { return noErr; };
    QBDescriptorParameters params{};
    params.playInfo = plugInDialogDontDisplay;
    params.descriptor = reinterpret_cast<QBHandle>(0x2000);
    params.readDescriptorProcs = &read;
    QBFilterRecord record{};
    record.handleProcs = &handles;
    record.descriptorParameters = &params;
    // The plug-in's shared state must point at the record during the call. It is cleared straight
    // afterwards because the record is a local variable.
    state().filter = &record;
    StoredPreset stored;
    ReadScriptPreset(record, &stored);
    state().filter = nullptr;
    EXPECT_FALSE(stored.bytes);
    // The play information is still honoured although the preset was refused.
    EXPECT_FALSE(stored.displayDialog);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(disposed, 2);  // the alias and the consumed descriptor
    // The field is cleared along with the disposal, so the host is not left holding a handle that
    // is gone.
    EXPECT_EQ(params.descriptor, nullptr);
}

}  // namespace
}  // namespace umbrix::plugin::testing
