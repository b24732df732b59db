/*
 * Paints the slider's track in layers: the three-part image, then the colour band or the value
 * fill, then the notch. QBSliderView hands in label, colours, default and value through the
 * setters; of these setSliderValue() alone asks for a repaint, so after the others the caller has
 * to call update(). Value and default are fractions of the track from 0 to 1. fillRect() and
 * bandRect() work out their geometry in layout coordinates, and paintEvent() converts the results
 * to widget coordinates before drawing.
 */
#include "ui/panels/slider/QBSliderBodyView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBText.h"

QBSliderBodyView::QBSliderBodyView(QWidget* parent) : QWidget(parent) {}

QStringList QBSliderBodyView::colorGradientSlidersNames() {
    QStringList names;
    for (const char* key : {"Temperature", "Tint", "Vibrance", "Saturation", "Red", "Yellow", "Green", "Cyan", "Blue",
                            "Violet"}) {
        const QString k = QString::fromLatin1(key);
        names << QBText::localized(k, k);
    }
    return names;
}

// Compares titles as displayed, so label_ has to hold the localized title, not the English key.
bool QBSliderBodyView::isColorSlider() const { return colorGradientSlidersNames().contains(label_); }

void QBSliderBodyView::setSliderValue(double v) {
    if (v == sliderValue_) return;
    sliderValue_ = v;
    update();
}

QRectF QBSliderBodyView::workFrame() const {
    // geometry() is in the parent's coordinates, so the result is too: a body at x = 85, 110 wide,
    // gives 86 to 194.
    const QRectF f(geometry());
    return QRectF(f.x() + 1, f.y(), f.width() - 2, f.height());
}

QRectF QBSliderBodyView::fillRect(const QRectF& b, double v, double d, bool* rounded) {
    if (rounded) *rounded = false;
    if (v == d) return QRectF();
    const double w = b.width();
    QRectF r = b.adjusted(1.0, 2.0, -1.0, -2.0);
    // setX() moves the left edge and leaves the right one, so the width has to be set after it. On
    // a 110-point body with d = 0.5, v = 0.75 gives x = 57 and width 27.5, while v = 0.25 gives x
    // = 26.5 and ends at 54. With d = 0 and v = 1 the fill reaches 112; the clip in paintEvent()
    // cuts the excess.
    r.setX(v > d ? w * d + 2.0 : w * d - std::abs(v - d) * w - 1.0);
    r.setWidth(std::abs(v - d) * w);
    // A fill that starts at an end of the track gets round corners; one that starts inside it
    // stays square.
    if (rounded) *rounded = d == 0.0 || d == 1.0;
    return r;
}

QRectF QBSliderBodyView::bandRect(const QRectF& b, qreal ratio, qreal* radius) {
    QRectF r = b.adjusted(2.0, 2.0, -2.0, -2.0);
    if (ratio == 1.0) r.setWidth(r.width() + 1.0);
    if (radius) *radius = ratio == 1.0 ? 3.0 : 1.5;
    return r;
}

void QBSliderBodyView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = p.device()->devicePixelRatioF();
    const QRectF b(QPointF(0, 0), QSizeF(size()));
    const qreal h = b.height();
    p.save();
    p.setClipRect(b);
    // Written back to the member, so colors() returns these two whites once a slider without
    // colours has been painted.
    if (colors_.isEmpty()) colors_ = {QBColors::white(27), QBColors::white(75)};
    const bool colorSlider = isColorSlider();

    // Three-part track; the middle overlaps the right cap by 2 points.
    const QPixmap left = QBImageStore::named(QStringLiteral("slider_left"), ratio);
    const QPixmap center = QBImageStore::named(QStringLiteral("slider_center"), ratio);
    const QPixmap right = QBImageStore::named(QStringLiteral("slider_right"), ratio);
    const QSizeF ls = left.deviceIndependentSize(), cs = center.deviceIndependentSize(),
                 rs = right.deviceIndependentSize();
    // Images stand on the bottom edge (layout y 0).
    p.drawPixmap(QRectF(0, h - ls.height(), ls.width(), ls.height()), left, QRectF(left.rect()));
    p.drawPixmap(QRectF(b.width() - rs.width(), h - rs.height(), rs.width(), rs.height()), right, QRectF(right.rect()));
    // Drawn after the caps so that its last 2 points cover the inner edge of the right one.
    p.drawPixmap(QRectF(ls.width(), h - cs.height(), b.width() - ls.width() - rs.width() + 2.0, cs.height()), center,
                 QRectF(center.rect()));

    // Colour band of the colour sliders.
    if (colors_.size() >= 2 && colorSlider) {
        qreal radius = 0;
        const QRectF band = QBCoordinates::toWidget(
            [&] {
                const QRectF r = bandRect(b, ratio, &radius);
                return umbrix::Rect(r.x(), r.y(), r.width(), r.height());
            }(),
            h);
        // The stops are spread evenly: three colours land at 0, 0.5 and 1. The size check above
        // keeps the divisor from being zero.
        QLinearGradient g(band.left(), band.center().y(), band.right(), band.center().y());
        for (qsizetype i = 0; i < colors_.size(); ++i)
            g.setColorAt(double(i) / double(colors_.size() - 1), colors_[i].toRgb());
        QPainterPath clip;
        clip.addRoundedRect(band, radius, radius);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(clip, g);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    // Fill from the default to the value.
    if (sliderValue_ != default_ && showsValueWithColor_) {
        bool rounded = false;
        const QRectF r = fillRect(b, sliderValue_, default_, &rounded);
        const QRectF w = QBCoordinates::toWidget(umbrix::Rect(r.x(), r.y(), r.width(), r.height()), h);
        // A transparent fill leaves the band untouched, which is how colour sliders go without a
        // fill.
        const QColor color = colorSlider ? QColor(Qt::transparent)
                                         : QColor::fromRgbF(203.0f / 255.0f, 159.0f / 255.0f, 59.0f / 255.0f, 1.0f);
        if (rounded) {
            QPainterPath path;
            path.addRoundedRect(w, 2.5, 2.5);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(path, color);
            p.setRenderHint(QPainter::Antialiasing, false);
        } else {
            p.fillRect(w, color);
        }
    }
    p.restore();

    // Notch at the middle of the track, one point under the top.
    if (!colorSlider && showsNotch_) {
        const QPixmap notch = QBImageStore::named(QStringLiteral("slider_notch"), ratio);
        const QSizeF ns = notch.deviceIndependentSize();
        // Rounded down to a whole point, so that the notch does not straddle two points when the
        // widths differ by an odd number.
        const qreal x = std::floor(b.center().x() - ns.width() * 0.5);
        const qreal yLayout = h - ns.height() - 1.0;
        p.drawPixmap(QRectF(x, h - yLayout - ns.height(), ns.width(), ns.height()), notch, QRectF(notch.rect()));
    }
}
