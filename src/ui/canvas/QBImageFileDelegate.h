#pragma once
// A canvas delegate over one picture, for tests, benches and the gallery:
// tiles and previews are cut from the picture itself (previews in colour,
// at the view's device pixels), optionally after a delay. It keeps counts of
// what the view asked and reported.
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/canvas/QBImageViewDelegate.h"

class QBImageFileDelegate : public QBImageViewDelegate {
public:
    // `original`: the uncropped picture (none: the picture itself).
    explicit QBImageFileDelegate(std::shared_ptr<QBImage> picture, std::shared_ptr<QBImage> original = nullptr);
    // Loads the picture from a file (none when it cannot be read).
    static std::unique_ptr<QBImageFileDelegate> fromFile(const std::string& path);

    const std::shared_ptr<QBImage>& picture() const { return picture_; }
    const std::shared_ptr<QBImage>& original() const { return original_; }
    // Milliseconds before a preview is handed back (0: in the next turn;
    // negative: held until `releaseHeldPreviews`).
    void setPreviewDelay(int ms) { previewDelay_ = ms; }
    int heldPreviews() const { return int(held_.size()); }
    // Answers the held requests with the preview of each view's region now.
    void releaseHeldPreviews();
    // Marked previews have their values inverted, to tell them from tiles.
    void setMarkPreviews(bool on) { markPreviews_ = on; }

    int regionUpdates() const { return regionUpdates_; }
    int previewRequests() const { return previewRequests_; }
    int tileRequests() const { return tileRequests_; }
    umbrix::Rect lastRegion() const { return lastRegion_; }
    double lastScale() const { return lastScale_; }

    void imageViewDidUpdateRegion(QBImageView* view, umbrix::Rect region, double scale) override;
    void imageViewGenerateNewPreview(QBImageView* view,
                                     std::function<void(std::shared_ptr<QBImage>)> completion) override;
    void imageViewDidReceiveRightClick(QBImageView*, QMouseEvent*, bool inside) override {
        events_.push_back(inside ? "right-inside" : "right-outside");
    }
    void imageViewDidDrawAtRelatedPoint(QBImageView*, umbrix::Point p, double pressure) override {
        events_.push_back("point");
        points_.push_back({p, pressure});
    }
    void imageViewDidBeginDrawing(QBImageView*) override { events_.push_back("begin"); }
    void imageViewDidEndDrawing(QBImageView*) override { events_.push_back("end"); }
    void imageViewDidActionClickAtPoint(QBImageView*, umbrix::Point p, const std::shared_ptr<void>&) override {
        events_.push_back("action");
        points_.push_back({p, 0});
    }
    // Records "crop" and the reported crop rectangle.
    void imageViewDidModifyCropDescription(QBImageView*, const QBCropDescription& description) override;
    const std::vector<umbrix::Rect>& cropRects() const { return cropRects_; }
    std::shared_ptr<QBImage> imageViewTileForRect(QBImageView* view, umbrix::Rect rect, umbrix::Size size,
                                                  bool originalSource) override;
    std::shared_ptr<QBImage> originalPreviewImageForImageView(QBImageView* view) override;
    QCursor cursorForDrawingInImageView(QBImageView*) override { return drawingCursor_; }
    void setDrawingCursor(const QCursor& cursor) { drawingCursor_ = cursor; }
    double brushRadiusForDrawingInImageView(QBImageView*) override { return brushRadius_; }
    void setBrushRadius(double r) { brushRadius_ = r; }

    // What the view reported, in order ("begin", "point", "end", "action",
    // "right-inside", "right-outside", "crop"), and the points with their pressure.
    struct ReportedPoint {
        umbrix::Point point;
        double pressure;
    };
    const std::vector<std::string>& events() const { return events_; }
    const std::vector<ReportedPoint>& points() const { return points_; }
    void clearEvents() {
        events_.clear();
        points_.clear();
        cropRects_.clear();
    }

    // The picture's visible region at the view's device pixels.
    std::shared_ptr<QBImage> previewFor(QBImageView* view) const;

private:
    std::shared_ptr<QBImage> picture_, original_;
    int previewDelay_ = 0;
    bool markPreviews_ = false;
    struct Held {
        QPointer<QBImageView> view;
        std::function<void(std::shared_ptr<QBImage>)> completion;
    };
    std::vector<Held> held_;
    double brushRadius_ = 20;
    QCursor drawingCursor_{Qt::CrossCursor};
    int regionUpdates_ = 0, previewRequests_ = 0;
    std::atomic<int> tileRequests_{0};
    std::vector<std::string> events_;
    std::vector<ReportedPoint> points_;
    std::vector<umbrix::Rect> cropRects_;
    umbrix::Rect lastRegion_;
    double lastScale_ = 0;
};
