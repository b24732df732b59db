/*
 * Accepts dragged URLs and passes each decision to the delegate. Entering and moving both ask
 * draggingEntered, so the delegate's answer can change while the drag is over the view. A drop
 * goes to performDragOperation, whose result decides whether the event is accepted.
 */
#include "ui/panels/views/QBTrashView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>

#include "ui/common/QBFonts.h"
#include "ui/common/QBText.h"

// Qt sends drag and drop events only to widgets that accept drops.
QBTrashView::QBTrashView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

Qt::DropAction QBTrashView::draggingEntered(const QMimeData* info) const {
    if (!info || !info->hasUrls() || !delegate_) return Qt::IgnoreAction;
    return delegate_->trashViewShouldTrash(const_cast<QBTrashView*>(this), info) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool QBTrashView::performDragOperation(const QMimeData* info) {
    if (!delegate_ || !info) return false;
    return delegate_->trashViewPerformDragOperation(this, info);
}

void QBTrashView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setPen(Qt::white);
    p.setFont(QBFonts::roboto(12));
    const QString text = QBText::localized(QStringLiteral("DRAG HERE TO DELETE"), QStringLiteral("DRAG HERE TO DELETE"));
    p.drawText(QRectF(e->rect()), Qt::AlignLeft | Qt::AlignTop, text);
}

void QBTrashView::dragEnterEvent(QDragEnterEvent* e) {
    const Qt::DropAction action = draggingEntered(e->mimeData());
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    e->setDropAction(action);
    e->accept();
}

void QBTrashView::dragMoveEvent(QDragMoveEvent* e) {
    if (draggingEntered(e->mimeData()) == Qt::IgnoreAction) e->ignore();
    else e->acceptProposedAction();
}

void QBTrashView::dropEvent(QDropEvent* e) {
    // The move is reported to the drag's source only after the delegate returns true; a missing
    // delegate or a failure leaves the event ignored.
    if (performDragOperation(e->mimeData())) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}
