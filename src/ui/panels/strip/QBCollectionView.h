#pragma once
// The preset strip's scrolling row of cells. The left and right arrow keys
// move the selection (through the move handler, with the key codes 123 and
// 124); every other key is left to the parent widgets, so the window's
// shortcuts work while the strip has the focus. The pointer entering takes the
// focus; a vertical wheel scrolls the row sideways.
#include <QScrollArea>
#include <functional>
#include <vector>

class QHBoxLayout;

class QBCollectionView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kLeftArrowKeyCode = 123;
    static constexpr int kRightArrowKeyCode = 124;
    // Space between cells and around the row, in points.
    static constexpr int kSpacing = 2;

    explicit QBCollectionView(QWidget* parent = nullptr);

    // Replaces the row's items (the view takes them).
    void setItems(const std::vector<QWidget*>& items);
    const std::vector<QWidget*>& items() const { return items_; }
    void scrollToItem(int index);

    void setMoveHandler(std::function<void(int keyCode)> handler) { moveHandler_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QWidget* row_;
    std::vector<QWidget*> items_;
    std::function<void(int)> moveHandler_;
};
