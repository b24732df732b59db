/*
 * The arrow's drawn position is angle_ alone, and setExpanded moves it there in one of two ways: a
 * linear animation whose ticks write angle_ and repaint, or a direct jump. Resizing takes the
 * direct way through relayout. A pixmap set with setImage takes precedence over the image name
 * until a name is set again.
 */
#include "ui/panels/cells/QBOutlineDisclosureView.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/common/QBAnimations.h"
#include "ui/common/QBImageStore.h"

QBOutlineDisclosureView::QBOutlineDisclosureView(QWidget* parent) : QWidget(parent) {
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

void QBOutlineDisclosureView::setExpanded(bool expanded, bool animated) {
    // Only schedules a paint, which comes after this method returns, so it also covers the direct
    // jump at the end.
    update();
    expanded_ = expanded;
    const double target = targetAngle(expanded);
    const int duration = animated ? QBAnimations::duration(kTurnDurationMs) : 0;
    if (duration > 0) {
        // From where the arrow stands now; a new turn replaces a running one.
        const double from = angle_;
        animation_->stop();
        animation_->setStartValue(from);
        animation_->setEndValue(target);
        // A turn reversed at −45 runs from −45 to 0 over the full duration, not half of it.
        animation_->setDuration(duration);
        lastTurnDuration_ = duration;
        animation_->start();
        return;
    }
    // An animated request that got no running time still records the nominal length.
    if (animated) lastTurnDuration_ = kTurnDurationMs;
    if (animation_->state() == QAbstractAnimation::Running) {
        // Keeps a resize in mid-turn from cutting the animation short.
        if (animation_->endValue().toDouble() == target) return;  // a running turn already ends there
        animation_->stop();
    }
    angle_ = target;
}

bool QBOutlineDisclosureView::isTurning() const { return animation_->state() == QAbstractAnimation::Running; }

void QBOutlineDisclosureView::relayout() { setExpanded(expanded_, false); }

void QBOutlineDisclosureView::setExpandable(bool expandable) {
    if (expandable == expandable_) return;
    expandable_ = expandable;
    update();
}

void QBOutlineDisclosureView::setImageName(const QString& name) {
    imageName_ = name;
    // image_ wins over the name, so it must be emptied for the new name to show.
    image_ = QPixmap();
    update();
}

QPixmap QBOutlineDisclosureView::image() const {
    if (!image_.isNull()) return image_;
    if (imageName_.isEmpty()) return QPixmap();
    return QBImageStore::named(imageName_, devicePixelRatioF());
}

void QBOutlineDisclosureView::setImage(const QPixmap& image) {
    if (image.cacheKey() == image_.cacheKey()) return;
    image_ = image;
    update();
}

void QBOutlineDisclosureView::resizeEvent(QResizeEvent*) { relayout(); }

void QBOutlineDisclosureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPixmap pix = image_;
    // Uses the ratio of the device being painted on, which need not be the widget's own when it is
    // rendered elsewhere.
    if (pix.isNull() && !imageName_.isEmpty())
        pix = QBImageStore::named(imageName_, p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF());
    if (pix.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(imageOpacity());
    const QRectF bounds(rect());
    // Moving the origin to the centre and back makes the arrow turn about its middle instead of
    // the top left corner.
    p.translate(bounds.center());
    // Counter-clockwise positive with y up is clockwise positive with y down
    // negated: −90 turns the arrow clockwise on screen.
    p.rotate(-angle_);
    p.translate(-bounds.center());
    p.drawPixmap(bounds, pix, QRectF(pix.rect()));
}
