#pragma once
// A container whose children are laid out top-down (origin at the top left)
// rather than by the bottom-up layout rules: layout code that places its
// children must not convert their frames.
#include <QWidget>

class QBFlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};
