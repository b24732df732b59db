#pragma once
// A drop target for dragged files that shows "DRAG HERE TO DELETE" and leaves
// the decision and the deletion to a delegate. Without a delegate every drop
// is refused, and no part of the application sets one.
#include <QWidget>

class QDropEvent;
class QMimeData;
class QBTrashView;

class QBTrashViewDelegate {
public:
    virtual ~QBTrashViewDelegate() = default;
    // The dragged items may be deleted.
    virtual bool trashViewShouldTrash(QBTrashView* view, const QMimeData* info) = 0;
    // The drop was carried out.
    virtual bool trashViewPerformDragOperation(QBTrashView* view, const QMimeData* info) = 0;
};

class QBTrashView : public QWidget {
    Q_OBJECT
public:
    explicit QBTrashView(QWidget* parent = nullptr);

    QBTrashViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QBTrashViewDelegate* d) { delegate_ = d; }

    // The drag operation offered for dragged data (a move stands for the
    // delete), or Qt::IgnoreAction.
    Qt::DropAction draggingEntered(const QMimeData* info) const;
    bool performDragOperation(const QMimeData* info);

protected:
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QBTrashViewDelegate* delegate_ = nullptr;
};
