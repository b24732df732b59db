#pragma once
// The row of one layer in the layers table: it draws the dark background,
// the selection (lighter, with a gold outline) and the separator line, holds
// the layer's cell, and turns clicks into the table's selection, drags and
// the row's context menu (right click, or a click with the control key; only
// while the row has a menu).
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QBLayerTableCellView;

class QBLayerTableRowView : public QWidget {
    Q_OBJECT
public:
    static QColor backgroundColor();
    static QColor selectionColor();
    static QColor selectionOutlineColor();
    static QColor separatorColor();

    explicit QBLayerTableRowView(QWidget* parent = nullptr);
    ~QBLayerTableRowView() override;

    QBLayerTableCellView* cell() const { return cell_; }

    bool drawsSeparator() const { return drawsSeparator_; }
    void setDrawsSeparator(bool on);
    bool isSelected() const { return selected_; }
    void setSelected(bool on);

    // The context menu (owned by the row); none: no menu opens.
    QMenu* rowMenu() const { return menu_; }
    void setRowMenu(QMenu* menu);
    // Opens the menu at a point of the row, as a right click does; false
    // when the row has none.
    bool popUpMenu(QPoint at);

Q_SIGNALS:
    // A plain left press (selects the row).
    void pressed(QBLayerTableRowView* row);
    // The pointer moved far enough with the button down to start a drag.
    void dragStarted(QBLayerTableRowView* row);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QBLayerTableCellView* cell_ = nullptr;
    QPointer<QMenu> menu_;
    bool drawsSeparator_ = false;
    bool selected_ = false;
    bool pressing_ = false;
    QPoint pressPoint_;
};
