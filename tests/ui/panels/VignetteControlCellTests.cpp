// The centre row of the vignette group on a real layer, with a main window
// that records the pick request and answers it as the canvas would.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "AnyPreset.h"
#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/vignette/VignetteCentre.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBButton.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/app/QBMainWindowServices.h"
#include "ui/panels/cells/QBVignetteControlCell.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Stands in for the window that owns the canvas. A kept callback means that a pick is pending, and
// a request with an empty callback cancels it.
class FakeMainWindow : public QBMainWindowServices {
public:
    bool isGradientMode() const override { return overlay; }
    bool isOverlayActive() const override { return overlay; }
    void pickCenterWithCallback(CenterPickCallback c) override {
        // Cancelling comes through here as well, so the count covers cancels and picks alike.
        ++requests;
        callback = std::move(c);
    }
    bool hasCenterPickCallback() const override { return static_cast<bool>(callback); }

    // The canvas's answer: the kept callback is used once.
    void answer(double x, double y) {
        // The callback is taken out before it runs, so during the call the window already reports
        // no pending pick. A moved-from std::function has no specified content, hence the explicit
        // null.
        auto c = std::move(callback);
        callback = nullptr;
        if (c) c(x, y);
    }
    void setOverlay(bool on) {
        // The flag changes before the post, because observers run during it and may ask
        // isOverlayActive().
        overlay = on;
        // The sender is given as the interface pointer, since the same object's address can differ
        // when it is taken through another type.
        umbrix::NotificationCenter::defaultCenter().post(QBOverlayChangedNotification,
                                                         static_cast<const QBMainWindowServices*>(this));
    }

    CenterPickCallback callback;
    int requests = 0;
    bool overlay = false;
};

// `cell` stays null when any part of the setup fails. When it is set, `centre` is set too, so
// point() may be used after a check of `cell` alone.
struct CentreRow {
    LayerOnChart stack;
    std::shared_ptr<FakeMainWindow> mainWindow = std::make_shared<FakeMainWindow>();
    QBGroupRef group;
    std::shared_ptr<QBCustomCellParameter> centre;
    QWidget window;
    QBCellConfigurator configurator;
    QBVignetteControlCell* cell = nullptr;

    CentreRow() {
        // A new row shows a pick that is already pending, so the main window has to be registered
        // before the cell is made.
        QBAppContext::setMainWindow(mainWindow);
        group = stack.group("QBVignetteGroup");
        if (!group || group->effects().empty()) return;
        // Both buttons are unusable while the group is off. Switching it on comes before
        // settleAndForget(), so that it does not count as an undo step in the tests.
        group->setEnabled(true);
        centre = umbrix::vignette::centreParameter(*group->effects().front());
        stack.settleAndForget();
        if (!centre) return;
        cell = makeCell();
        if (!cell) return;
        cell->setParent(&window);
        window.resize(320, 60);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // The main window is registered globally. It is withdrawn here, before the members are
    // destroyed, so that the next row starts without it.
    ~CentreRow() { QBAppContext::setMainWindow(nullptr); }

    // Gives null when the configurator makes another kind of cell. The caller has to give the new
    // cell its parent.
    QBVignetteControlCell* makeCell() {
        return qobject_cast<QBVignetteControlCell*>(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(centre)), group));
    }
    // Reads the stored parameter, not the row's display. It needs a non-null `centre` holding at
    // least two numbers.
    std::pair<double, double> point() const {
        const auto v = centre->values();
        return {(*v)[0].numberValue().doubleValue(), (*v)[1].numberValue().doubleValue()};
    }
    void press(QBButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        uitest::settle();
    }
};

}  // namespace

TEST(QBVignetteControlCell, APickedPointIsOneStepAndOnlyPointsInsideTheImageAreWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        bool written;
    };
    // Both ends of 0..1 count as inside the image. NaN is tried in one coordinate at a time, so a
    // check of x alone or y alone would fail a case.
    const Case cases[] = {{1.0, 0.5, true}, {0.0, 0.0, true}, {-1, -1, false}, {nan, 0.3, false}, {0.3, nan, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // A fresh row for each case keeps the undo stack and the stored centre of one case out of
        // the next.
        CentreRow row;
        ASSERT_TRUE(row.cell);
        auto preset = std::make_shared<AnyPreset>();
        QBLayerCoordinator::activateLayer(row.stack.layer);
        QBLayerCoordinator::activatePreset(preset);
        row.stack.settleAndForget();
        QBButton* place = row.cell->placeCenterButton();
        row.press(place);
        EXPECT_TRUE(place->isPushed());
        ASSERT_TRUE(row.mainWindow->hasCenterPickCallback());
        row.mainWindow->answer(c.x, c.y);
        uitest::settle();
        EXPECT_FALSE(place->isPushed()) << "every answer lets the toggle up";
        if (c.written) {
            EXPECT_EQ(row.point(), std::make_pair(c.x, c.y));
            // One undo step: a single undo brings the centre back.
            ASSERT_TRUE(row.stack.undo.canUndo());
            row.stack.undo.undo();
            EXPECT_FALSE(row.stack.undo.canUndo());
        } else {
            EXPECT_FALSE(row.stack.undo.canUndo());
        }
        // Holds on both paths: the written point has just been undone, and the refused one was
        // never stored.
        EXPECT_EQ(row.point(), std::make_pair(0.5, 0.5));
        EXPECT_EQ(QBLayerCoordinator::activePreset(), preset) << "the centre is not a preset value";
    }
}

TEST(QBVignetteControlCell, ASecondPressCancelsThePickWithoutAnAnswer) {
    CentreRow row;
    ASSERT_TRUE(row.cell);
    bool answered = false;
    QBButton* place = row.cell->placeCenterButton();
    row.press(place);
    // A copy of the row's own callback. The wrapper below calls this copy, so it passes an answer
    // on and does not call itself.
    auto first = row.mainWindow->callback;
    row.mainWindow->callback = [&, first](double x, double y) {
        answered = true;
        first(x, y);
    };
    row.press(place);
    EXPECT_FALSE(place->isPushed());
    // The second press is itself a request, made with an empty callback, so it raises the count
    // from 1 to 2.
    EXPECT_EQ(row.mainWindow->requests, 2);
    EXPECT_FALSE(row.mainWindow->hasCenterPickCallback()) << "cancelled with no callback";
    // Would be true if the cancel had run the old callback with some made-up point instead of
    // dropping it.
    EXPECT_FALSE(answered);
    EXPECT_EQ(row.point(), std::make_pair(0.5, 0.5));
    EXPECT_FALSE(row.stack.undo.canUndo());
}

TEST(QBVignetteControlCell, ResetIsAlwaysAStepAndLeavesAPendingPickArmed) {
    CentreRow row;
    ASSERT_TRUE(row.cell);
    row.press(row.cell->resetButton());
    EXPECT_EQ(row.stack.undo.undoCount(), 1u) << "even at (0.5, 0.5)";
    EXPECT_EQ(row.point(), std::make_pair(0.5, 0.5));

    row.press(row.cell->placeCenterButton());
    row.press(row.cell->resetButton());
    // Reset lets the toggle up although the window still holds the callback, so the button and the
    // pending pick can disagree. The answer below is written all the same.
    EXPECT_FALSE(row.cell->placeCenterButton()->isPushed());
    EXPECT_TRUE(row.mainWindow->hasCenterPickCallback()) << "the pick stays armed";
    row.mainWindow->answer(0.25, 0.75);
    EXPECT_EQ(row.point(), std::make_pair(0.25, 0.75));
}

TEST(QBVignetteControlCell, ARowMadeDuringAPickShowsItAndALateAnswerStillWritesTheCentre) {
    CentreRow row;
    ASSERT_TRUE(row.cell);
    row.press(row.cell->placeCenterButton());
    // Deleting the cell also takes it out of the window's children. The callback it handed to the
    // main window lives on and must not touch the deleted row when it is answered.
    delete row.cell;
    row.cell = row.makeCell();
    ASSERT_TRUE(row.cell);
    row.cell->setParent(&row.window);
    EXPECT_TRUE(row.cell->placeCenterButton()->isPushed()) << "the pending pick shows";
    // Clears the stack so that the single undo below can only take back the late answer.
    row.stack.settleAndForget();
    row.mainWindow->answer(0.75, 0.25);  // the first row's toggle is gone
    EXPECT_EQ(row.point(), std::make_pair(0.75, 0.25));
    row.stack.undo.undo();
    EXPECT_EQ(row.point(), std::make_pair(0.5, 0.5));
}

TEST(QBVignetteControlCell, AnOverlayOrASwitchedOffGroupDisablesBothButtons) {
    CentreRow row;
    ASSERT_TRUE(row.cell);
    // Gives the place button first, then the reset button. It asks the buttons afresh on every
    // call.
    auto usable = [&] {
        return std::make_pair(row.cell->placeCenterButton()->isUsable(), row.cell->resetButton()->isUsable());
    };
    EXPECT_EQ(usable(), std::make_pair(true, true));
    row.mainWindow->setOverlay(true);
    // Checked without settle(), so the row has to react while the notification is being posted.
    EXPECT_TRUE(row.cell->overlayActive());
    EXPECT_EQ(usable(), std::make_pair(false, false));
    // Another sender's announcement is not read.
    umbrix::NotificationCenter::defaultCenter().post(QBOverlayChangedNotification, &row);
    EXPECT_TRUE(row.cell->overlayActive());
    row.mainWindow->setOverlay(false);
    EXPECT_EQ(usable(), std::make_pair(true, true));
    row.group->setEnabled(false);
    uitest::settle();
    EXPECT_EQ(usable(), std::make_pair(false, false));
    // The group goes on again first, so that only the configurator's switch can be what disables
    // the buttons next.
    row.group->setEnabled(true);
    row.configurator.setCellsEnabled(false);
    uitest::settle();
    EXPECT_EQ(usable(), std::make_pair(false, false));
}
