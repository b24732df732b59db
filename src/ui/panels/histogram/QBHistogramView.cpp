/*
 * Draws channel level counts into a pixel buffer owned by the view and paints that buffer over the
 * whole widget. Painting and histogramImage both go through renderBitmap, which recounts on each
 * call but reallocates only after destroyData or a change of size or ratio. The image it returns
 * points into the buffer, so it must be used before the next rebuild.
 */
#include "ui/panels/histogram/QBHistogramView.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include "imaging/QBImage.h"

QBHistogramView::QBHistogramView(QWidget* parent) : QWidget(parent) {}

QBHistogramView::~QBHistogramView() = default;

void QBHistogramView::setType(int type) {
    type_ = type;
    update();
}

void QBHistogramView::setImage(std::shared_ptr<QBImage> image) {
    image_ = std::move(image);
    destroyData();
    update();
}

// An empty map_ is the signal that makes the next render allocate again.
void QBHistogramView::destroyData() {
    map_ = {};
    histogram_ = {};
    bitmapSize_ = QSize();
}

// The copy detaches the result from map_.
QImage QBHistogramView::histogramImage(qreal ratio) { return renderBitmap(ratio).copy(); }

QImage QBHistogramView::renderBitmap(qreal ratio) {
    if (ratio != lastRatio_) {
        destroyData();
        lastRatio_ = ratio;
    }
    if (!image_ || !image_->hasData()) return {};
    // Fractions are cut: 101 points at ratio 1.5 give 151 pixels. The bins scale likewise, 256 x
    // 1.5 = 384.
    const int pw = int(width() * ratio), ph = int(height() * ratio);
    if (pw <= 0 || ph <= 0) return {};
    const auto bins = static_cast<int32_t>(256 * ratio);
    // A size change reaches a hidden view without a resize event: the size
    // is checked here as well.
    if (map_.empty() || bitmapSize_ != QSize(pw, ph) || histogram_.bins != bins) {
        // Four bytes a pixel for RGBA, and below it three runs of bins, one for each channel.
        map_.assign(std::size_t(pw) * std::size_t(ph) * 4, 0);
        histogram_.bins = bins;
        histogram_.counts.assign(std::size_t(bins) * 3, 0);
        bitmapSize_ = QSize(pw, ph);
        ++bufferBuilds_;
    }
    // Counting on every render lets pixels changed in place show up without another setImage.
    umbrix::kernels::countLevels(image_->data(), int64_t(image_->imageWidth()), int64_t(image_->imageHeight()),
                                 image_->bytesPerRow(), bins, histogram_);
    umbrix::kernels::fillLevelsBitmap(histogram_, type_, map_.data(), pw, ph);
    // This constructor wraps the memory without owning or copying it.
    QImage bitmap(map_.data(), pw, ph, pw * 4, QImage::Format_RGBA8888);
    bitmap.setDevicePixelRatio(ratio);
    return bitmap;
}

void QBHistogramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ratio of what is painted into: the screen's, or an image's when
    // the view is rendered into one. Compared at each paint, since a move to
    // another screen may not be announced.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    const QImage bitmap = renderBitmap(ratio);
    if (bitmap.isNull()) return;
    // Keeps bar edges sharp when a truncated bitmap is stretched slightly to fill the view.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(rect()), bitmap);
}

void QBHistogramView::resizeEvent(QResizeEvent* e) {
    destroyData();
    QWidget::resizeEvent(e);
}

void QBHistogramView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ScreenChangeInternal) {
        destroyData();
        update();
    }
    QWidget::changeEvent(e);
}

void QBHistogramView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !enabled_) return;
    // The comparison also brings a type above 4, which setType accepts, back to 0.
    type_ = type_ >= 4 ? 0 : type_ + 1;
    update();
}
