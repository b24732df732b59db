#pragma once
// The frameless popup that holds a popover's view: a dark rounded plate with a
// thin light edge. It tells the popover manager when it closes.
#include <QWidget>

class QBPopoverWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 8;

    explicit QBPopoverWindow(QWidget* content);

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
};
