/*
 * Draws horizontal QSliders with the application's own images and passes other controls and
 * vertical sliders on to the Fusion style. knobRect() and barRect() hold the geometry;
 * subControlRect() hands the thumb's rectangle to QSlider, to hitTestComplexControl() and to the
 * drawing code, so the thumb is painted where it can be grabbed. The image sizes are measured on
 * first use and kept for the life of the process.
 */
#include "ui/panels/slider/QBSliderCell.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <cmath>

#include "ui/common/QBImageStore.h"

namespace {

// Sizes that never change, measured once.
struct KnobSize {
    double width = 0, height = 0;
};
const KnobSize& knobSize() {
    static const KnobSize size = [] {
        const QSizeF s = QBImageStore::sizeOfImageNamed(QStringLiteral("slider_thumb"));
        return KnobSize{s.width(), s.height()};
    }();
    return size;
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style passed to it.
QBSliderCell::QBSliderCell() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QBSliderCell* QBSliderCell::shared() {
    // QWidget::setStyle() does not take ownership, so the application object is made the parent.
    // It has to exist before the first call.
    static QBSliderCell* style = [] {
        auto* s = new QBSliderCell;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

double QBSliderCell::sliderHeight() {
    static const double h = QBImageStore::sizeOfImageNamed(QStringLiteral("amount_slider_center")).height();
    return h;
}

QRectF QBSliderCell::knobRect(const QSizeF& control, double value, double minValue, double maxValue) {
    const KnobSize& k = knobSize();
    // An empty range divides by zero; the NaN or infinity that results becomes 0, which puts the
    // thumb at the left end. Values outside the range are not clamped here.
    double t = (value - minValue) / (maxValue - minValue);
    if (!std::isfinite(t)) t = 0.0;
    // The travel is the width less 6 points at each end and less the thumb. In a control 100 wide
    // with a thumb 10 wide that is 78: t = 0.5 gives x = 45 and t = 1 gives x = 84, whose right
    // edge is at 94.
    const double x = std::round(t * (control.width() - 12.0 - k.width)) + 6.0;
    const double y = std::round((control.height() - k.height) * 0.5);
    return QRectF(x, y, k.width, k.height);
}

QRectF QBSliderCell::barRect(const QRectF& bar, double controlHeight) {
    const double h = sliderHeight();
    // The y is relative to the control's top, while x is taken over from the bar; the drawing code
    // therefore adds only the control's y.
    return QRectF(bar.x(), std::floor((controlHeight - h) * 0.5), bar.width(), h);
}

QRect QBSliderCell::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control == CC_Slider && slider && slider->orientation == Qt::Horizontal) {
        const QRectF r(slider->rect);
        if (sub == SC_SliderHandle) {
            // The layout's y runs up; the thumb is centred, so it is the same.
            const QRectF k = knobRect(r.size(), slider->sliderPosition, slider->minimum, slider->maximum);
            return k.translated(r.topLeft()).toRect();
        }
        // The same 6-point margins as in knobRect(). QSlider maps the pointer to a value with the
        // groove and handle rectangles, so changing one margin alone would let the thumb drift
        // away from the pointer.
        if (sub == SC_SliderGroove) return r.adjusted(6, 0, -6, 0).toRect();
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int QBSliderCell::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_SliderLength) return int(knobSize().width);
    if (metric == PM_SliderThickness || metric == PM_SliderControlThickness) return int(knobSize().height);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QStyle::SubControl QBSliderCell::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                       const QPoint& pos, const QWidget* widget) const {
    if (control == CC_Slider) {
        // The handle lies over the groove, so it has to be tested first, or a press on the thumb
        // would count as one on the groove.
        if (subControlRect(control, option, SC_SliderHandle, widget).contains(pos)) return SC_SliderHandle;
        if (subControlRect(control, option, SC_SliderGroove, widget).contains(pos)) return SC_SliderGroove;
        return SC_None;
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

void QBSliderCell::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                                      const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal) {
        QProxyStyle::drawComplexControl(control, option, p, widget);
        return;
    }
    const qreal ratio = p->device()->devicePixelRatioF();
    const QRectF r(slider->rect);
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The bar: a gradient inside the framed track.
    const QRectF bar = barRect(r, r.height()).translated(0, r.y());
    const QRectF inner = bar.adjusted(6.0, 5.0, -6.0, -5.0);
    // A bar 12 points wide or less, or 10 high or less, has no room inside the frame, so the
    // gradient is left out.
    if (inner.width() > 0 && inner.height() > 0) {
        QLinearGradient g(inner.left(), 0, inner.right(), 0);
        g.setColorAt(0, QColor(0, 0, 0));
        g.setColorAt(1, QColor::fromRgbF(0.82f, 0.82f, 0.82f, 1.0f));
        p->fillRect(inner, g);
    }
    // Drawn over the gradient, so that the frame covers its edges.
    QBImageStore::drawThreePartImageNamed(*p, bar, QStringLiteral("amount_slider"), ratio);
    // The thumb.
    const QRectF knob = QRectF(subControlRect(CC_Slider, option, SC_SliderHandle, widget));
    const QPixmap thumb = QBImageStore::named(QStringLiteral("slider_thumb"), ratio);
    p->drawPixmap(knob, thumb, QRectF(thumb.rect()));
    p->restore();
}
