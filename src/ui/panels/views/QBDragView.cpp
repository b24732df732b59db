/*
 * Moves the widget within its parent while a press that began in the drag area is held. The press
 * stores its point, each move shifts the frame by the distance from it and clamps the result, and
 * the release ends the drag.
 */
#include "ui/panels/views/QBDragView.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

QBDragView::QBDragView(QWidget* parent) : QWidget(parent) { setCursor(Qt::ArrowCursor); }

void QBDragView::awakeFromNib() {
    if (dragArea_ == QRectF(0, 0, 0, 0)) dragArea_ = QRectF(0, height() - 31.0, width(), 31.0);
}

void QBDragView::showEvent(QShowEvent* e) {
    awakeFromNib();
    QWidget::showEvent(e);
}

QPointF QBDragView::layoutPoint(const QPointF& p) const { return QPointF(p.x(), height() - p.y()); }

// The lower bound is applied last, so a frame larger than the bounds sits at their origin. A frame
// 80 wide in bounds 200 wide keeps x within 0 to 120.
QRectF QBDragView::validateFrame(const QRectF& r, const QRectF& s) {
    const double x = std::max(s.x(), std::min(r.x(), s.x() + s.width() - r.width()));
    const double y = std::max(s.y(), std::min(r.y(), s.y() + s.height() - r.height()));
    return QRectF(std::round(x), std::round(y), r.width(), r.height());
}

void QBDragView::mousePressEvent(QMouseEvent* e) {
    const QPointF p = layoutPoint(e->position());
    if (dragArea_.contains(p)) {
        dragging_ = true;
        dragOrigin_ = p;
    }
}

void QBDragView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !parentWidget()) return;
    const QPointF p = layoutPoint(e->position());
    const double parentH = parentWidget()->height();
    // Our frame in the parent's layout coordinates.
    const QRectF frame(x(), parentH - y() - height(), width(), height());
    // `dragOrigin_` stays fixed because positions are relative to this widget, which follows the
    // pointer: each difference is just the step still to make.
    const QRectF moved = validateFrame(frame.translated(p - dragOrigin_), QRectF(0, 0, parentWidget()->width(), parentH));
    move(int(moved.x()), int(parentH - moved.y() - moved.height()));
}

void QBDragView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
