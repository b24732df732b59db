/*
 * Supplies the display layer with what it needs from the widget: the scale, the monitor profile
 * and a current GL context. Repaint requests from the layer come back through paintGL, and its GL
 * objects are released while the widget's context can still be made current.
 */
#include "ui/canvas/QBDisplayView.h"

#include <QOpenGLContext>

#include "imaging/QBImage.h"
#include "ui/canvas/QBDisplayProfile.h"

QBDisplayView::QBDisplayView(QWidget* parent) : QOpenGLWidget(parent), profile_(new QBDisplayProfile(this)) {
    layer_.setNeedsDisplayHandler([this] { update(); });
    layer_.setMonitorProfileSource([this] { return profile_->bytes(); });
    connect(profile_, &QBDisplayProfile::screenProfileChanged, this, [this] { layer_.screenProfileChanged(); });
}

QBDisplayView::~QBDisplayView() { releaseGL(); }

void QBDisplayView::setImage(std::shared_ptr<QBImage> image) {
    // The layer records the scale in force when a picture arrives, so the scale has to be set
    // before the picture.
    layer_.setContentsScale(contentsScale());
    layer_.setImage(std::move(image));
}

void QBDisplayView::setContentsScale(qreal scale) {
    contentsScale_ = scale;
    update();
}

qreal QBDisplayView::contentsScale() const { return contentsScale_ > 0 ? contentsScale_ : devicePixelRatioF(); }

void QBDisplayView::initializeGL() {
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &QBDisplayView::releaseGL, Qt::UniqueConnection);
}

void QBDisplayView::releaseGL() {
    if (!context()) return;
    makeCurrent();
    layer_.releaseGL();
    doneCurrent();
}

void QBDisplayView::paintGL() {
    layer_.setContentsScale(contentsScale());
    const qreal dpr = devicePixelRatioF();
    layer_.draw(QRect(0, 0, qRound(width() * dpr), qRound(height() * dpr)));
}
