/*
 * Paints one image so that bands along its edges keep their thickness while the rest stretches
 * with the view. bands pairs each destination with its source, in points counted from the lower
 * left. drawInto chooses the pixmap, converts each pair to Qt's top-down coordinates and draws
 * them in order, so later parts cover earlier ones; paintEvent calls it with the widget's size.
 */
#include "ui/panels/views/QBStretchImageView.h"

#include <QPainter>

#include "ui/common/QBImageStore.h"

std::vector<QBStretchImageView::Band> QBStretchImageView::bands(const umbrix::Rect& b, const umbrix::Size& image,
                                                                const Insets& in) {
    const double BW = b.width(), BH = b.height(), IW = image.width, IH = image.height;
    std::vector<Band> out;
    // With a top inset of 10, a view 100 high and an image 30 high, the destination covers y 90 to
    // 100 and the source y 20 to 30, both being the upper edge here.
    if (in.top != 0) out.push_back({{b.minX(), BH - in.top, BW, in.top}, {0, IH - in.top, IW, in.top}});
    if (in.right != 0) out.push_back({{BW - in.right, b.minY(), in.right, BH}, {IW - in.right, 0, in.right, IH}});
    if (in.left != 0) out.push_back({{b.minX(), b.minY(), in.left, BH}, {0, 0, in.left, IH}});
    if (in.bottom != 0) out.push_back({{b.minX(), b.minY(), BW, in.bottom}, {0, 0, IW, in.bottom}});
    out.push_back({{b.minX() + in.left, b.minY() + in.bottom, BW - in.left - in.right, BH - in.top - in.bottom},
                   {in.left, in.bottom, IW - in.left - in.right, IH - in.top - in.bottom}});
    return out;
}

QBStretchImageView::QBStretchImageView(QWidget* parent) : QWidget(parent) {}

QBStretchImageView::QBStretchImageView(const QPixmap& image, QWidget* parent) : QWidget(parent), image_(image) {
    const QSizeF points = image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
    setGeometry(QRect(QPoint(0, 0), points.toSize()));
}

void QBStretchImageView::setImage(const QPixmap& image) {
    // Copies of one pixmap share a cache key, so setting the same image again costs no redraw; the
    // same picture loaded separately counts as new.
    if (image.cacheKey() == image_.cacheKey()) return;
    image_ = image;
    update();
}

void QBStretchImageView::setImageName(const QString& name) {
    if (name == imageName_) return;
    imageName_ = name;
    update();
}

void QBStretchImageView::setCapInsets(double left, double right, double top, double bottom) {
    insets_ = Insets{left, right, top, bottom};
}

void QBStretchImageView::drawInto(QPainter& p, const QSizeF& size, qreal ratio) const {
    const QPixmap pm = imageName_.isEmpty() ? image_ : QBImageStore::named(imageName_, ratio);
    if (pm.isNull()) return;
    const qreal dpr = pm.devicePixelRatio();
    const umbrix::Size imagePoints{pm.width() / dpr, pm.height() / dpr};
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& [dest, src] : bands(umbrix::Rect(0, 0, size.width(), size.height()), imagePoints, insets_)) {
        if (dest.isEmpty() || src.isEmpty()) continue;
        // Both flipped to top-down: the view against its height, the image
        // against its own, then the source into device pixels.
        const QRectF to(dest.minX(), size.height() - dest.maxY(), dest.width(), dest.height());
        // The source rectangle is in pixels: the top band above, at ratio 2, starts at (30 - 30) *
        // 2 = 0 and is 10 * 2 = 20 pixels high.
        const QRectF from(src.minX() * dpr, (imagePoints.height - src.maxY()) * dpr, src.width() * dpr,
                          src.height() * dpr);
        p.drawPixmap(to, pm, from);
    }
    p.restore();
}

void QBStretchImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawInto(p, QSizeF(size()), p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF());
}
