#pragma once
// The skin of plain QSliders (horizontal): the slider's thumb image, which
// travels between 6 points from each end, over a black-to-light-grey bar
// framed by the "amount_slider_*" images.
//
// Set it as the slider's style: slider->setStyle(QBSliderCell::shared()).
#include <QProxyStyle>

class QSlider;

class QBSliderCell : public QProxyStyle {
    Q_OBJECT
public:
    QBSliderCell();
    // One skin for every slider (owned by the application).
    static QBSliderCell* shared();

    // The thumb's rectangle in a control `controlSize` large at a value.
    static QRectF knobRect(const QSizeF& controlSize, double value, double minValue, double maxValue);
    // The bar's height (of "amount_slider_center") and its rectangle.
    static double sliderHeight();
    static QRectF barRect(const QRectF& bar, double controlHeight);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
};
