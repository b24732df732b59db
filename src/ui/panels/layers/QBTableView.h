#pragma once
// The layers table: a scrolling column of live layer rows, the table's own
// single selection and the line that marks where a dragged row would drop.
// The panel supplies the drag payload and judges drops (its delegate
// functions); drops are taken only from a drag that started in this table.
// When the pointer enters it, the table takes the keyboard focus.
#include <QMimeData>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QBLayerTableRowView;

class QBTableView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;

    // What the panel answers for drags: the payload for a dragged row (none:
    // refused), whether a click may select a row, whether a payload may drop at a proposed row, and the drop.
    struct Delegate {
        std::function<bool(int row)> shouldSelectRow;
        std::function<std::optional<QString>(int row)> writeRow;
        std::function<bool(const QString& payload, int proposedRow)> validateDrop;
        std::function<bool(const QString& payload, int proposedRow)> acceptDrop;
    };

    explicit QBTableView(QWidget* parent = nullptr);

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    int rowHeight() const { return kRowHeight; }
    int numberOfRows() const { return int(rows_.size()); }
    QBLayerTableRowView* rowView(int row) const;
    // Takes the rows (the table owns them); the old rows are deleted.
    void setRows(std::vector<QBLayerTableRowView*> rows);
    // Moves a row so that it ends at index `to`.
    void moveRow(int from, int to);
    // The row's frame in the table's viewport.
    QRect rectOfRow(int row) const;
    int rowAt(QPoint viewportPoint) const;

    // -1 when nothing is selected.
    int selectedRow() const { return selectedRow_; }
    // Selects one row (a row outside the table clears the selection).
    // Reports nothing: only a click reports.
    void selectRow(int row);
    void clearSelection() { selectRow(-1); }

    // The drop position between rows for a point of the viewport: 0 above
    // the first row, numberOfRows() below the last.
    int proposedDropRow(QPoint viewportPoint) const;
    // Whether a drag of `data` from `source` may drop at `proposedRow`:
    // only drags that started in this table, carrying the private type.
    bool canDrop(const QMimeData* data, const QObject* source, int proposedRow) const;
    // Runs the drop when canDrop; answers whether it was taken.
    bool drop(const QMimeData* data, const QObject* source, int proposedRow);
    // The payload a row drag would carry (none: the row cannot be dragged).
    QMimeData* mimeDataForRow(int row) const;
    // The drop line's row while a drag is over the table (-1: none shown).
    int dropIndicatorRow() const { return dropIndicatorRow_; }

Q_SIGNALS:
    // The user clicked a row (the selection changed to it or stayed).
    void selectionDidChange();

protected:
    void enterEvent(QEnterEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutRows();
    void rowPressed(QBLayerTableRowView* row);
    void startDrag(QBLayerTableRowView* row);
    void showDropIndicator(int proposedRow);
    int indexOfRow(const QBLayerTableRowView* row) const;

    QWidget* content_ = nullptr;
    QWidget* dropLine_ = nullptr;
    std::vector<QBLayerTableRowView*> rows_;
    int selectedRow_ = -1;
    int dropIndicatorRow_ = -1;
    Delegate delegate_;
};
