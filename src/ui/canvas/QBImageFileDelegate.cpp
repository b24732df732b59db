#include "ui/canvas/QBImageFileDelegate.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

#include "imaging/QBImage.h"
#include "ui/canvas/QBImageView.h"

QBImageFileDelegate::QBImageFileDelegate(std::shared_ptr<QBImage> picture, std::shared_ptr<QBImage> original)
    : picture_(std::move(picture)), original_(original ? std::move(original) : picture_) {}

std::unique_ptr<QBImageFileDelegate> QBImageFileDelegate::fromFile(const std::string& path) {
    auto picture = QBImage::imageWithPath(path);
    if (!picture) return nullptr;
    return std::make_unique<QBImageFileDelegate>(std::move(picture));
}

void QBImageFileDelegate::imageViewDidUpdateRegion(QBImageView*, umbrix::Rect region, double scale) {
    ++regionUpdates_;
    lastRegion_ = region;
    lastScale_ = scale;
}

std::shared_ptr<QBImage> QBImageFileDelegate::previewFor(QBImageView* view) const {
    if (!picture_ || !view) return nullptr;
    const umbrix::Rect region = view->visibleRegion();
    const umbrix::Size points = view->visibleSize();
    const double c = view->contentsScale();
    const umbrix::Size size{std::max(1.0, std::round(points.width * c)), std::max(1.0, std::round(points.height * c))};
    if (region.isEmpty()) return nullptr;
    return picture_->QBImageFromRect(region, size, true);
}

void QBImageFileDelegate::imageViewGenerateNewPreview(QBImageView* view,
                                                      std::function<void(std::shared_ptr<QBImage>)> completion) {
    ++previewRequests_;
    // Made for the region of this moment, handed back later.
    auto preview = previewFor(view);
    QTimer::singleShot(previewDelay_, view, [preview, completion] { completion(preview); });
}

std::shared_ptr<QBImage> QBImageFileDelegate::imageViewTileForRect(QBImageView*, umbrix::Rect rect, umbrix::Size size,
                                                                   bool originalSource) {
    ++tileRequests_;
    const auto& source = originalSource ? original_ : picture_;
    if (!source) return nullptr;
    return source->QBImageFromRect(rect, size, true);
}

std::shared_ptr<QBImage> QBImageFileDelegate::originalPreviewImageForImageView(QBImageView* view) {
    return previewFor(view);
}
