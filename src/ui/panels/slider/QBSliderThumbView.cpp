/*
 * Draws the thumb image and keeps the flag that tells whether it is held. QBSliderView sets the
 * flag on a press and reads it back to tell a thumb drag from other drags.
 */
#include "ui/panels/slider/QBSliderThumbView.h"

#include <QPainter>

#include "ui/common/QBImageStore.h"

QBSliderThumbView::QBSliderThumbView(QWidget* parent) : QWidget(parent) {}

void QBSliderThumbView::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    update();
}

QSize QBSliderThumbView::preferredSize() {
    const QSizeF s = QBImageStore::sizeOfImageNamed(QStringLiteral("slider_thumb"));
    // The extra point is the gap that paintEvent() leaves under the image.
    return QSize(int(s.width()), int(s.height()) + 1);
}

void QBSliderThumbView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap thumb = QBImageStore::named(QStringLiteral("slider_thumb"), p.device()->devicePixelRatioF());
    const QSizeF s = thumb.deviceIndependentSize();
    // At (0, 1) from the lower left.
    p.drawPixmap(QRectF(0, height() - 1.0 - s.height(), s.width(), s.height()), thumb, QRectF(thumb.rect()));
}
