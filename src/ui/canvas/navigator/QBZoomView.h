#pragma once
// The navigator's thumbnail: the whole working picture with the outline of
// the part the canvas shows. Dragging the outline reports the displacement
// of the visible region in picture pixels.
//
// Geometry works in the view's own bottom-up bounds (BW x BH), which are the
// unturned size; the widget shows them turned by `rotation` about its centre
// (quarter turns for the picture's orientation), and pointer positions are
// mapped back through the inverse turn. The region and the original size are
// in pixels of the working picture, origin bottom left, as the canvas
// reports them.
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/foundation/Geometry.h"

class QBZoomView : public QWidget {
    Q_OBJECT
public:
    explicit QBZoomView(QWidget* parent = nullptr);

    // The unturned size of the view.
    umbrix::Size boundsSize() const { return bounds_; }
    void setBoundsSize(umbrix::Size size);
    // Counter-clockwise degrees the bounds are shown turned by.
    double rotation() const { return rotation_; }
    void setRotation(double degrees);

    const QImage& image() const { return image_; }
    umbrix::Size originalSize() const { return originalSize_; }
    umbrix::Rect realRegion() const { return realRegion_; }
    bool isMouseDragInProgress() const { return mouseDragInProgress_; }
    umbrix::Point dragOffset() const { return dragOffset_; }

    // A thumbnail for a picture of `originalSize`; a zero size is ignored. A
    // region not yet set becomes the whole picture.
    void setImage(const QImage& image, umbrix::Size originalSize);
    // Ignored during a drag and when unchanged.
    void setRealRegion(umbrix::Rect region);
    void updateRealRegion(umbrix::Rect region);
    // Drops the thumbnail; size and region stay.
    void clear();

    // The thumbnail's rectangle in the bounds.
    umbrix::Rect imageRect() const;
    // The region in points of the bounds, relative to the thumbnail.
    umbrix::Rect scaledRegion() const;
    // The outline as drawn, in the bounds.
    umbrix::Rect outlineRect() const;
    // Bottom-up bounds point for a widget position, and back.
    umbrix::Point boundsPointForWidgetPoint(QPointF position) const;
    QPointF widgetPointForBoundsPoint(umbrix::Point point) const;

    // Reports (previous region origin - new origin) in picture pixels.
    std::function<void(umbrix::Point)> callback;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTransform boundsToWidget() const;
    double regionScale() const;

    QImage image_;
    umbrix::Size bounds_{100, 100};
    double rotation_ = 0;
    umbrix::Size originalSize_;
    umbrix::Rect realRegion_;
    umbrix::Point dragOffset_;
    bool mouseDragInProgress_ = false;
};
