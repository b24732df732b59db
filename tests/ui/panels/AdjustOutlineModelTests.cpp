// The outline on a real layer of the chart: a preset made from the current
// settings through the name sheet, and a slider drag that re-renders the
// preview as one undo step.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "OutlineOnLayer.h"
#include "TemporaryPresetStore.h"
#include "document/QBLayerCoordinator.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBOutlineView.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Takes the place of modal alerts during a test: the message is kept for the assertions and 0
// comes back at once, so no dialog blocks the run waiting for a click.
class AlertRecorder : public QBAlertPresenter {
public:
    int runModal(QWidget*, const QBAlertText& alert) override {
        messages.push_back(alert.messageText);
        return 0;
    }
    std::vector<QString> messages;
};

// The member order matters: store is built first because manager refers into it, and alerts comes
// before scopedAlerts, which is built from it. Destruction runs in reverse, so the scoped
// presenter goes while the recorder still exists.
class AddPreset : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.valid());
        exposure = o.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
        ASSERT_TRUE(exposure);
    }
    static QBPresetCreationPanel& sheet() { return QBPresetCreationPanel::shared(); }
    // Returns bare file names. The error-code overload does not throw when the folder cannot be
    // opened, so a missing folder gives an empty list. Directory order is unspecified, so
    // comparing the whole list suits at most one file.
    std::vector<std::filesystem::path> userFiles() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(manager->presetsPath(), ec))
            files.push_back(e.path().filename());
        return files;
    }

    TemporaryPresetStore store;
    const std::unique_ptr<QBPresetManager>& manager = store.manager;
    AlertRecorder alerts;
    QBScopedAlertPresenter scopedAlerts{alerts};
    OutlineOnLayer o;
    QBParameterRef exposure;
};

}  // namespace

TEST_F(AddPreset, WithNothingChangedItSaysSoAndOpensNoSheet) {
    o.controller->addToPresets();
    EXPECT_EQ(alerts.messages, std::vector<QString>{QStringLiteral("No parameters are changed")});
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_TRUE(userFiles().empty());
}

TEST_F(AddPreset, WithAChangeTheSheetMakesAUserPresetThatBecomesActive) {
    // Any value off the default will do: it takes addToPresets past the "No parameters are
    // changed" alert and on to the sheet.
    exposure->setValue(25);
    o.controller->addToPresets();
    uitest::settle();
    ASSERT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().textField()->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(sheet().okButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(sheet().parentWidget(), &o.window);
    // The spaces around the name must be trimmed: both the file name and the preset name below are
    // expected without them.
    sheet().textField()->setText(QStringLiteral(" Bright "));
    QTest::mouseClick(sheet().okButton(), Qt::LeftButton);
    EXPECT_TRUE(alerts.messages.empty());
    EXPECT_EQ(userFiles(), std::vector<std::filesystem::path>{"Bright.qbp"});
    // The coordinator hands out the general preset source, which has no name here, so the cast
    // also checks that the active preset is a real QBPreset.
    const auto active = std::dynamic_pointer_cast<const QBPreset>(QBLayerCoordinator::activePreset());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->name(), "Bright");
    // Names clash regardless of case: with "Bright" stored, "bright" is refused.
    EXPECT_FALSE(manager->canAddPresetWithName("bright"));
}

TEST_F(AddPreset, CancellingTheSheetCreatesNothing) {
    exposure->setValue(25);
    o.controller->addToPresets();
    uitest::settle();
    ASSERT_TRUE(sheet().isVisible());
    QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_TRUE(userFiles().empty());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_TRUE(alerts.messages.empty());
}

TEST(QBAdjustOutlineOnALayer, DraggingExposureRerendersThePreviewAsOneUndoStep) {
    OutlineOnLayer o;
    o.stack.showWhole(200);
    // Empties the undo history, so the count of 1 below belongs to the drag alone.
    o.stack.settleAndForget();
    const auto before = o.stack.preview();
    ASSERT_TRUE(before);
    const QBParameterRef exposure = o.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    auto* row = qobject_cast<QBSliderCellView*>(o.rowOf(exposure));
    ASSERT_TRUE(row);
    // The row may lie below the visible part. Scroll and settle first, since the thumb position is
    // read afterwards and the mouse events need a view on screen.
    o.outline->ensureWidgetVisible(row);
    uitest::settle();
    QBSliderView* view = row->slider()->sliderView();
    ASSERT_TRUE(view->isVisible());
    const QPoint start = view->thumbFrame().center().toPoint();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    // Moves to 10, 20 and 30 pixels right of the thumb's centre. The value may change at each
    // move, yet press to release must leave one undo step.
    for (int step = 1; step <= 3; ++step) QTest::mouseMove(view, start + QPoint(10 * step, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 0));
    uitest::settle();
    const float dragged = exposure->value();
    EXPECT_GT(dragged, 0.0f);
    EXPECT_EQ(o.stack.undo.undoCount(), 1u);
    const auto after = o.stack.preview();
    ASSERT_TRUE(after);
    EXPECT_FALSE(samePixels(before, after)) << "the preview shows the drag";

    o.stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(exposure->value(), 0.0f);
    EXPECT_EQ(row->slider()->value(), 0.0);
    EXPECT_TRUE(samePixels(before, o.stack.preview())) << "undo brings back the first preview";
}
