/*
 * Shows one of two pixmaps, switching and repainting as the pointer enters or leaves. Painting
 * reads only the current image and centres it at its size in points.
 */
#include "ui/common/QBMouseOverButton.h"

#include <QPainter>

QBMouseOverButton::QBMouseOverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
}

void QBMouseOverButton::setNormalImage(const QPixmap& image) {
    // Must be checked before the normal image is replaced. At first both pixmaps are null with
    // equal keys, so the first image set shows at once.
    const bool showing = image_.cacheKey() == normalImage_.cacheKey();
    normalImage_ = image;
    if (showing) image_ = image;
    update();
}

QSize QBMouseOverButton::sizeHint() const {
    if (normalImage_.isNull()) return QSize(16, 16);
    // Pixels become points: 32 pixels at ratio 2 ask for 16.
    return (QSizeF(normalImage_.size()) / normalImage_.devicePixelRatio()).toSize();
}

void QBMouseOverButton::enterEvent(QEnterEvent* e) {
    image_ = mouseOverImage_;
    update();
    QAbstractButton::enterEvent(e);
}

void QBMouseOverButton::leaveEvent(QEvent* e) {
    image_ = normalImage_;
    update();
    QAbstractButton::leaveEvent(e);
}

void QBMouseOverButton::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF s = QSizeF(image_.size()) / image_.devicePixelRatio();
    // An image larger than the button gets a negative offset and is cut evenly on both sides.
    p.drawPixmap(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_,
                 QRectF(image_.rect()));
}
