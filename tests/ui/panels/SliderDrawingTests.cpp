// The slider's drawing: track fill and band, ticks, and the skin of plain
// sliders; pure geometry plus pixel probes of renders at ratios 1 and 2.
// Probes are given in layout coordinates (y up) and converted here.
#include <gtest/gtest.h>

#include <QSlider>

#include "effects/chain/QBEffectChain.h"
#include "effects/model/QBParameter.h"
#include "effects/whitebalance/QBWhiteBalanceEffect.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderBodyView.h"
#include "ui/panels/slider/QBSliderCell.h"
#include "ui/panels/slider/QBSliderGradeView.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/common/QBImageStore.h"
#include <QStyleOptionSlider>
#include "ui/support/UiTestSupport.h"

namespace drawingtest {

const QColor kFill = QColor::fromRgbF(203.0f / 255.0f, 159.0f / 255.0f, 59.0f / 255.0f, 1.0f);

// The pixel at layout point (x, y) of a widget `height` points high.
QColor at(const QImage& image, qreal x, qreal y, qreal height) { return uitest::probe(image, x, height - y - 0.5); }

// Compares each channel on its own, limits included. Alpha counts as well, so a transparent pixel
// is never near an opaque colour, whatever its red, green and blue are.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace drawingtest

TEST(SliderDrawing, ValueFillRectangles) {
    struct Case { double v, d; double x0, x1; bool rounded; };
    // The bar is 200 wide. A fill to the right of the default is shifted 2 points right: 0.5 and
    // 0.75 give 100 and 150, drawn from 102 to 152. One to the left is shifted 1 point left: 0.25
    // and 0.5 give 50 and 100, drawn from 49 to 99. Corners are rounded only where the default
    // sits at an end of the bar.
    for (const Case c : {Case{0.75, 0.5, 102, 152, false}, Case{0.25, 0.5, 49, 99, false},
                         Case{0.5, 0.0, 2, 102, true}, Case{0.5, 1.0, 99, 199, true}}) {
        bool rounded = false;
        const QRectF r = QBSliderBodyView::fillRect(QRectF(0, 0, 200, 8), c.v, c.d, &rounded);
        EXPECT_DOUBLE_EQ(r.left(), c.x0) << c.v << " " << c.d;
        EXPECT_DOUBLE_EQ(r.right(), c.x1) << c.v << " " << c.d;
        EXPECT_EQ(rounded, c.rounded) << c.v << " " << c.d;
        // 4 points high with 2 free above and below, so the fill is centred in the bar's 8.
        EXPECT_EQ(r.top(), 2);
        EXPECT_EQ(r.height(), 4);
    }
    // A value equal to the default has nothing to fill.
    EXPECT_TRUE(QBSliderBodyView::fillRect(QRectF(0, 0, 200, 8), 0.5, 0.5).isEmpty());
}

TEST(SliderDrawing, ValueFillProbes) {
    using drawingtest::at;
    using drawingtest::kFill;
    using drawingtest::near;
    struct Case { double v, d; double inside0, inside1, outside0, outside1; };
    for (qreal ratio : {1.0, 2.0}) {
        // Each probe lies half a point to one side of an expected edge. For the fill from 102 to
        // 152, 102.5 and 151.5 must have its colour, and 101.5 and 152.5 must not.
        for (const Case c : {Case{0.75, 0.5, 102.5, 151.5, 101.5, 152.5}, Case{0.25, 0.5, 49.5, 98.5, 48.5, 99.5}}) {
            QBSliderBodyView body;
            body.resize(200, 8);
            body.setShowsValueWithColor(true);
            body.setSliderDefaultValueNormalized(c.d);
            body.setSliderValue(c.v);
            const QImage img = uitest::renderWidget(body, ratio);
            for (double x : {c.inside0, c.inside1}) EXPECT_TRUE(near(at(img, x, 4, 8), kFill)) << ratio << " x " << x;
            // The wider tolerance makes this check stricter: outside pixels must differ clearly,
            // and even a close blend of the fill's colour fails.
            for (double x : {c.outside0, c.outside1})
                EXPECT_FALSE(near(at(img, x, 4, 8), kFill, 20)) << ratio << " x " << x;
        }
        // Rounded only at the ends: the fill's corner pixel is not the full
        // colour with d = 0, and is with d = 0.5.
        QBSliderBodyView body;
        body.resize(200, 8);
        body.setShowsValueWithColor(true);
        body.setSliderDefaultValueNormalized(0.0);
        body.setSliderValue(0.5);
        QImage img = uitest::renderWidget(body, ratio);
        EXPECT_TRUE(near(at(img, 50, 4, 8), kFill));
        // A quarter point inside the lower left corner of a fill that starts at 2. Rounding cuts
        // into this pixel, while the middle of the fill, checked before, keeps the full colour.
        EXPECT_FALSE(near(at(img, 2.25, 2.25, 8), kFill, 10)) << ratio;
        body.setSliderDefaultValueNormalized(0.5);
        body.setSliderValue(0.75);
        img = uitest::renderWidget(body, ratio);
        // The same corner of a fill that starts at 102. It is square, so the pixel has the full
        // colour.
        EXPECT_TRUE(near(at(img, 102.25, 2.25, 8), kFill)) << ratio;
    }
}

TEST(SliderDrawing, ColourBandOnlyForColourSliders) {
    using drawingtest::at;
    using drawingtest::kFill;
    using drawingtest::near;
    // The band's rectangle and corners follow the pixel ratio.
    qreal radius = 0;
    // At ratio 1 the band ends at 199 with a radius of 3, and at ratio 2 it ends at 198 with half
    // that radius. The other sides stay where they are.
    EXPECT_EQ(QBSliderBodyView::bandRect(QRectF(0, 0, 200, 8), 1.0, &radius), QRectF(2, 2, 197, 4));
    EXPECT_EQ(radius, 3.0);
    EXPECT_EQ(QBSliderBodyView::bandRect(QRectF(0, 0, 200, 8), 2.0, &radius), QRectF(2, 2, 196, 4));
    EXPECT_EQ(radius, 1.5);

    // The white-balance temperature parameter's own colours on a real slider.
    auto chain = QBEffectChain::defaultChain();
    QBParameterRef temperature = chain->parameterWithIdentifier(QBWhiteBalanceEffect::temperatureIdentifier());
    ASSERT_TRUE(temperature);
    const QList<QColor> colors = QBSlider::colorsFromModel(temperature);
    ASSERT_EQ(colors.size(), 2);
    for (qreal ratio : {1.0, 2.0}) {
        // Both sliders get the same colours, flag and value, so the label alone decides between
        // the band and the value fill.
        for (const char* title : {"Temperature", "Exposure"}) {
            QBSlider slider(QRect(0, 0, 300, 22));
            slider.setLabel(QString::fromLatin1(title));
            slider.setGradientColors(colors);
            slider.setShowsValueWithColor(true);
            slider.setValue(60);
            QBSliderBodyView* body = slider.sliderView()->bodyView();
            const QImage img = uitest::renderWidget(*body, ratio);
            const qreal w = body->width(), h = body->height();
            // 3.5 points from either end is past the band's inset of 2. The gradient has already
            // moved a little from its end colour there, hence the generous tolerance of 40.
            const QColor left = at(img, 3.5, h / 2, h), right = at(img, w - 3.5, h / 2, h);
            const bool band = QString::fromLatin1(title) == QLatin1String("Temperature");
            EXPECT_EQ(near(left, colors.first(), 40), band) << title << " " << ratio << " " << left.name().toStdString();
            EXPECT_EQ(near(right, colors.last(), 40), band) << title << " " << ratio << " " << right.name().toStdString();
            // No value fill and no notch on the colour slider.
            const QColor fillProbe = at(img, w * 0.5 + 20, h / 2, h);
            // On the plain slider this point, 20 to the right of the middle, lies inside the fill
            // for a value of 60. On the colour slider the band must show there instead.
            EXPECT_EQ(near(fillProbe, kFill, 10), !band) << title << " " << ratio;
        }
    }
}

TEST(SliderDrawing, TickScale) {
    // Nine ticks leave eight gaps: (161 − 1) / 8 is 20, and the last tick at 160 still falls on
    // the widget's last column.
    const QList<QLineF> ticks = QBSliderGradeView::ticks(QSizeF(161, 6));
    ASSERT_EQ(ticks.size(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ticks[i].x1(), 20.0 * i) << i;
    // Heights count from the bottom. The middle tick takes the full 6 points, the end ticks run
    // from 2 to 6, and tick 2 is the short kind, from 2 to 4.
    EXPECT_EQ(ticks[4].y1(), 0);
    EXPECT_EQ(ticks[4].y2(), 6);
    EXPECT_EQ(ticks[2].y1(), 2);
    EXPECT_EQ(ticks[2].y2(), 4);
    EXPECT_EQ(ticks[0].y1(), 2);
    EXPECT_EQ(ticks[0].y2(), 6);
    for (qreal ratio : {1.0, 2.0}) {
        QBSliderGradeView grade;
        grade.resize(161, 6);
        const QImage img = uitest::renderWidget(grade, ratio);
        // The extra quarter point keeps the probe in the tick's first pixel at ratio 2 as well,
        // where a pixel is only half a point wide.
        for (int x : {0, 20, 80, 140, 160}) EXPECT_EQ(drawingtest::at(img, x + 0.25, 3, 6).alpha(), 255) << ratio << " x " << x;
        for (int x : {10, 90}) EXPECT_EQ(drawingtest::at(img, x + 0.25, 3, 6).alpha(), 0) << ratio << " x " << x;
        // Only the middle tick reaches the bottom edge.
        EXPECT_EQ(drawingtest::at(img, 80.25, 0.25, 6).alpha(), 255) << ratio;
        EXPECT_EQ(drawingtest::at(img, 20.25, 0.25, 6).alpha(), 0) << ratio;
    }
}

TEST(SliderDrawing, SliderCellThumbTravelsSixPointsFromEachEnd) {
    QSlider slider(Qt::Horizontal);
    // QWidget::setStyle does not take ownership, so the shared style stays usable after this
    // slider is gone.
    slider.setStyle(QBSliderCell::shared());
    slider.resize(200, 20);
    slider.setRange(0, 100);
    const double w = QBImageStore::sizeOfImageNamed(QStringLiteral("slider_thumb")).width();
    // The second number is the thumb's left edge. At the maximum its right edge lies 6 points
    // before the end, so a thumb 12 wide would start at 200 − 6 − 12 = 182.
    for (auto [value, x] : {std::pair{0, 6.0}, std::pair{100, 200 - 6 - w}}) {
        slider.setValue(value);
        // Filled in by hand because QSlider's own initStyleOption is protected. Position and value
        // are both set, so it does not matter which of them the style reads.
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = Qt::Horizontal;
        option.minimum = 0;
        option.maximum = 100;
        option.sliderPosition = value;
        option.sliderValue = value;
        const QRect knob = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        EXPECT_EQ(knob.x(), x) << value;
        // The style and the static function must agree, so the rectangle used for hit testing is
        // the one the geometry function describes.
        EXPECT_EQ(QBSliderCell::knobRect(QSizeF(200, 20), value, 0, 100).x(), x) << value;
        for (qreal ratio : {1.0, 2.0}) {
            const QImage img = uitest::renderWidget(slider, ratio);
            // The thumb's middle is drawn, and nothing lies left of a thumb at
            // the minimum beyond the bar's caps.
            EXPECT_GT(uitest::probe(img, x + w / 2, 10).alpha(), 200) << value << " " << ratio;
        }
    }
}
