// The tips window with its real widgets: which tip each opening shows, moving
// between tips, the two screens in English and other languages, and the
// newsletter sign-up against fake services.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QTimer>

#include "app/QBTipsWindow.h"
#include "app/QBTipsWindowSettings.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBServiceUtils.h"
#include "ui/common/ModalSession.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBImageStore.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Keeps each alert and answers 0 at once, so a sign-up that raises an alert runs on without
// waiting for a user.
class RecordingAlerts : public QBAlertPresenter {
public:
    int runModal(QWidget*, const QBAlertText& alert) override {
        alerts.push_back(alert);
        return 0;
    }
    std::vector<QBAlertText> alerts;
};

// Runs with a preferred language and the tips screen or the welcome screen.
class TipsLanguage {
public:
    // The language is copied into a std::string held by the provider, so the caller's pointer need
    // not outlive this call. The provider found here is put back by the destructor, so the choice
    // lasts exactly as long as the object's scope.
    explicit TipsLanguage(const char* language) {
        previous_ = QBServiceUtils::setPreferredLanguagesProvider(
            [l = std::string(language)] { return std::vector<std::string>{l}; });
    }
    ~TipsLanguage() { QBServiceUtils::setPreferredLanguagesProvider(previous_); }

private:
    QBServiceUtils::LanguagesProvider previous_;
};

// The stored flag says "hide", hence the negation: openTips() hides the welcome screen and
// openTips(true) keeps it. The flag is set before the window is built and stays set afterwards.
// The window is built but not shown, which matters for checks on visibility.
std::unique_ptr<QBTipsWindow> openTips(bool welcome = false) {
    QBTipsWindow::setHideWelcomeScreen(!welcome);
    return std::make_unique<QBTipsWindow>();
}

}  // namespace

// The stored number counts openings and is not wrapped, while the tip shown is that number modulo
// the five tips. With the key removed, the first opening shows tip 0 and stores 1; the sixth finds
// 5, shows 5 % 5 = 0 and stores 6.
TEST(QBTipsWindow, EachOpeningShowsTheNextTipFromTheFirst) {
    TipsLanguage english("en_US.UTF-8");
    umbrix::Settings::standard().remove(QBTipsWindow::kTipIndexKey);
    const qint64 expected[] = {0, 1, 2, 3, 4, 0};
    for (int opening = 0; opening < 6; ++opening) {
        auto window = openTips();
        EXPECT_EQ(window->selectedIndex(), expected[opening]) << "opening " << opening + 1;
        EXPECT_EQ(window->pageControl()->selectedIndex(), expected[opening]);
        EXPECT_EQ(window->tipsDescription()->text(), QBTipsWindow::tipsDecriptionTexts()[expected[opening]]);
        EXPECT_EQ(umbrix::Settings::standard().intValue(QBTipsWindow::kTipIndexKey), opening + 1);
    }
}

TEST(QBTipsWindow, MovingBetweenTipsWrapsAndTheSameTipChangesNothing) {
    TipsLanguage english("en");
    // A stored 4 makes the next opening start on the last tip, so one click on the next button is
    // enough to reach the wrap.
    umbrix::Settings::standard().set(QBTipsWindow::kTipIndexKey, std::int64_t(4));
    auto window = openTips();
    ASSERT_EQ(window->selectedIndex(), 4);
    EXPECT_EQ(window->pageControl()->numberOfItems(), 5);
    window->nextButton()->click();
    EXPECT_EQ(window->selectedIndex(), 0) << "next on the last shows the first";
    window->prevButton()->click();
    EXPECT_EQ(window->selectedIndex(), 4) << "previous on the first shows the last";
    window->pageControl()->setSelectedIndex(2);
    // The page control is set first and the handler called by hand, standing in for a user who
    // picks the third page.
    window->selctedIndexChanged(window->pageControl());
    EXPECT_EQ(window->selectedIndex(), 2);

    // Moving to another tip makes a new label, so an unchanged pointer proves that selecting tip 2
    // again replaced nothing.
    QLabel* shown = window->tipImageView();
    window->setSelectedIndex(2);
    EXPECT_EQ(window->tipImageView(), shown) << "the same tip: no new picture";
    EXPECT_EQ(window->tipsDescription()->text(), QBTipsWindow::tipsDecriptionTexts()[2]);
}

TEST(QBTipsWindow, ChangingTipsCrossFadesThePictures) {
    TipsLanguage english("en");
    auto window = openTips();
    // Animations go on after the window is built, so the fade examined below is the one nextTip()
    // starts. The switch is static and is turned off again at the end.
    QBAnimations::setEnabled(true);
    // A QPointer turns null when its label is destroyed, so the deletion can be checked later
    // without touching a dangling pointer.
    QPointer<QLabel> old = window->tipImageView();
    window->nextTip();
    QPointer<QLabel> next = window->tipImageView();
    ASSERT_TRUE(old && next && old != next);
    QAbstractAnimation* fade = window->crossFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->totalDuration(), 500);
    auto* in = qobject_cast<QGraphicsOpacityEffect*>(next->graphicsEffect());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->opacity(), 0.0);
    // Sibling widgets are stacked in the order of their parent's child list, so the last child is
    // the one drawn on top.
    const QObjectList children = window->tipsContainerView()->children();
    EXPECT_EQ(children.last(), next.data()) << "the new picture lies on top";
    // The animation's clock is set by hand, so the test neither waits nor depends on timing. At
    // 250 of 500 the new picture should be about half opaque; the tolerance leaves room for a
    // slight curve.
    fade->setCurrentTime(250);
    EXPECT_NEAR(in->opacity(), 0.5, 0.05);
    fade->setCurrentTime(500);
    // deleteLater() takes effect only when its event is handled, and no event loop runs here, so
    // the pending deletions are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the old picture goes when the fade ends";
    EXPECT_TRUE(next);
    QBAnimations::setEnabled(false);
}

TEST(QBTipsWindow, TextsAndStyles) {
    const QStringList texts = QBTipsWindow::tipsDecriptionTexts();
    ASSERT_EQ(texts.size(), 5);
    // The comparison is exact, including the two spaces after "on".
    EXPECT_EQ(texts[3], QStringLiteral("Press and hold the \".\" button on  the keyboard to compare your monochrome "
                                       "edit with the color original."));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("clarity & structure")));
    EXPECT_EQ(QBTipsWindow::screenImageNames(),
              (QStringList{"img_1", "img_2", "img_3", "img_4", "img_5"}));
    struct Row {
        QBParagraphStyle style;
        qreal spacing;
    };
    for (const Row& row : {Row{QBTipsWindow::tipTextStyle(), 4}, Row{QBTipsWindow::subscribeTextStyle(), 3}}) {
        // QFontInfo reports the font really used after matching. Asking the QFont itself would
        // only repeat the requested name, even if Open Sans could not be loaded.
        EXPECT_EQ(QFontInfo(row.style.font).family(), QStringLiteral("Open Sans"));
        EXPECT_EQ(row.style.font.pixelSize(), 14);
        EXPECT_EQ(row.style.maximumLineHeight, 15);
        EXPECT_EQ(row.style.lineSpacing, row.spacing);
        EXPECT_EQ(row.style.color, QColor(Qt::white));
    }
    TipsLanguage english("en");
    auto window = openTips();
    EXPECT_EQ(window->subscribeDescription()->text(),
              QStringLiteral("For more great tips & inspiration, sign-up for our newsletter!"));
    EXPECT_EQ(window->tipsDescription()->lineAdvance(), 19.0) << "15 high plus 4";
    EXPECT_EQ(window->launchButton()->text(), QStringLiteral("Launch Umbrix"));
    // Each picture is drawn (the engine's render, annotated).
    for (const QString& name : QBTipsWindow::screenImageNames()) {
        const QImage picture = QBImageStore::render(name, 1.0);
        // The size is asserted first because the pixel read next, the centre of a 600 by 300
        // picture, must lie inside the image.
        ASSERT_EQ(picture.size(), QSize(600, 300)) << name.toStdString();
        EXPECT_NE(picture.pixelColor(300, 150).alpha(), 0);
    }
}

TEST(QBTipsWindow, TheTwoScreensInEnglishAndInOtherLanguages) {
    QBTipsWindow::registerWindow();
    struct Row {
        const char* language;
        QString buttonTitle;
        bool closes;
        bool welcomeCheckbox;
    };
    // The rows cover a bare language code, one with region and encoding, and English with a
    // region. In the German rows the button closes the window; in the English row it moves on to
    // the tips and the window stays open.
    const Row rows[] = {
        {"de", QStringLiteral("Continue"), true, true},
        {"de_DE.UTF-8", QStringLiteral("Continue"), true, true},
        {"en_GB", QStringLiteral("Show Tips"), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        TipsLanguage language(row.language);
        QBTipsWindow::setHideWelcomeScreen(false);
        bool closed = false, tipsShown = false, checkbox = false;
        QString title;
        // Title, check box and screen are copied into locals while the window is up, and compared
        // with the row after the modal session has ended.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<QBTipsWindow*>(QBAbstractOverlayWindow::shown());
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isWelcomeScreen());
            title = window->showTipsButton()->text();
            checkbox = window->welcomeCheckboxContainer() && window->welcomeCheckboxContainer()->parent() == window->welcomeScreenContainer();
            window->showTipsButton()->click();
            tipsShown = !window->isWelcomeScreen();
            // In the English row the session is still running after the click, and showInWindow()
            // would not return unless the window were closed here. In the German rows the button
            // has already ended it, so a second close is skipped.
            if (ModalSession::isRunning()) window->close(static_cast<QObject*>(window));
        });
        QBAbstractOverlayWindow::showInWindow<QBTipsWindow>(nullptr, [&] { closed = true; });
        EXPECT_EQ(title, row.buttonTitle);
        EXPECT_EQ(checkbox, row.welcomeCheckbox);
        EXPECT_EQ(tipsShown, !row.closes);
        EXPECT_TRUE(closed);
    }
}

// The two blocks share one stored setting, so their order matters. It starts absent, which reads
// as true; the click in the English block makes it false; the German block begins with that false,
// so its box is not pushed, and its click brings back true.
TEST(QBTipsWindow, TheCheckBoxOfTheScreenShownSetsShowAtStartup) {
    umbrix::Settings::standard().remove(QBTipsWindow::kShowTipsKey);
    EXPECT_TRUE(QBTipsWindow::wantsShowAtStartup()) << "absent means yes";
    {
        TipsLanguage english("en");
        auto window = openTips();
        EXPECT_TRUE(window->showAtStartupCheckbox()->isPushed());
        window->showAtStartupCheckbox()->click();
        EXPECT_FALSE(QBTipsWindow::wantsShowAtStartup());
    }
    {
        TipsLanguage german("de");
        auto window = openTips(true);
        EXPECT_FALSE(window->welcomeShowAtStartupCheckbox()->isPushed());
        // The "proper" accessor must give the box belonging to the screen on display, here the
        // welcome screen's.
        EXPECT_EQ(window->properShowAtStartupCheckbox(), window->welcomeShowAtStartupCheckbox());
        window->welcomeShowAtStartupCheckbox()->click();
        EXPECT_TRUE(QBTipsWindow::wantsShowAtStartup());
    }
}

TEST(QBTipsWindow, NewsletterSignUp) {
    TipsLanguage english("en");
    RecordingAlerts alerts;
    QBScopedAlertPresenter scoped(alerts);
    struct Row {
        const char* what;
        bool welcome;
        QString typed;
        std::optional<bool> serviceAnswer;  // none: the service must not be asked
        QStringList alert;                  // message and text; empty: none
        QString fieldAfter;
        bool enabledAfter;
        bool buttonShown;
    };
    const QString failure = QStringLiteral("Could not subscribe you. Please check your internet connection.");
    const Row rows[] = {
        {"only spaces", false, QStringLiteral("   \t "), std::nullopt,
         {"Error", "E-mail Address field cannot be empty"}, QStringLiteral("   \t "), true, true},
        {"a bad address", false, QStringLiteral("ann@example"), std::nullopt, {"Incorrect E-mail format", ""},
         QStringLiteral("ann@example"), true, true},
        {"a failed sign-up", false, QStringLiteral(" ann@example.org\n"), false, {"Error", failure},
         QStringLiteral(" ann@example.org\n"), true, true},
        {"success", false, QStringLiteral("ann@example.org"), true, {}, QStringLiteral("Thank you!"), false, false},
        {"success on the welcome screen", true, QStringLiteral("bo@example.co.uk"), true, {},
         QStringLiteral("Thank you!"), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        alerts.alerts.clear();
        std::vector<std::string> asked;
        QBServiceUtils::SubscribeCompletion pending;
        // The fake service stores the completion instead of calling it, which holds the sign-up
        // half done so that its busy state can be checked. It refers to this pass's locals, so the
        // previous service is put back before they go.
        auto previous = QBServiceUtils::setSubscriptionService(
            [&](const std::string& address, bool approve, QBServiceUtils::SubscribeCompletion done) {
                EXPECT_TRUE(approve);
                asked.push_back(address);
                pending = std::move(done);
            });
        auto window = openTips(row.welcome);
        QLineEdit* field = window->properEmailTextfield();
        QPushButton* button = window->properSubscribeButton();
        EXPECT_EQ(field, row.welcome ? window->welcomeEmailTextField() : window->emailTextField());
        field->setText(row.typed);
        button->click();
        // This asks whether the row has an answer, not whether the answer is true. The failed
        // sign-up holds false and still takes this branch, because the service is asked there too.
        if (row.serviceAnswer) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], row.typed.trimmed().toStdString());
            // While the service works: both controls off, the indicator spinning.
            EXPECT_FALSE(field->isEnabled());
            EXPECT_FALSE(button->isEnabled());
            EXPECT_TRUE(window->progressIndicator()->isAnimating());
            // The outcome is delivered here on the test's own thread, and the checks below follow
            // with no event loop in between, so the window must update itself within this call.
            pending(*row.serviceAnswer);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        EXPECT_FALSE(window->progressIndicator()->isAnimating());
        if (row.alert.isEmpty()) {
            EXPECT_TRUE(alerts.alerts.empty());
        } else {
            ASSERT_EQ(alerts.alerts.size(), 1u);
            EXPECT_EQ(alerts.alerts[0].messageText, row.alert[0]);
            EXPECT_EQ(alerts.alerts[0].informativeText, row.alert[1]);
            EXPECT_EQ(alerts.alerts[0].buttons, QStringList{QStringLiteral("OK")});
        }
        EXPECT_EQ(field->text(), row.fieldAfter);
        EXPECT_EQ(field->isEnabled(), row.enabledAfter);
        EXPECT_EQ(button->isEnabled(), row.enabledAfter);
        // The window is never shown, so isVisible() would be false for the button in every row.
        // isHidden() is true only if the button itself was hidden.
        EXPECT_EQ(!button->isHidden(), row.buttonShown);
        QBServiceUtils::setSubscriptionService(previous);
    }
}

// No fake service is installed here, and no completion is called by the test. subscribe() must
// therefore report the failure before it returns, with the same text as a failed request, and
// leave the field enabled with the address still in it.
TEST(QBTipsWindow, WithoutAServiceTheSignUpFailsAndSendsNothing) {
    TipsLanguage english("en");
    RecordingAlerts alerts;
    QBScopedAlertPresenter scoped(alerts);
    auto window = openTips();
    window->emailTextField()->setText(QStringLiteral("ann@example.org"));
    window->subscribe();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].informativeText,
              QStringLiteral("Could not subscribe you. Please check your internet connection."));
    EXPECT_TRUE(window->emailTextField()->isEnabled());
    EXPECT_EQ(window->emailTextField()->text(), QStringLiteral("ann@example.org"));
}
