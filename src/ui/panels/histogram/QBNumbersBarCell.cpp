/*
 * Draws one zone button and turns pointer movement and left clicks into two separate states,
 * hovered and selected. Enter, leave and show events all end in setMouseOver, which repaints and
 * may run the callback, while a press flips the selection silently. Painting goes through
 * renderCell, which builds the whole cell as an image from those states.
 */
#include "ui/panels/histogram/QBNumbersBarCell.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/common/QBFonts.h"
#include "ui/panels/histogram/QBRomanNumerals.h"

QBNumbersBarCell::QBNumbersBarCell(QWidget* parent) : QWidget(parent) {
    // Qt's own repaint on hover is not needed, as setMouseOver asks for one itself.
    setAttribute(Qt::WA_Hover, false);
}

void QBNumbersBarCell::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    update();
}

void QBNumbersBarCell::setNumber(int n) {
    number_ = n;
    update();
}

void QBNumbersBarCell::setBackgroundIntensity(double v) {
    backgroundIntensity_ = v;
    update();
}

void QBNumbersBarCell::setContentColor(const QColor& c) {
    contentColor_ = c;
    update();
}

QColor QBNumbersBarCell::selectedColor() const {
    if (selectedColor_.isValid()) return selectedColor_;
    return QColor::fromRgbF(203.0f / 255.0f, 159.0f / 255.0f, 59.0f / 255.0f, 1.0f);
}

void QBNumbersBarCell::setSelectedColor(const QColor& c) {
    selectedColor_ = c;
    update();
}

void QBNumbersBarCell::setMouseOver(bool over) {
    // Stored before the callback runs, because the bar answers it by collecting the hovered and
    // selected cells. When the pointer leaves zone 4, the list must already be without 4.
    mouseOver_ = over;
    update();
    // Only an unselected cell changes the reported zones as the pointer
    // comes and goes; a hidden one (nothing of it visible) never does.
    if (callback_ && !selected_ && !visibleRegion().isEmpty()) callback_();
}

void QBNumbersBarCell::pointerEntered() { setMouseOver(true); }

void QBNumbersBarCell::pointerExited() { setMouseOver(false); }

void QBNumbersBarCell::enterEvent(QEnterEvent*) { pointerEntered(); }

void QBNumbersBarCell::leaveEvent(QEvent*) { pointerExited(); }

void QBNumbersBarCell::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The pointer is over the cell, so it counts as active before and after the click and the
    // reported zones stay the same. A cell deselected here drops out when the pointer leaves,
    // which does report.
    selected_ = !selected_;
    update();
}

// Left empty on purpose of the event flow: the base version would ignore the release and pass it
// on to the parent.
void QBNumbersBarCell::mouseReleaseEvent(QMouseEvent*) {}

void QBNumbersBarCell::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Follow where the pointer is now. Only a change reaches the callback:
    // the same state again would report the same zones.
    const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
    if (inside != mouseOver_) setMouseOver(inside);
}

QImage QBNumbersBarCell::renderCell(qreal ratio) const {
    // Size in device pixels: an 18 by 14 cell at ratio 2 gives 36 by 28. With the ratio set on the
    // image, the drawing below stays in points.
    const QSize px(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A painter cannot open on an empty image.
    if (px.isEmpty()) return image;
    const QSizeF s = size();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The face, then the strokes in source-in: a stroke's pixels take its
    // colour at the face's alpha, so a transparent stroke clears them.
    image.fill(QColor::fromRgbF(float(backgroundIntensity_), float(backgroundIntensity_),
                                float(backgroundIntensity_), 1.0f));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const bool active = selected_ || mouseOver_;
    auto stroke = [&](qreal inset, QColor colour) {
        p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(inset, inset, s.width() - 2 * inset, s.height() - 2 * inset));
    };
    // A 2-point pen at inset 1 covers points 0 to 2 from the edge, and the ring at inset 2 covers
    // 1 to 3. The ring therefore hides the inner half of the black, leaving 1 point of black and 2
    // of ring.
    if (active) stroke(1.0, Qt::black);
    QColor ring = selected_ ? selectedColor() : contentColor();
    ring.setAlphaF(active ? 1.0f : 0.0f);
    stroke(active ? 2.0 : 1.0, ring);

    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font = QBFonts::systemFont(10);
    font.setPixelSize(10);
    p.setFont(font);
    // Zones 0 to 5 (grey up to 0.5) get a light label, zones 6 to 10 a dark one.
    const float label = backgroundIntensity_ < 0.6 ? 0.9f : 0.2f;
    p.setPen(QColor::fromRgbF(label, label, label, 1.0f));
    const QString text = QBRomanNumerals::romanNumeral(number_);
    const QFontMetricsF fm(font, &image);
    const qreal tw = fm.horizontalAdvance(text), th = fm.height();
    // Rounded down to whole points: a label 11 wide in an 18-point cell starts at 3, not 3.5.
    const QRectF box(std::floor((s.width() - tw) / 2), std::floor((s.height() - th) / 2), tw, th);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

void QBNumbersBarCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Taken from the device being painted on, which need not be the screen when the widget is
    // rendered elsewhere.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    p.drawImage(QRectF(rect()), renderCell(ratio));
}
