// Group headers: title colours from the pointer, the group's changes and the
// checkbox; the title click and the arrow; the disabled state; the reset
// button's freeze flag; and a header on a real layer of a real picture.
#include <gtest/gtest.h>

#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "CellActionRecorder.h"
#include "LayerOnChart.h"
#include "document/QBLayer.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/model/QBGroup.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Reads the colour from the title field's palette, so no drawing is needed.
QColor titleColorShown(QBOutlineHeaderView& header) {
    return header.textField()->palette().color(QPalette::Text);
}

// The first value parameter of the Tone group (its Exposure).
QBParameterRef exposureOf(const QBGroupRef& tone) {
    // A range wider than nothing marks a value parameter; entries whose maximum is not above their
    // minimum are passed over. The group must have at least one effect, since front() on an empty
    // list is undefined. Null means that no parameter fits, which the callers assert against.
    for (const auto& p : tone->effects().front()->parameters())
        if (p->maxValue() > p->minValue()) return p;
    return nullptr;
}

// Moves the real cursor and waits until Qt reports it there, because the move may not show at
// once. The result is false if it never arrives, so callers assert on it before they test colours.
bool placePointer(const QPoint& global) {
    QCursor::setPos(global);
    return uitest::waitUntil([&] { return QCursor::pos() == global; }, 2000);
}

// Turns animations on for the length of a scope. The destructor also runs when an ASSERT leaves
// the test early, so later tests don't inherit them. It always switches them off and does not
// restore an earlier state.
class ScopedAnimations {
public:
    ScopedAnimations() { QBAnimations::setEnabled(true); }
    ~ScopedAnimations() { QBAnimations::setEnabled(false); }
};

}  // namespace

// The tone goes by priority. Editing wins over the rest, then changes in the group, with the
// pointer choosing between two variants. The checkbox counts only when there are no changes and
// the pointer is outside, where it separates Default from Inactive.
TEST(QBOutlineHeaderRules, TitleToneTable) {
    using T = QBOutlineHeaderView::TitleTone;
    struct Row {
        bool editing, inside, changes, checked;
        T tone;
    };
    const Row rows[] = {
        {true, true, true, true, T::Editing},          {false, true, true, true, T::ChangesMouseOver},
        {false, true, true, false, T::ChangesMouseOver}, {false, true, false, true, T::MouseOver},
        {false, true, false, false, T::MouseOver},     {false, false, true, true, T::Changes},
        {false, false, true, false, T::Changes},       {false, false, false, true, T::Default},
        {false, false, false, false, T::Inactive},
    };
    for (const Row& r : rows)
        EXPECT_EQ(QBOutlineHeaderView::titleTone(r.editing, r.inside, r.changes, r.checked), r.tone)
            << r.editing << r.inside << r.changes << r.checked;
    // The title area: from the origin to the title's top-right corner.
    EXPECT_EQ(QBOutlineHeaderView::titleHitRect(umbrix::Rect(22, 4, 208, 18)), umbrix::Rect(0, 0, 230, 22));
}

// Gives each test its own default effect chain and a header for the Tone group in a shown window,
// with the pointer parked outside. The header is wired to a recorder, so tests can count its
// actions. It has no checkbox binding: a test that needs the checkbox to follow the group calls
// bind itself.
class HeaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        chain = QBEffectChain::defaultChain();
        tone = chain->groupWithIdentifier("QBBasicTuneGroup");
        // A fatal failure in SetUp keeps the test body from running, so tests can use the group,
        // the parameter and the header without checking them.
        ASSERT_TRUE(tone);
        exposure = exposureOf(tone);
        ASSERT_TRUE(exposure);
        window.resize(360, 120);
        window.move(100, 100);
        header = new QBOutlineHeaderView(&window);
        header->setGeometry(20, 20, 300, 26);
        header->setItem(tone);
        header->setTitle(QStringLiteral("Tone"));
        header->setTarget(&target);
        header->setLeftItemAction("left");
        header->setRightItemAction("right");
        header->setResetAction("reset");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The header covers x 20 to 320 and y 20 to 46 of the window, so (340, 100) is clear of
        // it.
        ASSERT_TRUE(placePointer(window.mapToGlobal(QPoint(340, 100))));
    }
    QPoint insideHeader() const { return header->mapToGlobal(QPoint(150, 13)); }
    QPoint outsideHeader() const { return window.mapToGlobal(QPoint(340, 100)); }
    QPoint titlePoint() const { return header->textField()->geometry().center(); }

    // Members are destroyed in reverse order, so the chain, group and parameter outlive the window
    // and the header in it.
    std::unique_ptr<QBEffectChain> chain;
    QBGroupRef tone;
    QBParameterRef exposure;
    QWidget window;
    QBOutlineHeaderView* header = nullptr;
    CellActionRecorder target;
};

// Walks through the eight combinations of pointer, changes and checkbox. Changes give amber
// wherever the pointer is, the pointer alone gives white, and the checkbox only decides between
// the two paler whites.
TEST_F(HeaderFixture, TitleColourForPointerChangesAndCheckbox) {
    const QColor amber = QBColors::orange();
    struct Row {
        bool inside, changes, checked;
        QColor expected;
    };
    const Row rows[] = {
        {true, true, true, amber},
        {true, true, false, amber},
        {true, false, true, QColor(Qt::white)},
        {true, false, false, QColor(Qt::white)},
        {false, true, true, amber},
        {false, true, false, amber},
        {false, false, true, QBColors::white(194)},
        {false, false, false, QBColors::white(90)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "inside " << r.inside << " changes " << r.changes << " checked "
                                        << r.checked);
        // The pointer must be in place before the colour is worked out, as the colour depends on
        // it.
        ASSERT_TRUE(placePointer(r.inside ? insideHeader() : outsideHeader()));
        header->setChecked(r.checked);
        exposure->setValue(r.changes ? 1 : 0);  // a value change recomputes the colour
        // Neighbouring rows can keep the same value and differ only in the checkbox or the
        // pointer, so the colour is asked for explicitly.
        header->updateTextColor();
        EXPECT_EQ(header->pointerInside(), r.inside);
        EXPECT_EQ(header->hasChangesInGroup(), r.changes);
        EXPECT_EQ(titleColorShown(*header), r.expected);
    }
}

TEST_F(HeaderFixture, AnOffGroupShowsTheInactiveColourEvenWhenChanged) {
    // Ties the checkbox to the group's enabled flag, so that the switch in the model below reaches
    // the header.
    header->bind(QStringLiteral("checked"), tone, "enabled", &QBGroup::enabled);
    exposure->setValue(40);
    EXPECT_EQ(titleColorShown(*header), QBColors::orange());
    tone->setEnabled(false);
    EXPECT_FALSE(header->checked()) << "the checkbox follows the group";
    // The value is well away from 0, yet a group that is off reports no changes, which is why the
    // amber gives way to the inactive colour.
    exposure->setValue(41);
    EXPECT_FALSE(header->hasChangesInGroup());
    EXPECT_EQ(titleColorShown(*header), QBColors::white(90));
}

TEST_F(HeaderFixture, TheIconVariantNeverTurnsAmberAndIsAlwaysChecked) {
    auto* icon = new QBOutlineHeaderWithIcon(&window);
    // Sits at y 60 to 86, below the fixture's header, so one pointer position can't be inside
    // both.
    icon->setGeometry(20, 60, 300, 26);
    icon->setItem(tone);
    icon->show();
    icon->setChecked(false);
    EXPECT_TRUE(icon->checked());
    exposure->setValue(30);
    // Asserted first, so that a title without amber can't be explained by a change that went
    // unnoticed.
    ASSERT_TRUE(icon->hasChangesInGroup());
    EXPECT_EQ(titleColorShown(*icon), QBColors::white(194));
    ASSERT_TRUE(placePointer(icon->mapToGlobal(QPoint(150, 13))));
    icon->updateTextColor();
    EXPECT_EQ(titleColorShown(*icon), QColor(Qt::white));
    // The pointer is still inside, so taking the change back leaves the title white.
    exposure->setValue(0);
    EXPECT_EQ(titleColorShown(*icon), QColor(Qt::white));
    ASSERT_TRUE(placePointer(outsideHeader()));
    icon->updateTextColor();
    EXPECT_EQ(titleColorShown(*icon), QBColors::white(194)) << "checked, not inactive";
}

TEST_F(HeaderFixture, ATitleClickTurnsTheArrowAndSendsOneLeftAction) {
    // The test watches a turn in progress, so it needs animations on.
    ScopedAnimations animations;
    QBOutlineDisclosureView* arrow = header->disclosureView();
    // Sets a known start, so the test doesn't depend on whether the group begins open.
    tone->setExpanded(false);
    ASSERT_FALSE(header->expanded());
    ASSERT_EQ(arrow->angle(), 0.0);
    QTest::mouseClick(header, Qt::LeftButton, {}, titlePoint());
    EXPECT_TRUE(header->expanded());
    // Checked before any waiting, while the turn is still under way; the angle is read only after
    // it ends.
    EXPECT_TRUE(arrow->isTurning());
    EXPECT_EQ(arrow->lastTurnDuration(), 200);
    ASSERT_TRUE(uitest::waitUntil([&] { return !arrow->isTurning(); }));
    // An open group has its arrow at -90 degrees, a closed one at 0.
    EXPECT_EQ(arrow->angle(), -90.0);
    EXPECT_EQ(target.count(QStringLiteral("left")), 1);
    EXPECT_EQ(target.count(QStringLiteral("right")), 0);

    // Outside the title area (above the title): nothing.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(30, 1));
    // The count is still the one from the title click, so the click near the top edge sent
    // nothing.
    EXPECT_EQ(target.count(QStringLiteral("left")), 1);
    EXPECT_TRUE(header->expanded());
    // The checkbox sends the right action with its new state.
    QTest::mouseClick(header->stateButton(), Qt::LeftButton);
    EXPECT_EQ(target.count(QStringLiteral("right")), 1);
    // The header began checked, so one click clears it.
    EXPECT_FALSE(header->checked());
    QTest::mouseClick(header->resetButton(), Qt::LeftButton);
    EXPECT_EQ(target.count(QStringLiteral("reset")), 1);
}

TEST_F(HeaderFixture, ADisabledHeaderIgnoresClicksAndCheckedAndDimsItsArrow) {
    // Kept for comparison, because the group's initial state isn't set here.
    const bool wasExpanded = header->expanded();
    header->setEnabled(false);
    EXPECT_FALSE(header->enabled());
    EXPECT_EQ(header->disclosureView()->imageOpacity(), 0.5);
    QTest::mouseClick(header, Qt::LeftButton, {}, titlePoint());
    QTest::mouseClick(header->stateButton(), Qt::LeftButton);
    // Neither the title click nor the checkbox click reached the target.
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(header->expanded(), wasExpanded);
    EXPECT_TRUE(header->checked());
    // The disabled header refuses a change from code too, not only from the mouse. The same call
    // works once the header is enabled again.
    header->setChecked(false);
    EXPECT_TRUE(header->checked());

    header->setEnabled(true);
    EXPECT_EQ(header->disclosureView()->imageOpacity(), 1.0);
    header->setChecked(false);
    EXPECT_FALSE(header->checked());
}

// Disabling and setting the flag both block later show and hide requests, but they differ at the
// start: disabling leaves the button as it is, while setting the flag also hides it.
TEST_F(HeaderFixture, TheFreezeFlagBlocksShowingAndHidingTheResetButton) {
    QBButton* reset = header->resetButton();
    EXPECT_TRUE(reset->isVisible()) << "a fresh header shows its reset button";
    // Disabling freezes the button as it is (shown) ...
    header->setEnabled(false);
    EXPECT_TRUE(header->isResetButtonShouldBeHidden());
    header->setResetButtonHidden(true);
    EXPECT_TRUE(reset->isVisible());
    // Enabling lifts the block, so the hide request refused above now works.
    header->setEnabled(true);
    header->setResetButtonHidden(true);
    EXPECT_FALSE(reset->isVisible());
    // ... and the flag set directly hides it and keeps it hidden.
    header->setResetButtonHidden(false);
    EXPECT_TRUE(reset->isVisible());
    header->setResetButtonShouldBeHidden(true);
    EXPECT_FALSE(reset->isVisible());
    // The request to show is ignored while the flag is set.
    header->setResetButtonHidden(false);
    EXPECT_FALSE(reset->isVisible());
}

TEST_F(HeaderFixture, TheArrowFollowsTheGroupAndARelayoutKeepsItsAngle) {
    ScopedAnimations animations;
    QBOutlineDisclosureView* arrow = header->disclosureView();
    tone->setExpanded(false);
    EXPECT_FALSE(header->expanded());
    tone->setExpanded(true);
    EXPECT_TRUE(header->expanded());
    EXPECT_FALSE(arrow->isTurning()) << "the bound flag turns the arrow without animation";
    EXPECT_EQ(arrow->angle(), -90.0);
    // A new size lays the arrow out again, which must neither reset its angle nor start a turn.
    header->resize(260, 30);
    arrow->relayout();
    EXPECT_FALSE(arrow->isTurning());
    EXPECT_EQ(arrow->angle(), -90.0);
    // A new item moves the binding.
    auto other = chain->groupWithIdentifier("QBGlowGroup");
    ASSERT_TRUE(other);
    other->setExpanded(false);
    header->setItem(other);
    EXPECT_FALSE(header->expanded());
    // The old group is switched both ways so that it surely changes, and it ends open. A leftover
    // binding would then show the header as open.
    tone->setExpanded(false);
    tone->setExpanded(true);
    EXPECT_FALSE(header->expanded()) << "the old group no longer drives the arrow";
    header->setItem(std::monostate{});
}

// Follows one checkbox click all the way: header, right action, group, undo and the layer's state.
// It then checks that undo comes back to the header through the binding.
TEST(QBOutlineHeaderOnALayer, ToneTurnsAmberAndItsCheckboxSwitchesTheGroupAsOneUndoStep) {
    LayerOnChart chart;
    const QBGroupRef tone = chart.group("QBBasicTuneGroup");
    ASSERT_TRUE(tone);
    const QBParameterRef exposure = exposureOf(tone);
    ASSERT_TRUE(exposure);
    chart.settleAndForget();
    auto& undo = chart.undo;
    int& stateChanges = chart.stateChanges;

    QWidget window;
    window.resize(340, 60);
    window.move(100, 100);
    std::unique_ptr<QBOutlineHeaderView> owned(QBOutlineHeaderView::cell());
    ASSERT_TRUE(owned);
    // Ownership moves to the window here. release() and setParent() belong together: without the
    // first the header would be deleted twice, without the second not at all.
    QBOutlineHeaderView* header = owned.release();
    header->setParent(&window);
    header->setGeometry(10, 10, 300, 26);
    // As the outline wires a header: checkbox bound to the group, the right
    // action switches the group by the checkbox.
    CellActionRecorder outline;
    outline.onRight = [&](QBCellView* cell) {
        // The cast holds because this header is the only cell that has the recorder as its target.
        auto* h = static_cast<QBOutlineHeaderView*>(cell);
        h->itemGroup()->setEnabled(h->checked());
    };
    header->bind(QStringLiteral("checked"), tone, "enabled", &QBGroup::enabled);
    header->setItem(tone);
    header->setTitle(QString::fromStdString(tone->name()));
    header->setTarget(&outline);
    header->setRightItemAction("right");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The header ends at x 310 and y 36, so the pointer is outside and can't turn the title white.
    ASSERT_TRUE(placePointer(window.mapToGlobal(QPoint(330, 55))));
    header->updateTextColor();
    EXPECT_EQ(titleColorShown(*header), QBColors::white(194));

    exposure->setUndoableValue(1);
    EXPECT_EQ(titleColorShown(*header), QBColors::orange());
    exposure->setUndoableValue(0);
    EXPECT_EQ(titleColorShown(*header), QBColors::white(194));
    // A Tone that shows, so that switching it off changes the picture.
    stateChanges = 0;
    // Waits for the first state change and then lets the rest settle, so that late work from this
    // edit isn't taken for an effect of the click.
    exposure->setValue(50);
    ASSERT_TRUE(uitest::waitUntil([&] { return stateChanges > 0; }));
    uitest::settle();
    // Drops the steps left by the exposure edits, so the count of one below belongs to the click
    // alone.
    undo.removeAllActions();
    stateChanges = 0;

    QTest::mouseClick(header->stateButton(), Qt::LeftButton);
    EXPECT_FALSE(tone->enabled());
    EXPECT_FALSE(header->checked());
    // The click changes the checkbox and the group, yet leaves a single step.
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_TRUE(uitest::waitUntil([&] { return stateChanges > 0; })) << "the layer asks for a new preview";

    undo.undo();
    EXPECT_TRUE(tone->enabled());
    EXPECT_TRUE(header->checked()) << "the checkbox follows the group";
    // Undoing sets the flag and the checkbox again, and this shows that it recorded no new step.
    EXPECT_FALSE(undo.canUndo());
}
