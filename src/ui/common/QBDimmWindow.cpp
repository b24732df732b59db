/*
 * Dims a window by laying a coloured child view over it and fading that view's opacity, and paints
 * a tiled pattern behind the content. setDimmed creates or removes the view and dimmFade runs the
 * transition. Changes of state or pattern end in validatePatternImage, which picks the brush that
 * paintEvent fills with. The dimmed_ flag changes at once, so the background does not wait for the
 * fade.
 */
#include "ui/common/QBDimmWindow.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

#include "ui/common/QBAnimations.h"
#include "ui/common/QBBackgroundView.h"

namespace {
// The length of the fades, as the interface's other short animations.
constexpr int kDimmFadeMs = 250;

// Reuses the view's opacity effect or installs one; the view owns it, so it goes away with the
// view.
QGraphicsOpacityEffect* dimmOpacityOf(QWidget* view) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    return effect;
}

void dimmFade(QWidget* view, qreal to, bool animated, std::function<void()> done = {}) {
    QGraphicsOpacityEffect* effect = dimmOpacityOf(view);
    // A duration of zero or less takes the immediate path, where done runs before this function
    // returns.
    const int ms = animated ? QBAnimations::duration(kDimmFadeMs) : 0;
    if (ms <= 0) {
        effect->setOpacity(to);
        if (done) done();
        return;
    }
    // The view is both the animation's parent and the context of the connection, so if it is
    // deleted early, the animation goes too and done is not called.
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(ms);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    if (done) QObject::connect(animation, &QPropertyAnimation::finished, view, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
}  // namespace

QBDimmWindow::QBDimmWindow(QWidget* parent, Qt::WindowFlags flags) : QBAbstractDimmWindow(parent, flags) {}

QColor QBDimmWindow::dimmColor() {
    // The default is filled in on first use: 0.6 * 255 gives alpha 153.
    if (!dimmColor_.isValid()) dimmColor_ = QColor(0, 0, 0, qRound(0.6 * 255));
    return dimmColor_;
}

void QBDimmWindow::setDimmed(bool dim, bool animated) {
    if (dim == dimmed_) {
        validatePatternImage();
        return;
    }
    dimmed_ = dim;
    if (dim) {
        auto* view = new QBBackgroundView(this);
        view->setGeometry(rect());
        view->setBackgroundColor(dimmColor());
        view->setCanMoveWindow(true);
        // Opacity is set to 0 before show, so the layer does not flash at full strength before the
        // fade.
        dimmOpacityOf(view)->setOpacity(0.0);
        dimmView_ = view;
        view->show();
        view->raise();
        dimmFade(view, 1.0, animated);
        validatePatternImage();
        return;
    }
    // The guarded pointer turns null if the view is destroyed during the fade, so the callback can
    // test it.
    QPointer<QBBackgroundView> view = dimmView_;
    if (!animated) {
        delete view.data();
        dimmView_ = nullptr;
        validatePatternImage();
        return;
    }
    if (view)
        dimmFade(view, 0.0, true, [this, view] {
            if (view) view->deleteLater();
            // The window may have been dimmed again during the fade; the comparison keeps a newer
            // dim view from being forgotten.
            if (dimmView_ == view) dimmView_ = nullptr;
        });
    validatePatternImage();
}

void QBDimmWindow::setPatternImage(const QPixmap& image) {
    if (image.cacheKey() == pattern_.cacheKey()) return;
    pattern_ = image;
    validatePatternImage();
}

QPixmap QBDimmWindow::dimmedPattern(const QPixmap& pattern, const QColor& color) {
    QPixmap out(pattern.size());
    // With the ratio set, painting on the copy is in points: a 64-pixel pattern at ratio 2 is
    // covered by a fill 32 wide.
    out.setDevicePixelRatio(pattern.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode copies the pattern with its own alpha; SourceOver then blends the colour on top.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, pattern);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRectF(QPointF(0, 0), pattern.deviceIndependentSize()), color);
    return out;
}

void QBDimmWindow::validatePatternImage() {
    if (pattern_.isNull()) setBackgroundBrush(Qt::NoBrush);
    else if (dimmed_) setBackgroundBrush(QBrush(dimmedPattern(pattern_, dimmColor())));
    else setBackgroundBrush(QBrush(pattern_));
}

void QBDimmWindow::setBackgroundBrush(const QBrush& brush) {
    background_ = brush;
    update();
}

void QBDimmWindow::resizeEvent(QResizeEvent* e) {
    QBAbstractDimmWindow::resizeEvent(e);
    // The dim view is in no layout here, so its size has to be updated by hand.
    if (dimmView_) dimmView_->setGeometry(rect());
}

void QBDimmWindow::paintEvent(QPaintEvent* e) {
    // The brush goes over what the base class painted, while child widgets are drawn later and
    // stay on top.
    QBAbstractDimmWindow::paintEvent(e);
    if (background_.style() == Qt::NoBrush) return;
    QPainter p(this);
    p.fillRect(rect(), background_);
}
