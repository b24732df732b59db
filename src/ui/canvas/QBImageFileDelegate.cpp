/*
 * Serves a canvas view from one picture held in memory. Tiles are cut from the source at the
 * requested size, while previews go through previewFor, which reads the view's visible region and
 * device pixels. A preview request either ends in a timer or joins the held list until
 * releaseHeldPreviews answers it. What the view reports is just counted or recorded for later
 * reading.
 */
#include "ui/canvas/QBImageFileDelegate.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBImageView.h"

// picture_ is declared before original_, so it is already set when a missing original falls back
// to it.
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
    // Device pixels, at least one a side: 100.4 points at scale 2 give 201 pixels.
    const umbrix::Size size{std::max(1.0, std::round(points.width * c)), std::max(1.0, std::round(points.height * c))};
    if (region.isEmpty() || !picture_->hasData()) return nullptr;
    auto preview = picture_->QBImageFromRect(region, size, true);
    if (preview && markPreviews_) {
        float* p = preview->data();
        const std::size_t n = preview->imageWidth() * preview->imageHeight() * 4;
        // Four floats a pixel; the first is left as it is.
        for (std::size_t i = 0; i < n; i += 4) {
            p[i + 1] = 1.0f - p[i + 1];
            p[i + 2] = 1.0f - p[i + 2];
            p[i + 3] = 1.0f - p[i + 3];
        }
    }
    return preview;
}

void QBImageFileDelegate::releaseHeldPreviews() {
    // Moved out first, so that a completion which asks again adds to an empty held_ and not to the
    // list being walked.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (Held& h : held)
        if (h.view) h.completion(previewFor(h.view));
}

void QBImageFileDelegate::imageViewGenerateNewPreview(QBImageView* view,
                                                      std::function<void(std::shared_ptr<QBImage>)> completion) {
    ++previewRequests_;
    if (previewDelay_ < 0) {
        held_.push_back({view, std::move(completion)});
        return;
    }
    // Made for the region of this moment, handed back later.
    auto preview = previewFor(view);
    // The view is the timer's context object: if it is destroyed before the delay ends, the
    // completion is not called.
    QTimer::singleShot(previewDelay_, view, [preview, completion] { completion(preview); });
}

std::shared_ptr<QBImage> QBImageFileDelegate::imageViewTileForRect(QBImageView*, umbrix::Rect rect, umbrix::Size size,
                                                                   bool originalSource) {
    // Views call this from their pool threads, hence the atomic counter.
    ++tileRequests_;
    const auto& source = originalSource ? original_ : picture_;
    if (!source) return nullptr;
    return source->QBImageFromRect(rect, size, true);
}

std::shared_ptr<QBImage> QBImageFileDelegate::originalPreviewImageForImageView(QBImageView* view) {
    return previewFor(view);
}

void QBImageFileDelegate::imageViewDidModifyCropDescription(QBImageView*, const QBCropDescription& description) {
    events_.push_back("crop");
    cropRects_.push_back(description.cropRect());
}
