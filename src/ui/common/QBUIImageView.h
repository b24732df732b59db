#pragma once
// An image view that takes no clicks or drags: they stop here. A press may
// move a frameless window (`mouseDownCanMoveWindow`, on unless set off).
#include <QLabel>
#include <optional>

class QBUIImageView : public QLabel {
    Q_OBJECT
public:
    explicit QBUIImageView(QWidget* parent = nullptr);

    std::optional<bool> isMouseDownCanMoveWindow() const { return canMove_; }
    void setIsMouseDownCanMoveWindow(std::optional<bool> on) { canMove_ = on; }
    bool mouseDownCanMoveWindow() const { return canMove_.value_or(true); }

    void setImage(const QPixmap& image) { setPixmap(image); }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    std::optional<bool> canMove_;
};
