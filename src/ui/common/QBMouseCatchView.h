#pragma once
// An empty view that absorbs clicks and drags, so they do not reach what lies
// below it.
#include <QWidget>

class QBMouseCatchView : public QWidget {
    Q_OBJECT
public:
    explicit QBMouseCatchView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};
