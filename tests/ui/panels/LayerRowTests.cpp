// The layer rows of the layers panel on a real stack: renaming in place with
// undo, the opacity slider, the checkbox, inactive rows, the mask thumbnail
// and its orientation, the row colours and the context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <vector>

#include "LayersPanelFixture.h"
#include "document/QBMask.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBButton.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"

namespace {

QPoint labelCentre(QBLayerTableCellView* cell) { return cell->textField()->geometry().center(); }

// The events go straight to the text field, in its own coordinates, so what lies over it in the
// window plays no part. The single click before the double one is part of the gesture and must not
// start editing by itself.
void doubleClickName(QBLayerTableCellView* cell) {
    // QTest's double click: a press and release, then the double-click press.
    QTest::mouseClick(cell->textField(), Qt::LeftButton, Qt::NoModifier, cell->textField()->rect().center());
    QTest::mouseDClick(cell->textField(), Qt::LeftButton, Qt::NoModifier, cell->textField()->rect().center());
}

// The mask of `layer` made white in its top-left quadrant (stored rows run top first).
void paintTopLeftQuadrant(const QBLayerRef& layer) {
    // A failed ASSERT returns from this helper alone; the calling test runs on with the mask
    // unpainted.
    const auto mask = layer->mask();
    ASSERT_TRUE(mask);
    mask->setFirstLayerMode(false);
    // The quadrant is written over a cleared mask, so the other three quarters hold no leftovers
    // from earlier painting.
    mask->clear();
    // Whole-number halves: a mask 5 wide gives w = 2, and the odd column stays outside the white
    // part. The buffer below must hold exactly w * h bytes to match the rectangle passed with it.
    const auto w = std::int32_t(mask->width() / 2), h = std::int32_t(mask->height() / 2);
    mask->setUndoData(std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h), 255), {0, 0, w, h});
}

// Which quadrants of the thumbnail are white: top-left, top-right, bottom-left, bottom-right.
std::vector<bool> whiteQuadrants(const QImage& image) {
    // Samples the middle of each quarter, well away from the edges where scaling blends white into
    // black. A 40 x 20 image is read at (10, 5), (30, 5), (10, 15) and (30, 15), and a grey above
    // 200 counts as white, so the white need not be exactly 255. The results come in the order of
    // the points in the loop, which the expected lists below must follow.
    std::vector<bool> out;
    for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}})
        out.push_back(qGray(image.pixel(int(image.width() * fx), int(image.height() * fy))) > 200);
    return out;
}

}  // namespace

namespace {

// A layer reports opacity changes from the processing queue through the main
// queue: wait for the queue, then deliver what it posted.
void drainLayerNotifications() {
    // The empty job returns once the queue has reached it. Settling first could run before the
    // opacity report is posted, and the checks after it would then read the old value.
    umbrix::imageProcessingQueue().sync([] {});
    uitest::settle();
}

}  // namespace

TEST(QBLayerRow, ADoubleClickRenamesEmptyReturnKeepsEditingAndAClickOutsideCancels) {
    LayersPanel w(2);
    // Rows count from the top and layers from the bottom, so with two layers row 0 shows layer 1.
    QBLayerTableCellView* cell = w.cell(0);
    ASSERT_EQ(cell->labelText(), QStringLiteral("Layer 1"));
    QTest::mouseClick(cell->textField(), Qt::LeftButton, Qt::NoModifier, cell->textField()->rect().center());
    EXPECT_FALSE(cell->isEditing()) << "a single click does not edit";
    doubleClickName(cell);
    ASSERT_TRUE(cell->isEditing());
    EXPECT_TRUE(cell->editTextField()->isVisible());
    EXPECT_EQ(cell->editTextField()->text(), QStringLiteral("Layer 1"));

    cell->editTextField()->clear();
    // Return on the emptied field must leave the editor open; the next keys are typed into that
    // same edit.
    QTest::keyClick(cell->editTextField(), Qt::Key_Return);
    EXPECT_TRUE(cell->isEditing()) << "an empty name never commits";
    QTest::keyClicks(cell->editTextField(), QStringLiteral("Sky"));
    // A click elsewhere (the other row's slider area) cancels.
    QTest::mouseClick(w.rowView(1), Qt::LeftButton, Qt::NoModifier, QPoint(150, 40));
    // The cancelled edit drops the typed "Sky": label, layer name and undo history all stay as
    // they were before the double click.
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(cell->textField()->text(), QStringLiteral("Layer 1"));
    EXPECT_EQ(w.layer(1)->name(), "Layer 1");
    EXPECT_EQ(w.stack.undo.undoCount(), 0u);
}

TEST(QBLayerRow, ARenameIsUndoneAndRedoneAlsoAfterAReload) {
    LayersPanel w(3);
    // Row 1 is the middle one of three, so it shows layer 1 counted from either end.
    QBLayerTableCellView* cell = w.cell(1);
    doubleClickName(cell);
    ASSERT_TRUE(cell->isEditing());
    // The selected old name is replaced by the typing, so the result does not depend on where the
    // editor puts its cursor.
    cell->editTextField()->selectAll();
    QTest::keyClicks(cell->editTextField(), QStringLiteral("Sky"));
    QTest::keyClick(cell->editTextField(), Qt::Key_Return);
    uitest::settle();
    EXPECT_FALSE(cell->isEditing());
    EXPECT_EQ(w.layer(1)->name(), "Sky");
    EXPECT_EQ(cell->textField()->text(), QStringLiteral("Sky"));
    // The whole rename is one step, however many keys were typed. The undo has to reach both the
    // layer and the label of the row.
    EXPECT_EQ(w.stack.undo.undoCount(), 1u);
    w.stack.undo.undo();
    EXPECT_EQ(w.layer(1)->name(), "Layer 1");
    EXPECT_EQ(cell->textField()->text(), QStringLiteral("Layer 1"));
    w.stack.undo.redo();
    EXPECT_EQ(w.layer(1)->name(), "Sky");

    // After a move and a reload another row shows the layer: the undo still
    // renames that layer, and the row now showing it.
    w.panel->moveLayerFromIndex(2, 0);
    w.panel->reloadTableData();
    uitest::settle();
    // Layer 2 went directly above layer 0, so the stack 0, Sky, 2 became 0, 2, Sky from the
    // bottom. Sky now stands in row 0 instead of row 1, where it was renamed.
    ASSERT_EQ(w.rowNames(), (std::vector<std::string>{"Sky", "Layer 2", "Layer 0"}));
    // Steps come back last first, so the move has to be undone before the rename is reached.
    w.stack.undo.undo();  // the move
    w.stack.undo.undo();  // the rename
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Layer 0", "Layer 1", "Layer 2"}));
    // With both steps undone, row 1 shows layer 1 again and must carry the old name; row 0 must
    // not have kept "Sky" from the time it showed that layer.
    EXPECT_EQ(w.cell(1)->textField()->text(), QStringLiteral("Layer 1"));
    EXPECT_EQ(w.cell(0)->textField()->text(), QStringLiteral("Layer 2"));
}

TEST(QBLayerRow, AnOpacityDragIsOneUndoStepAndAnOutsideChangeMovesOnlyAnIdleSlider) {
    LayersPanel w(2);
    // The base is active at first, and a row above the active one only selects on a click. This
    // click activates layer 1, so that the drag below reaches the slider.
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    // The history must be empty here, because the count after the drag expects the drag's step
    // alone.
    w.stack.settleAndForget();
    QBLayerTableCellView* cell = w.cell(0);
    QBSliderView* view = cell->slider()->sliderView();
    ASSERT_EQ(cell->slider()->value(), 100.0);
    const QRectF work = view->workFrame(), thumb = view->thumbFrame();
    // Searches for the nearest whole offset to the left at which the thumb's centre stands for 40
    // percent. With a track 200 wide from x = 0 and the centre at 200, an offset of -119 gives
    // 40.5, which rounds to 41, and -120 gives 40. Taking the frames from the view keeps the test
    // free of fixed pixel positions.
    int dx = 0;
    for (int d = 0; d > -400; --d)
        if (std::round(100.0 * (thumb.center().x() + d - work.x()) / work.width()) == 40) {
            dx = d;
            break;
        }
    // An unsuccessful search leaves dx at 0 and stops the test here. The bound also keeps dx / 3
    // from being zero, so the first move below really moves.
    ASSERT_LT(dx, -4);
    const QPoint start = thumb.center().toPoint();
    // One press, several moves and one release make up the drag. The layer may change at each
    // move, yet the whole must end as a single undo step.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(view, start + QPoint(dx / 3, 0));
    QTest::mouseMove(view, start + QPoint(2 * dx / 3, 0));
    QTest::mouseMove(view, start + QPoint(dx, 0));
    // Mid-drag, a change from elsewhere does not move the slider.
    w.layer(1)->setOpacity(70, false);
    drainLayerNotifications();
    // The notification has been delivered by now, so a slider that followed it during the drag
    // would show 70.
    EXPECT_NE(cell->slider()->value(), 70.0);
    QTest::mouseMove(view, start + QPoint(dx, 0));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
    drainLayerNotifications();
    // The drag wins: the layer ends at 40 although 70 was set in between.
    EXPECT_EQ(w.layer(1)->opacity(), 40.0f);
    EXPECT_EQ(w.stack.undo.undoCount(), 1u);
    // Undo goes to 100, the value from before the press, and not to the 70 set during the drag,
    // which left no step of its own.
    w.stack.undo.undo();
    drainLayerNotifications();
    EXPECT_EQ(w.layer(1)->opacity(), 100.0f);
    EXPECT_EQ(cell->slider()->value(), 100.0) << "the idle slider follows";
    // Another layer's change leaves this row alone.
    w.layer(0)->setOpacity(20, false);
    drainLayerNotifications();
    EXPECT_EQ(cell->slider()->value(), 100.0);
    // Layer 0 is the base and stands in row 1, so that slider moves to 20 while row 0 stays at
    // 100.
    EXPECT_EQ(w.cell(1)->slider()->value(), 20.0);
}

TEST(QBLayerRow, TheBaseCheckboxIsOffLimitsAndRowsAboveTheActiveOneOnlySelect) {
    LayersPanel w(3);
    // With three layers the base is row 2, the last one. Its box shows on but cannot be used.
    EXPECT_FALSE(w.cell(2)->checkBox()->isUsable()) << "the base layer is never switched off here";
    EXPECT_TRUE(w.cell(2)->checkBox()->isPushed());
    // The base is active: the rows above are inactive and show their boxes off.
    for (int row : {0, 1}) {
        // An inactive row shows its box off whatever the layer's own state is: layer 2 is still
        // enabled, as the check after the first click confirms.
        EXPECT_FALSE(w.cell(row)->active());
        EXPECT_FALSE(w.cell(row)->checkBox()->isPushed());
    }
    QBLayerTableCellView* top = w.cell(0);
    // Clicks go through the window, which finds the widget under the pointer.
    const QPoint box = top->checkBox()->mapTo(&w.window, top->checkBox()->rect().center());
    // Sending the click to the window lets the widget under the pointer be looked up. A click sent
    // to the checkbox itself would skip that lookup and could not show that the row takes it.
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_TRUE(w.layer(2)->enabled()) << "the click went to the row, not the checkbox";
    EXPECT_EQ(QBLayerCoordinator::activeLayer(), w.layer(2)) << "and selected it";
    EXPECT_TRUE(top->active());
    EXPECT_TRUE(top->checkBox()->isPushed());
    // Now the checkbox works, without an undo step.
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, box);
    // The same point now hits the checkbox, since the first click made the row active. The first
    // click selects and the second switches the layer off.
    EXPECT_FALSE(w.layer(2)->enabled());
    uitest::settle();
    EXPECT_EQ(w.stack.undo.undoCount(), 0u);
}

TEST(QBLayerRow, TheThumbnailShowsTheMaskTurnedByTheOrientation) {
    LayersPanel w(2);
    paintTopLeftQuadrant(w.layer(1));
    uitest::settle();
    QBLayerTableCellView* cell = w.cell(0);
    ASSERT_FALSE(cell->thumbnail().isNull());
    EXPECT_EQ(whiteQuadrants(cell->thumbnail()), (std::vector<bool>{true, false, false, false}));
    // The mask is painted once and stays the same; the white corner is expected to travel with the
    // orientation. Under 6, a quarter turn clockwise, the top-left corner lands at the top right.
    // The last case goes back to 1 and must give the first picture again.
    const struct {
        int orientation;
        std::vector<bool> white;
    } cases[] = {
        {3, {false, false, false, true}},  // turned half round
        {6, {false, true, false, false}},  // a quarter turn clockwise
        {8, {false, false, true, false}},  // a quarter turn anticlockwise
        {1, {true, false, false, false}},
    };
    for (const auto& c : cases) {
        w.stack.controller->setOrientation(c.orientation);
        uitest::settle();
        EXPECT_EQ(whiteQuadrants(cell->thumbnail()), c.white) << "orientation " << c.orientation;
    }
}

TEST(QBLayerRow, MaskReportsRedrawOnceATurnAndOnlyForTheRowsOwnMask) {
    LayersPanel w(3);
    QBLayerTableCellView* cell = w.cell(0);
    // These references keep both masks alive for the whole test, so the old mask can still be
    // named as a sender after the layer has been given another.
    const auto own = w.layer(2)->mask();
    const auto other = w.layer(1)->mask();
    ASSERT_TRUE(own && other);
    // Redraws still waiting from the setup must run before the count is read, or they would be
    // added to those counted below.
    uitest::settle();
    const int before = cell->thumbnailRedraws();
    auto& center = umbrix::NotificationCenter::defaultCenter();
    for (int i = 0; i < 5; ++i) center.post(QBMaskDidChangeNotification, other.get());
    uitest::settle();
    EXPECT_EQ(cell->thumbnailRedraws(), before) << "another layer's mask";
    // All five posts are made before the event loop runs again, so the row can gather them into
    // one redraw. A settle between the posts would allow one redraw for each.
    for (int i = 0; i < 5; ++i) center.post(QBMaskDidChangeNotification, own.get());
    uitest::settle();
    EXPECT_EQ(cell->thumbnailRedraws(), before + 1) << "five brush steps, one redraw";
    // A replaced mask is followed.
    const auto replacement = QBMask::create(own->size());
    w.layer(2)->setMask(replacement);
    uitest::settle();
    // The count is read anew because the replacement itself causes redraws; how many is left open,
    // at least one.
    const int afterReplace = cell->thumbnailRedraws();
    EXPECT_GT(afterReplace, before + 1);
    // Both posts fall into one turn of the event loop, so the count may rise by one and no more.
    center.post(QBMaskDidChangeNotification, own.get());
    center.post(QBMaskDidChangeNotification, replacement.get());
    uitest::settle();
    EXPECT_EQ(cell->thumbnailRedraws(), afterReplace + 1);
}

TEST(QBLayerRow, RowsDrawTheirColoursAndOpenTheMenuOnlyWhileEnabled) {
    LayersPanel w(3);
    // Row 1 becomes the selected row, row 0 stays a plain one and row 2 is the base, which gives
    // the three looks compared below.
    QTest::mouseClick(w.rowView(1), Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    ASSERT_TRUE(w.rowView(1)->isSelected());
    for (qreal ratio : {1.0, 2.0}) {
        const QImage plain = uitest::renderWidget(*w.rowView(0), ratio);
        const QImage selected = uitest::renderWidget(*w.rowView(1), ratio);
        const QImage base = uitest::renderWidget(*w.rowView(2), ratio);
        // The last line of a row is h - 1. There the plain row has its separator, the selected row
        // its outline and the base row just its background.
        const int h = QBTableView::kRowHeight;
        EXPECT_EQ(uitest::probe(plain, 284, 2), QColor(48, 48, 48));
        EXPECT_EQ(uitest::probe(plain, 284, h - 1), QColor(29, 29, 29)) << "separator";
        EXPECT_EQ(uitest::probe(selected, 284, 4), QColor(65, 65, 65));
        EXPECT_EQ(uitest::probe(selected, 284, 0), QColor(201, 174, 110)) << "outline";
        EXPECT_EQ(uitest::probe(selected, 284, h - 1), QColor(201, 174, 110)) << "no separator when selected";
        EXPECT_EQ(uitest::probe(base, 284, h - 1), QColor(48, 48, 48)) << "the base row has none";
    }
    // Control-click opens the row's menu.
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::ControlModifier, QPoint(200, 8));
    // The click has to return with the menu still open. A menu run in a nested loop would hold the
    // test at the click until it was closed.
    QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup, w.rowView(0)->rowMenu());
    // The first menu must be gone before the second click, or the check for no popup would find
    // this one.
    popup->close();
    uitest::settle();
    w.panel->setControlsEnabled(false);
    QTest::mouseClick(w.rowView(0), Qt::LeftButton, Qt::ControlModifier, QPoint(200, 8));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(QBLayerRow, BadInputNoLayerAndAVeryLongName) {
    // This cell stands alone, without panel, table or stack, and must cope with having no layer.
    QBLayerTableCellView cell;
    cell.setCellLayer(nullptr);
    EXPECT_TRUE(cell.thumbnail().isNull());
    EXPECT_TRUE(cell.textField()->text().isEmpty());

    LayersPanel w(2);
    const QString longName(10000, QLatin1Char('n'));
    w.cell(0)->setLayerName(longName);
    // The letter takes one byte, so the stored size equals the number of characters typed.
    EXPECT_EQ(w.layer(1)->name()->size(), 10000u) << "stored as typed";
    EXPECT_EQ(w.cell(0)->labelText(), longName);
    EXPECT_LT(w.cell(0)->textField()->text().size(), 200) << "the label shows it shortened";
    // The shortened text ends in an ellipsis, U+2026. The full name stays available through
    // labelText(), so shortening touches the display and not the name.
    EXPECT_TRUE(w.cell(0)->textField()->text().endsWith(QChar(0x2026)));
    // Taking the stack away must empty the table, not leave rows for layers that are gone.
    w.panel->setLayerController(nullptr);
    EXPECT_EQ(w.table()->numberOfRows(), 0);
}
