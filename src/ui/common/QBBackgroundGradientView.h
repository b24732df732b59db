#pragma once
// A view that darkens its four edges: each edge is shaded with black at 25 %
// that fades to nothing 70 % of the way across; the ramps add up where they
// overlap.
#include <QWidget>

class QBBackgroundGradientView : public QWidget {
    Q_OBJECT
public:
    explicit QBBackgroundGradientView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
