// The adjustment outline on a real layer: the rows and their heights,
// rebuilds, opening groups (animated, one click after another, single-view
// mode), the panel-wide switch, the reset buttons under the pointer, the
// reset of the layer and retired cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "OutlineOnLayer.h"
#include "TestParameters.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBPresetSource.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "platform/foundation/Settings.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBOutlineView.h"
#include "ui/panels/outline/QBParametersContainer.h"
#include "ui/support/UiTestSupport.h"

namespace {

// An effect and a group holding the given list.
class ListEffect : public QBEffect {
public:
    // Keeps the list it is given and returns it as its default parameters, so a test decides
    // exactly which rows a group has and in which order.
    explicit ListEffect(QBParameterList list) : list_(std::move(list)) {}
    std::string archiveClassName() const override { return "TestOutlineListEffect"; }
    QBParameterList defaultParameters() override { return list_; }

private:
    QBParameterList list_;
};

class ListGroup : public QBGroup {
public:
    explicit ListGroup(QBParameterList list) : list_(std::move(list)) {}
    std::string archiveClassName() const override { return "TestOutlineListGroup"; }
    std::string name() const override { return "List"; }
    // Each call wraps the same list in a new effect. The group's parameters() then yields the
    // list's entries in order, which the height test relies on when it indexes them.
    std::vector<QBEffectRef> defaultEffects() const override { return {std::make_shared<ListEffect>(list_)}; }

private:
    QBParameterList list_;
};

constexpr double kCustomHeight = 57;
const char* const kCustomClass = "TestOutlineCustomCell";

// Ties the class name to a factory for plain cells and to the fixed height. It has to run before
// the height of a customCell() row is asked for, because the parameter carries just the class
// name.
void registerCustomCell() {
    QBCellView::registerCellClass(QString::fromLatin1(kCustomClass), [] { return new QBCellView; }, kCustomHeight);
}

// A parameter whose row is drawn by the registered test cell; it has no values of its own.
QBParameterRef customCell() {
    return QBCustomCellParameter::parameterWithCellClass(kCustomClass, QBCustomCellParameter::Values{});
}

// Restores the animation switch of the test program.
struct AnimationsOn {
    AnimationsOn() { QBAnimations::setEnabled(true); }
    // Switches animations off whatever their state was before, so the tests that follow run
    // without them.
    ~AnimationsOn() { QBAnimations::setEnabled(false); }
};

// Open is recorded twice, in the outline's expanded state and in the group's own flag, and both
// have to agree. With no groups at all the answer is true, so callers check the group count as
// well.
bool allOpen(const OutlineOnLayer& o) {
    for (const auto& g : o.controller->groups())
        if (!o.outline->isItemExpanded(QBOutlineItem(g)) || !g->expanded()) return false;
    return true;
}

// Polls for up to 5000 ms and returns false if the expansion is still running then. Callers assert
// on the result, since a state read in mid-animation would not be final.
bool waitForExpansionEnd() {
    return uitest::waitUntil([] { return !QBAdjustController::isAnimating(); }, 5000);
}

}  // namespace

// The height is worked out by a static method from the item and its parent group, so this test
// needs neither a layer nor an outline.
TEST(QBAdjustOutlineRows, HeightsFollowTheRowKindAndPlace) {
    registerCustomCell();
    const double nominal = QBSliderCellView::cellHeight();
    ASSERT_GT(nominal, 0);
    struct Case {
        const char* what;
        QBParameterList list;
        // The first row gets 11 and the last row gets 11. A single row is both, hence 11 + 11 =
        // 22, while rows in between stay at the nominal height.
        std::vector<double> extra;  // over the nominal slider height, per row
    };
    auto s = [](const char* n) { return testparams::value(n); };
    const std::vector<Case> cases = {
        {"four sliders: first and last 11 taller", {s("A"), s("B"), s("C"), s("D")}, {11, 0, 0, 11}},
        {"one slider: 22 taller", {s("A")}, {22}},
        {"two sliders", {s("A"), s("B")}, {11, 11}},
    };
    for (const Case& c : cases) {
        auto group = std::make_shared<ListGroup>(c.list);
        // Stops here if the group holds a different number of parameters, since the loop below
        // indexes parameters() by the size of extra.
        ASSERT_EQ(group->parameters().size(), c.extra.size()) << c.what;
        for (size_t i = 0; i < c.extra.size(); ++i)
            EXPECT_EQ(QBAdjustController::heightOfRow(QBOutlineItem(group->parameters()[i]), group),
                      nominal + c.extra[i])
                << c.what << ", row " << i;
    }
    // A custom cell has its class's height wherever it stands.
    for (const QBParameterList& list : std::vector<QBParameterList>{
             {customCell()}, {customCell(), s("A")}, {s("A"), customCell()}, {s("A"), customCell(), s("B")}}) {
        // The custom cell stands alone, first, last and in the middle in turn. The 11 for the
        // first or last place must not be added to it, so 57 is expected each time; the sliders
        // beside it are skipped.
        auto group = std::make_shared<ListGroup>(list);
        for (const auto& p : group->parameters())
            if (std::dynamic_pointer_cast<QBCustomCellParameter>(p))
                EXPECT_EQ(QBAdjustController::heightOfRow(QBOutlineItem(p), group), kCustomHeight);
    }
    // Group rows: the header's height, the layer-properties header's with its icon.
    auto group = std::make_shared<ListGroup>(QBParameterList{s("A")});
    // A group row is at the top level, so it is passed without a parent group.
    EXPECT_EQ(QBAdjustController::heightOfRow(QBOutlineItem(QBGroupRef(group)), nullptr),
              QBOutlineHeaderView::cellHeight());
}

TEST(QBAdjustOutline, ShowsThirteenOpenGroupsWithRowsOfTheirItemsHeights) {
    OutlineOnLayer o;
    ASSERT_EQ(o.controller->groups().size(), 13u);
    EXPECT_TRUE(allOpen(o));
    int headers = 0, tabbed = 0;
    // Compares three sources for each row: the height computed from the item, the rectangle laid
    // out by the outline and the size of the cell view itself.
    for (int row = 0; row < o.outline->numberOfRows(); ++row) {
        const QBOutlineItem item = o.outline->itemAtRow(row);
        const QBOutlineItem parentItem = o.outline->parentForItem(item);
        // The parent of a top-level row is not a group, so get_if gives null and heightOfRow gets
        // a null parent, as in the call for a group row above.
        const auto* parent = std::get_if<QBGroupRef>(&parentItem);
        const QBGroupRef parentGroup = parent ? *parent : nullptr;
        const double height = QBAdjustController::heightOfRow(item, parentGroup);
        // Row rectangles are in whole pixels, so the computed height is cut down to an int before
        // comparing.
        EXPECT_EQ(o.outline->rectOfRow(row).height(), int(height)) << "row " << row;
        // A row may have no cell view at the moment; its rectangle is still checked.
        if (QBCellView* view = o.outline->viewAtRow(row)) EXPECT_EQ(view->height(), int(height)) << "row " << row;
        if (std::holds_alternative<QBGroupRef>(item)) ++headers;
        if (std::holds_alternative<std::shared_ptr<QBParametersContainer>>(item)) ++tabbed;
    }
    EXPECT_EQ(headers, 13);
    // Each tab container of the controller must have a row of its own, and the check after this
    // one makes sure that the two counts are not both zero.
    EXPECT_EQ(tabbed, int(o.controller->tabContainers().size()));
    EXPECT_GE(tabbed, 1) << "the colour filter has tabs";
    // The layer-properties group has the header with the icon.
    const QBGroupRef last = o.controller->groups().back();
    EXPECT_TRUE(qobject_cast<QBOutlineHeaderWithIcon*>(o.outline->viewAtRow(o.outline->rowForItem(QBOutlineItem(last)))));
}

TEST(QBAdjustOutline, HidingAndShowingAGroupRebuildsWithEveryGroupOpen) {
    OutlineOnLayer o;
    const QBGroupRef temperature = o.group("Color Temperature");
    ASSERT_TRUE(temperature);
    // Closes Tone first. Without one closed group the later allOpen check could not tell a rebuild
    // that opens everything from one that leaves the groups as they were.
    QTest::mouseClick(o.header("Tone"), Qt::LeftButton, {}, OutlineOnLayer::titlePoint(o.header("Tone")));
    ASSERT_TRUE(waitForExpansionEnd());
    EXPECT_FALSE(o.group("Tone")->expanded());

    o.controller->hideGroupWithName("Color Temperature");
    EXPECT_TRUE(o.controller->isGroupHidden("Color Temperature"));
    EXPECT_EQ(o.controller->groups().size(), 12u);
    // The reference held by the test keeps the group alive while it is hidden, so it can still be
    // looked up; -1 means that it has no row.
    EXPECT_EQ(o.outline->rowForItem(QBOutlineItem(temperature)), -1);
    EXPECT_TRUE(allOpen(o)) << "a rebuild opens every group, Tone too";

    // The rebuild has opened Tone, so it is closed once more to make the check after showing the
    // group count too.
    QTest::mouseClick(o.header("Tone"), Qt::LeftButton, {}, OutlineOnLayer::titlePoint(o.header("Tone")));
    ASSERT_TRUE(waitForExpansionEnd());
    o.controller->showGroupWithName("Color Temperature");
    EXPECT_EQ(o.controller->groups().size(), 13u);
    // The group comes back in its old place at the top and is not appended at the end.
    EXPECT_EQ(o.outline->rowForItem(QBOutlineItem(temperature)), 0);
    EXPECT_TRUE(allOpen(o));
}

TEST(QBAdjustOutline, AHeaderClickDuringAnExpansionRunsAfterIt) {
    OutlineOnLayer o;
    // With animations on, the first expansion is still running when the second click arrives.
    // Declared after the outline, the switch goes off again before the outline is destroyed.
    AnimationsOn animations;
    const QBGroupRef tone = o.group("Tone"), grain = o.group("Grain");
    ASSERT_TRUE(tone && grain);
    QTest::mouseClick(o.header("Tone"), Qt::LeftButton, {}, OutlineOnLayer::titlePoint(o.header("Tone")));
    // Tone's own flag changes as soon as its click is handled, while the animation is still to
    // run.
    EXPECT_TRUE(QBAdjustController::isAnimating());
    EXPECT_FALSE(tone->expanded());
    QBOutlineHeaderView* grainHeader = o.header("Grain");
    ASSERT_TRUE(grainHeader);
    QTest::mouseClick(grainHeader, Qt::LeftButton, {}, OutlineOnLayer::titlePoint(grainHeader));
    // The click on Grain must leave both the flag and the outline untouched for now. It is kept
    // until Tone has finished, then carried out, as the wait below shows.
    EXPECT_TRUE(grain->expanded()) << "waits for the running expansion";
    EXPECT_TRUE(o.outline->isItemExpanded(QBOutlineItem(grain)));
    ASSERT_TRUE(uitest::waitUntil([&] { return !grain->expanded(); }, 5000)) << "then runs: no click is lost";
    EXPECT_FALSE(o.outline->isItemExpanded(QBOutlineItem(grain)));
    EXPECT_FALSE(tone->expanded());
    EXPECT_TRUE(waitForExpansionEnd());
    // The animation ends with the rows closed.
    uitest::waitUntil([] { return false; }, 350);
    const int toneRow = o.outline->rowForItem(QBOutlineItem(tone));
    // QRect::bottom() is top + height - 1, so the row directly below starts at bottom + 1: a row
    // at 0 with height 30 has bottom 29 and the next begins at 30. A leftover child row or gap
    // would break this.
    EXPECT_EQ(o.outline->rectOfRow(toneRow + 1).top(), o.outline->rectOfRow(toneRow).bottom() + 1)
        << "the next header follows Tone's directly";
}

TEST(QBAdjustOutline, AltClickSwitchesSingleViewMode) {
    OutlineOnLayer o;
    auto& settings = umbrix::Settings::standard();
    const QBGroupRef grain = o.group("Grain");
    // A plain click closes Grain, so that the Alt-click below meets a closed header and has to
    // open it.
    QTest::mouseClick(o.header("Grain"), Qt::LeftButton, {}, OutlineOnLayer::titlePoint(o.header("Grain")));
    ASSERT_TRUE(waitForExpansionEnd());
    ASSERT_FALSE(grain->expanded());

    // Alt-click on the closed header: it opens, the mode goes on and is stored, every other group closes.
    QTest::mouseClick(o.header("Grain"), Qt::LeftButton, Qt::AltModifier, OutlineOnLayer::titlePoint(o.header("Grain")));
    ASSERT_TRUE(waitForExpansionEnd());
    EXPECT_TRUE(QBAdjustController::singleViewMode());
    EXPECT_TRUE(settings.boolValue(QBAdjustController::kSingleViewModeKey));
    EXPECT_TRUE(grain->expanded());
    EXPECT_TRUE(o.outline->isItemExpanded(QBOutlineItem(grain)));
    // Checks the group's flag and the outline's state together; either one left open fails the
    // test and names the group.
    for (const auto& g : o.controller->groups())
        if (g != grain) EXPECT_FALSE(g->expanded() || o.outline->isItemExpanded(QBOutlineItem(g))) << g->name();

    // Again: the mode goes off, Grain closes as with a plain click, the others stay closed.
    QTest::mouseClick(o.header("Grain"), Qt::LeftButton, Qt::AltModifier, OutlineOnLayer::titlePoint(o.header("Grain")));
    ASSERT_TRUE(waitForExpansionEnd());
    EXPECT_FALSE(QBAdjustController::singleViewMode());
    EXPECT_FALSE(grain->expanded());
    for (const auto& g : o.controller->groups()) EXPECT_FALSE(g->expanded()) << g->name();

    // In single-view mode a rebuild opens only the second group.
    o.controller->setSingleViewMode(true);
    // The rebuild applies the mode to the new rows. Index 1 is expected open and every other index
    // closed, unlike a rebuild with the mode off, which opens all groups.
    o.controller->reloadOutlineView();
    const auto& groups = o.controller->groups();
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(o.outline->isItemExpanded(QBOutlineItem(groups[i])), i == 1) << groups[i]->name();
}

TEST(QBAdjustOutline, SingleViewModeWithoutGroupsOnlyStoresTheFlag) {
    // Drops what earlier tests left in the shared coordinator, so the controller starts without
    // groups. Changing the mode then has no group to open or close and must cope with an empty
    // outline.
    QBLayerCoordinator::resetSharedCoordinator();
    QBAdjustController controller;
    ASSERT_TRUE(controller.outlineView());
    EXPECT_TRUE(controller.groups().empty());
    controller.setSingleViewMode(true);
    EXPECT_TRUE(QBAdjustController::singleViewMode());
    EXPECT_EQ(controller.outlineView()->numberOfRows(), 0);
    controller.setSingleViewMode(false);
    EXPECT_FALSE(QBAdjustController::singleViewMode());
}

TEST(QBAdjustOutline, DisabledItSwallowsScrollKeysButTextFieldsStillGetThem) {
    OutlineOnLayer o(300);
    QScrollBar* bar = o.outline->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The outline needs the focus before the first key, which proves that scrolling works at all;
    // otherwise the unchanged positions later would prove nothing.
    o.outline->setFocus();
    QTest::keyClick(o.outline, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0) << "enabled, the keys scroll";
    bar->setValue(100);

    // A text field in the same window and one in another window.
    struct KeyCounter : QLineEdit {
        // Counts each key press before passing it on to the line edit, so the test can tell
        // whether a key reached the field even when the field does nothing with it.
        int keys = 0;
        void keyPressEvent(QKeyEvent* e) override {
            ++keys;
            QLineEdit::keyPressEvent(e);
        }
    };
    auto* inWindow = new KeyCounter;
    // The window becomes the owner of this field. A widget given a parent stays hidden until
    // show() is called, hence the explicit call below.
    inWindow->setParent(&o.window);
    inWindow->setGeometry(0, 270, 120, 24);
    inWindow->show();
    // Has no parent, so it is a window of its own and lives on the stack until the test ends.
    KeyCounter elsewhere;
    elsewhere.show();

    o.controller->setAllGroupsEnabled(false);
    EXPECT_FALSE(o.outline->scrollingEnabled());
    EXPECT_FALSE(o.header("Tone")->enabled()) << "the cells are off";
    // Starting from 100, away from the top, a key in either direction would move the bar if it got
    // through. Each field gets every key once, which makes the four presses counted below.
    for (const int key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(o.outline, Qt::Key(key));
        EXPECT_EQ(bar->value(), 100) << "key " << key;
        QTest::keyClick(inWindow, Qt::Key(key));
        QTest::keyClick(&elsewhere, Qt::Key(key));
    }
    EXPECT_EQ(inWindow->keys, 4);
    EXPECT_EQ(elsewhere.keys, 4);
    // An angle delta of 120 is one notch of a common wheel, so -240 is two notches downwards,
    // enough to move an enabled outline.
    QWheelEvent wheel(QPointF(100, 100), o.outline->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport because a scroll area receives its wheel events through it.
    QApplication::sendEvent(o.outline->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 100) << "no wheel scrolling";

    o.controller->setAllGroupsEnabled(true);
    EXPECT_TRUE(o.header("Tone")->enabled());
    QTest::keyClick(o.outline, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 100) << "enabled again, the keys scroll";
}

TEST(QBAdjustOutline, PointingAtASliderRowShowsOnlyItsGroupsResetButton) {
    OutlineOnLayer o;
    const QBParameterRef exposure = o.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    QBCellView* row = o.rowOf(exposure);
    ASSERT_TRUE(row);
    // Collects the groups whose reset button is on screen, in the order of the groups. A group
    // without a header cell is passed over.
    auto shown = [&] {
        std::vector<std::string> names;
        for (const auto& g : o.controller->groups()) {
            auto* h = o.header(g->name());
            if (h && h->resetButton()->isVisible()) names.push_back(g->name());
        }
        return names;
    };
    EXPECT_TRUE(shown().empty()) << "none before the pointer comes";
    // The pointer's moves as the outline's viewport gets them (other
    // programs' windows on a shared test screen cannot come between).
    QWidget* viewport = o.outline->viewport();
    auto pointAt = [&](QWidget* w) {
        // A point 150 pixels from the widget's left edge and halfway down, taken through global
        // coordinates into those of the viewport, which is what the hover event carries.
        const QPoint global = w->mapToGlobal(QPoint(150, w->height() / 2));
        QHoverEvent move(QEvent::HoverMove, QPointF(viewport->mapFromGlobal(global)), QPointF(global), QPointF());
        QApplication::sendEvent(viewport, &move);
    };
    pointAt(row);
    // The row is a slider inside Tone, so the button shown is that of the parent group's header.
    EXPECT_EQ(shown(), std::vector<std::string>{"Tone"});
    QBOutlineHeaderView* grain = o.header("Grain");
    // Going straight from one group to another, without a leave event, must hide Tone's button as
    // well as show Grain's.
    pointAt(grain);
    EXPECT_EQ(shown(), std::vector<std::string>{"Grain"});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(shown().empty()) << "leaving hides them all";
}

TEST(QBAdjustOutline, ResetIsOneUndoStepBringingBackEveryValueAndTheBlendMode) {
    OutlineOnLayer o;
    const QBParameterRef exposure = o.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    const QBParameterRef contrast = o.stack.layer->parameterWithIdentifier(QBContrastEffect::contrastIdentifier());
    exposure->setValue(30);
    contrast->setValue(-20);
    o.stack.layer->setBlendMode(3);
    // The three changes above are set-up. Forgetting them here means that the count of 1 below
    // belongs to the reset.
    o.stack.settleAndForget();

    // As the panel's button does it: in one turn of the event loop.
    QMetaObject::invokeMethod(o.controller.get(), [&] { o.controller->reset(); }, Qt::QueuedConnection);
    // The queued call runs inside this settle, so the lambda's reference to o is still valid. Its
    // changes are gathered into one undo step, which must cover both values and the blend mode.
    uitest::settle();
    EXPECT_EQ(exposure->value(), exposure->defaultValue());
    EXPECT_EQ(contrast->value(), contrast->defaultValue());
    EXPECT_EQ(o.stack.layer->blendMode(), 0);
    EXPECT_EQ(o.stack.undo.undoCount(), 1u);
    o.stack.undo.undo();
    EXPECT_EQ(exposure->value(), 30.0f);
    EXPECT_EQ(contrast->value(), -20.0f);
    EXPECT_EQ(o.stack.layer->blendMode(), 3);
}

TEST(QBAdjustOutline, TenRebuildsLeaveAsManyLiveCellsAsOne) {
    OutlineOnLayer o;
    o.controller->reloadOutlineView();
    // Measured after one rebuild, not on the fresh outline, so that like is compared with like.
    // The count must exceed 13 because there are 13 group headers besides the cells of their rows.
    const int afterOne = OutlineOnLayer::liveCells();
    ASSERT_GT(afterOne, 13);
    for (int i = 0; i < 10; ++i) o.controller->reloadOutlineView();
    // If a rebuild kept its retired cells alive, the count would grow with each of the ten rounds.
    EXPECT_EQ(OutlineOnLayer::liveCells(), afterOne);
    // The same for rebuilds by notification (active layer changes).
    QBLayerCoordinator::activateLayer(nullptr);
    QBLayerCoordinator::activateLayer(o.stack.layer);
    // Lets queued work from both layer changes finish before the cells are counted.
    uitest::settle();
    EXPECT_EQ(OutlineOnLayer::liveCells(), afterOne);
}

namespace {

// A preset that holds nothing: applying it resets what presets hold.
class EmptyPreset : public QBPresetSource {
public:
    // Returns the same empty record each time instead of building a new one.
    std::shared_ptr<const QBPresetParameters> parameters() const override { return parameters_; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> parameters_ = std::make_shared<QBPresetParameters>();
};

}  // namespace

TEST(QBAdjustOutline, HeaderActionsSwitchOrResetTheGroupAndClearThePreset) {
    OutlineOnLayer o;
    const QBParameterRef exposure = o.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    const QBGroupRef tone = o.group("Tone");
    auto preset = std::make_shared<EmptyPreset>();
    QBLayerCoordinator::activatePreset(preset);
    exposure->setValue(30);
    // The history starts empty after the preset and the exposure are set, so the click on the
    // state button is the one step counted below.
    o.stack.settleAndForget();

    QTest::mouseClick(o.header("Tone")->stateButton(), Qt::LeftButton);
    uitest::settle();
    EXPECT_FALSE(tone->enabled());
    // Switching a group off means the layer no longer matches the preset. The group's state and
    // the active preset change in the same undo step, so one undo brings back both.
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_EQ(o.stack.undo.undoCount(), 1u);
    o.stack.undo.undo();
    EXPECT_TRUE(tone->enabled());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);

    // Reset of a group with a change: values back, preset gone.
    exposure->setValue(30);
    QBOutlineHeaderView* header = o.header("Tone");
    // Queued like the layer reset above, so that the changes are made in one turn of the event
    // loop; settle() then runs it while header and o are still in scope.
    QMetaObject::invokeMethod(o.controller.get(), [&] { o.controller->resetGroupParameters(header); },
                              Qt::QueuedConnection);
    uitest::settle();
    EXPECT_EQ(exposure->value(), 0.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    // Reset of a group without a change keeps the preset.
    QBLayerCoordinator::activatePreset(preset);
    QBOutlineHeaderView* grain = o.header("Grain");
    ASSERT_TRUE(grain);
    // Nothing in Grain has been changed in this test, so there is nothing to reset and the preset
    // just activated has to stay.
    o.controller->resetGroupParameters(grain);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
}

TEST(QBAdjustOutline, ThePointerGivesItTheKeysUnlessTextIsBeingTyped) {
    OutlineOnLayer o(400);
    auto* field = new QLineEdit(&o.window);
    field->setGeometry(0, 370, 200, 24);
    field->show();
    QWidget* viewport = o.outline->viewport();
    // Builds the enter event by hand with the same point in viewport, window and global
    // coordinates, so the test does not depend on where the real pointer is.
    auto enter = [&] {
        const QPointF at(100, 100);
        QEnterEvent entered(at, viewport->mapTo(&o.window, at), viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &entered);
    };
    field->setFocus();
    // Asks the window for its focus widget instead of calling hasFocus(), which would also need
    // the window to be the active one on the screen.
    ASSERT_EQ(o.window.focusWidget(), field);
    enter();
    EXPECT_EQ(o.window.focusWidget(), field) << "typing goes on";

    // With no text field holding the focus, the same enter event must now give it to the outline.
    field->clearFocus();
    enter();
    EXPECT_EQ(o.window.focusWidget(), o.outline);
}
