#pragma once
// The slider's track: a three-part image, a colour band for the sliders of
// named colours, a fill from the default to the value, and a notch.
#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QBSliderBodyView : public QWidget {
    Q_OBJECT
public:
    explicit QBSliderBodyView(QWidget* parent = nullptr);

    // The titles (localized) of the colour sliders: they show their colours
    // as a band and neither the fill nor the notch.
    static QStringList colorGradientSlidersNames();
    bool isColorSlider() const;

    // Redraws only when the value changes.
    void setSliderValue(double v);
    double sliderValue() const { return sliderValue_; }
    void setSliderDefaultValueNormalized(double d) { default_ = d; }
    double sliderDefaultValueNormalized() const { return default_; }
    // Stored only (the slider view redraws after a change). Empty until set
    // or first drawn.
    void setColors(const QList<QColor>& colors) { colors_ = colors; }
    QList<QColor> colors() const { return colors_; }
    void setLabel(const QString& label) { label_ = label; }
    QString label() const { return label_; }
    void setShowsValueWithColor(bool on) { showsValueWithColor_ = on; }
    bool showsValueWithColor() const { return showsValueWithColor_; }
    void setShowsNotch(bool on) { showsNotch_ = on; }
    bool showsNotch() const { return showsNotch_; }
    // The frame with x + 1 and width − 2: the travel of the thumb's centre.
    QRectF workFrame() const;

    // The value fill's rectangle in the view's layout coordinates (origin at
    // the lower left), and whether it is drawn rounded; empty when none.
    static QRectF fillRect(const QRectF& bounds, double value, double defaultNormalized, bool* rounded = nullptr);
    // The colour band's rectangle and corner radius at a pixel ratio.
    static QRectF bandRect(const QRectF& bounds, qreal ratio, qreal* radius = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QColor> colors_;
    double sliderValue_ = 0, default_ = 0;
    QString label_;
    bool showsValueWithColor_ = false, showsNotch_ = false;
};
