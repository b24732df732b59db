// The frame picker and the photo-frame row: the grid rule (and its narrow
// widths), the offered frames, picks on a real layer with undo, and the
// frame pictures (missing ones give empty buttons).
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>

#include "LayerOnChart.h"
#include "PickerFixtures.h"
#include "document/QBLayerCoordinator.h"
#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/panels/cells/QBFramesCellView.h"
#include "ui/panels/pickers/QBFrameImages.h"
#include "ui/panels/pickers/QBFramesSelectionViewController.h"
#include "ui/support/UiTestSupport.h"

using Picker = QBFramesSelectionViewController;

// Origins are measured from the bottom, so the first row has the largest y. With 68-point tiles, a
// width of 300 holds 4 columns and leaves 28 points, which over 3 gaps is 9.33, cut to 9. Columns
// then step by 77, and 12 frames make 3 rows of 2 * 77 + 68 = 222, putting the first row at 222 -
// 68 = 154.
TEST(QBFramesSelectionViewController, GridColumnsGapRowsAndCentring) {
    // The content field is the height of the rows alone; height is the larger of that and
    // scrollHeight. firstRowX has one entry for each column.
    struct Case {
        double width, scrollHeight;
        int columns;
        double gap;
        int rows;
        double content, height;
        std::vector<double> firstRowX;
        double firstY;
    };
    const Case cases[] = {
        {300, 0, 4, 9, 3, 222, 222, {0, 77, 154, 231}, 154},
        // A taller scroll view centres the grid: (300 - 222) / 2 above and below.
        {300, 300, 4, 9, 3, 222, 300, {0, 77, 154, 231}, 154 + 39},
        {136, 0, 2, 0, 6, 5 * 68 + 68, 408, {0, 68}, 340},
        // Narrower than two columns: one column, no gap (no division by zero).
        {100, 0, 1, 0, 12, 11 * 68 + 68, 816, {0}, 748},
        {50, 0, 1, 0, 12, 816, 816, {0}, 748},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Picker::Grid g = Picker::gridFor(c.width, 12, c.scrollHeight);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.gap, c.gap);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.contentHeight, c.content);
        EXPECT_EQ(g.height, c.height);
        // This must stop the test on a wrong count, since the origins are indexed directly below.
        ASSERT_EQ(g.origins.size(), 12u);
        for (std::size_t i = 0; i < c.firstRowX.size(); ++i) {
            EXPECT_EQ(g.origins[i].x(), c.firstRowX[i]);
            EXPECT_EQ(g.origins[i].y(), c.firstY);
        }
        // The next row starts at x 0, one step lower; the last frame is in the bottom row.
        EXPECT_EQ(g.origins[std::size_t(c.columns)].x(), 0);
        EXPECT_EQ(g.origins[std::size_t(c.columns)].y(), c.firstY - (c.gap + 68));
        // Half of the spare height lies under the bottom row: 0 when the content fills the view,
        // 39 for 222 in 300.
        EXPECT_EQ(g.origins.back().y(), (c.height - c.content) / 2);
    }
    EXPECT_TRUE(Picker::gridFor(0, 12, 100).origins.empty()) << "a view not laid out yet builds nothing";
}

// A new picker is expected to be laid out for a width of 300 without setFramesWidth being called.
TEST(QBFramesSelectionViewController, ThePickerPlacesItsButtonsByTheGridAtAnyWidth) {
    Picker picker;
    ASSERT_EQ(picker.buttons().size(), 12u);
    const double h = picker.framesView()->height();
    const Picker::Grid g = Picker::gridFor(300, 12, picker.scrollView()->height());
    for (std::size_t i = 0; i < 12; ++i) {
        // Widget y runs downwards while grid y runs upwards, so the top edge is the view height
        // less the origin and the tile height. In a 222-point view the first row gives 222 - 154 -
        // 68 = 0.
        EXPECT_EQ(picker.buttons()[i]->geometry(),
                  QRect(int(g.origins[i].x()), int(h - g.origins[i].y() - 68), 68, 68));
    }
    // Both widths give a single column, so the second button must fall under the first at x 0. The
    // buttons are fetched anew after each width change rather than kept from before it.
    for (int width : {100, 50}) {
        picker.setFramesWidth(width);
        ASSERT_EQ(picker.buttons().size(), 12u);
        EXPECT_EQ(picker.buttons()[1]->x(), 0) << width;
    }
}

TEST(QBFramesSelectionViewController, OffersTheElevenBuiltInFramesAndTheEmptyFrameLast) {
    struct Row {
        const char* name;
        int frm, simple;
        float scale;
    };
    const Row rows[] = {{"V&N Frame 1", 1, 0, 0.6f},  {"V&N Frame 2", 2, 0, 0.6f},  {"V&N Frame 3", 3, 0, 0.6f},
                        {"V&N Frame 4", 4, 1, 0.6f},  {"V&N Frame 5", 5, 1, 0.3f},  {"V&N Frame 6", 6, 1, 1.0f},
                        {"V&N Frame 7", 7, 1, 1.0f},  {"V&N Frame 8", 8, 1, 1.0f},  {"V&N Frame 9", 9, 1, 1.0f},
                        {"V&N Frame 10", 10, 1, 1.0f}, {"V&N Frame 11", 11, 1, 1.0f}};
    const auto frames = Picker::prepareFrames();
    ASSERT_EQ(frames.size(), 12u);
    // The order matters as well as the content: position i holds the frame with frm_idx i + 1,
    // which the cell test relies on when it clicks a button by position.
    for (std::size_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(rows[i].name);
        const QBFrame& f = *frames[i];
        EXPECT_EQ(f.name(), std::optional<std::string>(rows[i].name));
        EXPECT_EQ(f.cat_name(), std::optional<std::string>("Grunge"));
        EXPECT_EQ(f.gal_idx(), 4);
        EXPECT_EQ(f.under(), 1);
        EXPECT_EQ(f.frm_idx(), rows[i].frm);
        EXPECT_EQ(f.simple_frame(), rows[i].simple);
        EXPECT_EQ(f.scale(), rows[i].scale);
    }
    // The empty frame is compared with isEqual, by content rather than by pointer.
    EXPECT_TRUE(frames[11]->isEqual(*QBFrame::emptyFrame()));
}

TEST(QBFrameImages, PreviewsFromTheGeneratedImagesTheDrawnEmptyTileAndNothingForMissingOnes) {
    const auto third = QBPhotoFramesEffect::builtInFrame(3);
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap preview = QBFrameImages::previewImage(*third, ratio);
        ASSERT_FALSE(preview.isNull()) << "generated at build time";
        // The size is in points, so at ratio 2 the pixmap must really be 136 pixels wide.
        EXPECT_EQ(preview.deviceIndependentSize(), QSizeF(68, 68));
        const QImage selected = QBFrameImages::selectedPreviewImage(*third, ratio).toImage();
        // QColor::rgb gives an opaque value and the pixel comparisons include alpha, so the border
        // must be drawn fully opaque.
        const QRgb border = QBFrameImages::selectionBorderColor().rgb();
        EXPECT_EQ(selected.pixel(0, 0), border);
        // This probes the last pixel column of the border, halfway down: x is 1 at ratio 1 and 3
        // at ratio 2. A border one point wide would miss it.
        EXPECT_EQ(selected.pixel(int(1.5 * ratio), int(34 * ratio)), border) << "2 points wide";
        EXPECT_NE(selected.pixel(int(34 * ratio), int(34 * ratio)), border);
        EXPECT_FALSE(QBFrameImages::frameImage(*third, ratio).isNull());
    }
    EXPECT_FALSE(QBFrameImages::previewImage(*QBFrame::emptyFrame(), 1).isNull()) << "the No Frame tile";

    // An index with no picture must yield null pixmaps from all three lookups instead of a
    // placeholder.
    QBFrame missing;
    missing.setName(std::string("Nowhere"));
    missing.setGal_idx(4);
    missing.setFrm_idx(99);
    EXPECT_TRUE(QBFrameImages::previewImage(missing, 1).isNull());
    EXPECT_TRUE(QBFrameImages::selectedPreviewImage(missing, 1).isNull());
    EXPECT_TRUE(QBFrameImages::frameImage(missing, 1).isNull());
    Picker picker;
    auto frames = Picker::prepareFrames();
    // The pictureless frame goes in front of the usual twelve, so a picker that skipped it would
    // show 12 buttons, not 13.
    frames.insert(frames.begin(), std::make_shared<QBFrame>());
    frames.front()->setName(std::string("Nowhere"));
    frames.front()->setFrm_idx(99);
    picker.setFrames(frames);
    ASSERT_EQ(picker.buttons().size(), 13u);
    picker.setSelectedFrame(frames.front());
    EXPECT_TRUE(picker.buttons().front()->isPushed()) << "an empty button, still pickable";
}

TEST(QBFramesCellView, APickIsOneUndoStepThatClearsThePresetKeepsThePopoverAndUndoMovesThePushedPreview) {
    LayerOnChart stack;
    auto parameter = pickertest::cellParameter(stack.layer, QBPhotoFramesEffect::kCellClass);
    ASSERT_TRUE(parameter);
    QBLayerCoordinator::activateLayer(stack.layer);
    // The test keeps its own pointer to the preset so that it can later check that undo brings
    // back this same object.
    auto preset = std::make_shared<pickertest::HeldPreset>();
    QBLayerCoordinator::activatePreset(preset);
    // The undo counts below are absolute, so the setup must leave no steps behind.
    stack.settleAndForget();

    pickertest::CellWindow<QBFramesCellView> w;
    w.cell->setItem(std::static_pointer_cast<QBParameter>(parameter));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    EXPECT_TRUE(w.cell->selectFrameView()->isVisibleTo(w.cell)) << "the prompt while no frame is chosen";
    QTest::mouseClick(w.cell->button(), Qt::LeftButton);
    auto& popover = QBPopoverManager::sharedManager();
    ASSERT_TRUE(popover.popoverIsPresented());
    EXPECT_TRUE(w.cell->button()->isPushed());
    Picker* picker = w.cell->selectionController();
    EXPECT_TRUE(picker->buttons().back()->isPushed()) << "the empty frame is the current one";

    // Button 4 stands for the fifth frame, hence the frm_idx of 5 expected below.
    QTest::mouseClick(picker->buttons()[4], Qt::LeftButton);
    uitest::settle();
    EXPECT_EQ(stack.undo.undoCount(), 1u);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_TRUE(popover.popoverIsPresented());
    auto chosen = parameter->values()->front().as<QBFrame>();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->frm_idx(), 5);
    // Checking the whole row also proves that the empty frame's button was released.
    for (std::size_t i = 0; i < picker->buttons().size(); ++i) EXPECT_EQ(picker->buttons()[i]->isPushed(), i == 4);
    EXPECT_FALSE(w.cell->selectFrameView()->isVisibleTo(w.cell));

    QTest::mouseClick(picker->buttons()[4], Qt::LeftButton);
    uitest::settle();
    EXPECT_EQ(stack.undo.undoCount(), 2u) << "the same frame again is a step of its own";
    EXPECT_TRUE(picker->buttons()[4]->isPushed());

    // Two picks made two steps, so it takes two undos to get back to the empty frame. The preset
    // returns with them, because clearing it belongs to the pick's step.
    stack.undo.undo();
    stack.undo.undo();
    uitest::settle();
    EXPECT_TRUE(popover.popoverIsPresented());
    EXPECT_TRUE(picker->buttons().back()->isPushed()) << "undo moves the pushed preview back";
    EXPECT_FALSE(picker->buttons()[4]->isPushed());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
    EXPECT_TRUE(w.cell->selectFrameView()->isVisibleTo(w.cell));

    // The popover manager is shared, so closing here also keeps an open popover from reaching
    // later tests. Closing must release the cell's button too.
    QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(popover.popoverIsPresented());
    EXPECT_FALSE(w.cell->button()->isPushed());
}

// The button is enabled only while both the parameter and the cell are. Each is switched off in
// turn with the other left on, so neither can mask the other.
TEST(QBFramesCellView, TheButtonFollowsTheParameterAndTheCellEnabledState) {
    auto parameter = QBCustomCellParameter::parameterWithCellClass(
        QBPhotoFramesEffect::kCellClass, QBValueList{umbrix::archive::Object(QBPhotoFramesEffect::builtInFrame(2))});
    parameter->setEnabled(true);
    QBFramesCellView cell;
    cell.setItem(std::static_pointer_cast<QBParameter>(parameter));
    EXPECT_TRUE(cell.button()->isEnabled());
    // The cell is never shown, so isVisibleTo asks whether the prompt would appear along with it.
    // A frame is already chosen, so it must not.
    EXPECT_FALSE(cell.selectFrameView()->isVisibleTo(&cell));
    parameter->setEnabled(false);
    // The parameter's change is given time to reach the cell; the cell's own setEnabled is checked
    // below without such a wait.
    uitest::settle();
    EXPECT_FALSE(cell.button()->isEnabled());
    parameter->setEnabled(true);
    cell.setEnabled(false);
    EXPECT_FALSE(cell.button()->isEnabled());
    cell.setEnabled(true);
    EXPECT_TRUE(cell.button()->isEnabled());
    // The picker marks built-in frame 2, at position 1, though its popover was never opened; the
    // selection comes from the parameter's value.
    EXPECT_TRUE(cell.selectionController()->buttons()[1]->isPushed());
}
