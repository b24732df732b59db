#pragma once
// The adjustment outline's list: a scroll area holding a column of row
// views with the heights the data source gives. Root items (groups) are
// header rows; an expandable one holds its children's rows, which open and
// close, animated over 0.25 s (linear) or at once. The rows are the headers
// and the children of the open items, in order; a row's view exists from the
// moment its item is first shown until the next reloadData, which retires
// every view.
//
// Scrolling can be switched off: the wheel, the scroll bar and the keys then
// do nothing, and page up, page down and the up and down arrows are
// swallowed for every widget of the outline's window that is not a text
// input (text inputs and other windows still get them).
//
// Pointer: moves over the outline call the mouse-moved handler and leaving
// it the mouse-exit handler, with the pointer in document coordinates. With
// becomeFirstResponderOnMouseOver, the pointer entering the outline gives it
// the keyboard focus unless a text input has it.
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <vector>

#include "ui/panels/outline/QBOutlineViewDataSource.h"

class QVariantAnimation;

class QBOutlineView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kExpansionMs = 250;

    explicit QBOutlineView(QWidget* parent = nullptr);
    ~QBOutlineView() override;

    QBOutlineViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(QBOutlineViewDataSource* dataSource) { dataSource_ = dataSource; }

    // Retires every view and reads the root items again, all closed.
    void reloadData();

    // ---- Rows ----
    int numberOfRows() const;
    QBOutlineItem itemAtRow(int row) const;
    // -1 when the item has no row now.
    int rowForItem(const QBOutlineItem& item) const;
    // The root item's parent is empty.
    QBOutlineItem parentForItem(const QBOutlineItem& item) const;
    // The row's existing view; null when it has none (none is made).
    QBCellView* viewAtRow(int row) const;
    // The row under a point of the document view; -1 for none.
    int rowAtPoint(const QPoint& point) const;
    // The row's frame in the document view.
    QRect rectOfRow(int row) const;
    // Every view the outline holds now, rows of closed items included.
    std::vector<QBCellView*> allCells() const;
    // The widget holding the rows (the scrolled document).
    QWidget* documentView() const { return document_; }

    // ---- Opening and closing ----
    bool isExpandable(const QBOutlineItem& item) const;
    bool isItemExpanded(const QBOutlineItem& item) const;
    void expandItem(const QBOutlineItem& item, bool animated);
    void collapseItem(const QBOutlineItem& item, bool animated);
    // Opens every expandable root item at once.
    void expandAll();
    // Asks the data source for every row's height again.
    void noteHeightOfRowsChanged();

    // ---- Scrolling, keys and pointer ----
    bool scrollingEnabled() const { return scrollingEnabled_; }
    void setScrollingEnabled(bool enabled);
    bool swallowsScrollKeys() const { return keySwallower_ != nullptr; }
    bool becomeFirstResponderOnMouseOver() const { return becomeFirstResponderOnMouseOver_; }
    void setBecomeFirstResponderOnMouseOver(bool on);
    void setMouseMovedHandler(std::function<void(const QPoint&)> handler) { mouseMovedHandler_ = std::move(handler); }
    void setMouseExitHandler(std::function<void(const QPoint&)> handler) { mouseExitHandler_ = std::move(handler); }
    // The modifiers of the mouse press being handled (else of the last one).
    Qt::KeyboardModifiers currentEventModifiers() const { return pressModifiers_; }
    // Whether the key is one that disabled scrolling swallows.
    static bool isScrollKey(int key);
    static bool isTextInput(const QWidget* widget);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QBOutlineItem item;
        QPointer<QBCellView> view;
        double height = 0;
    };
    struct Root {
        Row header;
        bool expandable = false;
        bool childrenRead = false;
        bool expanded = false;
        double openFraction = 0;
        std::vector<Row> children;
        QWidget* section = nullptr;
        QPointer<QVariantAnimation> animation;
    };
    Root* rootOf(const QBOutlineItem& item);
    const Root* rootOf(const QBOutlineItem& item) const;
    void readChildren(Root& root);
    void adopt(Row& row, QWidget* parent, const QBOutlineItem& parentItem);
    void setExpanded(Root& root, bool expanded, bool animated);
    void layoutRows();
    void retire(QBCellView* view);
    void pointerEntered();
    QPoint pointerInDocument() const;

    QBOutlineViewDataSource* dataSource_ = nullptr;
    QWidget* document_ = nullptr;
    std::vector<Root> roots_;
    bool scrollingEnabled_ = true;
    bool becomeFirstResponderOnMouseOver_ = false;
    QObject* keySwallower_ = nullptr;
    std::function<void(const QPoint&)> mouseMovedHandler_, mouseExitHandler_;
    Qt::KeyboardModifiers pressModifiers_ = Qt::NoModifier;
};
