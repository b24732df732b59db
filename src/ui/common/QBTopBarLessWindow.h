#pragma once
// A window without a title bar: a frameless top-level window that the user
// moves by dragging its background (children that take the press keep it).
#include <QWidget>

class QBTopBarLessWindow : public QWidget {
    Q_OBJECT
public:
    explicit QBTopBarLessWindow(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
