/*
 * Chooses the explanatory drawing for a slider's parameter and packs it as a size, a position and
 * a paint callback for the image view. The factory matches the parameter's identifier; overlay()
 * then reads the parameter's value and the active layer's blur centre at the moment it is called.
 * A crop therefore has to be set before overlay() to shift the position.
 */
#include "ui/canvas/overlays/QBInformativeView.h"

#include <QPainter>
#include <cmath>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "effects/lensblur/QBZoomBlurEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBParameter.h"
#include "ui/canvas/overlays/QBZoomBlurInfoView.h"

std::unique_ptr<QBInformativeView> QBInformativeView::informativeViewForParameter(
    const std::shared_ptr<QBParameter>& parameter) {
    if (!parameter || parameter->identifier() != QBZoomBlurInfoView::kParameterIdentifier) return nullptr;
    auto view = std::make_unique<QBZoomBlurInfoView>();
    view->setParameter(parameter);
    return view;
}

void QBInformativeView::draw(QPainter&, const QRectF&) const {}

QBImageView::InformativeOverlay QBInformativeView::overlay() const {
    QBImageView::InformativeOverlay o;
    o.relativeSize = relativeSize();
    o.relativePosition = relativePosition();
    // A callback that draws nothing, so paint is set even when a subclass adds no drawing.
    o.paint = [](QPainter&, const QRectF&) {};
    return o;
}

// ---- Lens blur ----

umbrix::Size QBZoomBlurInfoView::relativeSize() const {
    const double v = parameter_ ? parameter_->value() : 50;
    // Linear in the value: 0 gives 0.25, 50 gives 0.5 and 150 gives 1. Without a parameter the
    // value 50 stands in.
    const double r = (v + 50) / 200;
    return {r, r};
}

umbrix::Point QBZoomBlurInfoView::activeBlurCenter() {
    umbrix::Point centre{0.5, 0.5};
    const auto layer = QBLayerCoordinator::activeLayer();
    if (!layer) return centre;
    for (const auto& group : layer->groups()) {
        if (!group) continue;
        for (const auto& effect : group->effects()) {
            if (auto* blur = dynamic_cast<QBZoomBlurEffect*>(effect.get())) {
                centre = blur->blurCenter();
                break;  // the first in a group; a later group overrides it
            }
        }
    }
    return centre;
}

umbrix::Point QBZoomBlurInfoView::relativePosition() const {
    const umbrix::Point c = activeBlurCenter();
    if (!crop_) return c;
    const auto& [size, r] = *crop_;
    // Written as negated comparisons so that a NaN side is caught along with zero and negative
    // ones; the uncropped centre is then used and nothing is divided by zero.
    if (!(r.width() > 0) || !(r.height() > 0)) return c;
    // With a width of 1000 and a crop starting at 200 and 400 wide, x = 0.5 becomes (500 - 200) /
    // 400 = 0.75. A centre outside the crop gives a value below 0 or above 1.
    return {(c.x * size.width - r.minX()) / r.width(), (c.y * size.height - r.minY()) / r.height()};
}

void QBZoomBlurInfoView::setCrop(umbrix::Size imageSize, umbrix::Rect cropRect) {
    crop_ = std::make_pair(imageSize, cropRect);
}

QRectF QBZoomBlurInfoView::circleRect(const QRectF& b) {
    const double d = std::min(b.width(), b.height());
    // The inset of 1 on each side keeps the 2 wide pen inside the square. Bounds of 101 x 60 at
    // the origin give x = 1 + floor(20.5) = 21, y = 1 and a side of 58.
    return QRectF(b.x() + 1 + std::floor((b.width() - d) / 2), b.y() + 1 + std::floor((b.height() - d) / 2), d - 2,
                  d - 2);
}

QBImageView::InformativeOverlay QBZoomBlurInfoView::overlay() const {
    QBImageView::InformativeOverlay o = QBInformativeView::overlay();
    // Captures nothing, so the callback stays valid after this view is gone.
    o.paint = [](QPainter& p, const QRectF& bounds) { drawCircle(p, bounds); };
    return o;
}

void QBZoomBlurInfoView::draw(QPainter& p, const QRectF& bounds) const { drawCircle(p, bounds); }

void QBZoomBlurInfoView::drawCircle(QPainter& p, const QRectF& bounds) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circleRect(bounds));
    p.restore();
}
