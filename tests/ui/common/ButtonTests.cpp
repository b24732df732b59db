// The image button, the pop-up button, the segmented control and the small
// buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include "platform/foundation/Localization.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBMouseOverButton.h"
#include "ui/common/QBNSLocalizedButton.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBSegmentedControl.h"
#include "ui/support/UiTestSupport.h"

TEST(QBButton, RaisesItsTitleByTwoPoints) {
    QBButton b;
    EXPECT_EQ(b.textOffset(), QPointF(0, 2));
}

// A shown window with a pop-up button of three items. The tags 0, 3 and 5 differ from the indexes
// 0, 1 and 2 after the first item, so mixing up tag and index makes a test fail.
struct PopUpFixture : ::testing::Test {
    QWidget window;
    // The window must be declared before the button, since members are initialised in that order
    // and the button takes the window as its parent. The window also deletes it.
    QBPopUpButton* button = new QBPopUpButton(&window);
    int actions = 0;

    PopUpFixture() {
        window.resize(300, 200);
        button->setGeometry(40, 60, 120, 22);
        for (auto [title, tag] : {std::pair{"Zero", 0}, std::pair{"Three", 3}, std::pair{"Five", 5}})
            button->addItem(QString::fromLatin1(title), tag);
        button->setAction([this](QBAbstractButton*) { ++actions; });
        window.show();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~PopUpFixture() override {
        // A test may have taken the menu away, so it can be null here. Hiding an open menu and
        // then settling lets the events of its closing run while the button and the window still
        // exist.
        if (button->popUpMenu()) button->popUpMenu()->hide();
        uitest::settle();
    }
    // Returns one entry per menu item, in menu order, so a test sees that exactly one item is
    // checked and also which one.
    std::vector<bool> checks() const {
        std::vector<bool> out;
        for (QAction* a : button->popUpMenu()->actions()) out.push_back(a->isChecked());
        return out;
    }
};

TEST_F(PopUpFixture, SelectingByTagShowsThatItemAloneAndAMissingTagChangesNothing) {
    EXPECT_EQ(button->selectedTag(), 0);  // the first item from the start
    EXPECT_EQ(button->title(), QStringLiteral("Zero"));
    button->selectItemWithTag(3);
    EXPECT_EQ(button->title(), QStringLiteral("Three"));
    EXPECT_EQ(button->selectedTag(), 3);
    // Tag 3 belongs to the second item, hence index 1.
    EXPECT_EQ(button->selectedItem(), button->popUpMenu()->actions().at(1));
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    button->selectItemWithTag(4);
    EXPECT_EQ(button->title(), QStringLiteral("Three"));
    EXPECT_EQ(button->selectedTag(), 3);
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(actions, 0);  // selecting in code sends nothing
}

TEST_F(PopUpFixture, APickedItemChangesTheTitleAndSendsTheActionOnce) {
    QAction* five = button->popUpMenu()->actions().at(2);
    five->trigger();  // what a pick in the open menu does
    EXPECT_EQ(button->title(), QStringLiteral("Five"));
    EXPECT_EQ(button->selectedTag(), 5);
    EXPECT_EQ(actions, 1);
    // An item of another menu is not ours: nothing changes.
    QMenu other;
    QAction* foreign = other.addAction(QStringLiteral("Other"));
    button->onPopUpMenuItem(foreign);
    button->onPopUpMenuItem(nullptr);
    EXPECT_EQ(button->selectedTag(), 5);
    EXPECT_EQ(actions, 1);
}

TEST_F(PopUpFixture, APressPopsTheMenuUpOverTheButtonAndItsClosingUnpushes) {
    button->selectItemWithTag(3);
    // Only a press is sent, without a release, because the menu opens on the press.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    QMenu* menu = button->popUpMenu();
    ASSERT_TRUE(uitest::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(button->isPushed());
    EXPECT_EQ(button->positioningItem(), menu->actions().at(1));
    // The selected item lies over the button's top-left corner.
    const QPoint corner = button->mapToGlobal(QPoint(0, 0));
    // The action's geometry is relative to the menu, so the menu's global y plus the item's y is
    // where the item stands on the screen. It has to equal the button's top edge.
    EXPECT_EQ(menu->pos().y() + menu->actionGeometry(menu->actions().at(1)).y(), corner.y());
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // An open popup takes the keyboard input, so the key goes to the active popup and not to the
    // button. Escape closes the menu without a pick, which is why the action count and the tag
    // stay as they were.
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(uitest::waitUntil([&] { return !menu->isVisible(); }));
    // No mouse release was sent, so it is the closing of the menu that lets the button up.
    EXPECT_FALSE(button->isPushed());
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(button->selectedTag(), 3);
}

TEST_F(PopUpFixture, AMenuWithoutTheSelectedTagPopsUpAtTheButton) {
    // A menu of its own whose items lack the selected tag (0).
    QBMenu menu;
    // The menu is the item's parent and deletes it.
    auto* a = new QBMenuItem(QStringLiteral("Seven"), {}, QKeySequence(), &menu);
    a->setTag(7);
    menu.addAction(a);
    button->setPopUpMenu(&menu);
    button->setSelectedItem(nullptr);
    // With no item to line up, the menu's own top-left corner is placed on the button's.
    EXPECT_EQ(button->positioningItem(), nullptr);
    button->popUp();
    ASSERT_TRUE(uitest::waitUntil([&] { return menu.isVisible(); }));
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(0, 0)));
    menu.hide();
    uitest::settle();
    EXPECT_FALSE(button->isPushed());
    // The local menu is destroyed before the fixture's destructor runs. Letting go of it here
    // keeps that destructor from reaching a menu that no longer exists.
    button->setPopUpMenu(nullptr);
}

TEST_F(PopUpFixture, ADisabledButtonDoesNotPopUp) {
    button->setButtonEnabled(false);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    // Settling gives a menu that was wrongly opened the time to appear; otherwise the check below
    // could pass too early.
    uitest::settle();
    EXPECT_FALSE(button->popUpMenu()->isVisible());
    EXPECT_FALSE(button->isPushed());
}

namespace {

// Segment images of the given widths (points), registered under test names.
QStringList segmentImages(qreal first, qreal middle, qreal last) {
    QStringList names;
    // The control expects this order: first, last, then middle, each followed by its pushed
    // version. The names are returned in the same order as they are listed here.
    const std::pair<const char*, qreal> parts[] = {{"t_first", first}, {"t_first_on", first}, {"t_last", last},
                                                   {"t_last_on", last}, {"t_mid", middle}, {"t_mid_on", middle}};
    for (const auto& [name, width] : parts) {
        // The widths are part of the name, as in t_first_30_40_50, so images registered for other
        // widths do not replace these in the shared store.
        const QString n = QStringLiteral("%1_%2_%3_%4").arg(QLatin1String(name)).arg(first).arg(middle).arg(last);
        QBImageStore::registerPainter(n, QSizeF(width, 20),
                                      [](QPainter& p, const QSizeF& s) { p.fillRect(QRectF(QPointF(), s), Qt::gray); });
        names << n;
    }
    return names;
}

}  // namespace

TEST(QBSegmentedControl, SegmentsFollowTheImageWidthsAndOneIsPushed) {
    QWidget window;
    QBSegmentedControl control(segmentImages(30, 40, 50), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                               &window);
    control.move(10, 5);
    int actions = 0;
    control.setAction([&](QBSegmentedControl* c) {
        EXPECT_EQ(c, &control);
        ++actions;
    });
    // The cells are built here; before this call the control has none.
    control.adjustSegments();
    // The width is the sum of the images, 30 + 40 + 50 = 120. Adjusting changes the size but
    // leaves the position alone.
    EXPECT_EQ(control.width(), 120);
    EXPECT_EQ(control.height(), 20);
    EXPECT_EQ(control.pos(), QPoint(10, 5));
    ASSERT_EQ(control.cells().size(), 3u);
    std::vector<int> xs;
    for (QBButton* b : control.cells()) xs.push_back(b->x());
    // B starts where A ends, at 30, and C at 30 + 40 = 70.
    EXPECT_EQ(xs, (std::vector<int>{0, 30, 70}));
    window.show();

    QTest::mouseClick(control.cells()[1], Qt::LeftButton);
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_EQ(actions, 1);
    std::vector<bool> pushed;
    for (QBButton* b : control.cells()) pushed.push_back(b->isPushed());
    EXPECT_EQ(pushed, (std::vector<bool>{false, true, false}));
    // A second click on the pushed segment keeps it pushed.
    QTest::mouseClick(control.cells()[1], Qt::LeftButton);
    EXPECT_TRUE(control.cells()[1]->isPushed());
    // The click on the segment already selected changes no state but still sends the action.
    EXPECT_EQ(actions, 2);

    EXPECT_EQ(QBSegmentedControl::selectedTitleColor(), QColor::fromRgbF(1.0f, 194.0f / 255.0f, 0.0f, 1.0f));
    EXPECT_EQ(control.cells()[0]->selectedFontColor(), QBSegmentedControl::selectedTitleColor());
}

TEST(QBSegmentedControl, MissingImagesAndBadIndexesDoNotCrash) {
    uitest::WarningCatcher warnings;
    // Two names only, one of them unknown; then a rebuild with one title.
    QBSegmentedControl control({QStringLiteral("no_such_segment"), QStringLiteral("segment_first_on")},
                               {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    control.setSelectedSegmentIndex(1);  // nothing built yet: ignored
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    control.adjustSegments();
    ASSERT_EQ(control.cells().size(), 3u);
    // The number of cells follows the three titles, and their sizes follow the images. A missing
    // image therefore gives a cell of 0 x 0 and not a missing cell.
    EXPECT_EQ(control.cells()[0]->size(), QSize(0, 0));
    EXPECT_EQ(control.size(), QSize(0, 0));
    // With three cells the valid indexes are 0 to 2, so 3 is the first one past the end. Bad
    // values leave the selection as it is, and the valid index after them still works.
    for (int bad : {7, -1, 3}) control.setSelectedSegmentIndex(bad);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    control.setSelectedSegmentIndex(2);
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
}

TEST(QBMouseOverButton, SwapsItsImageOnEnterAndLeave) {
    QBMouseOverButton b;
    const QPixmap normal = QBImageStore::named(QStringLiteral("eye"), 1);
    const QPixmap over = QBImageStore::named(QStringLiteral("eye_over"), 1);
    b.setNormalImage(normal);
    b.setMouseOverImage(over);
    EXPECT_EQ(b.image().cacheKey(), normal.cacheKey());
    // The events are sent straight to the button, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.image().cacheKey(), over.cacheKey());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.image().cacheKey(), normal.cacheKey());
}

TEST(QBNSLocalizedButton, TranslatesItsToolTipWithTheKeyAsComment) {
    std::vector<std::string> comments;
    // The translator is shared by the whole program, and this one refers to the local list of
    // comments. The previous one is put back at the end, since the list goes away with the test.
    auto previous = umbrix::Localization::setTranslator(
        [&](std::string_view key, std::string_view comment) -> std::optional<std::string> {
            comments.emplace_back(comment);
            if (key == "Compare") return std::string("Vergleichen");
            return std::nullopt;
        });
    QBNSLocalizedButton b;
    b.setToolTip(QStringLiteral("Compare"));
    EXPECT_EQ(b.toolTip(), QStringLiteral("Vergleichen"));
    // The key is passed as its own comment, and one tool tip asks for one translation.
    EXPECT_EQ(comments, (std::vector<std::string>{"Compare"}));
    b.setToolTip(QStringLiteral("Before"));  // no translation: the key itself
    EXPECT_EQ(b.toolTip(), QStringLiteral("Before"));
    umbrix::Localization::setTranslator(previous);
}
