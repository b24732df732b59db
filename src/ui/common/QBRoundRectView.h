#pragma once
// A black rounded rectangle (corner radius 2) over the whole view.
#include <QWidget>

class QBRoundRectView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};
