// QBLayerCoordinator: the active layer, preset records with undo, the two
// notifications, the posting switch, the preset form, and layer identities.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "effects/whitebalance/QBWhiteBalanceEffect.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

namespace {

using Coordinator = QBLayerCoordinator;

constexpr const char* kExposure = "QBExposureEffect_Exposure";
constexpr const char* kGlow = "QBGlowEffect_Amount";
constexpr const char* kGrain = "QBGrainEffect_Amount";

// A preset held in memory.
class FakePreset : public QBPresetSource {
public:
    // The map moves into shared ownership once, so each parameters() call hands out the same
    // read-only object and a preset can be applied repeatedly without copying.
    explicit FakePreset(QBPresetParameters p) : _parameters(std::make_shared<QBPresetParameters>(std::move(p))) {}
    std::shared_ptr<const QBPresetParameters> parameters() const override { return _parameters; }
    double amount() const override { return 100; }
    bool deleted() const override { return _deleted; }
    // Can be flipped after the preset has been recorded: the coordinator was given this same
    // object, so it sees the change the next time it asks deleted().
    void markDeleted() { _deleted = true; }

private:
    std::shared_ptr<const QBPresetParameters> _parameters;
    bool _deleted = false;
};

// A preset storing each (group, parameter identifier, value), the stored
// parameters copied from a default layer.
std::shared_ptr<FakePreset> preset(std::vector<std::tuple<std::string, std::string, float>> entries) {
    // Serves just as a source of parameter objects. It goes away on return, while the copies
    // placed in the map live on with the preset.
    auto model = QBLayer::velmoraLayer();
    QBPresetParameters p;
    for (auto& [group, id, value] : entries) {
        // The copy keeps the value written next out of the model layer. The lookup result is
        // dereferenced unchecked, so the identifier has to exist in a default layer.
        auto stored = model->parameterWithIdentifier(id)->copy();
        stored->setValue(value);
        // Indexing creates the group on its first mention, so several entries may share a group. A
        // repeated group and identifier keeps the last value.
        p[group][id] = stored;
    }
    return std::make_shared<FakePreset>(std::move(p));
}

// Key presence is stored apart from the layer, so a test can tell a missing key from the layer it
// would carry. The layer references are strong, so entries keep their layers alive until posted is
// cleared.
struct Posted {
    std::string name;
    bool current = false, previous = false;
    QBLayerRef currentLayer, previousLayer;
};

// Declaration order matters here: the queue and the undo manager come before the scoped objects
// that point at them, and members are destroyed in reverse, so each scope ends while its target
// still exists.
class QBLayerCoordinatorTest : public ::testing::Test {
protected:
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};
    std::vector<Posted> posted;
    // Declared after posted, so it is destroyed before the vector that its callback fills.
    umbrix::ObserverToken token;

    void SetUp() override {
        // The coordinator is shared by the whole process, so state from an earlier test has to go.
        // Doing it before the observer is added also keeps any effect of the reset out of posted.
        Coordinator::resetSharedCoordinator();
        token = umbrix::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, [this](const umbrix::Notification& n) {
                // Other notifications reaching this observer are dropped, so the sizes and indexes
                // of posted count just the two kinds under test.
                if (n.name != QBActiveLayerDidChangeNotification && n.name != QBActivePresetDidChangeNotification)
                    return;
                // Runs for each recorded notification in every test of this fixture, so a sender
                // added to either one fails wherever it is posted.
                EXPECT_EQ(n.sender, nullptr);
                Posted p{n.name, n.userInfo.contains(kQBCurrentLayerKey), n.userInfo.contains(kQBPreviousLayerKey),
                         n.userInfo.object<QBLayer>(kQBCurrentLayerKey),
                         n.userInfo.object<QBLayer>(kQBPreviousLayerKey)};
                posted.push_back(std::move(p));
            });
    }
    void TearDown() override {
        // Queued layer work has to finish while the fixture's queue and undo manager are still
        // alive, and before the coordinator is replaced.
        settle();
        Coordinator::resetSharedCoordinator();
    }
    // One main-loop turn after the queued layer work: closes the undo step.
    void settle() {
        // The empty block makes the caller wait for the processing queue. Turning the main queue
        // comes second, so work handed over by the first is already there to run.
        umbrix::imageProcessingQueue().sync([] {});
        main.runOnce();
    }
    // Starts from a clean slate: no undo steps, nothing posted.
    void quiet() {
        // Settling has to come first: an undo step still open, or a late notification, would
        // otherwise land after the two clears and be counted against the code being tested.
        settle();
        undo.removeAllActions();
        posted.clear();
    }
    static float value(const QBLayer& layer, const char* id) { return layer.parameterWithIdentifier(id)->value(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : posted) out.push_back(p.name);
        return out;
    }
};

// Compared as a whole vector, so the order is part of the expectation: observers hear of the new
// layer before they hear of its preset.
const std::vector<std::string> kLayerThenPreset = {QBActiveLayerDidChangeNotification,
                                                   QBActivePresetDidChangeNotification};

TEST_F(QBLayerCoordinatorTest, ActivateLayerPostsBothKeysOnlyForAChange) {
    auto a = QBLayer::velmoraLayer(), b = QBLayer::velmoraLayer();
    // A null current or previous means two things for the first notification: the layer is null
    // and its key is absent from the user info.
    struct Case {
        const char* what;
        QBLayerRef from, to;
        std::vector<std::string> names;
        QBLayerRef current, previous;
    } cases[] = {
        {"the active layer again", a, a, {}, nullptr, nullptr},
        {"another layer", a, b, kLayerThenPreset, b, a},
        {"none", a, nullptr, kLayerThenPreset, nullptr, a},
        {"a layer after none", nullptr, a, kLayerThenPreset, a, nullptr},
        {"none again", nullptr, nullptr, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the starting point whatever the previous case left active. The quiet() after it
        // discards the notifications this causes, so only the switch to c.to is measured.
        Coordinator::activateLayer(c.from);
        quiet();
        Coordinator::activateLayer(c.to);
        EXPECT_EQ(Coordinator::activeLayer(), c.to);
        // Fatal on mismatch because the checks below index posted[0] and posted[1], which exist
        // only when both notifications arrived.
        ASSERT_EQ(names(), c.names);
        if (c.names.empty()) continue;
        EXPECT_EQ(posted[0].current, c.current != nullptr);
        EXPECT_EQ(posted[0].previous, c.previous != nullptr);
        EXPECT_EQ(posted[0].currentLayer, c.current);
        EXPECT_EQ(posted[0].previousLayer, c.previous);
        // The preset notification carries neither layer key, even when it follows a layer change.
        EXPECT_FALSE(posted[1].current || posted[1].previous);
        settle();
        EXPECT_FALSE(undo.canUndo());  // switching layers records nothing
    }
}

TEST_F(QBLayerCoordinatorTest, ActivatingALayerMakesItsRecordTheActivePresetWithoutApplyingIt) {
    auto a = QBLayer::velmoraLayer(), b = QBLayer::velmoraLayer();
    auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});
    // No layer is active yet: recording takes the layer as an argument and also applies the
    // values, hence the 30 on the next line.
    EXPECT_TRUE(Coordinator::sharedCoordinator().setPresetForLayer(soft, b));
    EXPECT_EQ(value(*b, kExposure), 30.0f);
    // 5 differs from the preset's 30, so applying the preset again during activation would show up
    // as a changed value.
    b->parameterWithIdentifier(kExposure)->setValue(5);  // a later slider change
    Coordinator::activateLayer(a);
    // The active preset is looked up for the active layer, so the record held for b does not show
    // while a is active.
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    quiet();
    Coordinator::activateLayer(b);
    EXPECT_EQ(Coordinator::activePreset(), soft);
    EXPECT_EQ(value(*b, kExposure), 5.0f);
    settle();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerCoordinatorTest, ActivatePresetWithoutAnActiveLayerDoesNothing) {
    auto layer = QBLayer::velmoraLayer();
    quiet();
    // A record belongs to a layer, and after SetUp none is active, so the call must leave no
    // record, no undo step and no notification.
    Coordinator::activatePreset(preset({{"QBBasicTuneGroup", kExposure, 30}}));
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(Coordinator::sharedCoordinator().layerPresets().empty());
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
}

TEST_F(QBLayerCoordinatorTest, TheRecordedPresetAgainRegistersAndPostsNothing) {
    auto layer = QBLayer::velmoraLayer();
    auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});
    Coordinator::activateLayer(layer);
    Coordinator::activatePreset(soft);
    // Moves the value away from the preset's 30, so that a second application could not go
    // unnoticed.
    layer->parameterWithIdentifier(kExposure)->setValue(5);
    quiet();
    Coordinator::activatePreset(soft);
    // The return value tells whether the record changed. False here means the direct call takes
    // the same shortcut as activatePreset.
    EXPECT_FALSE(Coordinator::sharedCoordinator().setPresetForLayer(soft, layer));
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(value(*layer, kExposure), 5.0f);  // not applied again

    // Two nones are the same record too.
    Coordinator::activatePreset(nullptr);
    // Clearing the record just above was a real change, so its undo step and notification are
    // discarded before none is set over none.
    quiet();
    EXPECT_FALSE(Coordinator::sharedCoordinator().setPresetForLayer(nullptr, layer));
    settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerCoordinatorTest, APresetResetsWhatItOmitsAndKeepsOpacityAndFilterChoice) {
    auto layer = QBLayer::velmoraLayer();
    // Glow, grain, the grain group's switch, opacity and the filter choice all leave their
    // defaults first. Otherwise a reset value could not be told from one that was never touched.
    layer->parameterWithIdentifier(kGlow)->setValue(30);
    layer->parameterWithIdentifier(kGrain)->setValue(20);
    layer->groupWithIdentifier("QBGrainGroup")->setEnabled(false);
    layer->setOpacity(40, false);
    auto strip = layer->parameterWithIdentifier("ColorFilterPreset1");
    ASSERT_TRUE(strip);
    strip->setValue(3);
    Coordinator::activateLayer(layer);
    quiet();

    auto soft = preset({{"QBBasicTuneGroup", kExposure, 30}});
    Coordinator::activatePreset(soft);
    // The active layer stays the same, so only the preset notification is expected, and it has
    // been posted by the time the call returns.
    EXPECT_EQ(names(), std::vector<std::string>{QBActivePresetDidChangeNotification});
    EXPECT_EQ(Coordinator::activePreset(), soft);
    EXPECT_EQ(value(*layer, kExposure), 30.0f);
    EXPECT_EQ(value(*layer, kGlow), 0.0f);   // group not in the preset
    EXPECT_EQ(value(*layer, kGrain), 0.0f);  // group not in the preset, and off before
    for (const QBGroupRef& g : layer->groups()) EXPECT_TRUE(g->enabled()) << g->identifier();
    EXPECT_EQ(layer->opacity(), 40.0f);
    EXPECT_EQ(strip->value(), 3.0f);
    settle();
    EXPECT_EQ(undo.undoCount(), 1u);  // record and values: one step
}

TEST_F(QBLayerCoordinatorTest, OneUndoBringsBackThePreviousPresetAndEveryValue) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    // The second preset leaves out the glow group. Applying it therefore takes glow from 10 to 0,
    // and the undo has to restore a value that the second preset never mentions.
    auto first = preset({{"QBBasicTuneGroup", kExposure, 25}, {"QBGlowGroup", kGlow, 10}});
    auto second = preset({{"QBBasicTuneGroup", kExposure, -10}});
    Coordinator::activatePreset(first);
    settle();
    layer->groupWithIdentifier("QBGlowGroup")->setEnabled(false);
    // Closes the step for the group switch on its own. The quiet() that follows then drops all the
    // setup steps, so the count of 1 below belongs to the second preset alone.
    settle();
    quiet();

    Coordinator::activatePreset(second);
    settle();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(value(*layer, kGlow), 0.0f);
    EXPECT_TRUE(layer->groupWithIdentifier("QBGlowGroup")->enabled());
    posted.clear();

    // Record, values and notification are checked straight after the call, without settling: undo
    // works synchronously for the caller.
    undo.undo();
    EXPECT_EQ(Coordinator::activePreset(), first);
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
    EXPECT_EQ(value(*layer, kGlow), 10.0f);
    EXPECT_EQ(names(), std::vector<std::string>{QBActivePresetDidChangeNotification});
    // Ends the main-loop turn of the undo before redo starts, so the actions of the two do not
    // share a turn.
    settle();
    posted.clear();

    undo.redo();
    EXPECT_EQ(Coordinator::activePreset(), second);
    EXPECT_EQ(value(*layer, kExposure), -10.0f);
    EXPECT_EQ(value(*layer, kGlow), 0.0f);
    EXPECT_EQ(names(), std::vector<std::string>{QBActivePresetDidChangeNotification});

    // Back to no preset: the values stay, only the record goes.
    settle();
    // Passing null clears the record without resetting values, so exposure stays at -10. It is
    // still undoable, as the last check shows.
    Coordinator::activatePreset(nullptr);
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_EQ(value(*layer, kExposure), -10.0f);
    settle();
    undo.undo();
    EXPECT_EQ(Coordinator::activePreset(), second);
}

TEST_F(QBLayerCoordinatorTest, ADeletedPresetIsNeverBroughtBackByUndo) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    auto gone = preset({{"QBBasicTuneGroup", kExposure, 25}});
    Coordinator::activatePreset(gone);
    quiet();
    // Marked after the preset was applied and the undo history emptied, so the next application is
    // the only step, and its undo is the moment when the deleted preset would return.
    gone->markDeleted();

    auto next = preset({{"QBBasicTuneGroup", kExposure, 40}});
    Coordinator::activatePreset(next);
    settle();
    // Values and record part ways here: exposure goes from 40 back to 25, the value set by the
    // deleted preset, while the record stays on next. The undo still leaves something to redo.
    undo.undo();
    EXPECT_EQ(value(*layer, kExposure), 25.0f);      // the values come back
    EXPECT_EQ(Coordinator::activePreset(), next);    // the deleted record does not
    EXPECT_TRUE(undo.canRedo());

    // Clearing the record of a deleted preset cannot be undone either.
    auto layer2 = QBLayer::velmoraLayer();
    Coordinator::sharedCoordinator().setPresetForLayer(gone, layer2);
    quiet();
    Coordinator::sharedCoordinator().setPresetForLayer(nullptr, layer2);
    settle();
    // Clearing a record changes no values, so the only thing an undo could do is bring the deleted
    // preset back. No step is registered at all.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerCoordinatorTest, ResetAllPresetsAndUndoRestoreEveryRecord) {
    auto a = QBLayer::velmoraLayer(), b = QBLayer::velmoraLayer(), c = QBLayer::velmoraLayer();
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    auto q = preset({{"QBGlowGroup", kGlow, 15}});
    Coordinator& shared = Coordinator::sharedCoordinator();
    shared.setPresetForLayer(p, a);
    shared.setPresetForLayer(q, b);
    // Held by value, so it stays a snapshot to compare with while the live records are cleared and
    // restored below.
    const Coordinator::PresetRecords before = shared.layerPresets();
    ASSERT_EQ(before.size(), 2u);

    // Active layer with a record: the notification follows every change;
    // without one (c has none): never.
    for (const auto& [active, notices] : std::vector<std::pair<QBLayerRef, std::size_t>>{{a, 1}, {c, 0}}) {
        // The notification count is cumulative, as posted is not cleared inside the loop. With a
        // active it goes 1, 2, 3 for reset, undo and redo; with c it stays 0 because the active
        // preset is none throughout.
        Coordinator::activateLayer(active);
        quiet();
        Coordinator::resetAllPresets();
        EXPECT_TRUE(shared.layerPresets().empty());
        EXPECT_EQ(posted.size(), notices);
        EXPECT_EQ(value(*a, kExposure), 25.0f);  // values untouched
        settle();
        undo.undo();
        EXPECT_EQ(shared.layerPresets(), before);
        EXPECT_EQ(posted.size(), 2 * notices);
        settle();
        undo.redo();
        EXPECT_TRUE(shared.layerPresets().empty());
        EXPECT_EQ(posted.size(), 3 * notices);
        settle();
        // Puts the records back, which also gives the second pass the same two records to start
        // from.
        undo.undo();
        EXPECT_EQ(shared.layerPresets(), before);
        EXPECT_EQ(value(*b, kGlow), 15.0f);
    }

    quiet();
    // Records are keyed by layer identity, not by layer pointer. The loop left c active, so giving
    // c a record changes the active preset and posts one notification.
    Coordinator::restorePresets({{c->layerID(), q}});
    EXPECT_EQ(Coordinator::activePreset(), q);
    EXPECT_EQ(names(), std::vector<std::string>{QBActivePresetDidChangeNotification});
    settle();
    undo.undo();
    EXPECT_TRUE(shared.layerPresets().empty());
}

TEST_F(QBLayerCoordinatorTest, WithPostingOffEveryOperationWorksSilently) {
    auto a = QBLayer::velmoraLayer(), b = QBLayer::velmoraLayer();
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    // The switch affects notifications only. The steps below repeat activation, application, undo
    // and redo to show that state and values still change.
    Coordinator::setShouldPostNotifications(false);
    EXPECT_FALSE(Coordinator::shouldPostNotifications());
    quiet();

    Coordinator::activateLayer(a);
    EXPECT_EQ(Coordinator::activeLayer(), a);
    Coordinator::activatePreset(p);
    EXPECT_EQ(Coordinator::activePreset(), p);
    EXPECT_EQ(value(*a, kExposure), 25.0f);
    // Settling between the application and the clearing keeps them as two undo steps. The first
    // undo below returns the record, and the second takes away both the record and the 25.
    settle();
    Coordinator::resetAllPresets();
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    settle();
    undo.undo();
    EXPECT_EQ(Coordinator::activePreset(), p);
    settle();
    undo.undo();  // the application
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_EQ(value(*a, kExposure), 0.0f);
    settle();
    undo.redo();
    EXPECT_EQ(Coordinator::activePreset(), p);
    settle();
    Coordinator::resetActiveParameters();
    EXPECT_EQ(value(*a, kExposure), 0.0f);
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    Coordinator::activateLayer(b);
    Coordinator::activateLayer(nullptr);
    Coordinator::reset();
    settle();
    // posted has not been cleared since quiet() near the top, so this one check covers all the
    // operations in between.
    EXPECT_TRUE(posted.empty());
}

TEST_F(QBLayerCoordinatorTest, WithoutAnUndoManagerPresetsApplyAndRegisterNothing) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    quiet();
    // Replaces the fixture's undo manager with none until the test body ends, so the fixture's own
    // context applies again in TearDown.
    umbrix::ScopedUndoContext none{nullptr};
    EXPECT_EQ(Coordinator::sharedCoordinator().undoManager(), nullptr);
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    Coordinator::activatePreset(p);
    Coordinator::resetAllPresets();
    // The clearing before it removed the record, so p counts as a change again instead of being
    // skipped as already recorded.
    Coordinator::activatePreset(p);
    EXPECT_EQ(Coordinator::activePreset(), p);
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
    settle();
    // Looks at the fixture's manager, which still exists outside the inner scope, to show that no
    // step reached it.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerCoordinatorTest, ResetActiveParametersIsOneUndoableStep) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    Coordinator::activatePreset(p);
    // Opacity is moved off 100 because it separates this reset from applying a preset, which
    // leaves opacity alone.
    layer->setOpacity(35, false);
    quiet();

    Coordinator::resetActiveParameters();
    EXPECT_EQ(value(*layer, kExposure), 0.0f);
    EXPECT_EQ(layer->opacity(), 100.0f);  // every parameter, opacity included
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{QBActivePresetDidChangeNotification});
    settle();
    // Exposure, opacity and the cleared record share one step, so the single undo below has to
    // bring back 25, 35 and p together.
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
    EXPECT_EQ(layer->opacity(), 35.0f);
    EXPECT_EQ(Coordinator::activePreset(), p);

    Coordinator::activateLayer(nullptr);
    quiet();
    Coordinator::resetActiveParameters();  // no active layer: nothing
    settle();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(QBLayerCoordinatorTest, ApplyPresetForLayerAppliesWithoutRecording) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    quiet();
    // The layer is the active one, yet the active preset stays none and nothing is posted. A
    // caller that wants a record has to use activatePreset or setPresetForLayer.
    Coordinator::applyPresetForLayer(preset({{"QBBasicTuneGroup", kExposure, 25}}), layer);
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
    EXPECT_EQ(Coordinator::activePreset(), nullptr);
    EXPECT_TRUE(posted.empty());
    Coordinator::applyPresetForLayer(nullptr, layer);  // re-composites only
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
}

TEST_F(QBLayerCoordinatorTest, PresetFormHoldsEnabledGroupsModifiedPresetParameters) {
    EXPECT_TRUE(Coordinator::preparePresetParameters().empty());  // no active layer
    auto layer = QBLayer::velmoraLayer();
    Coordinator::activateLayer(layer);
    EXPECT_TRUE(Coordinator::preparePresetParameters().empty());  // nothing modified

    layer->parameterWithIdentifier(kExposure)->setValue(30);
    const std::string temperature = QBWhiteBalanceEffect::temperatureIdentifier();
    // The layer's value and the stored one use different scales: 20 here becomes 6500 + 0.2 *
    // 13500 = 9200 in the preset form.
    layer->parameterWithIdentifier(temperature)->setValue(20);
    layer->setOpacity(50, false);                                  // cannot go into presets
    layer->parameterWithIdentifier("ColorFilterPreset1")->setValue(2);  // nor can this
    layer->parameterWithIdentifier(kGlow)->setValue(10);
    layer->groupWithIdentifier("QBGlowGroup")->setEnabled(false);  // a group that is off

    const QBPresetParameters form = Coordinator::preparePresetParameters();
    // Flattening the nested map to "group/identifier" strings lets one comparison check both
    // sides: the two expected entries are there, and opacity, the filter choice and glow are not.
    std::set<std::string> keys;
    for (const auto& [group, params] : form)
        for (const auto& [id, p] : params) keys.insert(group + "/" + id);
    EXPECT_EQ(keys, (std::set<std::string>{"QBBasicTuneGroup/" + std::string(kExposure),
                                           "QBWhiteBalanceGroup/" + temperature}));
    // Exposure is stored as it stands on the layer, in contrast to temperature.
    EXPECT_EQ(form.at("QBBasicTuneGroup").at(kExposure)->value(), 30.0f);
    // Temperature as the group stores it for presets: in kelvin.
    EXPECT_FLOAT_EQ(form.at("QBWhiteBalanceGroup").at(temperature)->value(), 6500.0f + 0.2f * 13500.0f);
}

TEST_F(QBLayerCoordinatorTest, ResetForgetsLayerRecordsAndMaskButKeepsCopiedSettings) {
    auto layer = QBLayer::velmoraLayer();
    Coordinator& shared = Coordinator::sharedCoordinator();
    Coordinator::activateLayer(layer);
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    Coordinator::activatePreset(p);
    layer->configureWithSize({8, 6});
    Coordinator::copyLayerMaskFromLayer(layer);
    Coordinator::copyLayerParametersFromLayer(layer);
    // Without a mask to paste at this point, the later check that reset removes it would pass for
    // the wrong reason.
    ASSERT_TRUE(Coordinator::canPasteMask());
    quiet();

    Coordinator::reset();
    // Posting is on and both the active layer and its preset disappear, yet reset is silent. Code
    // that tracks them through notifications does not hear of it.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(Coordinator::activeLayer(), nullptr);
    EXPECT_TRUE(shared.layerPresets().empty());
    EXPECT_EQ(shared.copiedLayerMask(), nullptr);
    EXPECT_FALSE(Coordinator::canPasteMask());
    ASSERT_TRUE(Coordinator::canPasteParameters());
    // The copied settings hold their own reference to the preset, so it outlives the layer record
    // that reset dropped.
    EXPECT_EQ(shared.copiedLayerParameters()->preset, p);
    EXPECT_EQ(value(*layer, kExposure), 25.0f);
    Coordinator::activatePreset(p);  // records nothing now
    EXPECT_TRUE(shared.layerPresets().empty());
}

TEST_F(QBLayerCoordinatorTest, ANewLayerNeverInheritsARemovedLayersRecord) {
    auto p = preset({{"QBBasicTuneGroup", kExposure, 25}});
    Coordinator& shared = Coordinator::sharedCoordinator();
    // Collects each identity handed out in this test. The insertions further down fail the test if
    // a number comes round again.
    std::set<std::uint64_t> ids;
    std::weak_ptr<QBLayer> removed;
    {
        auto layer = QBLayer::velmoraLayer();
        shared.setPresetForLayer(p, layer);
        ids.insert(layer->layerID());
        auto copy = layer->copy();
        ASSERT_TRUE(copy);
        // A copy is a layer of its own: it gets a new identity, and since records are looked up by
        // identity, the original's preset does not follow it.
        EXPECT_NE(copy->layerID(), layer->layerID());
        EXPECT_EQ(shared.presetForLayer(*copy), nullptr);  // a copy has no record
        ids.insert(copy->layerID());
        removed = layer;
    }
    quiet();
    // Checked after quiet(), so neither queued work, an undo step nor an entry in posted can be
    // what holds the layer.
    EXPECT_TRUE(removed.expired());  // the record does not keep the layer alive
    // The record outlives its layer, which makes identity reuse harmful: a new layer with the old
    // number would find this preset.
    EXPECT_EQ(shared.layerPresets().size(), 1u);
    // New layers (some at the freed address, as allocators go) get new ids and no record.
    for (int i = 0; i < 20; ++i) {
        auto fresh = QBLayer::velmoraLayer();
        // The second member of the result is false when the identity is already in the set, so
        // each fresh layer is compared with the removed one, its copy and all earlier rounds.
        EXPECT_TRUE(ids.insert(fresh->layerID()).second);
        EXPECT_EQ(shared.presetForLayer(*fresh), nullptr);
        // So the real application is not skipped as "already recorded".
        EXPECT_TRUE(shared.setPresetForLayer(p, fresh));
        EXPECT_EQ(value(*fresh, kExposure), 25.0f);
    }
}

}  // namespace
