/*
 * Paints a row's background, selection and separator, and sorts mouse input into menu, selection
 * and drag. A left press records its position and emits pressed at once; moves are then measured
 * against that position until one goes far enough to emit dragStarted. The cell is a child that
 * fills the row, so its geometry follows each resize.
 */
#include "ui/panels/layers/QBLayerTableRowView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/common/QBColors.h"
#include "ui/panels/layers/QBLayerTableCellView.h"

QColor QBLayerTableRowView::backgroundColor() { return QBColors::white(48); }
QColor QBLayerTableRowView::selectionColor() { return QBColors::white(65); }
QColor QBLayerTableRowView::selectionOutlineColor() { return QBColors::selectionFrame(); }
QColor QBLayerTableRowView::separatorColor() { return QBColors::white(29); }

QBLayerTableRowView::QBLayerTableRowView(QWidget* parent) : QWidget(parent) {
    cell_ = new QBLayerTableCellView(this);
    resize(QBLayerTableCellView::kWidth, QBLayerTableCellView::kHeight);
}

// The menu is held by QPointer, so deleting it here is harmless if it has already gone.
QBLayerTableRowView::~QBLayerTableRowView() { delete menu_; }

void QBLayerTableRowView::setDrawsSeparator(bool on) {
    drawsSeparator_ = on;
    update();
}

void QBLayerTableRowView::setSelected(bool on) {
    selected_ = on;
    update();
}

void QBLayerTableRowView::setRowMenu(QMenu* menu) {
    // Without this check, setting the same menu again would delete it and then store the dead
    // pointer.
    if (menu_ == menu) return;
    delete menu_;
    menu_ = menu;
}

bool QBLayerTableRowView::popUpMenu(QPoint at) {
    if (!menu_) return false;
    menu_->popup(mapToGlobal(at));
    return true;
}

void QBLayerTableRowView::resizeEvent(QResizeEvent*) { cell_->setGeometry(rect()); }

void QBLayerTableRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF bounds = rect();
    p.fillRect(bounds, backgroundColor());
    if (selected_) {
        p.fillRect(bounds, selectionColor());
        p.setPen(QPen(selectionOutlineColor(), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-wide pen on the outermost pixels, so the outline
        // stays inside the row.
        p.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (drawsSeparator_) {
        // Drawn only on unselected rows; the selection's outline already marks the bottom edge.
        p.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), separatorColor());
    }
}

void QBLayerTableRowView::mousePressEvent(QMouseEvent* event) {
    const bool menuClick = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    if (menuClick) {
        // A control-click is a right click: the context menu, when there is one.
        popUpMenu(event->position().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressing_ = true;
    pressPoint_ = event->position().toPoint();
    Q_EMIT pressed(this);
    event->accept();
}

void QBLayerTableRowView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the signal, so one press starts at most one drag however far the pointer goes
    // on.
    pressing_ = false;
    Q_EMIT dragStarted(this);
}

void QBLayerTableRowView::mouseReleaseEvent(QMouseEvent*) { pressing_ = false; }

void QBLayerTableRowView::contextMenuEvent(QContextMenuEvent* event) {
    // Right presses already opened the menu; the keyboard's menu key comes here.
    if (event->reason() == QContextMenuEvent::Keyboard) popUpMenu(event->pos());
    event->accept();
}
