// The shell's small windows: the top bar, the main window's class, the rate
// prompt, the acknowledgements and the Help menu's tips item.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/QBAcknowledgementWindow.h"
#include "app/QBDocumentController.h"
#include "app/QBExtentionMainWindow.h"
#include "app/QBMainMenu.h"
#include "app/QBRateWindow.h"
#include "app/QBTipsWindow.h"
#include "app/QBTopBarView.h"
#include "ui/common/ModalSession.h"
#include "ui/support/UiTestSupport.h"

// The build flag and the table of registered makers are static, so whatever one pass leaves behind
// reaches the next pass and the tests after it. That is why each pass removes its own maker and
// the flag goes back to false at the end.
TEST(QBTopBarView, LoadsTheInterfaceOfTheBuild) {
    QWidget owner;
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        QBTopBarView::setExtensionBuild(extension);
        EXPECT_EQ(QBTopBarView::interfaceName(), extension ? QStringLiteral("QBTopBarViewExt") : QStringLiteral("QBTopBarView"));
        std::unique_ptr<QBTopBarView> plain(QBTopBarView::topBarViewWithOwner(&owner));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->parentWidget(), &owner);
        EXPECT_EQ(plain->patternImageName(), QStringLiteral("top_bar"));
        QString asked;
        // This maker takes the place of the usual one for the name currently in use. It records
        // that it was asked and returns null, which topBarViewWithOwner() must hand on as null.
        QBTopBarView::registerInterface(QBTopBarView::interfaceName(), [&](QObject*) -> QBTopBarView* {
            asked = QBTopBarView::interfaceName();
            return nullptr;
        });
        EXPECT_EQ(QBTopBarView::topBarViewWithOwner(&owner), nullptr) << "an interface without a top bar gives none";
        EXPECT_EQ(asked, QBTopBarView::interfaceName());
        // The maker refers to `asked`, which ends with this pass, so it must not stay registered.
        QBTopBarView::registerInterface(QBTopBarView::interfaceName(), nullptr);
    }
    QBTopBarView::setExtensionBuild(false);
}

TEST(QBExtentionMainWindow, OrderFrontShowsItExceptInTheExtensionAndSetsThePattern) {
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        QBTopBarView::setExtensionBuild(extension);
        QBExtentionMainWindow window;
        window.resize(200, 100);
        window.orderFront();
        // The same call gives opposite results in the two passes: visible with the flag false,
        // still hidden with it true. The pattern is checked in both, since it must not depend on
        // the window being shown.
        EXPECT_EQ(window.isVisible(), !extension);
        EXPECT_FALSE(window.patternImage().isNull());
        // Equal cache keys mean the brush holds the very same image data, not merely a picture
        // that looks alike.
        EXPECT_EQ(window.backgroundBrush().texture().cacheKey(), window.patternImage().cacheKey());
    }
    QBTopBarView::setExtensionBuild(false);
    EXPECT_FALSE(QBRateWindow::runWindowIfNeeded());
}

TEST(QBAcknowledgementWindow, ShowsTheNoticesAndClosesWithItsButton) {
    const QString text = QBAcknowledgementWindow::acknowledgementsText();
    for (const char* part : {"==== Qt 6", "==== OpenImageIO", "==== Little CMS 2", "==== LibRaw", "==== oneTBB",
                             "==== OpenCV", "==== libplist", "==== Open Sans (font)"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
    QBAcknowledgementWindow::registerWindow();
    QWidget parent;
    parent.setGeometry(100, 100, 900, 700);
    bool closed = false;
    QString shownText;
    // The timer has to be queued before showInWindow(), which returns only once the window has
    // closed. The lambda then runs inside the modal session and ends it by clicking the button. A
    // failed ASSERT in it leaves only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<QBAcknowledgementWindow*>(QBAbstractOverlayWindow::shown());
        ASSERT_NE(window, nullptr);
        shownText = window->textView()->toPlainText();
        window->closeButton()->click();
    });
    QBAbstractOverlayWindow::showInWindow<QBAcknowledgementWindow>(&parent, [&] { closed = true; });
    EXPECT_TRUE(closed);
    EXPECT_EQ(shownText, text);
    EXPECT_FALSE(ModalSession::isRunning());
}

TEST(QBDocumentController, HelpTipsShowsTheTipsWindow) {
    QBDocumentController controller;
    // The title is compared with its English text below, so the language is fixed here instead of
    // being taken from the host.
    controller.setPreferredLanguages({QStringLiteral("en_US")});
    QAction* top = controller.mainMenu().itemWithTag(QBMainMenu::kHelpMenuTag);
    ASSERT_NE(top, nullptr);
    QMenu* help = top->menu();
    ASSERT_NE(help, nullptr);
    QAction* tips = nullptr;
    // The item is found by its action, not its title, so a wrong title fails its own check instead
    // of looking like a missing item.
    for (QAction* item : help->actions())
        if (QBMainMenu::actionOf(item) == QLatin1String("showTips:")) tips = item;
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->text(), QStringLiteral("Tips\u2026"));
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<QBTipsWindow*>(QBAbstractOverlayWindow::shown());
        ASSERT_NE(window, nullptr);
        shown = true;
        // Passing an argument picks the window's own close() overload, as QWidget::close() takes
        // none.
        window->close(static_cast<QObject*>(window));
    });
    controller.showTips();
    EXPECT_TRUE(shown);
}
