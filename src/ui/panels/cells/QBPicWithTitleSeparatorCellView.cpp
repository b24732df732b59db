/*
 * Draws a pictogram and a title side by side as one centred unit, in place of the base class's
 * rule. Painting measures both, turns the sizes into boxes with y pointing up, then flips those
 * into widget coordinates; the title itself goes through the base class.
 */
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"

#include <QPainter>
#include <QPaintDevice>
#include <cmath>

#include "ui/common/QBCoordinates.h"
#include "ui/common/QBImageStore.h"

QBPicWithTitleSeparatorCellView::QBPicWithTitleSeparatorCellView(QWidget* parent)
    : QBSepparatorCellView(kCellHeight, parent) {}

QBPicWithTitleSeparatorCellView::PicDrawing QBPicWithTitleSeparatorCellView::picDrawing(double width,
                                                                                        QSizeF imageSize,
                                                                                        QSizeF titleSize) {
    const double iw = imageSize.width(), ih = imageSize.height();
    const double tw = titleSize.width(), th = titleSize.height();
    // Flooring happens before halving, so x may end in .5: width 280, image 16 × 16 and title 60 ×
    // 15 give 9 + 190 / 2 = 104, and the title then starts at 125.
    const double x = 9 + std::floor(width - 9 - (iw + 5 + tw)) / 2;
    PicDrawing d;
    d.image = umbrix::Rect(x, 4, iw, ih);
    d.title = umbrix::Rect(x + iw + 5, 4 + ih / 2 - th / 2 + 3, tw, th);
    return d;
}

void QBPicWithTitleSeparatorCellView::paintEvent(QPaintEvent*) {
    if (pictogramImageName_.isNull() || title().isNull()) return;
    QPainter p(this);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    const QPixmap image = QBImageStore::named(pictogramImageName_, ratio);
    // Stays zero for an unknown image name, so the title is still measured and placed.
    QSizeF imageSize(0, 0);
    if (!image.isNull()) imageSize = image.deviceIndependentSize();
    const double w = width(), h = height();
    const PicDrawing d = picDrawing(w, imageSize, titleSize(w));
    if (!image.isNull()) p.drawPixmap(QBCoordinates::toWidget(d.image, h), image, QRectF(image.rect()));
    drawTitle(p, QBCoordinates::toWidget(d.title, h));
}
