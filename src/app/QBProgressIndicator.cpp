/*
 * Spins a ring of fins or draws a pie for a known fraction. A timer or a worker thread calls
 * stepLocked, which moves the light and fades the other fins; paintEvent then draws from a copy.
 * The fin colours, the position, the main colour and the cancel flag are shared with the worker
 * and need mutex_. start and stop run on the GUI thread, and start always clears the previous
 * mechanism first.
 */
#include "app/QBProgressIndicator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// Shared by all indicators, and atomic because a paint is counted before its thread is checked.
std::atomic<int> gIndicatorPaints{0};
std::atomic<int> gIndicatorOffThreadPaints{0};
}  // namespace

// numFins_ is declared before finColors_, so it already holds 12 when the vector is sized. All
// fins begin fully transparent.
QBProgressIndicator::QBProgressIndicator(QWidget* parent) : QWidget(parent), finColors_(numFins_, QColor(0, 0, 0, 0)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QBProgressIndicator::~QBProgressIndicator() {
    // The worker uses this object, and destroying a std::thread that is still joinable ends the
    // program, so it has to be joined here.
    if (animating_ || mechanism() != 0) stop();
}

QColor QBProgressIndicator::color() const {
    std::lock_guard lock(mutex_);
    return foreColor_;
}

void QBProgressIndicator::setColor(const QColor& color) {
    {
        std::lock_guard lock(mutex_);
        if (color == foreColor_) return;
        foreColor_ = color;
        for (QColor& fin : finColors_) {
            // Assigning the colour overwrites the alpha, so each fin's fade is saved and put back;
            // a change of colour does not disturb the spin.
            const qreal a = fin.alphaF();
            fin = color;
            fin.setAlphaF(a);
        }
    }
    update();
}

void QBProgressIndicator::setBackgroundColor(const QColor& color) {
    if (color == backColor_) return;
    backColor_ = color;
    update();
}

void QBProgressIndicator::setDrawsBackground(bool on) {
    drawsBackground_ = on;
    update();
}

void QBProgressIndicator::setIndeterminate(bool on) {
    indeterminate_ = on;
    if (!on && animating_) stop();
    update();
}

void QBProgressIndicator::setDoubleValue(double value) {
    // Giving a value turns a spinning indicator into a pie, which also stops its animation.
    if (indeterminate_) setIndeterminate(false);
    currentValue_ = value;
    update();
}

void QBProgressIndicator::setMaxValue(double value) {
    maxValue_ = value;
    update();
}

void QBProgressIndicator::setUsesThreadedAnimation(bool on) {
    if (on == threaded_) return;
    threaded_ = on;
    // animating_ can be true without a mechanism, when the view has no window yet; the restart
    // then only records the wish to spin.
    if (animating_) {
        stop();
        start();
    }
}

void QBProgressIndicator::setDisplayedWhenStopped(bool on) {
    displayedWhenStopped_ = on;
    // While it spins only the flag changes; the next stop applies it.
    if (!animating_) setVisible(on);
}

void QBProgressIndicator::startAnimation(QObject*) {
    if (indeterminate_ && !animating_) start();
}

void QBProgressIndicator::stopAnimation(QObject*) { stop(); }

int QBProgressIndicator::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

QColor QBProgressIndicator::finColor(int i) const {
    std::lock_guard lock(mutex_);
    return i >= 0 && i < numFins_ ? finColors_[std::size_t(i)] : QColor();
}

int QBProgressIndicator::mechanism() const {
    // A thread counts as running until it has been joined, even if its loop has already ended.
    if (thread_.joinable()) return 2;
    return timer_ ? 1 : 0;
}

int QBProgressIndicator::paintCount() { return gIndicatorPaints.load(); }
int QBProgressIndicator::offThreadPaintCount() { return gIndicatorOffThreadPaints.load(); }

void QBProgressIndicator::stepLocked() {
    // Counts down and wraps: from 1 to 0, then to 11. Since fins are drawn counter-clockwise, fin
    // 11 stands at one o'clock, and the light moves clockwise.
    position_ = (position_ < 1 ? numFins_ : position_) - 1;
    const qreal minimum = displayedWhenStopped_ ? 0.15 : 0.01;
    for (QColor& fin : finColors_) {
        // A lit fin goes 1.0, 0.85, 0.7225 and so on. After the eleven steps before it is lit
        // again it is at about 0.17, just above the 0.15 floor.
        const qreal a = std::max(minimum, fin.alphaF() * 0.85);
        fin = foreColor_;
        fin.setAlphaF(a);
    }
    finColors_[std::size_t(position_)] = foreColor_;
    finColors_[std::size_t(position_)].setAlphaF(1.0);
}

void QBProgressIndicator::updateFrame() {
    {
        std::lock_guard lock(mutex_);
        stepLocked();
    }
    update();
}

void QBProgressIndicator::start() {
    // Clears animating_ and joins an old thread, so it must precede the next line and the
    // assignment to thread_, which would end the program if the old one were still joinable.
    stop();
    animating_ = true;
    {
        std::lock_guard lock(mutex_);
        // The first step lowers this to 0, so the light starts at twelve o'clock.
        position_ = 1;
    }
    if (!displayedWhenStopped_) show();
    // animating_ stays true here, which lets viewDidMoveToWindow start the spin later.
    if (!hasWindow()) return;
    if (!threaded_) {
        timer_ = new QTimer(this);
        timer_->setInterval(50);
        connect(timer_, &QTimer::timeout, this, &QBProgressIndicator::updateFrame);
        timer_->start();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Reset before the thread exists; a flag left over from the last stop would end the loop
        // at once.
        cancelled_ = false;
    }
    thread_ = std::thread([this] { threadLoop(); });
}

void QBProgressIndicator::threadLoop() {
    // 600000 / 12 gives 50000 microseconds, the same 50 ms as the timer, so a full turn takes 0.6
    // s.
    const auto pause = std::chrono::microseconds(600000 / numFins_);
    std::unique_lock lock(mutex_);
    while (!cancelled_) {
        stepLocked();
        // Painting belongs to the GUI thread: ask it for a repaint.
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        // Releases the lock while it waits, which lets the GUI thread read the fins, and returns
        // early once cancelled_ is set.
        wake_.wait_for(lock, pause, [this] { return cancelled_; });
    }
}

void QBProgressIndicator::stop() {
    animating_ = false;
    if (!displayedWhenStopped_) hide();
    if (thread_.joinable()) {
        {
            // The flag is set under the lock so the worker cannot miss the wake-up. The lock must
            // be released before join, because the worker needs it to leave its wait.
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.join();
    } else if (timer_) {
        timer_->stop();
        delete timer_;
        timer_ = nullptr;
    }
    update();
}

void QBProgressIndicator::viewDidMoveToWindow() {
    if (!hasWindow()) {
        // stop also clears animating_, so a view put back into a window does not resume by itself.
        if (animating_ || mechanism() != 0) stop();
    } else if (animating_ && mechanism() == 0) {
        start();
    }
}

bool QBProgressIndicator::event(QEvent* e) {
    // The base handles the event first; ParentChange arrives after the parent has changed, so
    // hasWindow already sees the new one.
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::ParentChange) viewDidMoveToWindow();
    return handled;
}

void QBProgressIndicator::paintEvent(QPaintEvent*) {
    ++gIndicatorPaints;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        ++gIndicatorOffThreadPaints;
        Q_ASSERT_X(false, "QBProgressIndicator", "painted off the GUI thread");
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (drawsBackground_) p.fillRect(bounds, backColor_);
    const qreal size = std::min(bounds.width(), bounds.height());
    p.translate(bounds.center());

    std::unique_lock lock(mutex_);
    const QColor fore = foreColor_;
    if (!indeterminate_) {
        lock.unlock();
        const qreal lw = 0.01 * size + 1.0;
        const qreal r = (size - lw) / 2.1;
        p.setPen(QPen(fore, lw));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), r, r);
        // Nothing to fill without a maximum; a fraction outside 0...1 is clamped.
        const double fraction = maxValue_ > 0.0 ? std::clamp(currentValue_ / maxValue_, 0.0, 1.0) : 0.0;
        // A value of 25 out of 100 gives 0.25 and a sweep of -90 degrees, from twelve to three
        // o'clock.
        if (fraction > 0.0) {
            QPainterPath pie(QPointF(0, 0));
            // Qt's angles run counter-clockwise on screen: a negative sweep
            // fills clockwise from twelve o'clock.
            pie.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 90.0, -360.0 * fraction);
            pie.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(fore);
            p.drawPath(pie);
        }
        return;
    }
    // Copied so that the worker is not held up while the fins are drawn.
    const std::vector<QColor> fins = finColors_;
    lock.unlock();
    QPen pen;
    // At a size of 28 the pen is about 2.4 wide and a fin runs from about 6.6 to 11.8 from the
    // centre; the round cap ends near 13, inside the radius of 14.
    pen.setWidthF(0.0859375 * size);
    pen.setCapStyle(Qt::RoundCap);
    QColor stopped = fore;
    stopped.setAlphaF(0.15);
    for (int i = 0; i < numFins_; ++i) {
        // A stopped indicator shows all fins equally faint instead of the last frame of the spin.
        pen.setColor(animating_ ? fins[std::size_t(i)] : stopped);
        p.setPen(pen);
        // Fin 0 points to twelve o'clock; the next ones follow counter-clockwise.
        p.drawLine(QPointF(0, -0.234375 * size), QPointF(0, -0.421875 * size));
        p.rotate(-360.0 / numFins_);
    }
}
