// The Qt main queue and the per-turn undo grouping on real input events.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "effects/chain/QBEffectChain.h"
#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "effects/tone/QBHighlightsEffect.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QtMainQueue.h"
#include "ui/common/UmbrixApplication.h"
#include "ui/support/UiTestSupport.h"

// Exercises the application's main queue with posted tasks and simulated input, then checks how
// parameter writes made in those turns are gathered into undo steps. Posted closures hold the
// test's locals by reference, so a test waits for their effects before it returns. The undo tests
// install their own manager through a scoped context before anything is written. ChainClick then
// turns one button click into three undoable writes on a default effect chain, and the undo count
// read afterwards tells how many turns did the writing.
TEST(QtMainQueue, IsTheInstalledMainQueue) {
    ASSERT_NE(UmbrixApplication::instance(), nullptr);
    EXPECT_EQ(umbrix::MainQueue::current(), &UmbrixApplication::instance()->mainQueue());
    EXPECT_TRUE(umbrix::isMainThread());
    // Starts out true so that a worker that never wrote it would fail the check. The join ends the
    // thread before the read, so a plain bool is enough.
    bool onWorker = true;
    std::thread([&] { onWorker = umbrix::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(QtMainQueue, PostsRunInALaterTurnInOrder) {
    std::vector<int> ran;
    umbrix::postToMainQueue([&] {
        ran.push_back(1);
        // Posted from inside a turn: runs after this turn, never inline.
        umbrix::postToMainQueue([&] { ran.push_back(3); });
        ran.push_back(2);
    });
    // Queued before the first task has run, while 3 is queued during it. So 3 lands behind 4: the
    // first turn adds 1 and 2, the next 4, the last 3.
    umbrix::postToMainQueue([&] { ran.push_back(4); });
    EXPECT_TRUE(ran.empty());  // nothing runs inline
    ASSERT_TRUE(uitest::waitUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4, 3}));
}

TEST(QtMainQueue, PostsFromWorkerThreadsRunOnTheInterfaceThread) {
    // Atomic because a task that wrongly ran on its posting thread would count beside three other
    // workers.
    std::atomic<int> done{0};
    std::atomic<int> onMain{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            // The posted closures refer to the counters in the test body and to nothing on the
            // worker's stack, so they may run after the worker has ended.
            for (int i = 0; i < 50; ++i)
                umbrix::postToMainQueue([&] {
                    if (umbrix::isMainThread()) ++onMain;
                    ++done;
                });
        });
    // Joining blocks the interface thread, so posting must not wait for its task to run or both
    // sides would hang. The 4 x 50 = 200 tasks run once the wait below starts.
    for (auto& w : workers) w.join();
    ASSERT_TRUE(uitest::waitUntil([&] { return done.load() == 200; }));
    // Each task raises onMain before done, so this count is final once done has reached 200.
    EXPECT_EQ(onMain.load(), 200);
    EXPECT_EQ(UmbrixApplication::instance()->mainQueue().pending(), 0u);
}

TEST(QtMainQueue, EndOfTurnRunsWhenTheOutermostEventReturns) {
    QPushButton button(QStringLiteral("b"));
    button.resize(60, 24);
    button.show();
    std::vector<std::string> log;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        UmbrixApplication::instance()->mainQueue().atEndOfTurn([&] { log.push_back("end of turn"); });
        // An event sent from inside the handler is nested, not a turn of its own.
        QEvent nested(QEvent::User);
        // If the return of this nested event ended the turn, "end of turn" would be logged ahead
        // of "handler done".
        QCoreApplication::sendEvent(&button, &nested);
        log.push_back("handler done");
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    // Read straight after the click, with no waiting: the end-of-turn work has to be finished when
    // the outermost event returns.
    EXPECT_EQ(log, (std::vector<std::string>{"handler done", "end of turn"}));
}

namespace {

// A window whose button writes three parameters of the default chain with undo.
struct ChainClick {
    // Declared before the parameter references because their initializers look them up in it.
    std::unique_ptr<QBEffectChain> chain = QBEffectChain::defaultChain();
    QBParameterRef exposure = chain->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    QBParameterRef contrast = chain->parameterWithIdentifier(QBContrastEffect::contrastIdentifier());
    QBParameterRef highlights = chain->parameterWithIdentifier(QBHighlightsEffect::highlightsIdentifier());
    QPushButton button{QStringLiteral("Apply")};
    // Base value of the next click: the first writes 10, 11, 12 and the second 20, 21, 22, so each
    // step can be told apart by its values.
    float next = 10;

    ChainClick() {
        button.resize(80, 24);
        button.show();
        QObject::connect(&button, &QPushButton::clicked, [this] {
            exposure->setUndoableValue(next);
            contrast->setUndoableValue(next + 1);
            highlights->setUndoableValue(next + 2);
            next += 10;
        });
    }
    std::vector<float> values() const { return {exposure->value(), contrast->value(), highlights->value()}; }
};

}  // namespace

TEST(QtMainQueue, OneClickWritingThreeParametersIsOneUndoStep) {
    umbrix::UndoManager undo;
    // Declared after the manager it points to, so it is destroyed first and the context never
    // refers to a dead manager.
    umbrix::ScopedUndoContext scoped(&undo);
    ChainClick f;
    ASSERT_TRUE(f.exposure && f.contrast && f.highlights);

    QTest::mouseClick(&f.button, Qt::LeftButton);
    EXPECT_EQ(f.values(), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(undo.undoCount(), 1u);
    // Zero right after the click: the group opened for the writes was closed with the event, not
    // left for a later turn.
    EXPECT_EQ(undo.groupingLevel(), 0);

    QTest::mouseClick(&f.button, Qt::LeftButton);
    EXPECT_EQ(f.values(), (std::vector<float>{20, 21, 22}));
    EXPECT_EQ(undo.undoCount(), 2u);

    undo.undo();
    EXPECT_EQ(f.values(), (std::vector<float>{10, 11, 12}));
    undo.undo();
    // The second undo goes back to the values before any click, which are 0 for all three
    // parameters.
    EXPECT_EQ(f.values(), (std::vector<float>{0, 0, 0}));
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(f.values(), (std::vector<float>{10, 11, 12}));
}

TEST(QtMainQueue, AKeyPressAndAPostedTaskAreOneStepEach) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext scoped(&undo);
    ChainClick f;
    f.button.setFocus();
    // Space clicks a focused push button on release: press and release are
    // two turns, and only the release writes.
    QTest::keyClick(&f.button, Qt::Key_Space);
    EXPECT_EQ(undo.undoCount(), 1u);

    umbrix::postToMainQueue([&] {
        f.exposure->setUndoableValue(-5);
        f.contrast->setUndoableValue(-6);
    });
    // A separate post is a separate turn. The key release gives one step, the two writes above
    // share one, and this write makes the third.
    umbrix::postToMainQueue([&] { f.highlights->setUndoableValue(-7); });
    ASSERT_TRUE(uitest::waitUntil([&] { return f.highlights->value() == -7; }));
    uitest::settle();
    EXPECT_EQ(undo.undoCount(), 3u);
}
