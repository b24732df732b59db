#pragma once
// The skinned scroll bar: slot and knob drawn from the "scroller_*" images,
// which are made for a vertical bar and turned for a horizontal one.
//
// Set it as a scroll bar's style: bar->setStyle(QBScroller::shared()).
#include <QPixmap>
#include <QProxyStyle>
#include <QRectF>

class QBScroller : public QProxyStyle {
    Q_OBJECT
public:
    QBScroller();
    static QBScroller* shared();

    // The widths of "scroller_back" and "scroller_center", measured once.
    static void getBackWidth(double* back, double* thumb);
    // The slot's width, for every control size and style.
    static double scrollerWidth();
    static bool isVertical(const QSizeF& bounds) { return bounds.height() > bounds.width(); }
    // The named image, turned by 90 degrees for a horizontal bar.
    static QPixmap properImageWithName(const QString& name, bool vertical, qreal ratio);
    // Always 0 here (an older platform needed a shift of the slot).
    static double offsetForMacVersion() { return 0.0; }

    // The slot's and the knob's rectangles for a bar of `bounds` whose knob
    // part lies at `knobPart` (all in the bar's coordinates).
    static QRectF slotRect(const QRectF& bounds, const QRectF& dirty);
    static QRectF knobRect(const QRectF& bounds, const QRectF& knobPart);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
};
