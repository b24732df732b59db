/*
 * Steps through named pictures on a repeating timer and paints the current one into a rectangle
 * worked out once in the constructor. The timer calls advance, which moves the index and asks for
 * a repaint; paintEvent does the drawing.
 */
#include "app/QBFrameCycleView.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

#include "app/QBShellImages.h"
#include "ui/common/QBImageStore.h"

QBFrameCycleView::QBFrameCycleView(const QStringList& frameNames, int durationMs, const QSize& initialSize,
                                   QWidget* parent)
    : QWidget(parent), names_(frameNames), durationMs_(durationMs) {
    QBShellImages::registerImages();
    resize(initialSize);
    setAttribute(Qt::WA_TranslucentBackground);
    const QSizeF image = names_.isEmpty() ? QSizeF() : QBImageStore::sizeOfImageNamed(names_.last());
    if (image.isValid()) {
        // A 20 wide picture in a 101 wide view: (101 - 20) / 2 = 40.5, rounded to 41.
        const int x = int(std::lround((width() - image.width()) / 2.0));
        const int y = int(std::lround((height() - image.height()) / 2.0));
        frameRect_ = QRect(QPoint(x, y), image.toSize());
    }
    if (!names_.isEmpty()) {
        timer_ = new QTimer(this);
        // Whole milliseconds: 1000 over 12 pictures gives 83. The floor of 1 keeps a short
        // duration from giving an interval of 0.
        timer_->setInterval(std::max(1, durationMs_ / int(names_.size())));
        connect(timer_, &QTimer::timeout, this, &QBFrameCycleView::advance);
        timer_->start();
    }
}

void QBFrameCycleView::advance() {
    if (names_.isEmpty()) return;
    frame_ = (frame_ + 1) % int(names_.size());
    update();
}

void QBFrameCycleView::paintEvent(QPaintEvent*) {
    if (names_.isEmpty() || frameRect_.isEmpty()) return;
    QPainter p(this);
    p.drawPixmap(frameRect_, QBImageStore::named(names_[frame_], devicePixelRatioF()));
}
