// The services widgets: one popover at a time, the abstract button's clicks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBControl.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/support/UiTestSupport.h"


// Tests the shared popover manager and two small controls through simulated clicks and keys, and
// their placement arithmetic through static functions. The popover fixture lends two parentless
// views to the manager, counts the calls of their close handlers and logs the announced changes of
// popoverIsPresented. Since the manager is shared between tests, the fixture dismisses what is
// still up before it deletes the views. The button fixture records the pushed state that the
// action sees, which shows both whether the action ran and whether the state had changed by then.
struct PopoverFixture : ::testing::Test {
    QWidget window;
    QLabel* anchor = new QLabel(QStringLiteral("anchor"), &window);
    // The views have no parent and are handed to the manager while shown. A QPointer turns null if
    // its view is deleted in the meantime, so the destructor's delete is then harmless.
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"));
    QPointer<QLabel> second = new QLabel(QStringLiteral("second"));
    int firstClosed = 0, secondClosed = 0;
    std::vector<std::pair<bool, bool>> presented;  // (will, did) values of popoverIsPresented
    // Declared last and so destroyed first, while the list that the observer writes to still
    // exists.
    umbrix::ObserverToken token;

    PopoverFixture() {
        window.resize(400, 300);
        anchor->setGeometry(150, 100, 80, 20);
        window.show();
        first->setFixedSize(120, 60);
        second->setFixedSize(120, 60);
        auto& m = QBPopoverManager::sharedManager();
        // m is itself a reference, so capturing it by reference binds the manager and not a local
        // of this constructor.
        token = m.observe("popoverIsPresented", [this, &m](std::string_view, umbrix::PropertyNotifier::Phase phase) {
            // Taking the Did phase alone gives one entry for each completed change. The second
            // half is the value after the change; the first is a constant.
            if (phase == umbrix::PropertyNotifier::Phase::Did) presented.push_back({true, m.popoverIsPresented()});
        });
    }
    ~PopoverFixture() override {
        // Has to come before the deletes, as a view may still be on show. The close handler and
        // the observer may run here; both use members, which outlive the destructor's body.
        QBPopoverManager::sharedManager().dismissPopover();
        uitest::settle();
        delete first;
        delete second;
    }
    void showFirst(int position = QBPopoverManager::Below) {
        QBPopoverManager::sharedManager().showPopoverView(first, anchor, position, 4, [this] { ++firstClosed; });
    }
    void showSecond() {
        QBPopoverManager::sharedManager().showPopoverView(second, anchor, QBPopoverManager::Left, 4,
                                                          [this] { ++secondClosed; });
    }
};


TEST_F(PopoverFixture, ASecondPopoverClosesTheFirstWithItsHandlerOnce) {
    auto& m = QBPopoverManager::sharedManager();
    showFirst();
    EXPECT_TRUE(m.popoverIsPresented());
    ASSERT_NE(m.popoverWindow(), nullptr);
    EXPECT_TRUE(m.popoverWindow()->isVisible());
    // Shown without dismissing the first, so closing that one and calling its handler is left to
    // the manager.
    showSecond();
    EXPECT_EQ(firstClosed, 1);
    EXPECT_EQ(secondClosed, 0);
    EXPECT_TRUE(m.popoverIsPresented());
    // The first view is handed back, hidden and without a parent.
    ASSERT_TRUE(first);
    // Without a parent the view belongs to the fixture again, which deletes it at the end.
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_FALSE(first->isVisible());
    m.dismissPopover();
    m.dismissPopover();  // nothing shown: no second call of the handler
    EXPECT_EQ(firstClosed, 1);
    EXPECT_EQ(secondClosed, 1);
    EXPECT_FALSE(m.popoverIsPresented());
    // The second halves tell the story: first shown, first closed by the second, second shown,
    // second dismissed. The extra dismissal adds no entry.
    EXPECT_EQ(presented, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {true, true}, {true, false}}));
}

TEST_F(PopoverFixture, AClickOutsideClosesItOnce) {
    auto& m = QBPopoverManager::sharedManager();
    showFirst();
    QWidget* popup = m.popoverWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(uitest::waitUntil([&] { return popup->isVisible(); }));
    // A press outside a popup's rectangle closes it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20));
    uitest::settle();
    EXPECT_EQ(firstClosed, 1);
    EXPECT_FALSE(m.popoverIsPresented());
    // The click has already closed the popover, so this finds nothing to close and the handler
    // count stays at 1.
    m.dismissPopover();
    EXPECT_EQ(firstClosed, 1);
}

TEST_F(PopoverFixture, EscapeClosesIt) {
    showFirst();
    QWidget* popup = QBPopoverManager::sharedManager().popoverWindow();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    // Checked without letting events run first: the handler must have been called by the time the
    // key press and release return.
    EXPECT_EQ(firstClosed, 1);
}

TEST(QBPopoverManager, PositionCodesPlaceThePopoverBesideTheAnchor) {
    // The anchor spans x 100 to 140 and y 200 to 220, with its centre at (120, 210). With a gap of
    // 4, Below gives x = 120 - 30 = 90 and y = 220 + 4 = 224, and Above y = 200 - 4 - 30 = 166.
    // Left gives x = 100 - 4 - 60 = 36 and y = 210 - 15 = 195, and Right x = 140 + 4 = 144.
    const QRect anchor(100, 200, 40, 20);
    const QSize size(60, 30);
    struct Case {
        int position;
        QRect frame;
    } cases[] = {
        {QBPopoverManager::Below, QRect(90, 224, 60, 30)},  // under it, centred
        {QBPopoverManager::Above, QRect(90, 166, 60, 30)},
        {QBPopoverManager::Left, QRect(36, 195, 60, 30)},   // left of it, centred
        {QBPopoverManager::Right, QRect(144, 195, 60, 30)},
        {9, QRect(90, 224, 60, 30)},                        // unknown codes: below
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBPopoverManager::popoverFrame(anchor, size, c.position, 4), c.frame) << c.position;
}


struct ButtonFixture : ::testing::Test {
    QWidget window;
    QBAbstractButton* button = new QBAbstractButton(&window);
    std::vector<bool> seen;  // pushed state seen by each action

    ButtonFixture() {
        window.resize(200, 100);
        button->setGeometry(10, 10, 80, 22);
        button->setNormalStateThreeImageName(QStringLiteral("button"));
        // Reads the state at the moment of the call, which is what reveals whether it changed
        // before or after the action.
        button->setAction([this](QBAbstractButton* b) { seen.push_back(b->isPushed()); });
        window.show();
    }
};


TEST_F(ButtonFixture, AClickFlipsTheStateBeforeTheAction) {
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The button starts unpushed, so the first action sees true and the second false. An action
    // sent before the flip would see them the other way round.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ButtonFixture, SetPushedSendsNothing) {
    button->setPushed(true);
    button->setPushed(false);
    button->setPushed(true);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(button->isPushed());
}

TEST_F(ButtonFixture, NoClickWhileEitherEnabledFlagIsOff) {
    struct Case {
        bool enabled, flag1, flag2;
        bool clicks;
    } cases[] = {{true, true, true, true},
                 {true, false, true, false},
                 {true, true, false, false},
                 {false, true, true, false},
                 {true, false, false, false}};
    for (const auto& c : cases) {
        seen.clear();
        // One button serves all rows, so it goes back to unpushed first. This sends no action, and
        // a click that counts then leaves it pushed, which lets the last check compare with
        // c.clicks.
        button->setPushed(false);
        // All three flags are set in each row, or one switched off by the row before would carry
        // over.
        button->setEnabled(c.enabled);
        button->setButtonEnabled(c.flag1);
        button->setButtonEnabled2(c.flag2);
        EXPECT_EQ(button->isUsable(), c.clicks);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(seen.size(), c.clicks ? 1u : 0u) << c.enabled << c.flag1 << c.flag2;
        EXPECT_EQ(button->isPushed(), c.clicks);
    }
}

TEST_F(ButtonFixture, AMomentaryButtonIsPushedOnlyWhileTheMouseIsDown) {
    button->setBehavior(QBAbstractButton::Momentary);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPushed());
    // The press changes the state alone; the action waits for the release.
    EXPECT_TRUE(seen.empty());
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(button->isPushed());
    // The single entry is false: the button has already sprung back when the action runs.
    EXPECT_EQ(seen, (std::vector<bool>{false}));
}

TEST(QBAbstractButton, PictogramPositions) {
    // Vertically (22 - 14) / 2 = 4 in all cases. Right leaves a margin of 4: 100 - 14 - 4 = 82.
    // Centred gives (100 - 14) / 2 = 43, whatever the title width of 30. Left without a title sits
    // at the margin of 4. With a 40-point title, x = 21 is what a gap of 4 gives: (100 - 14 - 4 -
    // 40) / 2.
    const QRectF b(0, 0, 100, 22);
    const QSizeF p(14, 14);
    EXPECT_EQ(QBAbstractButton::pictogramRect(b, p, QBAbstractButton::PictogramRight, 0), QRectF(82, 4, 14, 14));
    EXPECT_EQ(QBAbstractButton::pictogramRect(b, p, QBAbstractButton::PictogramCentered, 30), QRectF(43, 4, 14, 14));
    EXPECT_EQ(QBAbstractButton::pictogramRect(b, p, QBAbstractButton::PictogramLeft, 0), QRectF(4, 4, 14, 14));
    // Left with a title: pictogram and title centred together.
    EXPECT_EQ(QBAbstractButton::pictogramRect(b, p, QBAbstractButton::PictogramLeft, 40), QRectF(21, 4, 14, 14));
}

TEST(QBControl, SendsItsActionSynchronouslyAndNothingWithoutOne) {
    QBControl control;
    control.sendAction();  // no action: nothing
    QBControl* sender = nullptr;
    control.setAction([&](QBControl* c) { sender = c; });
    control.sendAction();
    // Set as soon as sendAction returns, with no event loop in between, and the control passes
    // itself as the sender.
    EXPECT_EQ(sender, &control);
    control.setControlEnabled(false);
    EXPECT_FALSE(control.controlEnabled());
}
