#pragma once
// The side panel's separator beside the layers section: a black one-point
// column at the left edge, and along the bottom edge a light line (white
// 97/255) with a dark one (white 29/255) just above it.
#include <QWidget>

class QBLayersSeparatorView : public QWidget {
    Q_OBJECT
public:
    explicit QBLayersSeparatorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
