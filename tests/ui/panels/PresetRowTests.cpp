// The preset row on a real layer of the chart with built-in presets: its
// states (selection, star, adjust button) whatever the pointer does, the
// amount slider's one-step gesture, following the layer's opacity, and
// `activate`.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/side/QBPresetCellView.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Places one row over the first built-in preset, with a real layer behind it. The states the tests
// see are 0 at rest, 1 under the pointer and 2 for the active preset.
class PresetRow : public ::testing::Test {
protected:
    void SetUp() override {
        manager.reloadData();
        const auto group = manager.presetsForGroupIndex(0);
        ASSERT_GE(group.size(), 2u) << "the built-in catalogue is missing";
        preset = group[0];
        other = group[1];
        // A preset without parameters would change nothing on the layer, so applying it would
        // prove little.
        ASSERT_TRUE(preset->parameters() && !preset->parameters()->empty());
        // Folding and amount are kept by the preset, not by the row. The slider is visible only
        // when unfolded, and the drag and opacity tests count from 100.
        preset->setExpanded(true);
        preset->setAmount(100);
        stack.showWhole(200);
        // Leaves the undo stack empty, so the tests can count their own steps from zero.
        stack.settleAndForget();
        // The window is the parent and deletes the row; the pointer kept here owns nothing.
        row = new QBPresetCellView(&window);
        row->setGeometry(0, 0, 290, int(QBPresetCellView::expandedHeight()));
        window.resize(290, 200);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        row->setPreset(preset);
        uitest::settle();
    }
    // Sends the enter and leave events straight to the row, so the result does not depend on where
    // the real pointer is. sendEvent delivers at once, and the state can be read on return.
    void hover(bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
            QCoreApplication::sendEvent(row, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(row, &leave);
        }
    }
    // Reads what the background draws, so the look of the row is checked separately from state().
    bool selected() const { return row->backgroundImageView()->drawsSelectionFrame(); }

    QTemporaryDir dir;
    // The built-in presets are the real ones, while the user folder lies in the temporary
    // directory. `dir` must come first: its path is needed here, and being destroyed last it
    // outlives the manager.
    QBPresetManager manager{QBPresetManager::Roots{QBPresetManager::defaultRoots().builtIn,
                                                   dir.path().toStdString() + "/user"}};
    LayerOnChart stack;
    // Declared after the layer stack and so destroyed before it, which takes the rows down while
    // the layer and the manager still exist.
    QWidget window;
    QBPresetCellView* row = nullptr;
    QBPresetRef preset, other;
};

}  // namespace

TEST_F(PresetRow, TheActivePresetsRowStaysSelectedWithStarAndAdjustWhateverThePointerDoes) {
    EXPECT_EQ(row->state(), 0);
    EXPECT_FALSE(selected());
    EXPECT_FALSE(row->adjustButton()->isVisible());

    QBLayerCoordinator::activatePreset(preset);
    uitest::settle();
    // Entering and leaving twice would show a row that drops to 0 when the pointer goes, or to 1
    // when it comes.
    for (bool inside : {true, false, true, false}) {
        hover(inside);
        SCOPED_TRACE(inside);
        EXPECT_EQ(row->state(), 2);
        EXPECT_TRUE(selected());
        EXPECT_TRUE(row->starButton()->isVisible());
        EXPECT_TRUE(row->adjustButton()->isVisible());
        EXPECT_TRUE(row->disclosureView()->isVisible());
    }
    // Another preset takes the selection away.
    QBLayerCoordinator::activatePreset(other);
    uitest::settle();
    EXPECT_EQ(row->state(), 0);
    EXPECT_FALSE(selected());
    EXPECT_FALSE(row->adjustButton()->isVisible());
}

TEST_F(PresetRow, AFavouritesStarStaysInStateZeroOthersShowOnlyOnHover) {
    struct Case {
        bool favourite;
        bool starAtRest, starOnHover;
    };
    for (const Case c : {Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(c.favourite);
        preset->setFavorite(c.favourite);
        // The preset is set again after its mark changed, so that the row shows the new mark.
        row->setPreset(preset);
        hover(false);
        EXPECT_EQ(row->state(), 0);
        EXPECT_EQ(row->starButton()->isVisible(), c.starAtRest);
        EXPECT_FALSE(row->disclosureView()->isVisible());
        hover(true);
        EXPECT_EQ(row->state(), 1);
        EXPECT_EQ(row->starButton()->isVisible(), c.starOnHover);
        EXPECT_TRUE(row->disclosureView()->isVisible());
        EXPECT_FALSE(row->adjustButton()->isVisible());
        hover(false);
    }
    preset->setFavorite(false);
}

TEST_F(PresetRow, DraggingAnInactiveRowsAmountAppliesThePresetAndIsOneUndoStepRestoringBoth) {
    ASSERT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    ASSERT_EQ(stack.layer->opacity(), 100.0f);
    QBSliderView* view = row->slider()->sliderView();
    ASSERT_TRUE(view->isVisible());
    // Pressing at the middle of the thumb takes hold of it without moving it, which the check for
    // zero undo steps after the press relies on.
    const QPoint start = view->thumbFrame().center().toPoint();

    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr) << "a press alone changes nothing";
    EXPECT_EQ(stack.undo.undoCount(), 0u);
    // Four moves of 15 pixels reach 60 to the left, and the release comes at that same point, so
    // letting go adds no movement.
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(view, start - QPoint(15 * step, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start - QPoint(60, 0));
    uitest::settle();

    const float dragged = stack.layer->opacity();
    // The exact value depends on the width of the track, so the test asks only for less than 100
    // and for layer, slider and preset to agree.
    EXPECT_LT(dragged, 100.0f);
    EXPECT_FLOAT_EQ(dragged, float(row->slider()->value()));
    EXPECT_EQ(QBLayerCoordinator::activePreset().get(), preset.get());
    EXPECT_DOUBLE_EQ(preset->amount(), row->slider()->value());
    EXPECT_EQ(row->state(), 2);
    EXPECT_EQ(stack.undo.undoCount(), 1u);

    stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(stack.layer->opacity(), 100.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_EQ(row->state(), 0);
}

TEST_F(PresetRow, AnOpacityChangeElsewhereMovesTheActiveRowsSliderAndAmountOnly) {
    // A second row whose preset is not active, there to show that only the active one follows the
    // layer.
    auto* second = new QBPresetCellView(&window);
    second->setGeometry(0, 70, 290, int(QBPresetCellView::expandedHeight()));
    // SetUp prepares the amount of the first preset only.
    other->setAmount(100);
    second->setPreset(other);
    QBLayerCoordinator::activatePreset(preset);
    uitest::settle();

    stack.layer->setOpacity(40.0f);
    // The layer reports the change through the main queue.
    EXPECT_TRUE(uitest::waitUntil([&] { return row->slider()->value() == 40.0; }));
    EXPECT_DOUBLE_EQ(row->slider()->value(), 40.0);
    EXPECT_DOUBLE_EQ(preset->amount(), 40.0);
    EXPECT_DOUBLE_EQ(second->slider()->value(), 100.0);
    EXPECT_DOUBLE_EQ(other->amount(), 100.0);
}

TEST_F(PresetRow, ActivateTogglesThePresetAndAlwaysSetsTheOpacityToTheAmount) {
    preset->setAmount(70);
    row->activate();
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset().get(), preset.get());
    EXPECT_EQ(stack.layer->opacity(), 70.0f);
    EXPECT_EQ(row->state(), 2);

    // The opacity is moved to 100 and the amount to 55, so the 55 read below can come only from
    // the second activate() and not be left over from the first.
    stack.layer->setOpacity(100.0f);
    uitest::settle();
    preset->setAmount(55);
    row->activate();
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr) << "activate on the active row clears the preset";
    EXPECT_EQ(stack.layer->opacity(), 55.0f) << "and still sets the opacity to the amount";
    // Whether the row is then at 0 or 1 depends on the pointer, which this test does not control.
    EXPECT_NE(row->state(), 2);
}

TEST_F(PresetRow, TheGlowShadowComesAndGoes) {
    row->setShadowVisible(true);
    ASSERT_TRUE(row->shadowVisible());
    // Showing twice and hiding once must leave no shadow: the calls set a state and are not
    // counted.
    row->setShadowVisible(true);
    row->setShadowVisible(false);
    EXPECT_FALSE(row->shadowVisible());
}

TEST_F(PresetRow, TheArrowFoldsAndUnfoldsTheAmountAndThePresetKeepsTheChoice) {
    // The row is not active, so its arrow shows only under the pointer and could not be clicked
    // otherwise.
    hover(true);
    ASSERT_TRUE(row->disclosureView()->isVisible());
    ASSERT_TRUE(preset->expanded());
    EXPECT_TRUE(row->slider()->isVisible());
    // The row starts unfolded, so each value is the state expected after the click: the first
    // folds, the second unfolds.
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        QTest::mouseClick(row->disclosureView(), Qt::LeftButton);
        uitest::settle();
        EXPECT_EQ(preset->expanded(), expanded);
        EXPECT_EQ(row->disclosureView()->expanded(), expanded);
        EXPECT_EQ(row->slider()->isVisible(), expanded);
    }
    // A row made again for the preset opens as it was left.
    preset->setExpanded(false);
    // Setting the same preset again stands in for a new row: the folding has to be read back from
    // the preset.
    row->setPreset(preset);
    EXPECT_FALSE(row->slider()->isVisible());
    EXPECT_FALSE(stack.undo.canUndo()) << "folding is not an edit";
}
