// The tab strip and the tabbed row: segment widths, clicks, the two drawing
// modes, and the rows a tab change rebuilds.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "LayerOnChart.h"
#include "TestParameters.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBPathArc.h"
#include "ui/panels/cells/QBColorFilterPresetsCell.h"
#include "ui/panels/cells/QBCompositeCell.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/outline/QBParametersContainer.h"
#include "ui/panels/views/QBCategorySelectView.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Checks the tab strip on its own first, through pure width and hit functions, mouse clicks and
// rendered pixels, then inside a row built by QBCellConfigurator. Clicks go through QTest to the
// strip, and a target's counter and a signal counter show whether a change was announced. The row
// tests put a parameter list in a container, pass it to make(), and read positions and selection
// back from the row's cells and the container. make() has to run before the helpers that use the
// row, since the row pointer is null until then.
struct StripTarget : QObject {
    int calls = 0;
    void changed(QBCategorySelectView*) { ++calls; }
};

using testparams::tab;
using testparams::value;

// Sets the normal and selected images for the two ends, and for the centre on request. The centre
// borrows the left images: the tests ask whether an image is set, not what it shows.
void setImages(QBCategorySelectView& s, bool centre) {
    s.setLeftBackImageName(QStringLiteral("luminance_tab"));
    s.setLeftSelBackImageName(QStringLiteral("luminance_tab_on"));
    s.setRightBackImageName(QStringLiteral("saturation_tab"));
    s.setRightSelBackImageName(QStringLiteral("saturation_tab_on"));
    if (centre) {
        s.setCenterBackImageName(QStringLiteral("luminance_tab"));
        s.setCenterSelBackImageName(QStringLiteral("luminance_tab_on"));
    }
}

}  // namespace

TEST(QBCategorySelectView, SegmentsShareTheStripInProportionToTheirLabels) {
    QBCategorySelectView strip(QRect(0, 0, 253, 25));
    strip.setNames({QStringLiteral("Luminance"), QStringLiteral("Saturation")});
    // The expected widths are measured with the same 12 point font the strip must use, so they
    // hold on machines where the glyphs measure differently.
    const QFontMetricsF roboto(QBFonts::roboto(12));
    const double wl = roboto.horizontalAdvance(QStringLiteral("Luminance"));
    const double ws = roboto.horizontalAdvance(QStringLiteral("Saturation"));
    EXPECT_EQ(strip.widthForIndex(0), std::floor(wl * 253 / (wl + ws)));
    EXPECT_EQ(strip.widthForIndex(1), std::floor(ws * 253 / (wl + ws)));
    // An index past the last name has no width, rather than being an error.
    EXPECT_EQ(strip.widthForIndex(2), 0.0);
    // The exact shares add up to 253 and each floor loses less than 1, so the sum stays above 251.
    // Being whole, it is 252 or 253.
    EXPECT_LE(strip.widthForIndex(0) + strip.widthForIndex(1), 253.0);
    EXPECT_GE(strip.widthForIndex(0) + strip.widthForIndex(1), 252.0);

    // Pure widths and hits: the leftover past the last segment hits it.
    EXPECT_EQ(QBCategorySelectView::segmentWidths({10, 20, 30}, 100), (std::vector<double>{16, 33, 50}));
    // The widths come from 10 * 100 / 60 = 16.7, 33.3 and 50, floored to 16, 33 and 50. The
    // segments therefore start at 0, 16 and 49 and end at 99. A boundary belongs to the segment on
    // its right: 15.9 hits 0 and 16 hits 1. Positions from 99 on, even 500, go to the last one.
    struct Hit { double x; int index; };
    for (const Hit h : {Hit{0, 0}, Hit{15.9, 0}, Hit{16, 1}, Hit{48.9, 1}, Hit{49, 2}, Hit{98.9, 2}, Hit{99.5, 2},
                        Hit{500, 2}})
        EXPECT_EQ(QBCategorySelectView::segmentAt({16, 33, 50}, h.x), h.index) << h.x;
    // With no segments there is no last one to fall back on, so the answer is -1.
    EXPECT_EQ(QBCategorySelectView::segmentAt({}, 3), -1);
}

TEST(QBCategorySelectView, ClicksSelectOnChangeOnlyAndNeverOutsideTheList) {
    QWidget window;
    window.resize(300, 60);
    auto* strip = new QBCategorySelectView(QRect(10, 10, 253, 25), &window);
    StripTarget target;
    // The target is set before the names, so the zero count below also shows that setNames()
    // itself does not call it.
    strip->setTarget(&target, &StripTarget::changed);
    strip->setNames({QStringLiteral("Luminance"), QStringLiteral("Saturation")});
    int announced = 0;
    QObject::connect(strip, &QBCategorySelectView::selectedSegmentIndexChanged, [&] { ++announced; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The point is in the strip's own coordinates, so the strip's offset of 10 in the window plays
    // no part. x = 20 lies in the first segment, which is selected from the start.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    EXPECT_EQ(target.calls, 0) << "the selected tab's click does nothing";
    EXPECT_EQ(announced, 0);
    // The rounding leftover lies past the last segment: it selects the last.
    const int leftover = int(strip->widthForIndex(0) + strip->widthForIndex(1));
    // The strip covers x = 0 to 252. If the floors lost nothing, the leftover would start at 253,
    // outside the widget, so the click is held to the last pixel.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(std::min(leftover, 252), 12));
    EXPECT_EQ(strip->selectedSegmentIndex(), 1);
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(announced, 1);

    strip->setEnabled(false);
    EXPECT_EQ(strip->alphaValue(), 0.5);
    // The second tab is selected by now, so this click on the first one would change the index and
    // the count if it got through.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    EXPECT_EQ(strip->selectedSegmentIndex(), 1) << "a disabled strip ignores clicks";
    EXPECT_EQ(target.calls, 1);

    // No names: nothing to hit, nothing drawn.
    strip->setEnabled(true);
    // The strip is enabled again first, so it is the empty list and not the disabled state that
    // makes the click do nothing.
    strip->setNames({});
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(uitest::probe(uitest::renderWidget(*strip, 1), 20, 12).alpha(), 0);
}

TEST(QBCategorySelectView, ImagesOnlyWhenTheNeededOnesAreSetAndAHalfOpaqueDisabledStrip) {
    QBCategorySelectView strip(QRect(0, 0, 240, 25));
    strip.setNames({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    EXPECT_FALSE(strip.canDrawWithImages());
    setImages(strip, false);
    EXPECT_FALSE(strip.canDrawWithImages()) << "three names need the centre images";
    // Two names have just a left and a right end, so the same four images are now enough.
    strip.setNames({QStringLiteral("One"), QStringLiteral("Two")});
    EXPECT_TRUE(strip.canDrawWithImages());
    strip.setNames({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    setImages(strip, true);
    EXPECT_TRUE(strip.canDrawWithImages());

    // Three names with left and right images only: drawn segments, the
    // middle one (selected) filled with the selected fill inside its
    // highlight, the others with the normal fill.
    QBCategorySelectView drawn(QRect(0, 0, 240, 25));
    drawn.setNames({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // Without the centre images canDrawWithImages() is false for three names, which forces the
    // drawn mode whose fill colours are probed below.
    setImages(drawn, false);
    drawn.setSelectedSegmentIndex(1);
    // The centre of the middle segment: the first one's full width plus half of the second's.
    const double mid = drawn.widthForIndex(0) + drawn.widthForIndex(1) / 2;
    // The same probe points serve both pixel ratios, so the fills and the clear corners have to
    // keep their place when the image has twice the pixels.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(drawn, ratio);
        EXPECT_EQ(uitest::probe(img, mid, 20), drawn.selectedFillColor) << ratio;
        EXPECT_EQ(uitest::probe(img, 4, 20), drawn.normalFillColor) << ratio;
        // The rounded outer corner leaves the very corner clear.
        EXPECT_LT(uitest::probe(img, 0, 0).alpha(), 40) << ratio;
        EXPECT_LT(uitest::probe(img, 0, 24).alpha(), 40) << ratio;
    }
    // The opaque picture is taken before disabling, so both alphas come from the same pixel of the
    // same strip. The 0.01 tolerance is there because alpha is stored in 8 bits, where 0.5 has no
    // exact value.
    const QImage on = uitest::renderWidget(drawn, 1);
    drawn.setEnabled(false);
    const QImage off = uitest::renderWidget(drawn, 1);
    EXPECT_NEAR(uitest::probe(off, 4, 20).alphaF(), 0.5, 0.01);
    EXPECT_EQ(uitest::probe(on, 4, 20).alpha(), 255);
}

TEST(QBCategorySelectView, TheTangentArcRoundsACornerWithItsRadius) {
    QPainterPath path;
    path.moveTo(10, 0);
    QBPathArc::appendArcFromPointToPoint(path, QPointF(0, 0), QPointF(0, 10), 3);
    // Ends where the arc meets the second line.
    EXPECT_NEAR(path.currentPosition().x(), 0, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 3, 1e-9);
    // The arc's middle lies 3 from the centre (3, 3).
    const QPointF middle = path.pointAtPercent(0.5 + 0.5 * (7.0 / (7.0 + 3 * M_PI / 2)));
    EXPECT_NEAR(std::hypot(middle.x() - 3, middle.y() - 3), 3, 0.05);
    // A straight continuation is a plain line to the corner.
    QPainterPath straight;
    straight.moveTo(0, 0);
    // All three points lie on one line, so no circle can touch both sides and the radius has no
    // effect.
    QBPathArc::appendArcFromPointToPoint(straight, QPointF(5, 0), QPointF(10, 0), 3);
    EXPECT_EQ(straight.currentPosition(), QPointF(5, 0));
    // The first segment's outline: rounded left corners, square right ones.
    const QPainterPath first = QBCategorySelectView::segmentPath(0, 2, umbrix::Rect(0, 0, 100, 25));
    EXPECT_FALSE(first.contains(QPointF(0.3, 0.3)));
    EXPECT_TRUE(first.contains(QPointF(3, 3)));
    EXPECT_TRUE(first.contains(QPointF(99.7, 0.3)));
    const QPainterPath last = QBCategorySelectView::segmentPath(1, 2, umbrix::Rect(100, 0, 100, 25));
    EXPECT_FALSE(last.contains(QPointF(199.7, 24.7)));
    EXPECT_TRUE(last.contains(QPointF(100.3, 24.7)));
}

// A tabbed row made by the configurator, in a shown window.
struct TabbedRow : ::testing::Test {
    QWidget window;
    QBCellConfigurator configurator;
    // Null until make() has run. The window owns the row afterwards, because setParent() makes it
    // a child widget.
    QBCompositeCell* row = nullptr;

    // The ASSERT lines return from make() alone and not from the test that called it, so a test
    // carries on after a failure here.
    void make(std::shared_ptr<QBParametersContainer> container, QBGroupRef group) {
        configurator.setCompositeCellWidth(290);
        row = qobject_cast<QBCompositeCell*>(configurator.makeCellForItem(QBOutlineItem(container), group));
        ASSERT_TRUE(row);
        row->setParent(&window);
        window.resize(300, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    std::vector<QBSliderCellView*> sliderRows() const {
        std::vector<QBSliderCellView*> out;
        for (QBCellView* c : row->cells())
            if (auto* s = qobject_cast<QBSliderCellView*>(c)) out.push_back(s);
        // Sorted from top to bottom, so front() and back() mean the highest and lowest slider
        // whatever order cells() has.
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return out;
    }
    int separators() const {
        int n = 0;
        for (QBCellView* c : row->cells()) n += qobject_cast<QBSepparatorCellView*>(c) != nullptr;
        return n;
    }
    void clickTab(int index) {
        // Right for tabs 0 and 1: half of the first width, or the whole first width plus half of
        // the second. With no names the widths are 0 and the click lands at x = 0.
        const int x = int(row->tabView()->widthForIndex(0) * index + row->tabView()->widthForIndex(index) / 2);
        QTest::mouseClick(row->tabView(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    }
};

TEST_F(TabbedRow, ATabChangeRebuildsTheRowsSevenUnderTheStripAndTenAboveTheBottom) {
    LayerOnChart stack;
    const QBGroupRef colorFilter = stack.group("QBColorFilterGroup");
    auto container = std::make_shared<QBParametersContainer>(colorFilter->parameters());
    ASSERT_EQ(container->tabNames(), (QStringList{"Luminance", "Saturation"}));
    make(container, colorFilter);
    EXPECT_EQ(row->height(), int(container->currentHeight()));
    EXPECT_EQ(separators(), 1) << "the swatch row is a loose row above the strip, under a separator";
    EXPECT_EQ(std::count_if(row->cells().begin(), row->cells().end(),
                            [](QBCellView* c) { return qobject_cast<QBColorFilterPresetsCell*>(c) != nullptr; }),
              1);
    const std::vector<QBSliderCellView*> before = sliderRows();
    ASSERT_EQ(before.size(), 6u);

    clickTab(0);
    // Compares the pointers, so rows that were rebuilt with the same parameters would still fail
    // here.
    EXPECT_EQ(sliderRows(), before) << "the selected tab's click rebuilds nothing";

    clickTab(1);
    EXPECT_EQ(container->selectedTabIndex(), 1);
    const std::vector<QBSliderCellView*> rows = sliderRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.front()->itemParameter()->identifier(), std::string("QBChannelsEffect_sRed"));
    EXPECT_EQ(rows.back()->itemParameter()->identifier(), std::string("QBChannelsEffect_sViolet"));
    const QRect strip = row->tabView()->geometry();
    // QRect::bottom() is the last row of pixels inside the strip, hence the 1 before the gap of 7.
    EXPECT_EQ(rows.front()->y(), strip.bottom() + 1 + 7) << "first row 7 points under the strip";
    EXPECT_EQ(row->height() - (rows.back()->y() + rows.back()->height()), 10) << "last row 10 above the bottom";
    EXPECT_EQ(strip.x(), 18);
    EXPECT_EQ(strip.width(), 253);
    uitest::settle();
    // The old pointers are compared and not followed, because the rows they name may have been
    // deleted by now.
    for (QBSliderCellView* old : before) EXPECT_EQ(std::count(rows.begin(), rows.end(), old), 0);
    // With six rows the first and last differ, so this comes down to bottomCell() being true for
    // the first row. The next check wants it false for the last.
    EXPECT_FALSE(rows.front()->bottomCell() == false && rows.front() != rows.back());
    // The last slider of the group is its last parameter.
    EXPECT_FALSE(rows.back()->bottomCell());
}

TEST_F(TabbedRow, LooseRowsStandAboveTheStripUnderASeparator) {
    LayerOnChart stack;
    const QBGroupRef group = stack.group("QBColorFilterGroup");
    const auto A = value("A"), B = value("B"), C = value("C");
    // A stands before the first tab and is loose. B belongs to tab L and C to tab S. L is selected
    // at first, so A and B are the two sliders shown.
    auto container =
        std::make_shared<QBParametersContainer>(QBParametersContainer::ParameterList{A, tab("L"), B, tab("S"), C});
    make(container, group);
    ASSERT_EQ(separators(), 1);
    const std::vector<QBSliderCellView*> rows = sliderRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front()->itemParameter(), A) << "loose rows on top";
    EXPECT_EQ(rows.back()->itemParameter(), B);
    QBCellView* rule = nullptr;
    for (QBCellView* c : row->cells())
        if (qobject_cast<QBSepparatorCellView*>(c)) rule = c;
    const QRect strip = row->tabView()->geometry();
    // The strip's top is 7 above the running y, the separator's bottom 4:
    // the strip, drawn above it, covers its lowest 3 points.
    EXPECT_EQ(rule->y() + rule->height(), strip.y() + 3);
    // Qt paints later children over earlier ones, so being last is what puts the strip on top
    // where it overlaps the separator.
    EXPECT_EQ(row->tabView(), row->children().last()) << "the strip above the rows";
    EXPECT_EQ(rows.front()->y() + rows.front()->height(), rule->y() + 4) << "overlapping the loose row by 4";
    EXPECT_EQ(row->height(), int(container->currentHeight()));
}

TEST_F(TabbedRow, TheStripFollowsTheGroupAndThePanel) {
    LayerOnChart stack;
    const QBGroupRef colorFilter = stack.group("QBColorFilterGroup");
    auto container = std::make_shared<QBParametersContainer>(colorFilter->parameters());
    make(container, colorFilter);
    EXPECT_TRUE(row->tabView()->isEnabled());
    colorFilter->setEnabled(false);
    EXPECT_FALSE(row->tabView()->isEnabled());
    // The disabled strip has to swallow this click, so the container stays on tab 0.
    clickTab(1);
    EXPECT_EQ(container->selectedTabIndex(), 0);
    colorFilter->setEnabled(true);
    EXPECT_TRUE(row->tabView()->isEnabled());
    // The group is enabled again at this point, so the strip and sliders are switched off by the
    // configurator alone.
    configurator.setCellsEnabled(false);
    EXPECT_FALSE(row->tabView()->isEnabled());
    EXPECT_FALSE(sliderRows().front()->slider()->isSliderEnabled());
}

TEST_F(TabbedRow, AGroupOfOnlyUnnamedTabsShowsAnEmptyStripAndItsLooseRows) {
    LayerOnChart stack;
    const QBGroupRef group = stack.group("QBColorFilterGroup");
    // A tab separator without a name: it adds nothing to the strip's names, and the parameter
    // after it is still shown.
    auto unnamed = QBSepparatorParameter::parameterWithName(std::nullopt, true);
    const auto A = value("A");
    auto container = std::make_shared<QBParametersContainer>(QBParametersContainer::ParameterList{unnamed, A});
    make(container, group);
    EXPECT_TRUE(row->tabView()->names().isEmpty());
    // Clicking a strip without segments must neither fail nor drop the single row.
    clickTab(0);
    EXPECT_EQ(sliderRows().size(), 1u);
    EXPECT_EQ(row->height(), int(container->currentHeight()));
}
