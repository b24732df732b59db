/*
 * Shows a vertical list of equal-height row widgets in a scroll area, with a single selection and
 * reordering by drag. Row positions, selection highlights and the drop line all derive from the
 * row vector and the selected index, so changes to either must be followed by a new layout or
 * highlight pass. Decisions are left to delegate callbacks: they may veto a selection, supply the
 * drag payload, and judge and carry out a drop. A drop does not reorder the rows here; that takes
 * a separate call to move or replace them.
 */
#include "ui/panels/layers/QBTableView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/panels/layers/QBLayerTableModel.h"
#include "ui/panels/layers/QBLayerTableRowView.h"

QBTableView::QBTableView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content widget is sized by hand in layoutRows, so the scroll area must not resize it.
    setWidgetResizable(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, QBLayerTableRowView::backgroundColor());
    content_->setPalette(palette);
    setWidget(content_);
    // As a child of the content widget, the line scrolls along with the rows.
    dropLine_ = new QWidget(content_);
    dropLine_->setAutoFillBackground(true);
    QPalette linePalette = dropLine_->palette();
    linePalette.setColor(QPalette::Window, QBColors::orange());
    dropLine_->setPalette(linePalette);
    dropLine_->hide();
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

QBLayerTableRowView* QBTableView::rowView(int row) const {
    return row >= 0 && row < numberOfRows() ? rows_[std::size_t(row)] : nullptr;
}

// Takes ownership of the new rows and deletes the old ones at once, so row pointers obtained
// earlier become invalid. The selection is cleared without emitting selectionDidChange.
void QBTableView::setRows(std::vector<QBLayerTableRowView*> rows) {
    for (QBLayerTableRowView* r : rows_) delete r;
    rows_ = std::move(rows);
    selectedRow_ = -1;
    for (QBLayerTableRowView* r : rows_) {
        r->setParent(content_);
        connect(r, &QBLayerTableRowView::pressed, this, &QBTableView::rowPressed);
        connect(r, &QBLayerTableRowView::dragStarted, this, &QBTableView::startDrag);
        r->show();
    }
    layoutRows();
}

// `to` is the row's final index, counted after its removal: with A B C D, moving 0 to 2 gives B C
// A D. The selection follows its row widget rather than its old index, and no signal is sent.
void QBTableView::moveRow(int from, int to) {
    if (from < 0 || from >= numberOfRows() || to < 0 || to >= numberOfRows() || from == to) return;
    QBLayerTableRowView* selected = rowView(selectedRow_);
    QBLayerTableRowView* moved = rows_[std::size_t(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, moved);
    selectedRow_ = selected ? indexOfRow(selected) : -1;
    layoutRows();
}

int QBTableView::indexOfRow(const QBLayerTableRowView* row) const {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

QRect QBTableView::rectOfRow(int row) const {
    const int w = viewport()->width();
    return QRect(0, row * kRowHeight, w, kRowHeight).translated(0, -verticalScrollBar()->value());
}

int QBTableView::rowAt(QPoint p) const {
    const int y = p.y() + verticalScrollBar()->value();
    // Integer division rounds toward zero, so without this test a point slightly above the content
    // would count as row 0.
    if (y < 0) return -1;
    const int row = y / kRowHeight;
    return row < numberOfRows() ? row : -1;
}

void QBTableView::layoutRows() {
    const int w = viewport()->width();
    content_->resize(w, std::max(1, numberOfRows() * kRowHeight));
    for (int r = 0; r < numberOfRows(); ++r) {
        rows_[std::size_t(r)]->setGeometry(0, r * kRowHeight, w, kRowHeight);
        rows_[std::size_t(r)]->setSelected(r == selectedRow_);
    }
    // Rows parented after the line was created stack above it, so it is raised again.
    dropLine_->raise();
}

void QBTableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutRows();
    if (QBLayerTableRowView* selected = rowView(selectedRow_)) ensureWidgetVisible(selected, 0, 0);
}

// Selection from code: it skips the delegate's veto and emits nothing, unlike rowPressed. An index
// out of range clears the selection.
void QBTableView::selectRow(int row) {
    selectedRow_ = row >= 0 && row < numberOfRows() ? row : -1;
    for (int r = 0; r < numberOfRows(); ++r) rows_[std::size_t(r)]->setSelected(r == selectedRow_);
    if (selectedRow_ >= 0) ensureWidgetVisible(rows_[std::size_t(selectedRow_)], 0, 0);
}

void QBTableView::rowPressed(QBLayerTableRowView* row) {
    if (!isEnabled()) return;
    const int index = indexOfRow(row);
    if (index < 0) return;
    // Without a shouldSelectRow callback every row may be selected. A refusal leaves the old
    // selection in place.
    if (delegate_.shouldSelectRow && !delegate_.shouldSelectRow(index)) return;
    selectedRow_ = index;
    for (int r = 0; r < numberOfRows(); ++r) rows_[std::size_t(r)]->setSelected(r == selectedRow_);
    Q_EMIT selectionDidChange();
}

// ---- Dragging -------------------------------------------------------------------------------

QMimeData* QBTableView::mimeDataForRow(int row) const {
    if (!delegate_.writeRow) return nullptr;
    const auto payload = delegate_.writeRow(row);
    if (!payload) return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(QBLayerTableModel::kDragMimeType), payload->toUtf8());
    return data;
}

void QBTableView::startDrag(QBLayerTableRowView* row) {
    const int index = indexOfRow(row);
    QMimeData* data = mimeDataForRow(index);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(row->grab());
    drag->setHotSpot(row->mapFromGlobal(QCursor::pos()));
    // exec returns only when the drag has ended, and the drop is handled meanwhile. The indicator
    // is then hidden however the drag finished.
    drag->exec(Qt::MoveAction);
    showDropIndicator(-1);
}

// Answers a gap between rows, not a row: 0 is above the first, numberOfRows() below the last.
// Rounding picks the nearest boundary, so 1.4 row heights down gives 1 and 1.6 gives 2.
int QBTableView::proposedDropRow(QPoint p) const {
    const double y = double(p.y() + verticalScrollBar()->value());
    return std::clamp(int(std::lround(y / kRowHeight)), 0, numberOfRows());
}

bool QBTableView::canDrop(const QMimeData* data, const QObject* source, int proposedRow) const {
    // Drags of other widgets and programs never drop here.
    if (!data || source != this || !delegate_.validateDrop) return false;
    const QString type = QString::fromLatin1(QBLayerTableModel::kDragMimeType);
    if (!data->hasFormat(type)) return false;
    return delegate_.validateDrop(QString::fromUtf8(data->data(type)), proposedRow);
}

bool QBTableView::drop(const QMimeData* data, const QObject* source, int proposedRow) {
    // The drop is validated again here, so acceptDrop is never called with a row the delegate
    // refuses.
    if (!canDrop(data, source, proposedRow) || !delegate_.acceptDrop) return false;
    const QString type = QString::fromLatin1(QBLayerTableModel::kDragMimeType);
    return delegate_.acceptDrop(QString::fromUtf8(data->data(type)), proposedRow);
}

void QBTableView::showDropIndicator(int proposedRow) {
    dropIndicatorRow_ = proposedRow;
    if (proposedRow < 0) {
        dropLine_->hide();
        return;
    }
    // The two-pixel line straddles the row boundary; at row 0 it is held at the top edge instead
    // of starting at -1.
    dropLine_->setGeometry(0, std::max(0, proposedRow * kRowHeight - 1), content_->width(), 2);
    dropLine_->show();
    dropLine_->raise();
}

void QBTableView::enterEvent(QEnterEvent* event) {
    setFocus();
    QScrollArea::enterEvent(event);
}

void QBTableView::dragEnterEvent(QDragEnterEvent* event) {
    const QString type = QString::fromLatin1(QBLayerTableModel::kDragMimeType);
    // Only source and format are tested on entry; whether a position is allowed is decided on each
    // move.
    if (event->source() == this && event->mimeData()->hasFormat(type)) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void QBTableView::dragMoveEvent(QDragMoveEvent* event) {
    // Drag events reach the scroll area from its viewport, in its coordinates.
    const QPoint at = event->position().toPoint();
    const int p = proposedDropRow(at);
    if (canDrop(event->mimeData(), event->source(), p)) {
        showDropIndicator(p);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    showDropIndicator(-1);
    event->ignore();
}

void QBTableView::dragLeaveEvent(QDragLeaveEvent*) { showDropIndicator(-1); }

void QBTableView::dropEvent(QDropEvent* event) {
    // Drag events reach the scroll area from its viewport, in its coordinates.
    const QPoint at = event->position().toPoint();
    const int p = proposedDropRow(at);
    // Hidden before the drop runs, so the line disappears whether or not the delegate accepts.
    showDropIndicator(-1);
    if (drop(event->mimeData(), event->source(), p)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}
