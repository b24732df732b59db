// The zone picker: its layout, labels, what it reports as the pointer comes
// and goes and clicks, and how its cells look.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>
#include <vector>

#include "ui/common/QBBackgroundView.h"
#include "ui/panels/histogram/QBNumbersBarCell.h"
#include "ui/panels/histogram/QBNumbersBarView.h"
#include "ui/panels/histogram/QBRomanNumerals.h"
#include "ui/support/UiTestSupport.h"

namespace {

// A bar 256 x 20 in a shown window, its reports recorded.
struct BarWindow {
    // The window owns the bar through Qt parenting, so bar is a plain pointer and goes away with
    // the window.
    QWidget window;
    QBNumbersBarView* bar = nullptr;
    // One entry per report, holding the whole list of active numbers at that moment and not just
    // the change: {3}, {3, 5}, {3} means that zone 5 joined zone 3 and left again.
    std::vector<std::vector<int>> reports;

    BarWindow() {
        window.resize(300, 60);
        window.move(60, 60);
        bar = new QBNumbersBarView(QSize(256, 20), &window);
        bar->move(10, 10);
        // The action captures this, so a BarWindow must stay where it was built. Its QWidget
        // member already rules out copying.
        bar->setAction([this](QBControl* sender) {
            reports.push_back(static_cast<QBNumbersBarView*>(sender)->activeNumbers());
        });
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // The window may open under the real pointer and so cause a hover report. Clearing here
        // lets each test count from zero.
        reports.clear();
    }
    QBNumbersBarCell* cell(int i) const { return bar->cells().at(i); }
    // Sends the event straight to the cell, so the result doesn't hang on where the real cursor
    // is. sendEvent returns after delivery, so a report is already recorded, and the event can
    // live on the stack.
    void enter(int i) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(cell(i), &e);
    }
    void leave(int i) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(cell(i), &e);
    }
    void click(int i) { QTest::mouseClick(cell(i), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }
};

// True as soon as one pixel passes the test; an empty image gives false.
bool hasPixel(const QImage& image, const std::function<bool(QColor)>& test) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) return true;
    return false;
}

// The label's pixels: the middle band of the cell, away from the border.
QImage labelArea(const QImage& cell) {
    // The image is in device pixels, so the area of 10 x 8 points is scaled first: at ratio 2 it
    // is 20 x 16 pixels from (8, 6). In an 18 x 14 cell it leaves 4 points on the left and right
    // and 3 above and below.
    const qreal r = cell.devicePixelRatio();
    return cell.copy(QRect(int(4 * r), int(3 * r), int(10 * r), int(8 * r)));
}

}  // namespace

TEST(QBRomanNumerals, Table) {
    // 1994 runs through the subtractive pairs: M + CM + XC + IV is 1000 + 900 + 90 + 4. Zero stays
    // the digit, and a negative number gives empty text.
    const std::pair<long long, const char*> table[] = {{0, "0"},   {1, "I"},        {4, "IV"}, {9, "IX"},
                                                       {10, "X"}, {1994, "MCMXCIV"}, {8, "VIII"}, {-1, ""}};
    for (const auto& [n, text] : table) EXPECT_EQ(QBRomanNumerals::romanNumeral(n), QString::fromLatin1(text)) << n;
}

TEST(QBNumbersBarView, ElevenCellsCentredOnePointUpLaidOutOnce) {
    QBNumbersBarView bar(QSize(256, 20));
    // These sizes are asserted, not just expected, because the lines below index into both lists.
    ASSERT_EQ(bar.cells().size(), 11);
    ASSERT_EQ(QBNumbersBarView::contentColors().size(), 11u);
    EXPECT_EQ(QBNumbersBarView::contentColors()[3], QColor(200, 204, 94));
    EXPECT_EQ(QBNumbersBarView::contentColors()[10], QColor(255, 0, 0));
    // 11 x 18 = 198 in 256: the first at floor(58 / 2); the lower edge 1
    // point above the bar's (top-down: 20 - 1 - 14).
    for (int i = 0; i < 11; ++i) {
        const QBNumbersBarCell* c = bar.cells().at(i);
        // The last cell runs from 29 + 180 = 209 to 227, which leaves 29 points on the right as
        // well.
        EXPECT_EQ(c->geometry(), QRect(29 + 18 * i, 5, 18, 14)) << i;
        EXPECT_EQ(c->number(), i);
        EXPECT_DOUBLE_EQ(c->backgroundIntensity(), i / 10.0);
        EXPECT_FALSE(c->isSelected());
    }
    // Cells laid out again for this size would start at floor((400 - 198) / 2) = 101 with their
    // top at 40 - 1 - 14 = 25, so the old rectangle proves that nothing moved.
    bar.resize(400, 40);
    EXPECT_EQ(bar.cells().at(0)->geometry(), QRect(29, 5, 18, 14)) << "a resize leaves the cells";
}

// A zone is active while it is selected or under the pointer, and a report comes only when that
// list changes. Each step below alters one of the two reasons and checks whether the list moved.
TEST(QBNumbersBarView, ReportsTheZonesSelectedOrUnderThePointer) {
    BarWindow w;
    w.enter(3);
    EXPECT_EQ(w.reports, (std::vector<std::vector<int>>{{3}})) << "hover";
    // Zone 3 is already active through the hover, so selecting it leaves the list at {3}.
    w.click(3);
    EXPECT_EQ(w.reports.size(), 1u) << "a click reports nothing";
    EXPECT_TRUE(w.cell(3)->isSelected());
    // The selection now keeps zone 3 active without the pointer.
    w.leave(3);
    EXPECT_EQ(w.reports.size(), 1u) << "leaving a selected zone reports nothing";
    w.enter(5);
    w.leave(5);
    EXPECT_EQ(w.reports, (std::vector<std::vector<int>>{{3}, {3, 5}, {3}}));
    // Hover the selected zone, click it off and leave: it is gone.
    w.enter(3);
    // The second click deselects the zone, but the pointer still holds it in the list. Only the
    // leave that follows empties it and adds the fourth report.
    w.click(3);
    w.leave(3);
    EXPECT_EQ(w.reports, (std::vector<std::vector<int>>{{3}, {3, 5}, {3}, {}}));
    EXPECT_TRUE(w.bar->selectedCells().isEmpty());

    // Presses beside the cells go nowhere.
    QTest::mouseClick(w.bar, Qt::LeftButton, Qt::NoModifier, QPoint(3, 10));
    // The click at x 3 lies left of the first cell, which starts at 29, so it reaches the bar
    // itself.
    EXPECT_TRUE(w.bar->selectedCells().isEmpty());
    EXPECT_EQ(w.reports.size(), 4u);
}

TEST(QBNumbersBarView, ResetDeselectsAndFadesWithoutAReport) {
    BarWindow w;
    w.click(2);
    w.click(7);
    ASSERT_EQ(w.bar->selectedCells().size(), 2);
    // Fades the background and the cells that aren't selected; the opacity is read straight after
    // the call, with no wait.
    w.bar->hideUnactiveNumbersBarCells();
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.cell(2)), 1.0) << "selected zones stay";
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.cell(3)), 0.0);
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.bar->backgroundView()), 0.0);
    w.bar->showUnactiveNumbersBarCells();
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.cell(3)), 1.0);
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.bar->backgroundView()), 1.0);

    // Cells 2 and 7 were kept visible only by being selected, so after the reset they are as clear
    // as the idle ones.
    w.bar->resetCells();
    EXPECT_TRUE(w.bar->selectedCells().isEmpty());
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.cell(2)), 0.0);
    EXPECT_EQ(QBNumbersBarView::opacityOf(w.cell(7)), 0.0);
    // The list was last emptied in the constructor, so this covers the two clicks and the hiding
    // and showing as well as the reset.
    EXPECT_TRUE(w.reports.empty());
}

TEST(QBNumbersBarCell, FaceLabelAndRings) {
    QBNumbersBarView bar(QSize(256, 20));
    for (qreal ratio : {1.0, 2.0}) {
        // The face is the cell's intensity on the 0 to 255 scale: cell 6 has 0.6, and 0.6 x 255 =
        // 153. The black face carries a light label, the two brighter ones a dark label.
        struct Case {
            int cell;
            int face;
            bool lightLabel;
        } cases[] = {{0, 0, true}, {6, 153, false}, {10, 255, false}};
        for (const Case& c : cases) {
            const QImage image = bar.cells().at(c.cell)->renderCell(ratio);
            EXPECT_EQ(uitest::probe(image, 3, 2), QColor(c.face, c.face, c.face)) << c.cell << " at " << ratio;
            // An idle cell has a clear border.
            EXPECT_EQ(uitest::probe(image, 0, 7).alpha(), 0) << c.cell;
            EXPECT_EQ(uitest::probe(image, 1, 7).alpha(), 0) << c.cell;
            const QImage label = labelArea(image);
            // The limits can't be met by the face itself: 0 is not above 180, and neither 153 nor
            // 255 is below 100. A hit must come from the label.
            if (c.lightLabel) EXPECT_TRUE(hasPixel(label, [](QColor p) { return p.red() > 180; })) << c.cell;
            else EXPECT_TRUE(hasPixel(label, [](QColor p) { return p.red() < 100; })) << c.cell;
        }

        QBNumbersBarCell* hovered = bar.cells().at(4);
        hovered->pointerEntered();
        QImage image = hovered->renderCell(ratio);
        EXPECT_EQ(uitest::probe(image, 0, 7), QColor(Qt::black)) << "outline, at " << ratio;
        EXPECT_EQ(uitest::probe(image, 2, 7), QColor(Qt::white)) << "white ring";
        // The bar serves both ratios, so the hover is undone here, and the selection below, to
        // start the second pass from idle cells.
        hovered->pointerExited();

        QBNumbersBarCell* selected = bar.cells().at(5);
        selected->setSelected(true);
        image = selected->renderCell(ratio);
        EXPECT_EQ(uitest::probe(image, 0, 7), QColor(Qt::black));
        EXPECT_EQ(uitest::probe(image, 2, 7), QColor(203, 159, 59)) << "the selected ring";
        EXPECT_EQ(uitest::probe(image, 16, 7), QColor(203, 159, 59)) << "right side";
        selected->setSelected(false);
    }
}
