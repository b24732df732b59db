#pragma once
// What the canvas asks of and reports to its owner (the preview controller):
// the pixels it shows (tiles, previews, the before image, the brush) and what
// the user did (region changes, strokes, crops, clicks). Every call comes on
// the main thread except `tileForRect`, which may come from worker threads
// and must be safe to call from any thread.
#include <QCursor>
#include <functional>
#include <memory>

#include "platform/foundation/Geometry.h"

class QBImage;
class QBImageView;
class QBCropDescription;
class QMouseEvent;

class QBImageViewDelegate {
public:
    virtual ~QBImageViewDelegate() = default;

    // The visible region (picture pixels) and the scale (device pixels per
    // picture pixel) after a change.
    virtual void imageViewDidUpdateRegion(QBImageView* view, umbrix::Rect region, double scale) = 0;
    // Asks for the preview of the current visible region; `completion` is
    // called later on the main thread with it, or never.
    virtual void imageViewGenerateNewPreview(QBImageView* view,
                                             std::function<void(std::shared_ptr<QBImage>)> completion) = 0;
    virtual void imageViewDidReceiveRightClick(QBImageView* view, QMouseEvent* event, bool insidePreview) = 0;
    // A point of a stroke, relative to the uncropped picture (0..1 each axis).
    virtual void imageViewDidDrawAtRelatedPoint(QBImageView* view, umbrix::Point point, double pressure) = 0;
    virtual void imageViewDidBeginDrawing(QBImageView* view) = 0;
    virtual void imageViewDidEndDrawing(QBImageView* view) = 0;
    virtual void imageViewDidActionClickAtPoint(QBImageView* view, umbrix::Point point,
                                                const std::shared_ptr<void>& contextInfo) = 0;
    virtual void imageViewDidModifyCropDescription(QBImageView* view, const QBCropDescription& description) = 0;
    // Pixels of `rect` (picture pixels, origin bottom left) at about `size`
    // pixels; of the uncropped picture when `originalSource`.
    virtual std::shared_ptr<QBImage> imageViewTileForRect(QBImageView* view, umbrix::Rect rect, umbrix::Size size,
                                                          bool originalSource) = 0;
    virtual std::shared_ptr<QBImage> originalPreviewImageForImageView(QBImageView* view) = 0;
    virtual QCursor cursorForDrawingInImageView(QBImageView* view) = 0;
    // The brush radius in view points.
    virtual double brushRadiusForDrawingInImageView(QBImageView* view) = 0;
};
