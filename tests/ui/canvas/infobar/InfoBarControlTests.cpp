// The info bar controls: scrubbing the title, editing the value in place,
// the zoom menu and the size control's cursor.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "ui/canvas/infobar/QBInfoBarControlEditField.h"
#include "ui/canvas/infobar/QBInfoBarSizeControlView.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "InfoBarReports.h"
#include "ui/common/QBButton.h"
#include "ui/support/UiTestSupport.h"

namespace ibtest {

// Records the presses that reach it.
struct PressWindow : QWidget {
    int presses = 0;
    // The base class is not called, so the press stays accepted and ends here. A press on a child
    // counts only if the child lets it through.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// b is the button that changed, bs those held down; a drag is a move with no changed button and
// the left one held. The event goes straight to the widget, so a position far outside it still
// arrives, as it would under a mouse grab.
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, p, w->mapToGlobal(p), b, bs, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Works for the base control and its size and zoom variants alike. The window owns the control, so
// the raw pointer is valid as long as the fixture lives.
template <class Control>
struct Fixture {
    PressWindow window;
    Control* control = nullptr;
    InfoBarReports reports;

    explicit Fixture(double min = 0, double max = 100, double value = 50) {
        window.resize(400, 200);
        control = Control::cell();
        control->setParent(&window);
        control->move(100, 60);
        control->setTitle(QStringLiteral("Zoom"));
        control->sizeToFit();
        control->setSpecialSymbol(QStringLiteral("%"));
        // Sets both ends of the range, whatever its name suggests. The target is connected only
        // after range and value are in place, so the setup cannot leave a report behind and each
        // test starts from an empty list.
        control->setMinValue(min, max, value);
        control->setValue(value);
        control->setTarget(&reports);
        // The slot is given by name and has to match InfoBarReports::changed; renaming the slot
        // means changing this text too.
        control->setLeftItemAction("changed");
        window.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // is only recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPointF titlePoint() const { return QRectF(control->titleLabel()->geometry()).center(); }
    // Focus is given only inside the active window, hence the wait before the click. On return the
    // field has the focus, the control is monitoring events, and the text is selected, so typed
    // keys replace it: "7" makes 7 and not 507.
    void beginEditing() {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(control->valueField(), Qt::LeftButton);
        EXPECT_TRUE(uitest::waitUntil([&] { return control->valueField()->hasFocus(); }));
        EXPECT_TRUE(control->isMonitoringEvents());
        // The whole text is selected once the click has been handled.
        QLineEdit* field = control->valueField();
        EXPECT_TRUE(uitest::waitUntil([&] { return field->hasSelectedText() && field->selectedText() == field->text(); }));
    }
};

TEST(InfoBarControl, ScrubbingTheTitleFollowsThePointerWithinTheRangeAndHoldsTheCursor) {
    Fixture<QBInfoBarControlView> f;
    QBInfoBarControlView* c = f.control;
    const QPointF start = f.titlePoint();
    EXPECT_EQ(c->changeValueCursor().shape(), Qt::SizeHorCursor);
    // Hovering the title shows the scrub cursor; elsewhere the control's own.
    send(c, QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(c->cursor().shape(), Qt::SizeHorCursor);
    // The top right corner, well away from the title.
    send(c, QEvent::MouseMove, QPointF(c->width() - 2, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(c->cursor().shape(), Qt::ArrowCursor);
    send(c, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Stops the test if no scrub began; the cursor checks below would otherwise dereference a null
    // override cursor.
    ASSERT_TRUE(c->isChangeValueMode());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);

    // (x offset, y offset) -> value shown and reported; y never counts.
    const struct {
        // Each offset counts from the press, not from the previous step. With a start value of 50,
        // 37 gives 87 and 80 gives 130, held at 100; the next 10 still gives 60, so the limit does
        // not shift the base. 0.6 leaves 50: the fraction is cut, not rounded up.
        double dx, dy, value;
    } steps[] = {{37, 0, 87}, {80, 30, 100}, {10, -40, 60}, {-200, 0, 0}, {0.6, 0, 50}};
    for (const auto& s : steps) {
        send(c, QEvent::MouseMove, start + QPointF(s.dx, s.dy), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(c->value(), s.value) << s.dx;
        ASSERT_FALSE(f.reports.values.empty());
        EXPECT_EQ(f.reports.values.back(), s.value);
        // Far outside the control the scrub cursor still holds.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    }
    // Exactly one report for each move, including those held at an end of the range.
    EXPECT_EQ(f.reports.values.size(), std::size(steps));
    send(c, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(c->isChangeValueMode());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f.reports.values.size(), std::size(steps));  // the release reports nothing

    // A press beside the title (on the value's button area) starts no scrub.
    const QRect b = c->dropdownButton()->geometry();
    send(c, QEvent::MouseButtonPress, QPointF(b.left() - 1, 1), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(c->isChangeValueMode());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(InfoBarControl, SizeControlScrubsWithItsSlidingCursor) {
    Fixture<QBInfoBarSizeControlView> f;
    f.control->setSlidingCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(f.control->changeValueCursor().shape(), Qt::CrossCursor);
    send(f.control, QEvent::MouseButtonPress, f.titlePoint(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // A new cursor during the scrub becomes current at once.
    f.control->setSlidingCursor(QCursor(Qt::PointingHandCursor));
    // Override cursors form a stack in Qt. The new cursor has to replace the current entry, not be
    // pushed on top, or the single release below would leave one behind.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    send(f.control, QEvent::MouseButtonRelease, f.titlePoint(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(InfoBarControl, EscapeRestoresTheValueAndReportsNothing) {
    Fixture<QBInfoBarControlView> f;
    f.beginEditing();
    // While the field is open the control still holds the old value, which is what Escape goes
    // back to.
    EXPECT_EQ(f.control->currentValue(), 50);
    QTest::keyClicks(f.control->valueField(), QStringLiteral("7"));
    QTest::keyClick(f.control->valueField(), Qt::Key_Escape);
    EXPECT_FALSE(f.control->isMonitoringEvents());
    EXPECT_FALSE(f.control->valueField()->hasFocus());
    EXPECT_EQ(f.control->value(), 50);
    // The label takes its place again once the field is closed.
    EXPECT_TRUE(f.control->valueLabel()->isVisible());
    EXPECT_TRUE(f.reports.values.empty());
}

TEST(InfoBarControl, AClickOutsideCancelsTheEditAndStillReachesItsTarget) {
    Fixture<QBInfoBarControlView> f;
    f.beginEditing();
    QTest::keyClicks(f.control->valueField(), QStringLiteral("9"));
    // (20, 150) is left of the control, which starts at x = 100, so the press belongs to the
    // window. Ending the edit must not swallow it: the window counts one press.
    QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 150));
    EXPECT_EQ(f.window.presses, 1);
    EXPECT_FALSE(f.control->isMonitoringEvents());
    EXPECT_EQ(f.control->value(), 50);
    EXPECT_TRUE(f.reports.values.empty());
}

TEST(InfoBarControl, ReturnCommitsTheTypedNumberLimitedToTheRange) {
    // (range, typed) -> value shown and reported.
    const struct {
        // A number beyond the range goes to the nearest end, 1000 to 300. Text that is no finite
        // number gives the minimum 25, not the previous 100. "1e999" overflows and counts as such,
        // so it gives 25 and not 300.
        double min, max;
        const char* typed;
        double value;
    } cases[] = {{25, 300, "1000", 300}, {25, 300, "120", 120}, {25, 300, "nan", 25},
                 {25, 300, "abc", 25},   {25, 300, "1e999", 25}, {25, 300, "-inf", 25}};
    for (const auto& k : cases) {
        // A new fixture for each row, so the count of one report covers this row alone.
        Fixture<QBInfoBarZoomControlView> f(k.min, k.max, 100);
        f.beginEditing();
        QTest::keyClicks(f.control->valueField(), QString::fromLatin1(k.typed));
        QTest::keyClick(f.control->valueField(), Qt::Key_Return);
        EXPECT_FALSE(f.control->isMonitoringEvents()) << k.typed;
        ASSERT_EQ(f.reports.values.size(), 1u) << k.typed;
        EXPECT_EQ(f.reports.values[0], k.value) << k.typed;
        EXPECT_EQ(f.control->value(), k.value) << k.typed;
        // The focus goes on the next turn.
        EXPECT_TRUE(uitest::waitUntil([&] { return !f.control->valueField()->hasFocus(); })) << k.typed;
        // The label shows the limited number with the symbol, such as "300%" after typing 1000.
        EXPECT_EQ(f.control->valueLabel()->text(), QString::number(k.value) + QStringLiteral("%"));
    }
}

TEST(InfoBarZoomControl, MenuOfFixedLevelsPicksWithinTheNarrowedRange) {
    Fixture<QBInfoBarZoomControlView> f(25, 300, 100);
    QMenu* menu = f.control->zoomMenu();
    EXPECT_EQ(menu, f.control->zoomMenu());  // built once
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"25%", "50%", "100%", "150%", "200%", "300%"}));

    // The button opens the menu 40 points left of the button and 5 below it.
    QTest::mouseClick(f.control->dropdownButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::waitUntil([&] { return menu->isVisible(); }));
    const QRect b = f.control->dropdownButton()->geometry();
    // QRect::bottom() is the last row inside the button, so 1 is added to reach its lower edge
    // before the 5 points of distance.
    EXPECT_EQ(f.control->menuLocation(), QPoint(b.x() - 40, b.bottom() + 1 + 5));
    menu->hide();

    menu->actions()[3]->trigger();
    EXPECT_EQ(f.reports.values, std::vector<double>({150}));
    // Narrowing the range reports nothing and leaves the menu as it is. The 300 % entry can still
    // be picked, and its value is then held at the new maximum of 200.
    f.control->setMinValue(25, 200, 100);
    menu->actions()[5]->trigger();
    EXPECT_EQ(f.reports.values, std::vector<double>({150, 200}));
    EXPECT_EQ(f.control->value(), 200);
    // A symbol set later does not reach the built menu.
    f.control->setSpecialSymbol(QStringLiteral("x"));
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("25%"));
}

}  // namespace ibtest
