// The services stand-in's windows and helpers with their real widgets.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "ui/common/ModalSession.h"
#include "ui/common/QBKeyEquivalent.h"
#include "ui/common/QBSOpenWindow.h"
#include "ui/common/QBSRateWindow.h"
#include "ui/support/UiTestSupport.h"

// The call blocks inside its own modal loop, so each row queues its answer first and checks the
// two outputs after the return. The outputs are independent: Browse gives no path and is not
// canceled, while Cancel, closing the window and closeShown give no path and are canceled.
TEST(QBSOpenWindow, ItsThreeAnswersThroughTheRealWindow) {
    const QStringList recent = {QStringLiteral("/photos/a.jpg"), QStringLiteral("/photos/b.tif")};
    struct Row {
        const char* what;
        std::function<void(QBSOpenWindow*)> act;
        std::optional<QString> path;
        bool canceled;
    };
    // The Open row clicks without selecting anything, so its expected path also shows that the
    // first recent picture is selected from the start.
    const Row rows[] = {
        {"a recent picture", [](QBSOpenWindow* w) { Q_EMIT w->recentList()->itemActivated(w->recentList()->item(1)); },
         QStringLiteral("/photos/b.tif"), false},
        {"Open on the selected row", [](QBSOpenWindow* w) { w->openButton()->click(); }, QStringLiteral("/photos/a.jpg"),
         false},
        {"Browse", [](QBSOpenWindow* w) { w->browseButton()->click(); }, std::nullopt, false},
        {"Cancel", [](QBSOpenWindow* w) { w->cancelButton()->click(); }, std::nullopt, true},
        {"closing the window", [](QBSOpenWindow* w) { w->close(); }, std::nullopt, true},
        {"closed from outside", [](QBSOpenWindow*) { QBSOpenWindow::closeShown(); }, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A zero timer fires only once events are processed, which here happens inside
        // runWithReturnURL, when the window is already up.
        QTimer::singleShot(0, [&] {
            QBSOpenWindow* w = QBSOpenWindow::shown();
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(ModalSession::currentModalWindow(), w);
            EXPECT_EQ(w->recentList()->count(), 2);
            row.act(w);
        });
        std::optional<QString> path;
        bool canceled = false;
        QBSOpenWindow::runWithReturnURL(recent, &path, &canceled);
        EXPECT_EQ(path, row.path);
        EXPECT_EQ(canceled, row.canceled);
        // Both must be over before the next row, whose timer looks the window up through shown()
        // again.
        EXPECT_EQ(QBSOpenWindow::shown(), nullptr);
        EXPECT_FALSE(ModalSession::isRunning());
    }
}

// The first timer fires in the outer loop, queues the second and enters the inner loop, where the
// second fires at depth 2. Codes are stored as the loops return, so the inner kAborted comes
// before the outer 5.
TEST(ModalSession, NestedLoopsStopInnermostFirst) {
    QWidget outer, inner;
    std::vector<int> codes;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(ModalSession::depth(), 2);
            EXPECT_EQ(ModalSession::currentModalWindow(), &inner);
            ModalSession::abortModal();
            // The inner loop counts as ended at once: the next stop is the outer one's.
            EXPECT_EQ(ModalSession::currentModalWindow(), &outer);
            ModalSession::stopModal(5);
        });
        codes.push_back(ModalSession::runModal(&inner));
    });
    codes.push_back(ModalSession::runModal(&outer));
    EXPECT_EQ(codes, (std::vector<int>{ModalSession::kAborted, 5}));
    EXPECT_FALSE(ModalSession::isRunning());
    ModalSession::stopModal();  // nothing running: nothing happens
    EXPECT_FALSE(QBSRateWindow::runWindowIfNeeded());
}

// The event's own text is not enough: Control+Z carries character 26 and must still give "z". With
// empty text the string comes from the key and Shift, so Control+Shift+Z gives "Z", and a key
// without a character gives its name, as in "Left".
TEST(KeyEquivalent, TheKeysCharacterString) {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString expected;
    };
    const Row rows[] = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), QStringLiteral("a")},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), QStringLiteral("A")},
        {Qt::Key_Z, Qt::ControlModifier, QString(QChar(26)), QStringLiteral("z")},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(), QStringLiteral("Z")},
        {Qt::Key_BracketLeft, Qt::ControlModifier, QString(), QStringLiteral("[")},
        {Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"), QStringLiteral("+")},
        {Qt::Key_Left, Qt::NoModifier, QString(), QStringLiteral("Left")},
    };
    for (const Row& row : rows) {
        QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.text);
        EXPECT_EQ(keyEquivalent(event), row.expected) << row.key;
    }
}
