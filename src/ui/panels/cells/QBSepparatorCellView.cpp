/*
 * Draws a two-tone rule that makes room for an optional centred title. Painting measures the
 * title, lets a static function compute all boxes with y pointing up, and flips them to widget
 * coordinates only when drawing. Subclasses reuse the measuring and the text drawing, and pass
 * their own height to the protected constructor.
 */
#include "ui/panels/cells/QBSepparatorCellView.h"

#include <QPainter>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGeometrics.h"

QBSepparatorCellView::QBSepparatorCellView(QWidget* parent) : QBSepparatorCellView(kCellHeight, parent) {}

QBSepparatorCellView::QBSepparatorCellView(double height, QWidget* parent) : QBCellView(parent) {
    resize(100, int(height));
    QWidget::setFont(QBFonts::roboto(13));
    fontShadow_ = Shadow{QColor(0, 0, 0), QPointF(0.5, -0.5), 1.0};
}

QColor QBSepparatorCellView::titleColor() const { return QBColors::white(194, enabled() ? 1.0 : 0.6); }
QColor QBSepparatorCellView::upperLineColor() { return QBColors::white(13); }
QColor QBSepparatorCellView::lowerLineColor() { return QBColors::white(38); }

// About three percent of the usable width on each side of the title: 280 gives floor(8.13) = 8.
double QBSepparatorCellView::titleGap(double width) { return std::floor((width - 9) * 0.03); }

QSizeF QBSepparatorCellView::titleSize(double width) const {
    const QFont f = font();
    return QBGeometrics::sizeForWidth(title_, float(width - 9), QBGeometrics::kUnlimited, f);
}

QBSepparatorCellView::Drawing QBSepparatorCellView::drawing(double width, double height, double bandHeight,
                                                            std::optional<QSizeF> titleSize) {
    Drawing d;
    // Measured from the bottom, yet fixed relative to the top: with a band of 24, a row of 24
    // gives 12 and a row of 38 gives 26, both 12 below the top edge.
    const double m = std::floor(height - bandHeight + bandHeight / 2);
    auto piece = [&](double x0, double x1) {
        // A title wide enough to reach an end of the row leaves a piece with no length, which is
        // dropped.
        if (x1 > x0) {
            d.upper.emplace_back(x0, m, x1 - x0, 1);
            d.lower.emplace_back(x0, m - 1, x1 - x0, 1);
        }
    };
    if (!titleSize) {
        piece(10, width);
        return d;
    }
    const double tw = titleSize->width(), th = titleSize->height();
    const double gap = titleGap(width);
    // For width 280 and a title 60 wide, x is 9 + 211 / 2 = 114.5, so the rule runs from 10 to
    // 106.5 and from 182.5 to 280.
    const double x = 9 + (width - 9 - tw) / 2;
    d.title = umbrix::Rect(x, m - th / 2 + 3, tw, th);
    piece(10, x - gap);
    piece(x + tw + gap, width);
    return d;
}

void QBSepparatorCellView::drawTitle(QPainter& p, const QRectF& box) const {
    p.setFont(font());
    if (fontShadow_.color.isValid()) {
        // A soft shadow: the blur spreads it, so it shows at about half its
        // colour's strength.
        QColor shadow = fontShadow_.color;
        shadow.setAlphaF(shadow.alphaF() * (fontShadow_.blurRadius > 0 ? 0.6 : 1.0));
        p.setPen(shadow);
        // The offset is kept with y up, so the default (0.5, -0.5) has to be flipped to fall below
        // the text.
        const QPointF off = QBCoordinates::offsetToWidget({fontShadow_.offset.x(), fontShadow_.offset.y()});
        p.drawText(box.translated(off), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, title_);
    }
    p.setPen(titleColor());
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, title_);
}

void QBSepparatorCellView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double w = width(), h = height();
    std::optional<QSizeF> size;
    // Only a null title gives the unbroken rule; an empty but non-null one still takes the titled
    // branch.
    if (!title_.isNull()) size = titleSize(w);
    const Drawing d = drawing(w, h, kCellHeight, size);
    if (size) drawTitle(p, QBCoordinates::toWidget(d.title, h));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const umbrix::Rect& r : d.upper) p.fillRect(QBCoordinates::toWidget(r, h), upperLineColor());
    for (const umbrix::Rect& r : d.lower) p.fillRect(QBCoordinates::toWidget(r, h), lowerLineColor());
}
