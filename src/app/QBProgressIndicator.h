#pragma once
// A drawn circular progress indicator: twelve fins whose light runs clockwise
// round the circle while it spins (indeterminate), or a pie filled clockwise
// from twelve o'clock for a known fraction (determinate).
//
// It spins from a 0.05 s timer of the GUI thread, or (the default) from a
// thread of its own that steps the fins under a lock every 600000 / numFins
// microseconds and asks the GUI thread for a repaint: all painting happens on
// the GUI thread.
//
// A view needs a window to spin: one started outside any window starts when
// it is placed in one; one taken out of its window stops and stays stopped.
// "In a window" means having a parent widget.
#include <QColor>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

class QBProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit QBProgressIndicator(QWidget* parent = nullptr);
    ~QBProgressIndicator() override;

    void startAnimation(QObject* sender = nullptr);
    void stopAnimation(QObject* sender = nullptr);
    bool isAnimating() const { return animating_; }

    QColor color() const;
    void setColor(const QColor& color);
    QColor backgroundColor() const { return backColor_; }
    void setBackgroundColor(const QColor& color);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool on);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);
    double doubleValue() const { return currentValue_; }
    void setDoubleValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    bool usesThreadedAnimation() const { return threaded_; }
    void setUsesThreadedAnimation(bool on);
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool on);
    // Accepted and ignored (one look only).
    void setStyle(unsigned /*style*/) {}

    // One step of the spin: the light moves one fin on, every lit fin fades
    // by 15 % (never below 0.15, or 0.01 when hidden while stopped).
    void updateFrame();
    int numFins() const { return numFins_; }
    int position() const;
    QColor finColor(int i) const;
    // Which mechanism runs now: 0 none, 1 timer, 2 thread.
    int mechanism() const;
    // Paints so far, and those that ran off the GUI thread (always 0).
    static int paintCount();
    static int offThreadPaintCount();

    // Placed into or taken out of a window.
    void viewDidMoveToWindow();

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool hasWindow() const { return parentWidget() != nullptr; }
    void start();
    void stop();
    void stepLocked();
    void threadLoop();

    const int numFins_ = 12;
    mutable std::mutex mutex_;  // fins, position and colour: shared with the thread
    std::vector<QColor> finColors_;
    int position_ = 0;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::transparent;
    bool animating_ = false;
    bool drawsBackground_ = false;
    bool displayedWhenStopped_ = true;
    bool threaded_ = true;
    bool indeterminate_ = true;
    double currentValue_ = 0.0;
    double maxValue_ = 100.0;
    QTimer* timer_ = nullptr;
    std::thread thread_;
    std::condition_variable wake_;
    bool cancelled_ = false;  // under mutex_
};
