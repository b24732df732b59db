// The slider row on its own: what it shows of its parameter, what it follows,
// the swatch of colour parameters, anchoring, and letting go of a parameter.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cmath>

#include "effects/model/QBColorParameter.h"
#include "effects/model/QBParameter.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// The three numbers are minimum, maximum and default, in that order. The name is what the row's
// label is compared with later.
QBParameterRef slider(float min, float max, float def) {
    return QBParameter::parameterWithName(std::string("Amount"), min, max, def, std::string("Test_amount"));
}

// Renders the button anew on every call, so a probe after a change sees what the button paints
// now. Points count from the top left, y downwards, one pixel to the point.
QColor buttonPixel(QBButton* b, qreal x, qreal y) {
    const QImage img = uitest::renderWidget(*b, 1.0);
    return uitest::probe(img, x, y);
}

}  // namespace

TEST(QBSliderCellView, ShowsItsParameterWithAPlusSignBelowAMaximumOfAThousandOnly) {
    struct Case { float max; bool plus; };
    // The cases close in on the limit from both sides: 999.5 still gets the sign and exactly 1000
    // does not, so the comparison is a strict one. The minimum is negative throughout and plays no
    // part in it.
    for (const Case c : {Case{100, true}, Case{999.5f, true}, Case{1000, false}, Case{50000, false}}) {
        std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
        ASSERT_TRUE(row);
        auto p = slider(-10, c.max, 5);
        // 20 differs from the default 5 and from both bounds, so mixed-up properties would show in
        // the checks below.
        p->setValue(20);
        row->setItem(p);
        EXPECT_EQ(row->slider()->showsPlusSign(), c.plus) << c.max;
        EXPECT_EQ(row->slider()->minValue(), -10);
        EXPECT_EQ(row->slider()->maxValue(), c.max);
        EXPECT_EQ(row->slider()->defaultValue(), 5);
        EXPECT_EQ(row->slider()->value(), 20);
        EXPECT_EQ(row->slider()->label(), QStringLiteral("Amount"));
        EXPECT_EQ(row->slider()->representedObject(), p);
        EXPECT_TRUE(row->colorButton()->isHidden()) << "no swatch for a plain parameter";
    }
}

TEST(QBSliderCellView, FollowsChangesAboveTheToleranceAndUndoOfAnEdit) {
    // Declared before the scoped context that points to it, so it is destroyed after that context
    // has ended.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext scoped(&undo);
    std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
    auto p = slider(-100, 100, 0);
    p->setValue(10);
    row->setItem(p);
    // The parameter now holds 10.005 while the slider still shows 10. The undo below has to return
    // to the parameter's number, not to the slider's.
    p->setValue(10.005f);
    EXPECT_EQ(row->slider()->value(), 10.0) << "a change of 0.005 leaves the slider";
    p->setUndoableValue(30);
    EXPECT_EQ(row->slider()->value(), 30.0);
    undo.undo();
    EXPECT_FLOAT_EQ(p->value(), 10.005f);
    // A near comparison, because small differences do not have to reach the slider: both 10 and
    // 10.005 pass, and the edited 30 does not.
    EXPECT_NEAR(row->slider()->value(), 10.005, 0.011) << "undo of a larger edit moves it back";
    EXPECT_GT(std::fabs(row->slider()->value() - 30.0), 1.0);
}

TEST(QBSliderCellView, ANewDefaultBringsTheNewRange) {
    std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
    auto p = slider(-100, 100, 0);
    row->setItem(p);
    // As an effect announces a Kelvin range: range first, then the default.
    p->setMinValue(2000);
    p->setMaxValue(50000);
    // Nothing is checked between the three calls: after the first, the new minimum of 2000 already
    // lies above the old maximum of 100. Only once the default has arrived must the slider show
    // the complete range.
    p->setDefaultValue(5500);
    EXPECT_EQ(row->slider()->minValue(), 2000);
    EXPECT_EQ(row->slider()->maxValue(), 50000);
    EXPECT_EQ(row->slider()->defaultValue(), 5500);
}

TEST(QBSliderCellView, AColourParameterShowsItsColourAndRepaintsItsSwatch) {
    std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
    auto hue = QBColorParameter::parameterWithName(std::string("Hue"), 0, 360, 0, std::string("Test_hue"));
    // Set before the row gets the item, so the first probes test what attaching alone paints. The
    // second colour further down tests the observation.
    hue->setRepresentedColor(QBColor{1, 0, 0, 1});
    row->setItem(QBParameterRef(hue));
    QBButton* swatch = row->colorButton();
    EXPECT_FALSE(swatch->isHidden());
    const int w = swatch->width(), h = swatch->height();
    // Filled at (0, 2, w, h − 3) from the lower left: the top row and the
    // two bottom rows stay clear. The pictogram sits in the middle, so probe
    // beside it.
    EXPECT_EQ(buttonPixel(swatch, 0, h / 2.0), QColor(255, 0, 0));
    // Probes count from the top while the fill is given from the bottom. A fill from 2 to h − 1
    // upwards covers rows 1 to h − 3 downwards, so row 0 and row h − 2 must be transparent.
    EXPECT_EQ(buttonPixel(swatch, 0, 0).alpha(), 0);
    EXPECT_EQ(buttonPixel(swatch, 0, h - 2).alpha(), 0);
    EXPECT_EQ(buttonPixel(swatch, 0, 1), QColor(255, 0, 0));
    EXPECT_EQ(buttonPixel(swatch, w - 1, h - 3), QColor(255, 0, 0));

    hue->setRepresentedColor(QBColor{0, 0, 1, 1});
    EXPECT_EQ(buttonPixel(swatch, 0, h / 2.0), QColor(0, 0, 255)) << "a new colour repaints the swatch";

    // The size is in points and the image in pixels. With a height of 8 the fill runs from 1 to 6
    // counted from the top, so 0.5 and 6 are clear while 1 and 5.5 are green, at either ratio.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = QBSliderCellView::imageForColorButtonWithColor(Qt::green, QSize(10, 8), ratio).toImage();
        EXPECT_EQ(img.width(), int(10 * ratio));
        EXPECT_EQ(uitest::probe(img, 5, 0.5).alpha(), 0) << ratio;
        EXPECT_EQ(uitest::probe(img, 5, 1), QColor(Qt::green)) << ratio;
        EXPECT_EQ(uitest::probe(img, 5, 5.5), QColor(Qt::green)) << ratio;
        EXPECT_EQ(uitest::probe(img, 5, 6).alpha(), 0) << ratio;
    }
}

TEST(QBSliderCellView, ANilItemHidesTheSwatchAndStopsEveryObservation) {
    std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
    auto hue = QBColorParameter::parameterWithName(std::string("Hue"), 0, 360, 0, std::string("Test_hue"));
    hue->setRepresentedColor(QBColor{1, 0, 0, 1});
    hue->setValue(100);
    row->setItem(QBParameterRef(hue));
    const QImage swatchBefore = row->colorButton()->grab().toImage();
    // A default-made item stands for no item at all.
    row->setItem(QBCellItem());
    EXPECT_TRUE(row->colorButton()->isHidden());
    hue->setValue(200);
    hue->setDefaultValue(50);
    hue->setGradientColors({QBColor{0, 1, 0, 1}});
    hue->setRepresentedColor(QBColor{0, 0, 1, 1});
    // Letting go does not reset the slider: it keeps the last value and default it took from the
    // parameter, here 100 and 0.
    EXPECT_EQ(row->slider()->value(), 100.0);
    EXPECT_EQ(row->slider()->defaultValue(), 0.0);
    // The picture from before the release was red. Had the blue set afterwards still reached the
    // button, the two grabs would differ.
    EXPECT_EQ(row->colorButton()->grab().toImage(), swatchBefore);
    // Writing back without an item writes nothing.
    row->sliderChanged(row->slider());
    // The slider still shows 100 and the parameter holds 200, so a write through a leftover
    // reference would have turned 200 into 100.
    EXPECT_EQ(hue->value(), 200.0f);
}

TEST(QBSliderCellView, EnabledOnlyWhileTheParameterAndThePanelAre) {
    QBCellConfigurator configurator;
    auto p = slider(0, 100, 0);
    struct Case { bool parameter, panel, slider; };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                         Case{false, false, false}}) {
        // Parameter and configurator are shared by all cases. Both are switched on before the row
        // is made, so each case tests a change reaching an existing row, not the state it was
        // created with.
        p->setEnabled(true);
        configurator.setCellsEnabled(true);
        // The unique pointer owns the cell, and the cast pointer below only borrows it.
        std::unique_ptr<QBCellView> cell(configurator.makeCellForItem(QBOutlineItem(p), nullptr));
        auto* row = qobject_cast<QBSliderCellView*>(cell.get());
        ASSERT_TRUE(row);
        p->setEnabled(c.parameter);
        configurator.setCellsEnabled(c.panel);
        EXPECT_EQ(row->slider()->isSliderEnabled(), c.slider) << c.parameter << c.panel;
        p->setEnabled(true);
        configurator.setCellsEnabled(true);
        EXPECT_TRUE(row->slider()->isSliderEnabled()) << "both on again";
    }
}

TEST(QBSliderCellView, AnchoringKeepsTheSliderAtTheBottomOrTopOfATallerRow) {
    EXPECT_EQ(QBSliderCellView::cellHeight(), QBSliderCellView::kDesignHeight);
    EXPECT_EQ(QBSliderCellView::cellHeightIfCellIsBottom(false), QBSliderCellView::cellHeight());
    EXPECT_EQ(QBSliderCellView::cellHeightIfCellIsBottom(true), QBSliderCellView::cellHeight() + 14.0);
    // The slider's margin in a row of design height: half of what the slider leaves free. In a row
    // 11 points taller, a bottom row keeps the margin below the slider, so its top moves to m +
    // 11, while the other kind keeps its top at m.
    const int m = int(std::round((QBSliderCellView::cellHeight() - QBSliderView::kHeight) / 2));
    struct Case { bool bottom; int rowHeight; int top; };
    const int h = int(QBSliderCellView::cellHeight());
    for (const Case c : {Case{true, h, m}, Case{true, h + 11, m + 11}, Case{false, h, m},
                         Case{false, h + 11, m}}) {
        std::unique_ptr<QBSliderCellView> row(QBSliderCellView::cell());
        row->resize(320, c.rowHeight);
        row->setBottomCell(c.bottom);
        row->show();
        EXPECT_EQ(row->slider()->y(), c.top) << c.bottom << " in " << c.rowHeight;
        // Growing the row keeps the anchored distance.
        row->resize(340, c.rowHeight + 5);
        EXPECT_EQ(row->slider()->y(), c.bottom ? c.top + 5 : c.top);
        EXPECT_EQ(row->slider()->x(), QBSliderCellView::kSliderX);
        // The row is 340 points wide by now. The left edge has not moved, so the extra width has
        // gone into the slider.
        EXPECT_EQ(row->slider()->width(), QBSliderCellView::kSliderWidth + 50) << "flexible width";
    }
}
