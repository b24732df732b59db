#pragma once
// The base of the busy views made of pictures shown in turn, forever: QBSpinner shows the
// twelve "spinner00"..."spinner11" in 1.0 s, QBHorizontalProgressView (a
// horizontal busy bar) the five "horizontal_progress_view_01"..."_05" in
// 0.5 s. The pictures are centred (rounded to whole points) in the view as it
// is when made, and stay there when the view is resized later.
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QTimer;

class QBFrameCycleView : public QWidget {
    Q_OBJECT
public:
    QBFrameCycleView(const QStringList& frameNames, int durationMs, const QSize& initialSize, QWidget* parent);

    const QStringList& frameNames() const { return names_; }
    int frameIndex() const { return frame_; }
    int cycleMs() const { return durationMs_; }
    // Where the pictures are drawn, fixed at set-up.
    QRect frameRect() const { return frameRect_; }
    // Shows the next picture (the timer's step).
    void advance();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QStringList names_;
    int durationMs_;
    int frame_ = 0;
    QRect frameRect_;
    QTimer* timer_ = nullptr;
};
