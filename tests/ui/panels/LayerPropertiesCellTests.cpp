// The layer-properties row on a real two-layer stack: disabled on the base
// layer, undoable choices that leave the preset, titles and check marks read
// from the layer for every one of its modes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <memory>

#include "AnyPreset.h"
#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBNotificationNames.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/model/QBGroup.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/cells/QBLayerPropertiesCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/support/UiTestSupport.h"

namespace {

// The chart's stack with a second layer; the row is made by the configurator
// for the active layer, as the panel makes it.
struct PropertiesRow {
    // The stack comes first so that it is destroyed last, after the configurator and the window
    // holding the row.
    LayerOnChart stack;
    QBLayerRef top;
    QBParameterRef parameter;
    QWidget window;
    QBCellConfigurator configurator;
    QBLayerPropertiesCellView* cell = nullptr;

    explicit PropertiesRow(bool onTop) {
        // The new layer goes above the chart's own, which stays the base layer. Passing false for
        // onTop therefore shows the row for the base.
        top = stack.controller->addLayerAboveLayer(stack.layer);
        QBAppContext::setCurrentLayerController(stack.controller);
        const QBLayerRef shown = onTop ? top : stack.layer;
        QBLayerCoordinator::activateLayer(shown);
        const QBGroupRef final = shown->groupWithIdentifier("QBFinalGroup");
        parameter = shown->parameterWithIdentifier(QBFinalEffect::kCustomParameterIdentifier);
        // Switched on explicitly, so that a disabled row on the base layer can only come from the
        // layer and not from this parameter.
        parameter->setEnabled(true);
        // Adding the layer and enabling the parameter are set-up. Forgetting them here lets the
        // tests count undo steps from zero.
        stack.settleAndForget();
        // The cast gives null when the configurator makes another kind of cell. The window then
        // stays hidden, and each test stops at its own check of the cell.
        cell = qobject_cast<QBLayerPropertiesCellView*>(
            configurator.makeCellForItem(QBOutlineItem(parameter), final));
        if (!cell) return;
        cell->setParent(&window);
        window.resize(320, 90);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ~PropertiesRow() { QBAppContext::setCurrentLayerController(nullptr); }

    // Items are found by tag, not by position or title, so a reordered menu does not disturb the
    // tests. Null means that no item carries the tag.
    QAction* item(QBPopUpButton* button, int tag) const {
        for (QAction* a : button->popUpMenu()->actions())
            if (QBPopUpButton::tagOfItem(a) == tag) return a;
        return nullptr;
    }
    // The menu opened as a press opens it: the tags of the checked items.
    std::vector<int> checkedWhenOpened(QBPopUpButton* button) const {
        // The marks are read only once the menu is on screen, so they are the ones a user would
        // see.
        button->popUp();
        uitest::waitUntil([&] { return button->popUpMenu()->isVisible(); }, 2000);
        std::vector<int> checked;
        for (QAction* a : button->popUpMenu()->actions())
            if (a->isChecked()) checked.push_back(QBPopUpButton::tagOfItem(a));
        // Closed and settled before returning, so that the next call opens the menu afresh.
        button->popUpMenu()->hide();
        uitest::settle();
        return checked;
    }
};

}  // namespace

TEST(QBLayerPropertiesCellView, TheBaseLayerDisablesBothChoicesAndOthersFollowItemAndPanel) {
    {
        // The inner block destroys this row before the next one is built. Both use the shared
        // coordinator and the current layer controller, and the first row's destructor would
        // otherwise clear what the second had set.
        PropertiesRow row(false);
        ASSERT_TRUE(row.cell);
        EXPECT_EQ(row.cell->currentLayer(), row.stack.layer);
        EXPECT_FALSE(row.cell->enabled());
        EXPECT_FALSE(row.cell->blendModeButton()->isUsable());
        EXPECT_FALSE(row.cell->useOriginalSourceButton()->isUsable());
        EXPECT_NEAR(QBLayerPropertiesCellView::labelAlpha(row.cell->blendModeLabel()), 0.4, 1e-6);
        EXPECT_NEAR(QBLayerPropertiesCellView::labelAlpha(row.cell->useOriginalSourceLabel()), 0.4, 1e-6);
    }
    PropertiesRow row(true);
    ASSERT_TRUE(row.cell);
    // Of the four combinations only item and panel both on leaves the buttons usable. The labels
    // follow the same rule, with alpha 0.4 for off.
    for (bool item : {true, false})
        for (bool panel : {true, false}) {
            SCOPED_TRACE(std::to_string(item) + "/" + std::to_string(panel));
            row.parameter->setEnabled(item);
            row.configurator.setCellsEnabled(panel);
            uitest::settle();
            const bool on = item && panel;
            EXPECT_EQ(row.cell->blendModeButton()->isUsable(), on);
            EXPECT_EQ(row.cell->useOriginalSourceButton()->isUsable(), on);
            EXPECT_NEAR(QBLayerPropertiesCellView::labelAlpha(row.cell->blendModeLabel()), on ? 1.0 : 0.4, 1e-6);
            EXPECT_NEAR(QBLayerPropertiesCellView::labelAlpha(row.cell->useOriginalSourceLabel()), on ? 1.0 : 0.4,
                        1e-6);
        }
}

TEST(QBLayerPropertiesCellView, ChoicesAreOneUndoStepEachAndLeaveThePreset) {
    PropertiesRow row(true);
    ASSERT_TRUE(row.cell);
    auto preset = std::make_shared<AnyPreset>();
    QBLayerCoordinator::activatePreset(preset);
    // Gives the test a known starting source. The settling that follows drops any undo step this
    // causes, so the counts below belong to the menu choices alone.
    row.top->setUseOriginalSource(true);
    row.stack.settleAndForget();
    QBPopUpButton* source = row.cell->useOriginalSourceButton();
    EXPECT_EQ(source->title(), QStringLiteral("Original Image"));
    // Tag 0 stands for the original image and tag 1, triggered next, for the previous layer.
    EXPECT_EQ(row.checkedWhenOpened(source), std::vector<int>{0});

    row.item(source, 1)->trigger();
    uitest::settle();
    EXPECT_FALSE(row.top->useOriginalSource());
    EXPECT_EQ(source->title(), QStringLiteral("Previous Layer"));
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset) << "the source is not a preset value";
    row.stack.undo.undo();
    EXPECT_TRUE(row.top->useOriginalSource());
    EXPECT_EQ(source->title(), QStringLiteral("Original Image")) << "the title follows the undo";

    QBPopUpButton* blend = row.cell->blendModeButton();
    row.item(blend, 3)->trigger();
    uitest::settle();
    EXPECT_EQ(row.top->blendMode(), 3);
    EXPECT_EQ(blend->title(), QStringLiteral("Overlay"));
    // Still one and not two, because undoing the source change took its step off the undo list.
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    // The active preset is the same object after a change of blend mode, just as it was after a
    // change of source.
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
    row.stack.undo.undo();
    EXPECT_EQ(row.top->blendMode(), 0);
    EXPECT_EQ(blend->title(), QStringLiteral("Normal"));
}

TEST(QBLayerPropertiesCellView, ChoosingWhatTheLayerHasRecordsAndAnnouncesNothing) {
    PropertiesRow row(true);
    ASSERT_TRUE(row.cell);
    // Makes mode 4 the layer's present value before anything is observed, so that choosing it from
    // the menu later is no change.
    row.top->setBlendMode(4);
    row.stack.settleAndForget();
    int announcements = 0, notifications = 0;
    auto token = row.top->observe("", [&](std::string_view, umbrix::PropertyNotifier::Phase) { ++announcements; });
    auto posted = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeBlendModeNotification, nullptr, [&](const umbrix::Notification&) { ++notifications; });
    row.item(row.cell->blendModeButton(), 4)->trigger();
    // Picks the tag that matches the current source, 0 for the original image and 1 for the
    // previous layer, so this too is a choice of what is already set.
    row.item(row.cell->useOriginalSourceButton(), row.top->useOriginalSource() ? 0 : 1)->trigger();
    uitest::settle();
    // Both choices went through the menu like real ones, yet no undo step, property change or
    // blend mode notification may come of them.
    EXPECT_FALSE(row.stack.undo.canUndo());
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(row.cell->blendModeButton()->title(), QStringLiteral("Multiply"));
}

TEST(QBLayerPropertiesCellView, ShowsAnyModeOfTheLayerAndChecksOnlyOfferedOnes) {
    PropertiesRow row(true);
    ASSERT_TRUE(row.cell);
    struct Case {
        int mode;
        const char* title;
        std::vector<int> checked;
    };
    // 2 and 20 (from a stored document) are not offered: named, nothing checked.
    const Case cases[] = {{2, "Hard Light", {}}, {20, "Hard Mix", {}}, {5, "Screen", {5}}, {0, "Normal", {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // As the layers panel changes it: through the layer, with undo.
        row.top->setBlendMode(c.mode, true);
        // Read without turning the event loop in between, so the title has to change within the
        // call that sets the mode.
        EXPECT_EQ(row.cell->blendModeButton()->title(), QString::fromLatin1(c.title)) << "at once";
        // The order of the cases matters. The offered mode 5 follows two modes that check nothing,
        // so a mark must be able to come back, and 0 after 5 shows that the older mark is taken
        // away.
        EXPECT_EQ(row.checkedWhenOpened(row.cell->blendModeButton()), c.checked);
    }
}
