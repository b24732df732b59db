/*
 * Draws word-wrapped text with a line pitch of its own instead of the font's. Nothing is cached:
 * lineCount and paintEvent each lay the text out afresh at the current width, and both paint and
 * measure through the same helper, so they break lines alike.
 */
#include "app/QBParagraphLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

QBParagraphLabel::QBParagraphLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void QBParagraphLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void QBParagraphLabel::setParagraphStyle(const QBParagraphStyle& style) {
    style_ = style;
    update();
}

qreal QBParagraphLabel::lineAdvance() const {
    const qreal natural = QFontMetricsF(style_.font).height();
    // With a font height of 20, a maximum of 16 and a spacing of 4, the advance is 16 + 4 = 20.
    const qreal height = style_.maximumLineHeight > 0 ? std::min(natural, style_.maximumLineHeight) : natural;
    return height + style_.lineSpacing;
}

namespace {
// Lays `text` out in lines of `width`; answers the number of lines.
int layOut(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text this line takes, so it must be set before the next
        // createLine.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}
}  // namespace

int QBParagraphLabel::lineCount() const {
    QTextLayout layout(text_, style_.font);
    return text_.isEmpty() ? 0 : layOut(layout, width());
}

void QBParagraphLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setPen(style_.color);
    QTextLayout layout(text_, style_.font);
    layOut(layout, width());
    const qreal advance = lineAdvance();
    const qreal natural = QFontMetricsF(style_.font).height();
    // Takes the spacing off again to get the slot: for a font height of 20 in a slot of 16, each
    // line moves up by 2.
    const qreal lineHeight = advance - style_.lineSpacing;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Lines taller than the maximum are centred on their slot.
        line.draw(&p, QPointF(-line.x(), i * advance - line.y() + (lineHeight - natural) / 2));
    }
}
