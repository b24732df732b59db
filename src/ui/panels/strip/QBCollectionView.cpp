#include "ui/panels/strip/QBCollectionView.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

QBCollectionView::QBCollectionView(QWidget* parent) : QScrollArea(parent), row_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(false);
    setWidget(row_);
    // The scroll area fills its widget with the window colour when it takes
    // it: the row and the viewport stay clear so the strip's own dark
    // background shows between and beside the cells.
    row_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void QBCollectionView::setItems(const std::vector<QWidget*>& items) {
    for (QWidget* old : items_) {
        old->hide();
        old->deleteLater();
    }
    items_ = items;
    int x = kSpacing, height = 0;
    for (QWidget* item : items_) {
        item->setParent(row_);
        item->move(x, kSpacing);
        item->show();
        x += item->width() + kSpacing;
        height = std::max(height, item->height());
    }
    row_->resize(std::max(x, 1), height + 2 * kSpacing);
}

void QBCollectionView::scrollToItem(int index) {
    if (index >= 0 && index < int(items_.size())) ensureWidgetVisible(items_[std::size_t(index)], kSpacing, 0);
}

void QBCollectionView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        if (moveHandler_) moveHandler_(e->key() == Qt::Key_Right ? kRightArrowKeyCode : kLeftArrowKeyCode);
        e->accept();
        return;
    }
    // Not ours: the parents (up to the main window) see it.
    e->ignore();
}

void QBCollectionView::enterEvent(QEnterEvent* e) {
    setFocus(Qt::MouseFocusReason);
    QScrollArea::enterEvent(e);
}

void QBCollectionView::wheelEvent(QWheelEvent* e) {
    const QPoint delta = e->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - step * bar->singleStep() / 40);
    e->accept();
}
