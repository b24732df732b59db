/*
 * Draws scroll bars from images and computes where their parts lie; other controls are left to the
 * Fusion base style. subControlRect places the knob along the bar from the option's range, page
 * step and position. drawComplexControl takes that span, and knobRect then sets its extent across
 * the bar from the image widths. The slot image's width is also the thickness reported by
 * pixelMetric, so layout and skin agree.
 */
#include "ui/panels/views/QBScroller.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTransform>

#include "ui/common/QBImageStore.h"

QBScroller::QBScroller() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QBScroller* QBScroller::shared() {
    // Built on the first call and shared from then on. The application owns it as its parent,
    // because a widget takes no ownership of a style set on it, so the first call must come after
    // the QApplication exists.
    static QBScroller* style = [] {
        auto* s = new QBScroller;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

void QBScroller::getBackWidth(double* back, double* thumb) {
    static const double b = QBImageStore::sizeOfImageNamed(QStringLiteral("scroller_back")).width();
    static const double t = QBImageStore::sizeOfImageNamed(QStringLiteral("scroller_center")).width();
    if (back) *back = b;
    if (thumb) *thumb = t;
}

double QBScroller::scrollerWidth() {
    double b = 0;
    getBackWidth(&b, nullptr);
    return b;
}

QPixmap QBScroller::properImageWithName(const QString& name, bool vertical, qreal ratio) {
    const QPixmap image = QBImageStore::named(name, ratio);
    if (vertical || image.isNull()) return image;
    // A quarter turn counter-clockwise: the image's top becomes its left.
    QPixmap turned = image.transformed(QTransform().rotate(-90));
    turned.setDevicePixelRatio(image.devicePixelRatio());
    return turned;
}

QRectF QBScroller::slotRect(const QRectF& bounds, const QRectF& dirty) {
    QRectF r = dirty;
    const double back = scrollerWidth();
    if (isVertical(bounds.size())) {
        // setX moves the left edge and leaves the right one in place, which changes the width, so
        // the width has to be set after it.
        r.setX(0);
        r.setWidth(back);
    } else {
        r.setY(offsetForMacVersion());
        r.setHeight(back);
    }
    return r;
}

QRectF QBScroller::knobRect(const QRectF& bounds, const QRectF& knobPart) {
    double b = 0, t = 0;
    getBackWidth(&b, &t);
    QRectF r = knobPart;
    if (isVertical(bounds.size())) {
        // Centres the knob across the slot: with a slot 16 wide and a knob 10 wide it runs from 3
        // to 13.
        r.setX((b - t) * 0.5);
        r.setWidth(t);
    } else {
        r.setY((b - t) * 0.5 + offsetForMacVersion());
        r.setHeight(t);
    }
    return r;
}

int QBScroller::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return int(scrollerWidth());
    if (metric == PM_ScrollBarSliderMin) return 16;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect QBScroller::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                 const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control == CC_ScrollBar && bar) {
        // No arrow buttons: the slot is the whole bar.
        const QRect r = bar->rect;
        const bool vertical = bar->orientation == Qt::Vertical;
        const int length = vertical ? r.height() : r.width();
        const int range = bar->maximum - bar->minimum;
        // The knob takes the share of the bar that one page has of range plus page: length 200,
        // range 300 and page step 100 give 200 * 100 / 400 = 50. The product is formed in 64 bits
        // because it can exceed an int. Without a range the knob fills the bar.
        int knobLength = range > 0 ? int(qint64(length) * bar->pageStep / (range + bar->pageStep)) : length;
        // The lower limit falls to the bar's length when that is under 16, because std::clamp
        // requires a lower limit no greater than the upper one.
        knobLength = std::clamp(knobLength, std::min(16, length), length);
        const int travel = length - knobLength;
        // In the same example the travel is 150, so position 150 in a range from 0 to 300 starts
        // the knob at 75.
        const int start =
            range > 0 ? QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, travel,
                                                        bar->upsideDown)
                      : 0;
        auto span = [&](int a, int len) {
            return vertical ? QRect(r.x(), r.y() + a, r.width(), len) : QRect(r.x() + a, r.y(), len, r.height());
        };
        switch (sub) {
        case SC_ScrollBarSlider: return span(start, knobLength);
        case SC_ScrollBarGroove: return r;
        // The two page areas and the knob tile the bar without gap or overlap: 0 to 75, 75 to 125
        // and 125 to 200 in the example.
        case SC_ScrollBarSubPage: return span(0, start);
        case SC_ScrollBarAddPage: return span(start + knobLength, length - start - knobLength);
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine: return QRect();
        default: break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void QBScroller::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                                    const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, p, widget);
        return;
    }
    const qreal ratio = p->device()->devicePixelRatioF();
    const QRectF bounds(bar->rect);
    const bool vertical = isVertical(bounds.size());
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The slot, stretched over the bar. Layout and widget y differ only for
    // the horizontal bar, whose slot spans the whole height anyway.
    const QPixmap back = properImageWithName(QStringLiteral("scroller_back"), vertical, ratio);
    p->drawPixmap(slotRect(bounds, bounds), back, QRectF(back.rect()));
    // The knob, as a three-part image along the bar.
    const QRectF part(subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget));
    if (!part.isEmpty()) {
        const QRectF knob = knobRect(bounds, part);
        QBImageStore::drawThreePartImage(*p, knob, properImageWithName(QStringLiteral("scroller_top"), vertical, ratio),
                                         properImageWithName(QStringLiteral("scroller_center"), vertical, ratio),
                                         properImageWithName(QStringLiteral("scroller_bottom"), vertical, ratio),
                                         vertical);
    }
    p->restore();
}
