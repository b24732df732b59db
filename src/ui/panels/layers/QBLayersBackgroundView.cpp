/*
 * Paints a named image scaled to the widget's full rectangle, looking it up on each paint so that
 * a changed device ratio is picked up; an empty name or missing image paints nothing.
 */
#include "ui/panels/layers/QBLayersBackgroundView.h"

#include <QPainter>

#include "ui/common/QBImageStore.h"

QBLayersBackgroundView::QBLayersBackgroundView(QWidget* parent) : QWidget(parent) {}

void QBLayersBackgroundView::setImageName(const QString& name) {
    imageName_ = name;
    update();
}

void QBLayersBackgroundView::paintEvent(QPaintEvent*) {
    if (imageName_.isEmpty()) return;
    const QPixmap image = QBImageStore::named(imageName_, devicePixelRatioF());
    if (image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(rect()), image, QRectF(image.rect()));
}
