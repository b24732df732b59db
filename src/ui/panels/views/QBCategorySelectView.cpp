/*
 * Measures, paints and hit-tests a strip of text segments. Painting, clicks and `widthForIndex`
 * all take their widths from `labelWidths` and `segmentWidths`, so the drawn segments and the
 * clickable ones agree. Shapes are worked out in layout coordinates (y up) and converted just
 * before they are drawn. A click goes through `segmentAt` to `setSelectedSegmentIndex`, which
 * emits its signal and asks for a redraw, and then on to the target's action. Widths are not kept
 * between calls, so new names or a new font size count from the next paint or click.
 */
#include "ui/panels/views/QBCategorySelectView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <numeric>

#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPathArc.h"

QBCategorySelectView::QBCategorySelectView(QWidget* parent) : QWidget(parent) { setDefaults(); }

QBCategorySelectView::QBCategorySelectView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setDefaults();
}

void QBCategorySelectView::setDefaults() {
    // Also builds `font_`, on which all label measuring depends.
    setFontSize(12);
    // With y up, this offset is one point right and one point down. The blur of 1 makes
    // `paintEvent` draw the shadow at 75% of the colour's alpha.
    fontShadow_ = Shadow{QColor(Qt::black), QPointF(1, -1), 1};
    normalTextColor = QBColors::white(210);
    selectedTextColor = QColor::fromRgbF(1.0f, 197.0f / 255.0f, 73.0f / 255.0f);
    normalFillColor = QBColors::white(54);
    selectedFillColor = QBColors::white(38);
    borderColor = QBColors::white(23);
    selectedTopLineColor = QBColors::white(13);
    secondBorderCollor = QBColors::white(61);
    enabled_ = true;
}

// The index is not checked against the names: one outside the list is stored and leaves no segment
// drawn as selected. It is stored before the signal goes out, so a slot that reads it gets the new
// value. The action is left to `mousePressEvent`; a selection made in code does not run it.
void QBCategorySelectView::setSelectedSegmentIndex(int index) {
    if (index == selectedSegmentIndex_) return;
    selectedSegmentIndex_ = index;
    Q_EMIT selectedSegmentIndexChanged();
    update();
}

// QWidget's own enabled state is not touched, so mouse events still arrive and `mousePressEvent`
// has to test the flag itself.
void QBCategorySelectView::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    update();
}

void QBCategorySelectView::setFontSize(qreal size) {
    fontSize_ = size;
    font_ = QBFonts::roboto(size);
    update();
}

// These setters store the name without asking for a redraw; the pixmap is looked up when the strip
// is next painted.
void QBCategorySelectView::setLeftBackImageName(const QString& name) { leftBack_ = name; }
void QBCategorySelectView::setLeftSelBackImageName(const QString& name) { leftSelBack_ = name; }
void QBCategorySelectView::setCenterBackImageName(const QString& name) { centerBack_ = name; }
void QBCategorySelectView::setCenterSelBackImageName(const QString& name) { centerSelBack_ = name; }
void QBCategorySelectView::setRightBackImageName(const QString& name) { rightBack_ = name; }
void QBCategorySelectView::setRightSelBackImageName(const QString& name) { rightSelBack_ = name; }

QPixmap QBCategorySelectView::image(const QString& name) const {
    // The null pixmap is how `canDrawWithImages` sees that a name was not set.
    if (name.isEmpty()) return {};
    return QBImageStore::named(name, devicePixelRatioF());
}

// ---- Geometry ----

std::vector<double> QBCategorySelectView::labelWidths() const {
    const QFontMetricsF fm(font_);
    std::vector<double> widths;
    widths.reserve(names_.size());
    for (const QString& n : names_) widths.push_back(fm.horizontalAdvance(n));
    return widths;
}

// Each width is rounded down, so the segments never add up to more than the strip but may fall
// short of it. Labels 30 and 10 wide in a strip of 101 get 75 (from 75.75) and 25 (from 25.25),
// which leaves 1 point at the right without a segment.
std::vector<double> QBCategorySelectView::segmentWidths(const std::vector<double>& labelWidths, double stripWidth) {
    const double sum = std::accumulate(labelWidths.begin(), labelWidths.end(), 0.0);
    std::vector<double> out;
    out.reserve(labelWidths.size());
    for (double w : labelWidths) {
        // Labels that measure nothing share the strip evenly.
        const double share = sum > 0 ? w / sum : 1.0 / double(labelWidths.size());
        out.push_back(std::floor(share * stripWidth));
    }
    return out;
}

double QBCategorySelectView::widthForIndex(int index) const {
    if (index < 0 || index >= names_.size()) return 0;
    return segmentWidths(labelWidths(), width())[size_t(index)];
}

// With widths 75 and 25, x = 74.9 gives 0 and x = 75 gives 1, since a right edge belongs to the
// next segment. x = 100.5 lies past both and also gives 1.
int QBCategorySelectView::segmentAt(const std::vector<double>& widths, double x) {
    if (widths.empty()) return -1;
    double right = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        right += widths[i];
        if (right > x) return int(i);
    }
    return int(widths.size()) - 1;
}

bool QBCategorySelectView::canDrawWithImages() const {
    const bool ends = !image(leftBack_).isNull() && !image(leftSelBack_).isNull() && !image(rightBack_).isNull() &&
                      !image(rightSelBack_).isNull();
    if (!ends) return false;
    // One or two names have no middle segment, so the centre images are not asked for.
    if (names_.size() >= 3) return !image(centerBack_).isNull() && !image(centerSelBack_).isNull();
    return true;
}

// The first outline is closed, while the others stay open along their left edge. Filling and
// clipping close a path by themselves but stroking does not, so each inner boundary is stroked
// once, by the segment on its left.
QPainterPath QBCategorySelectView::segmentPath(int index, int count, const umbrix::Rect& r) {
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    constexpr double kRadius = 3;
    QPainterPath path;
    if (index == 0) {
        path.moveTo(xm, y1);
        path.lineTo(x1, y1);
        path.lineTo(x1, y0);
        path.lineTo(xm, y0);
        QBPathArc::appendArcFromPointToPoint(path, QPointF(x0, y0), QPointF(x0, ym), kRadius);
        QBPathArc::appendArcFromPointToPoint(path, QPointF(x0, y1), QPointF(xm, y1), kRadius);
        path.closeSubpath();
    } else if (index == count - 1) {
        path.moveTo(x0, y1);
        path.lineTo(xm, y1);
        QBPathArc::appendArcFromPointToPoint(path, QPointF(x1, y1), QPointF(x1, ym), kRadius);
        QBPathArc::appendArcFromPointToPoint(path, QPointF(x1, y0), QPointF(xm, y0), kRadius);
        path.lineTo(x0, y0);
    } else {
        path.moveTo(x0, y1);
        path.lineTo(x1, y1);
        path.lineTo(x1, y0);
        path.lineTo(x0, y0);
    }
    return path;
}

// Centred on whole points, then raised by 2, as y points up. A label of 30 x 15 in a segment from
// 0 to 75 of a strip 24 high gets x = floor(22.5) = 22 and y = floor(4.5) + 2 = 6. A label wider
// than its segment sticks out on both sides.
umbrix::Rect QBCategorySelectView::labelBox(const umbrix::Rect& r, QSizeF labelSize, double stripHeight) {
    const double x = std::floor(r.minX() + (r.width() - labelSize.width()) / 2);
    const double y = std::floor((stripHeight - labelSize.height()) / 2) + 2;
    return umbrix::Rect(x, y, labelSize.width(), labelSize.height());
}

QSizeF QBCategorySelectView::labelSize(const QString& name, double segmentWidth) const {
    const QFontMetricsF fm(font_);
    // Measured with the same alignment flags that `paintEvent` draws with, so the text fits the
    // box made from this size.
    const QRectF box = fm.boundingRect(QRectF(0, 0, segmentWidth, height()), Qt::AlignLeft | Qt::AlignTop, name);
    return box.size();
}

// ---- Drawing ----

void QBCategorySelectView::paintEvent(QPaintEvent*) {
    if (names_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Set once for the painter, so a disabled strip fades as a whole: images, fills, borders and
    // text.
    p.setOpacity(alphaValue());
    const double H = height();
    // Layout coordinates (y up) to the widget's.
    const QTransform flip(1, 0, 0, -1, 0, H);
    const bool images = canDrawWithImages();
    const std::vector<double> widths = segmentWidths(labelWidths(), width());
    const int count = int(names_.size());
    double x = 0;
    for (int i = 0; i < count; ++i) {
        const double w = widths[size_t(i)];
        const umbrix::Rect seg(x, 0, w, H);
        const bool selected = i == selectedSegmentIndex_;
        const QRectF segWidget = QBCoordinates::toWidget(seg, H);
        if (images) {
            QString name;
            if (i == 0) name = selected ? leftSelBack_ : leftBack_;
            else if (i == count - 1) name = selected ? rightSelBack_ : rightBack_;
            else name = selected ? centerSelBack_ : centerBack_;
            // The selected segment leaves its outline set as the clip; without this the images
            // after it would be cut off by it.
            p.setClipping(false);
            // An empty source rectangle stands for the whole pixmap, which is stretched to the
            // segment.
            p.drawPixmap(segWidget, image(name), QRectF());
        } else {
            const QPainterPath outline = flip.map(segmentPath(i, count, seg));
            // The clip keeps the inner half of the 2-point border.
            p.setClipPath(outline, Qt::ReplaceClip);
            p.fillPath(outline, selected ? selectedFillColor : normalFillColor);
            p.strokePath(outline, QPen(borderColor, 2));
            QPainterPath highlight;
            // A second, thinner frame inside the border, 1 point in from the left and bottom and 2
            // from the right and top: (1, 1) to (73, 22) for a segment of 75 x 24.
            highlight.moveTo(seg.minX() + 1, seg.minY() + 1);
            highlight.lineTo(seg.maxX() - 2, seg.minY() + 1);
            highlight.lineTo(seg.maxX() - 2, seg.maxY() - 2);
            highlight.lineTo(seg.minX() + 1, seg.maxY() - 2);
            highlight.closeSubpath();
            p.strokePath(flip.map(highlight), QPen(secondBorderCollor, 1));
        }
        // The label, with its shadow.
        const QSizeF size = labelSize(names_[i], w);
        const QRectF box = QBCoordinates::toWidget(labelBox(seg, size, H), H);
        p.setFont(font_);
        // A fully transparent shadow colour turns the shadow off.
        if (fontShadow_.color.alpha() > 0) {
            QColor shadow = fontShadow_.color;
            // The blur is drawn as a softened copy.
            if (fontShadow_.blurRadius > 0) shadow.setAlphaF(shadow.alphaF() * 0.75);
            p.setPen(shadow);
            p.drawText(box.translated(QBCoordinates::offsetToWidget({fontShadow_.offset.x(), fontShadow_.offset.y()})),
                       Qt::AlignLeft | Qt::AlignTop, names_[i]);
        }
        p.setPen(selected ? selectedTextColor : normalTextColor);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, names_[i]);
        if (selected) {
            // A dark line along the selected segment's top edge, inside its
            // rounded outline in either mode.
            p.setClipPath(flip.map(segmentPath(i, count, seg)), Qt::ReplaceClip);
            p.setPen(QPen(selectedTopLineColor, 2, Qt::SolidLine, Qt::FlatCap));
            // The pen is centred on the top edge, so the clip keeps just its lower half. The flat
            // cap lets the line end exactly 1 point before the right edge.
            p.drawLine(flip.map(QPointF(seg.minX(), seg.maxY())), flip.map(QPointF(seg.maxX() - 1, seg.maxY())));
        }
        x += w;
    }
}

void QBCategorySelectView::mousePressEvent(QMouseEvent* e) {
    // Accepted before any test, so a press on a disabled or empty strip does not go on to the
    // parent widget either.
    e->accept();
    if (names_.isEmpty() || !enabled_) return;
    const int hit = segmentAt(segmentWidths(labelWidths(), width()), e->position().x());
    // `setSelectedSegmentIndex` would ignore an unchanged index, but the action below would still
    // run without this test.
    if (hit < 0 || hit == selectedSegmentIndex_) return;
    // Must come before the action, so that the target finds the new index in the strip.
    setSelectedSegmentIndex(hit);
    targetAction_.perform(this);
}
