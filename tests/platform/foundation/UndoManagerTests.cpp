/*
 * Checks undo and redo built from registered closures, and how those closures are grouped into
 * steps. With a main queue installed, everything registered in one turn becomes one step when the
 * turn ends; explicit groups, undo itself or the absence of a queue change when that happens. Most
 * fixtures here drive turns by hand with post and runOnce. Later tests cover the current-manager
 * context, per-thread suppression and the checkpoint notification sent as the state changes.
 */
#include "platform/foundation/UndoManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/ManualMainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoCheckpoint.h"
#include "platform/foundation/UndoContext.h"

namespace umbrix {
namespace {

// A document value whose setter registers its own inverse, as the models do.
struct Value {
    UndoManager& undo;
    int v = 0;
    std::vector<std::string>* log = nullptr;
    void set(int next) {
        // Captured by value, so each action remembers the value it has to restore. The action also
        // holds this, so the Value must outlive the actions it registers.
        const int before = v;
        // Calling set from the action registers again, and that is how redo arises: while undoing,
        // the new registration is the inverse of the undo.
        undo.registerUndo([this, before] { set(before); });
        v = next;
        if (log) log->push_back(std::to_string(next));
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    ManualMainQueue main;
    // Must come after main and before undo: the manager then finds the queue when it is built, and
    // is destroyed before the queue is uninstalled.
    ScopedMainQueue installed{main};
    UndoManager undo;
};

TEST_F(UndoManagerTest, RegistrationsOfOneTurnUndoAndRedoInOneStep) {
    Value a{undo}, b{undo}, c{undo};
    main.post([&] {
        a.set(1);
        b.set(2);
        c.set(3);
    });
    // Runs the posted work and ends the turn, which closes the group the three setters shared.
    // Hence one step, not three.
    main.runOnce();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.groupingLevel(), 0);

    main.post([&] { c.set(30); });  // a second turn, a second step
    main.runOnce();
    EXPECT_EQ(undo.undoCount(), 2u);

    undo.undo();
    // Only the second turn is reversed, from 30 back to 3. The first turn's changes to a and b
    // stay until the next undo.
    EXPECT_EQ(c.v, 3);
    undo.undo();
    EXPECT_EQ(a.v, 0);
    EXPECT_EQ(b.v, 0);
    EXPECT_EQ(c.v, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoCount(), 2u);

    undo.redo();
    EXPECT_EQ(a.v, 1);
    EXPECT_EQ(b.v, 2);
    EXPECT_EQ(c.v, 3);
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.redoCount(), 1u);
    undo.redo();
    EXPECT_EQ(c.v, 30);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoCount(), 2u);
}

TEST_F(UndoManagerTest, UndoRunsAStepsActionsInReverseOrder) {
    std::vector<std::string> log;
    Value x{undo, 0, &log};
    x.set(1);
    x.set(2);
    x.set(3);
    log.clear();
    // Still in the same (implicit) turn: undo closes the open group first.
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    // The actions hold 0, 1 and 2 in registration order. Running them backwards sets 2, 1, 0; in
    // forward order x would end at 2 instead of 0.
    EXPECT_EQ(log, (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(x.v, 0);
    log.clear();
    undo.redo();
    // Undoing registered the inverses in the order 3, 2, 1, so running those backwards restores
    // the original order.
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(x.v, 3);
}

TEST_F(UndoManagerTest, KeepsFiftyStepsDroppingTheOldest) {
    undo.setLevelsOfUndo(50);
    Value x{undo};
    for (int i = 1; i <= 51; ++i) {
        // Each pass is a turn of its own and so a step of its own: 51 steps against a limit of 50.
        main.post([&x, i] { x.set(i); });
        main.runOnce();
    }
    EXPECT_EQ(undo.undoCount(), 50u);
    while (undo.canUndo()) undo.undo();
    // The dropped step was the one from 0 to 1, so undoing all the rest stops at 1.
    EXPECT_EQ(x.v, 1);  // the first step is gone
    EXPECT_EQ(undo.redoCount(), 50u);

    // Lowering the limit also trims what is already stored, on the redo side too.
    undo.setLevelsOfUndo(10);
    EXPECT_EQ(undo.redoCount(), 10u);
}

TEST_F(UndoManagerTest, FlagsDuringUndoAndRedoAndFreshRegistrationClearsRedo) {
    bool undoingSeen = false, redoingSeen = false;
    Value x{undo};
    undo.registerUndo([&] {
        undoingSeen = undo.isUndoing() && !undo.isRedoing();
        // Registered while undoing, so it lands on the redo side and runs when redo is called.
        undo.registerUndo([&] { redoingSeen = undo.isRedoing() && !undo.isUndoing(); });
    });
    main.runOnce();
    undo.undo();
    EXPECT_TRUE(undoingSeen);
    EXPECT_FALSE(undo.isUndoing());
    undo.redo();
    EXPECT_TRUE(redoingSeen);
    EXPECT_FALSE(undo.isRedoing());

    x.set(4);
    main.runOnce();
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    x.set(5);  // a new edit
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTest, ExplicitGroupsAndNesting) {
    Value x{undo};
    // Without turn grouping, a registration outside any explicit group becomes a step at once.
    undo.setGroupsByEvent(false);
    x.set(1);  // its own step
    x.set(2);  // its own step
    EXPECT_EQ(undo.undoCount(), 2u);

    undo.beginGrouping();
    x.set(3);
    undo.beginGrouping();
    x.set(4);
    undo.endGrouping();  // nested: part of the outer group
    EXPECT_EQ(undo.groupingLevel(), 1);
    x.set(5);
    undo.endGrouping();
    // The outer group adds a single step to the two before it, with the nested group inside.
    EXPECT_EQ(undo.undoCount(), 3u);
    undo.endGrouping();  // unbalanced close: ignored
    EXPECT_EQ(undo.groupingLevel(), 0);

    undo.undo();
    // One undo takes back 5, 4 and 3 together.
    EXPECT_EQ(x.v, 2);
    undo.undo();
    EXPECT_EQ(x.v, 1);

    undo.beginGrouping();
    undo.endGrouping();  // an empty group is no step
    EXPECT_EQ(undo.undoCount(), 1u);
}

TEST_F(UndoManagerTest, RemoveAllActionsAndDisabledRegistration) {
    Value x{undo};
    x.set(1);
    undo.undo();
    // Leaves a turn group open, so the removal below has to discard that as well as closed steps.
    x.set(2);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.groupingLevel(), 0);

    undo.disableUndoRegistration();
    // Disabling is counted: after two calls, one enable is not enough, and the edit to 4 goes
    // unrecorded as well.
    undo.disableUndoRegistration();
    x.set(3);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    x.set(4);
    undo.enableUndoRegistration();
    main.runOnce();
    EXPECT_FALSE(undo.canUndo());
    x.set(5);
    main.runOnce();
    EXPECT_EQ(undo.undoCount(), 1u);
}

TEST_F(UndoManagerTest, EndOfTurnAfterTheManagerIsGoneIsHarmless) {
    {
        UndoManager shortLived;
        // Opens a turn group that is still waiting for its end of turn when the manager is
        // destroyed. The later runOnce must not reach into it.
        shortLived.registerUndo([] {});
    }
    main.runOnce();
    SUCCEED();
}

TEST(UndoManagerNoMainQueue, ImplicitGroupStaysOpenUntilUndo) {
    // With no main queue there is no end of turn, which is the condition this test depends on.
    ASSERT_EQ(MainQueue::current(), nullptr);
    UndoManager undo;
    int v = 0;
    undo.registerUndo([&] { v += 1; });
    undo.registerUndo([&] { v += 10; });
    // undoCount leaves out the group that is still open, while canUndo takes it into account.
    EXPECT_EQ(undo.undoCount(), 0u);
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    // Both actions ran in one undo: 1 + 10.
    EXPECT_EQ(v, 11);
    EXPECT_EQ(undo.undoCount(), 0u);
}

TEST(UndoManagerDeathTest, RegistrationOffTheMainThreadAborts) {
    // This style runs the death test in a freshly started process instead of a plain fork, which
    // matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManualMainQueue main;
            ScopedMainQueue installed(main);
            UndoManager undo;
            std::thread([&] { undo.registerUndo([] {}); }).join();
        },
        "off the main thread");
}

TEST(UndoContext, AnswersTheCurrentManagerOrNone) {
    EXPECT_EQ(UndoContext::current(), nullptr);
    registerUndo([] { FAIL() << "nothing to register with"; });  // no manager: does nothing

    UndoManager doc;
    {
        ScopedUndoContext scope(&doc);
        EXPECT_EQ(UndoContext::current(), &doc);
        int v = 0;
        registerUndo([&] { v = 1; });
        // The registration went to doc through the context, so undoing doc directly runs it.
        doc.undo();
        EXPECT_EQ(v, 1);
    }
    EXPECT_EQ(UndoContext::current(), nullptr);

    UndoManager* chosen = nullptr;
    // The provider is asked on each call to current, so changing chosen is enough to change the
    // answer.
    UndoContext::setProvider([&] { return chosen; });
    EXPECT_EQ(UndoContext::current(), nullptr);
    chosen = &doc;
    EXPECT_EQ(UndoContext::current(), &doc);
    // Also puts the provider out of use: chosen still points to doc, yet the answer is null.
    // Needed before the test ends, since the provider refers to a local variable.
    UndoContext::setCurrent(nullptr);
    EXPECT_EQ(UndoContext::current(), nullptr);
}

// Work on private copies registers from any thread inside a suppression
// scope: nothing reaches the manager (no abort off the main thread), and only
// the thread that made the scope is affected.
TEST(UndoContext, SuppressionDropsOnlyTheScopedThreadsRegistrations) {
    ManualMainQueue main;
    ScopedMainQueue installed(main);
    UndoManager doc;
    ScopedUndoContext scope(&doc);
    int v = 0;
    std::thread([&] {
        ScopedUndoSuppression outer;
        {
            ScopedUndoSuppression nested;
            registerUndo([&] { v += 100; });
        }
        // Leaving the nested scope must not lift the suppression of the outer one.
        EXPECT_TRUE(ScopedUndoSuppression::active());
        registerUndo([&] { v += 100; });
    }).join();
    // The main thread made no scope of its own, so it is not suppressed.
    EXPECT_FALSE(ScopedUndoSuppression::active());
    EXPECT_FALSE(doc.canUndo());
    {
        ScopedUndoSuppression here;
        registerUndo([&] { v += 100; });
    }
    registerUndo([&] { v += 1; });
    doc.undo();
    // A leaked registration would have added 100; exactly 1 means only the last one got through.
    EXPECT_EQ(v, 1);
}

// The checkpoint comes after each registration, each closed group (explicit
// or of a turn), undo, redo and removal, from this manager only; what an
// observer reads then is already the new state.
TEST_F(UndoManagerTest, CheckpointFollowsRegistrationsGroupsUndoAndRedo) {
    UndoManager other;
    std::vector<std::string> seen;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        kUndoManagerCheckpointNotification, &undo, [&](const Notification&) {
            // Encodes the state read inside the callback, so "u-" means undo is possible and redo
            // is not.
            seen.push_back(std::string(undo.canUndo() ? "u" : "-") + (undo.canRedo() ? "r" : "-"));
        });
    Value x{undo};
    main.post([&] {
        x.set(1);
        EXPECT_EQ(seen, (std::vector<std::string>{"u-"}));
    });
    main.runOnce();  // the turn's group closes
    // One checkpoint for the registration and one for the closing group.
    EXPECT_EQ(seen.size(), 2u);
    undo.beginGrouping();
    x.set(2);
    undo.endGrouping();
    // Again one for the registration and one for the close; opening the group adds none.
    EXPECT_EQ(seen.size(), 4u);
    seen.clear();
    undo.undo();
    ASSERT_FALSE(seen.empty());
    // Only the last entry is fixed, because several checkpoints may arrive during one undo.
    EXPECT_EQ(seen.back(), "ur");
    seen.clear();
    undo.redo();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "u-");
    seen.clear();
    other.registerUndo([] {});
    EXPECT_TRUE(seen.empty()) << "another manager's checkpoint";
    undo.removeAllActions();
    EXPECT_EQ(seen, (std::vector<std::string>{"--"}));
}

}  // namespace
}  // namespace umbrix
