#pragma once
// The tick scale under a track: nine ticks, the middle one full height.
#include <QLineF>
#include <QList>
#include <QSizeF>
#include <QWidget>

class QBSliderGradeView : public QWidget {
    Q_OBJECT
public:
    explicit QBSliderGradeView(QWidget* parent = nullptr);
    // The ticks in layout coordinates (origin at the lower left).
    static QList<QLineF> ticks(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent*) override;
};
