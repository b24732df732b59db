// The preset strip on a real layer stack of the chart: the thumbnail cache
// and its pending marker, what drops it, the empty-group messages, applying a
// preset by click and by key, and undo.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <functional>

#include "PresetStripFixture.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBNotificationNames.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/panels/strip/QBCollectionView.h"

using presetstrip::StripOnChart;

namespace presetstrip {

// A parent that records the keys its children leave to it.
class KeyRecordingParent : public QWidget {
public:
    // Kept in order of arrival, so one comparison checks both which keys came through and their
    // sequence.
    std::vector<int> keys;

protected:
    // A key gets here only when the focused child leaves it ignored, as Qt then offers it to the
    // parent. The base class is not called, so the event stays accepted and goes no further up.
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

}  // namespace presetstrip

// Pending presets are tracked by hash, so two cells with the same preset share one marker. The
// first ask starts the render and owns the answer; the second finds the marker and is left blank
// until it asks again. The counts trace this: one render after showing two cells, and still one
// after the refresh.
TEST(QBPresetCollectionController, TwoAsksForOnePendingPresetStartOneRenderAndOnlyTheFirstIsAnswered) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    ASSERT_TRUE(bright);
    // The same preset in two cells: the second ask finds the marker.
    s.show({bright, bright}, s.builtInIndex());
    // Checked straight after showing, before the event loop runs again, so the render has not yet
    // had a chance to deliver its picture and clear the marker.
    EXPECT_TRUE(s.strip->isPending(bright->hash()));
    EXPECT_EQ(s.strip->renderCount(), 1u);
    auto* first = s.strip->cells()[0];
    auto* second = s.strip->cells()[1];
    // Only the first cell is awaited. The fixture's wait for all thumbnails would sit out its full
    // minute here, because the second cell stays at opacity 0.
    ASSERT_TRUE(uitest::waitUntil([&] { return first->thumbnailOpacity() == 1.0; }, 60000));
    // One more run of the loop gives a stray late answer to the second cell time to arrive;
    // without it the zero opacity below could be read too early.
    uitest::settle();
    EXPECT_TRUE(s.strip->hasThumbnail(bright->hash()));
    EXPECT_EQ(second->thumbnailOpacity(), 0.0) << "the second ask got an answer";
    EXPECT_TRUE(second->backgroundImageView()->backgroundImage().isNull());
    EXPECT_FALSE(first->backgroundImageView()->backgroundImage().isNull());
    // Asked again, both are answered from the cache at once.
    s.strip->refreshThumbnails();
    // No loop runs between the refresh and this check, so a cached answer must set the opacity to
    // 1 synchronously, with no fade to wait for.
    EXPECT_EQ(second->thumbnailOpacity(), 1.0);
    EXPECT_EQ(s.strip->renderCount(), 1u);
    // The picture has the thumbnail's pixel size (give or take the stack's rounding).
    const QSize shown = first->backgroundImageView()->backgroundImage().size();
    // Within one pixel either way is accepted on each side, so a width of 101 would pass for a
    // preview size of 100.
    EXPECT_NEAR(shown.width(), QBPresetCellController::previewSize().width(), 1);
    EXPECT_NEAR(shown.height(), QBPresetCellController::previewSize().height(), 1);
}

// A render that yields no picture must not be repeated on each refresh. The pending marker stays
// behind as the memory of that, and only dropping the cache removes it, so the render count goes
// 1, 1, 1 through two refreshes and then 2 after the reload.
TEST(QBPresetCollectionController, AnEmptyAnswerKeepsTheMarkerUntilTheCacheIsDropped) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    // No enabled layer at or below the active one: the stack answers with
    // nothing, before it returns.
    s.stack.layer->setEnabled(false);
    // The layer is switched off after the fixture has written its presets and before the strip
    // shows them, so the very first ask already meets a stack with nothing to draw.
    s.show({bright}, s.builtInIndex());
    uitest::settle();
    EXPECT_TRUE(s.strip->isPending(bright->hash()));
    EXPECT_EQ(s.strip->renderCount(), 1u);
    s.strip->refreshThumbnails();
    s.strip->refreshThumbnails();
    EXPECT_EQ(s.strip->renderCount(), 1u) << "a preset without a picture is asked again";
    // Full opacity alone does not prove that a picture came: here it goes with a null image. That
    // is why the end of this test also asks for the cached thumbnail after waiting on the opacity.
    EXPECT_EQ(s.strip->cells()[0]->thumbnailOpacity(), 1.0);  // faded in, blank
    EXPECT_TRUE(s.strip->cells()[0]->backgroundImageView()->backgroundImage().isNull());

    s.stack.layer->setEnabled(true);
    // Switching the layer on is not enough by itself, as the old marker would still block the ask.
    // The reload clears it and starts the second render at once, before the loop runs.
    s.strip->reloadAllItems();
    EXPECT_EQ(s.strip->renderCount(), 2u);
    ASSERT_TRUE(s.waitForThumbnails());
    EXPECT_TRUE(s.strip->hasThumbnail(bright->hash()));
}

// Thumbnails show the presets on top of what the rest of the stack yields, so changes to that
// input drop them, while the active layer's own values do not. Each row builds a fresh strip with
// two presets: two renders at the start, four after a drop, still two otherwise.
TEST(QBPresetCollectionController, CacheDropsFollowTheEventTable) {
    struct Row {
        const char* event;
        // Gets the row's own fixture and the inactive layer above the active one, so a row can
        // change either layer.
        std::function<void(StripOnChart&, const QBLayerRef& upper)> act;
        bool drops;
    };
    const Row rows[] = {
        {"new cropped image",
         [](StripOnChart& s, const QBLayerRef&) {
             // The controller is passed as the sender. The last row posts from the same controller
             // under another name and must drop nothing, so the name of the notification decides
             // as well.
             umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerNewCroppedImageIsSetNotification,
                                                              s.stack.controller.get());
         },
         true},
        {"another active layer", [](StripOnChart&, const QBLayerRef& upper) { QBLayerCoordinator::activateLayer(upper); },
         true},
        {"another layer's state",
         [](StripOnChart&, const QBLayerRef& upper) {
             // The upper layer is not the active one here, which sets this row apart from the
             // later one that makes the same exposure change on the active layer.
             upper->parameterWithIdentifier(QBExposureEffect::exposureIdentifier())->setValue(40);
         },
         true},
        {"the active layer's blend mode", [](StripOnChart& s, const QBLayerRef&) { s.stack.layer->setBlendMode(3, true); },
         true},
        {"the active layer's source",
         [](StripOnChart& s, const QBLayerRef&) {
             // The flag is flipped rather than set to a fixed value, so the row is a real change
             // whatever the layer started with.
             s.stack.layer->setUseOriginalSource(!s.stack.layer->useOriginalSource(), true);
         },
         true},
        {"the active layer's own state", [](StripOnChart& s, const QBLayerRef&) { s.exposure()->setValue(40); },
         false},
        {"a layer of another document",
         [](StripOnChart&, const QBLayerRef&) {
             const auto other = QBLayerController::create();
             other->layers().front()->parameterWithIdentifier(QBExposureEffect::exposureIdentifier())->setValue(40);
             // The loop runs inside the row, while the other controller is still held, so reports
             // queued by its layer are delivered before it is let go.
             uitest::settle();
         },
         false},
        {"a new image",
         [](StripOnChart& s, const QBLayerRef&) {
             umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerNewImageIsSetNotification,
                                                              s.stack.controller.get());
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        StripOnChart s;
        // A second layer above the active bottom one.
        const QBLayerRef upper = s.stack.controller->addLayerAboveLayer(s.stack.layer);
        // Adding a layer may change which one is active, so the bottom layer is made active
        // explicitly. Settling next delivers the reports of this setup before the strip shows
        // anything; otherwise they could count as the row's event.
        QBLayerCoordinator::activateLayer(s.stack.layer);
        s.stack.settleAndForget();
        const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
        const QBPresetRef dark = s.preset(s.builtInIndex(), "Dark");
        s.show({bright, dark}, s.builtInIndex());
        ASSERT_TRUE(s.waitForThumbnails());
        // A copy of the list of cell pointers. Comparing it later tells whether the same widgets
        // are still in place, not merely cells with equal content.
        const auto cellsBefore = s.strip->cells();
        ASSERT_EQ(s.strip->renderCount(), 2u);

        row.act(s, upper);
        // Layer reports come through the main queue.
        uitest::waitUntil([&] { return s.strip->renderCount() > 2; }, 1000);
        // The wait above is not asserted because it means something different per case: with a
        // drop it ends as soon as the count passes 2, and without one it runs its full second so
        // that a late render would still be caught below.
        if (row.drops) {
            EXPECT_EQ(s.strip->renderCount(), 4u) << "each preset renders again";
            EXPECT_NE(s.strip->cells(), cellsBefore) << "the cells are made anew";
            EXPECT_TRUE(s.waitForThumbnails());
        } else {
            EXPECT_EQ(s.strip->renderCount(), 2u);
            EXPECT_EQ(s.strip->cells(), cellsBefore);
            EXPECT_TRUE(s.strip->hasThumbnail(bright->hash()));
            EXPECT_TRUE(s.strip->hasThumbnail(dark->hash()));
        }
    }
}

// What shows depends on the group index and on the list handed to the strip. The built-in group
// has two presets in the catalogue, yet an empty list for it brings up the general message.
TEST(QBPresetCollectionController, EmptyGroupsShowTheirOwnMessage) {
    struct Row {
        const char* group;
        // The first two flags choose the group and are not set together in any row; with both
        // false the built-in group is used.
        bool favorites, user, filled;
        bool message, favoritesInfo, userInfo;
    };
    const Row rows[] = {
        {"favourites, empty", true, false, false, false, true, false},
        {"user presets, empty", false, true, false, false, false, true},
        {"another group, empty", false, false, false, true, false, false},
        {"favourites, filled", true, false, true, false, false, false},
        {"another group, filled", false, false, true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        StripOnChart s;
        const std::size_t index = row.favorites ? s.favoritesIndex() : row.user ? s.userIndex() : s.builtInIndex();
        std::vector<QBPresetRef> presets;
        // The filled favourites row hands over Bright without marking it as a favourite, so the
        // strip must go by the list it is given.
        if (row.filled) presets.push_back(s.preset(s.builtInIndex(), "Bright"));
        s.show(presets, index);
        QWidget* view = s.strip->view();
        // Visibility is asked relative to the strip's view, so the result does not hang on whether
        // the windows above it are on screen.
        EXPECT_EQ(s.strip->noPresetsMessageField()->isVisibleTo(view), row.message);
        EXPECT_EQ(s.strip->noFavoritesInfoView()->isVisibleTo(view), row.favoritesInfo);
        EXPECT_EQ(s.strip->noCustomPresetsInfoView()->isVisibleTo(view), row.userInfo);
    }
}

// Applying a preset sets the values, the opacity from the preset's amount, and the selection. Undo
// must restore all three without applying the earlier preset again, since that would overwrite an
// opacity changed in between.
TEST(QBPresetCollectionController, AClickIsOneUndoStepAndItsUndoMovesTheSelectionBackLeavingTheOpacity) {
    StripOnChart s;
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    const QBPresetRef dark = s.preset(s.builtInIndex(), "Dark");
    // Dark gets an amount of its own while Bright keeps its default, so the opacity tells which
    // preset was applied: 100 for Bright, 40 for Dark.
    dark->setAmount(40);
    s.stack.showWhole(200);
    s.show({bright, dark}, s.builtInIndex());
    ASSERT_TRUE(s.waitForThumbnails());

    // Bright applied by a click, then the opacity changed elsewhere.
    QTest::mouseClick(s.strip->cells()[0], Qt::LeftButton, {}, QPoint(30, 30));
    uitest::settle();
    ASSERT_EQ(QBLayerCoordinator::activePreset(), bright);
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 100.0f);
    EXPECT_FLOAT_EQ(s.exposure()->value(), 20.0f);
    // 70 matches neither preset's amount. If undo reapplied Bright the opacity would come back as
    // 100, so 70 after the undo proves that the recorded value was restored.
    s.stack.layer->setOpacity(70.0f, false);
    s.stack.settleAndForget();
    // Taken after the opacity change and after settling, so it is the exact state that undoing the
    // next click has to bring back.
    const auto before = s.stack.preview();

    QTest::mouseClick(s.strip->cells()[1], Qt::LeftButton, {}, QPoint(30, 30));
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), dark);
    EXPECT_EQ(s.strip->selectedIndex(), 1);
    EXPECT_TRUE(s.strip->cells()[1]->isSelected());
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 40.0f);
    EXPECT_FLOAT_EQ(s.exposure()->value(), -20.0f);
    // The history was cleared after the first click, so this one step is the second click's and
    // covers values, opacity and active preset together.
    EXPECT_EQ(s.stack.undo.undoCount(), 1u);
    EXPECT_FALSE(samePixels(before, s.stack.preview())) << "the preview did not re-render";
    // The active layer's own change keeps the thumbnails.
    EXPECT_EQ(s.strip->renderCount(), 2u);

    s.stack.undo.undo();
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), bright);
    EXPECT_EQ(s.strip->selectedIndex(), 0);
    EXPECT_TRUE(s.strip->cells()[0]->isSelected());
    EXPECT_FALSE(s.strip->cells()[1]->isSelected());
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 70.0f) << "the selection's move set the opacity";
    EXPECT_FLOAT_EQ(s.exposure()->value(), 20.0f);
    EXPECT_TRUE(samePixels(before, s.stack.preview()));
    // A click on the selected cell changes nothing.
    QTest::mouseClick(s.strip->cells()[0], Qt::LeftButton, {}, QPoint(30, 30));
    uitest::settle();
    // The undo above used up the only step, so a click on the already selected cell that recorded
    // anything would show here.
    EXPECT_FALSE(s.stack.undo.canUndo());
}

// The arrow keys move the selection and apply the preset they land on. They are consumed by the
// row even at its end, while keys it has no use for travel on to the parent widget.
TEST(QBPresetCollectionController, ArrowKeysMoveAndApplyOtherKeysReachTheParent) {
    StripOnChart s;
    presetstrip::KeyRecordingParent parent;
    s.strip->view()->setParent(&parent);
    parent.resize(600, 200);
    parent.show();
    const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
    const QBPresetRef dark = s.preset(s.builtInIndex(), "Dark");
    // An amount other than 100 makes it visible that the keyboard path sets the opacity as a click
    // does.
    bright->setAmount(60);
    s.show({bright, dark}, s.builtInIndex());
    QBCollectionView* row = s.strip->collectionView();
    row->setFocus();

    // Right without a selection applies the first preset, amount included.
    QTest::keyClick(row, Qt::Key_Right);
    uitest::settle();
    EXPECT_EQ(s.strip->selectedIndex(), 0);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), bright);
    EXPECT_FLOAT_EQ(s.stack.layer->opacity(), 60.0f);
    QTest::keyClick(row, Qt::Key_Right);
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), dark);
    // Right on the last cell does nothing.
    s.stack.settleAndForget();
    // The history was just cleared, so a Right that applied Dark a second time would leave a step
    // to undo.
    QTest::keyClick(row, Qt::Key_Right);
    uitest::settle();
    EXPECT_EQ(s.strip->selectedIndex(), 1);
    EXPECT_FALSE(s.stack.undo.canUndo());
    QTest::keyClick(row, Qt::Key_Left);
    uitest::settle();
    EXPECT_EQ(QBLayerCoordinator::activePreset(), bright);
    // Four arrow presses have been sent by now, one of them on the last cell where nothing moved,
    // and none may have been passed on.
    EXPECT_TRUE(parent.keys.empty());

    // Other keys are the window's.
    QTest::keyClick(row, Qt::Key_B);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(parent.keys, (std::vector<int>{Qt::Key_B, Qt::Key_Space}));

    // An empty strip: nothing at all.
    s.strip->setVisiblePresets({});
    s.stack.settleAndForget();
    QTest::keyClick(row, Qt::Key_Right);
    QTest::keyClick(row, Qt::Key_Left);
    uitest::settle();
    // -1 stands for no selection; emptying the strip must leave it there, whichever arrow is
    // pressed.
    EXPECT_EQ(s.strip->selectedIndex(), -1);
    EXPECT_FALSE(s.stack.undo.canUndo());
    // The parent was declared after the fixture and is destroyed first. As a child, the view would
    // be deleted with it while the strip still exists, so it is detached before that.
    s.strip->view()->setParent(nullptr);
}

// Both rounds tell the fixture not to attach the chart's stack, which has an image. The first
// leaves the strip without a controller; the second has set one that was never given a picture.
TEST(QBPresetCollectionController, WithoutAStackOrAnImageNothingRendersAndThumbnailsStayBlank) {
    for (const bool withStack : {false, true}) {
        SCOPED_TRACE(withStack ? "a stack without an image" : "no stack");
        StripOnChart s;
        const QBPresetRef bright = s.preset(s.builtInIndex(), "Bright");
        if (withStack) s.strip->setLayerController(QBLayerController::create());
        s.show({bright}, s.builtInIndex(), false);
        uitest::settle();
        EXPECT_EQ(s.strip->renderCount(), 0u);
        EXPECT_EQ(s.strip->cachedCount(), 0u);
        // Opacity 0 means that no answer came. A stack that answers with nothing is different:
        // there the cell does fade in, but blank.
        EXPECT_EQ(s.strip->cells()[0]->thumbnailOpacity(), 0.0);
        EXPECT_TRUE(s.strip->cells()[0]->backgroundImageView()->backgroundImage().isNull());
    }
}

TEST(QBPresetCollectionController, AVerticalWheelScrollsTheRowSideways) {
    StripOnChart s;
    std::vector<QBPresetRef> many;
    // Six rounds over two names give twelve cells. Repeating presets is fine because only the
    // row's width matters here.
    for (int i = 0; i < 6; ++i)
        for (const char* name : {"Bright", "Dark"}) many.push_back(s.preset(s.builtInIndex(), name));
    s.show(many, s.builtInIndex(), false);
    QBCollectionView* row = s.strip->collectionView();
    QScrollBar* bar = row->horizontalScrollBar();
    // Without an overflow the bar could not move and the wheel check would say nothing about the
    // row, so the test stops here.
    ASSERT_GT(bar->maximum(), 0);
    // An angle of -120 on the vertical axis is one wheel notch towards the user. The horizontal
    // part is zero, so any movement of the bar comes from turning the vertical delta sideways.
    QWheelEvent down(QPointF(50, 50), row->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // Scroll areas receive wheel events through their viewport, so the event is sent there rather
    // than to the row itself.
    QApplication::sendEvent(row->viewport(), &down);
    EXPECT_GT(bar->value(), 0);
}

TEST(QBPresetCollectionController, TheStripBackgroundShowsBetweenAndBesideTheCells) {
    StripOnChart s;
    s.show({s.preset(s.builtInIndex(), "Bright"), s.preset(s.builtInIndex(), "Dark")}, s.builtInIndex(), false);
    uitest::settle();
    QWidget* strip = s.strip->view();
    const QImage shot = strip->grab().toImage();
    // The reference colour is taken near the right edge at half height, beside the cells; the two
    // other places must match it exactly.
    const QColor background = shot.pixelColor(strip->width() - 2, strip->height() / 2);
    QWidget* first = s.strip->collectionView()->items().at(0);
    QWidget* second = s.strip->collectionView()->items().at(1);
    // The two-point gap between the cells, and the row's margin above them.
    const QPoint gap = second->mapTo(strip, QPoint(-1, second->height() / 2));
    // Mapping a point at -1 in a cell's own coordinates gives the pixel just outside it: left of
    // the second cell for the gap, above the first one for the margin.
    const QPoint above = first->mapTo(strip, QPoint(first->width() / 2, -1));
    for (const QPoint& p : {gap, above}) {
        SCOPED_TRACE(testing::Message() << "at " << p.x() << "," << p.y());
        EXPECT_EQ(shot.pixelColor(p), background);
    }
    // Equal colours would also pass on a pale strip. Lightness runs from 0 to 255, so this asks
    // for the darker half.
    EXPECT_LT(background.lightness(), 128);
}

// Qt may destroy the view while its controller lives on. The controller must notice, since later
// notifications and calls still reach it, and the fixture destroys it afterwards.
TEST(QBPresetCollectionController, AStripWhoseWindowIsGoneIgnoresLaterEvents) {
    StripOnChart s;
    s.show({s.preset(s.builtInIndex(), "Bright")}, s.builtInIndex());
    delete s.strip->view();
    // With a living view this notification drops the thumbnails and makes the cells anew, so it
    // would touch the deleted widgets if the controller still held them.
    umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerNewCroppedImageIsSetNotification,
                                                     s.stack.controller.get());
    // Called directly, because the widget that would have turned a key press into this call is
    // gone.
    s.strip->moveToDirection(QBCollectionView::kRightArrowKeyCode);
    uitest::settle();
    EXPECT_TRUE(s.strip->cells().empty());
}
