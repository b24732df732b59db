// Separator rows: the engraved rule, the gap beside a title, the band at the
// top of a taller row, the disabled title, and the pictogram separator.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/common/QBCoordinates.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// The image is sized in device pixels and then given the ratio, so the widget still paints in
// points. Passing DrawChildren without DrawWindowBackground leaves the fill in place beneath
// whatever the cell paints, which the brightness comparison needs.
QImage renderOn(QWidget& w, qreal ratio, const QColor& background) {
    QImage image(w.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool allTransparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

// The brightest green level inside a rectangle given in points.
int brightestIn(const QImage& image, const QRectF& points) {
    const qreal r = image.devicePixelRatio();
    // toAlignedRect rounds outwards, so pixels the rectangle only partly covers are read too.
    // QRect's bottom and right are inclusive, hence the <= in the loops. A rectangle wholly
    // outside the image gives 0.
    const QRect px = QRectF(points.x() * r, points.y() * r, points.width() * r, points.height() * r).toAlignedRect();
    int best = 0;
    for (int y = std::max(0, px.top()); y <= std::min(image.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(image.width() - 1, px.right()); ++x)
            best = std::max(best, qGreen(image.pixel(x, y)));
    return best;
}

}  // namespace

TEST(QBSepparatorCellView, AnUntitledRuleIsTwoLinesFromTenInTheTopBand) {
    const QColor upper = QBSepparatorCellView::upperLineColor();
    const QColor lower = QBSepparatorCellView::lowerLineColor();
    ASSERT_LT(upper.red(), lower.red()) << "the darker line is the upper one";
    // A 24-point row, and one the outline made 11 points taller: the rule
    // stands in the same rows from the top.
    for (int height : {24, 35}) {
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "height " << height << " ratio " << ratio);
            QBSepparatorCellView cell;
            cell.resize(200, height);
            const QImage image = uitest::renderWidget(cell, ratio);
            // Probe positions count down from the top: the upper line fills 11 to 12 and the lower
            // one 12 to 13, whatever the row's height.
            EXPECT_EQ(uitest::probe(image, 10, 11), upper);
            EXPECT_EQ(uitest::probe(image, 199.5, 11), upper);
            EXPECT_EQ(uitest::probe(image, 10, 12), lower);
            EXPECT_EQ(uitest::probe(image, 199.5, 12.5), lower);
            // At ratio 2, x 9.5 is device column 19, the last before the rule begins at column 20,
            // so a rule starting half a point early would show.
            EXPECT_EQ(uitest::probe(image, 9.5, 11).alpha(), 0) << "nothing left of x 10";
            EXPECT_EQ(uitest::probe(image, 100, 10.5).alpha(), 0);
            EXPECT_EQ(uitest::probe(image, 100, 13).alpha(), 0);
        }
    }
}

TEST(QBSepparatorCellView, ATitleLeavesAThreePercentGapOnEachSide) {
    const double width = 300;
    EXPECT_EQ(QBSepparatorCellView::titleGap(width), 8);  // floor(291 × 0.03)
    const QSizeF title(60, 15);
    const auto d = QBSepparatorCellView::drawing(width, 24, 24, title);
    // Here x = 9 + 231 / 2 = 124.5, so the left piece runs from 10 to 116.5 and the right one from
    // 192.5 to 300. In these rectangles y counts up from the bottom: the upper line at 12 in a
    // 24-point row lies 11 points below the top.
    const double x = 9 + (width - 9 - 60) / 2;
    ASSERT_EQ(d.upper.size(), 2u);
    ASSERT_EQ(d.lower.size(), 2u);
    EXPECT_EQ(d.upper[0], umbrix::Rect(10, 12, x - 8 - 10, 1));
    EXPECT_EQ(d.upper[1], umbrix::Rect(x + 60 + 8, 12, width - (x + 68), 1));
    EXPECT_EQ(d.lower[1], umbrix::Rect(x + 68, 11, width - (x + 68), 1));
    EXPECT_EQ(d.title, umbrix::Rect(x, 12 - 7.5 + 3, 60, 15));

    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        QBSepparatorCellView cell;
        cell.resize(int(width), 24);
        cell.setTitle(QStringLiteral("Detail"));
        // The real title's width depends on the font, so the edges to probe come from drawing()
        // with the measured size, not from fixed numbers.
        const QSizeF measured = cell.titleSize(width);
        const auto drawn = QBSepparatorCellView::drawing(width, 24, 24, measured);
        const double left = drawn.upper[0].maxX(), right = drawn.upper[1].minX();
        EXPECT_EQ(std::floor(drawn.title.minX() - left), 8);
        const QImage image = uitest::renderWidget(cell, ratio);
        // A line may end inside a pixel, as at 116.5 above, so the probes step one more point away
        // after rounding: 115 for the line and 118 for the gap.
        EXPECT_EQ(uitest::probe(image, std::floor(left) - 1, 11), QBSepparatorCellView::upperLineColor());
        EXPECT_EQ(uitest::probe(image, std::ceil(left) + 1, 11).alpha(), 0) << "the gap before the title";
        EXPECT_EQ(uitest::probe(image, std::floor(right) - 1, 11).alpha(), 0) << "the gap after the title";
        EXPECT_EQ(uitest::probe(image, std::ceil(right) + 1, 12), QBSepparatorCellView::lowerLineColor());
    }
}

TEST(QBSepparatorCellView, ADisabledTitleIsDrawnAtAlphaSixTenths) {
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        QBSepparatorCellView cell;
        cell.resize(240, 24);
        cell.setTitle(QStringLiteral("HIIH"));
        const auto d = QBSepparatorCellView::drawing(240, 24, 24, cell.titleSize(240));
        // The title's box without its rule rows.
        QRectF box = QBCoordinates::toWidget(d.title, 24);
        // The rule's first row is 11. At ratio 1 a bottom of 10.5 rounds out to 11, so row 10 is
        // the last one read; at ratio 2 it is device row 20.
        box.setBottom(10.5);
        // Over black a pixel's green level is the text's own level times its alpha, so comparing
        // the two renders measures the alpha really painted.
        const QImage on = renderOn(cell, ratio, Qt::black);
        cell.setEnabled(false);
        EXPECT_EQ(cell.titleColor().alphaF(), 0.6f);
        const QImage off = renderOn(cell, ratio, Qt::black);
        const int brightOn = brightestIn(on, box), brightOff = brightestIn(off, box);
        // Keeps the division meaningful: from 120 levels up, an error of one level shifts the
        // ratio by less than 0.01, well inside the 0.03 allowed.
        ASSERT_GT(brightOn, 120);
        EXPECT_NEAR(double(brightOff) / brightOn, 0.6, 0.03);
        // The rule keeps its colours.
        EXPECT_EQ(uitest::probe(off, 12, 11), QBSepparatorCellView::upperLineColor());
        EXPECT_EQ(uitest::probe(off, 12, 12), QBSepparatorCellView::lowerLineColor());
    }
}

TEST(QBPicWithTitleSeparatorCellView, PictogramAndTitleAreCentredTogether) {
    // Pictogram, space and title take 14 + 5 + 40 = 59 of the 191 points. Half of the remaining
    // 132 is 66, so the pictogram starts at 9 + 66 = 75 and the title at 75 + 14 + 5 = 94.
    const auto d = QBPicWithTitleSeparatorCellView::picDrawing(200, QSizeF(14, 14), QSizeF(40, 15));
    EXPECT_EQ(d.image, umbrix::Rect(75, 4, 14, 14));  // 9 + floor(191 − 59) / 2
    EXPECT_EQ(d.title, umbrix::Rect(94, 4 + 7 - 7.5 + 3, 40, 15));
    // An image that cannot be found counts as zero wide.
    const auto missing = QBPicWithTitleSeparatorCellView::picDrawing(200, QSizeF(0, 0), QSizeF(40, 15));
    EXPECT_EQ(missing.title.minX(), missing.image.minX() + 5);

    QBPicWithTitleSeparatorCellView cell;
    cell.resize(200, 28);
    cell.setTitle(QStringLiteral("Exposure"));
    cell.setPictogramImageName(QStringLiteral("exposure_icon"));
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = uitest::renderWidget(cell, ratio);
        EXPECT_FALSE(allTransparent(image));
        // The pictogram stands 4 points above the bottom; no rule.
        EXPECT_EQ(uitest::probe(image, 12, 14).alpha(), 0);
    }
}

// Title and pictogram name are both required, so each row below leaves out one of them. Unlike the
// plain separator, which draws its rule without a title, this cell must leave every pixel
// transparent.
TEST(QBPicWithTitleSeparatorCellView, WithoutTitleOrPictogramNameNothingIsDrawn) {
    struct Row {
        QString title, pictogram;
    };
    const Row rows[] = {{QString(), QStringLiteral("exposure_icon")}, {QStringLiteral("Exposure"), QString()}};
    for (const Row& row : rows) {
        QBPicWithTitleSeparatorCellView cell;
        cell.resize(200, 28);
        cell.setTitle(row.title);
        cell.setPictogramImageName(row.pictogram);
        for (qreal ratio : {1.0, 2.0}) EXPECT_TRUE(allTransparent(uitest::renderWidget(cell, ratio)));
    }
}
