/*
 * Computes the text rectangle for a single-line field and draws into it. The editing flag switches
 * drawingRectForBounds() between the centred rectangle and the plain bounds.
 */
#include "ui/common/QBVertCenteredTextFieldCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

float QBVertCenteredTextFieldCell::lineHeight() const { return float(QFontMetricsF(font_).lineSpacing()); }

QRectF QBVertCenteredTextFieldCell::centeredRect(const QRectF& bounds, float lineHeight) {
    QRectF r = bounds;
    // For a height of 22 and a line height of 17 the top is floor(2.5) = 2, and the height below
    // becomes 24.
    r.moveTop(std::floor((bounds.height() - double(lineHeight)) / 2.0));
    r.setHeight(bounds.height() + 2.0);
    return r;
}

QRectF QBVertCenteredTextFieldCell::drawingRectForBounds(const QRectF& bounds) const {
    if (editing_) return bounds;
    return centeredRect(bounds, lineHeight());
}

void QBVertCenteredTextFieldCell::editWithFrame(const QRectF& frame,
                                                const std::function<void(const QRectF&)>& open) {
    // Must be taken before the flag is set; afterwards the same call would return the frame
    // uncentred.
    const QRectF centred = drawingRectForBounds(frame);
    editing_ = true;
    if (open) open(centred);
    editing_ = false;
}

void QBVertCenteredTextFieldCell::draw(QPainter& p, const QRectF& bounds, const QString& text,
                                       const QColor& color) const {
    const QRectF r = drawingRectForBounds(bounds);
    p.save();
    p.setFont(font_);
    p.setPen(color);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}
