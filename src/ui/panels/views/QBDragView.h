#pragma once
// A panel moved inside its parent by dragging the strip along its top edge.
// Geometry in layout coordinates (origin at the lower left).
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QBDragView : public QWidget {
    Q_OBJECT
public:
    explicit QBDragView(QWidget* parent = nullptr);

    // The handle; a zero rectangle becomes the top strip of 31 points when the
    // view is first shown (or at `awakeFromNib`).
    QRectF dragArea() const { return dragArea_; }
    void setDragArea(const QRectF& r) { dragArea_ = r; }
    void awakeFromNib();
    bool dragging() const { return dragging_; }

    // A frame (in the parent's layout coordinates) moved inside the parent's
    // bounds, its origin on whole points; the size stays.
    static QRectF validateFrame(const QRectF& frame, const QRectF& superBounds);

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPointF layoutPoint(const QPointF& widgetPoint) const;
    QRectF dragArea_;
    bool dragging_ = false;
    QPointF dragOrigin_;
};
