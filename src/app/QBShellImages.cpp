/*
 * Draws the shell's pictures in code and registers each under the name by which the image store
 * later hands it out. A registered painter gets a QPainter and a size in logical units, and works
 * out its geometry from that size. The tip painters start from a render fetched by tipRender at
 * the painter's device ratio, then lay labels, sliders and marks over it with shared helpers.
 * Registration has to come before a picture is asked for by name.
 */
#include "app/QBShellImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "imaging/QBImage.h"
#include "presets/QBPresetScene.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageConversion.h"
#include "ui/common/QBImageStore.h"

namespace {

constexpr QSizeF kSpinnerSize(32, 32);
constexpr QSizeF kBarSize(120, 12);
constexpr QSizeF kTipSize(600, 300);
const QColor kFinColor(235, 235, 235);

// A painter without a device counts as ratio 1.
qreal deviceRatio(const QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

// The fin geometry of the drawn progress indicator, in a square of `side`.
void drawSpinnerFrame(QPainter& p, const QSizeF& size, int frame) {
    const qreal side = std::min(size.width(), size.height());
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size.width() / 2, size.height() / 2);
    // Fins are counted counter-clockwise from twelve o'clock; the light steps
    // backwards through them, which is clockwise on screen.
    const int lit = (12 - frame) % 12;
    QPen pen;
    // The measures are fractions of the side. At 32 units the pen is 2.75 wide and a fin runs from
    // 7.5 to 13.5 units from the centre; the round cap adds 1.375, which still fits in the half
    // side of 16.
    pen.setWidthF(0.0859375 * side);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. In frame 1 the lit fin is 11, so fin
        // 0 has age (0 - 11 + 12) % 12 = 1 and is the first of the trail.
        const int age = (i - lit + 12) % 12;  // pictures since this fin was lit
        QColor c = kFinColor;
        // Each step keeps 72% of the opacity until the floor takes over: age 5 gives about 0.19,
        // age 6 would give 0.14 and is held at 0.15.
        c.setAlphaF(std::max(0.15, std::pow(0.72, age)));
        pen.setColor(c);
        p.setPen(pen);
        p.drawLine(QPointF(0, -0.234375 * side), QPointF(0, -0.421875 * side));
        // The y axis points down, so a negative angle turns counter-clockwise. The turns add up,
        // which lets the loop draw the same line each time.
        p.rotate(-30.0);
    }
}

void drawBarFrame(QPainter& p, const QSizeF& size, int frame) {
    p.setRenderHint(QPainter::Antialiasing);
    const int fins = 5;
    // The fins and gaps fill the width exactly. For 120 units the gap is 6 and a fin is (120 - 24)
    // / 5 = 19.2 wide, since 5 * 19.2 + 4 * 6 = 120.
    const qreal gap = size.width() / (fins * 4.0);
    const qreal w = (size.width() - gap * (fins - 1)) / fins;
    const qreal h = size.height() * 0.5;
    for (int i = 0; i < fins; ++i) {
        const int distance = std::abs(i - frame);
        QColor c = kFinColor;
        // The light is symmetrical: the fins on both sides of the lit one get 0.45, the rest 0.18.
        c.setAlphaF(distance == 0 ? 1.0 : distance == 1 ? 0.45 : 0.18);
        const QRectF fin(i * (w + gap), (size.height() - h) / 2, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(fin, h / 2, h / 2);
    }
}

void drawTopBar(QPainter& p, const QSizeF& size) {
    // The colour changes only with the height, so the narrow tile can repeat sideways without a
    // seam. The two edge lines go over the gradient and must be painted after it.
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0.0, QColor(74, 74, 74));
    g.setColorAt(1.0, QColor(52, 52, 52));
    p.fillRect(QRectF(QPointF(0, 0), size), g);
    p.fillRect(QRectF(0, 0, size.width(), 1), QColor(98, 98, 98));
    p.fillRect(QRectF(0, size.height() - 1, size.width(), 1), QColor(24, 24, 24));
}

// A render made at build time, at the painter's ratio; without it (a build
// that has not made the resources) the scene itself, in grey for a monochrome
// render.
QImage tipRender(const QString& name, const QSizeF& size, qreal ratio) {
    const QPixmap made = QBImageStore::named(name, ratio);
    QImage image;
    if (!made.isNull()) {
        // Both branches end in a 32-bit format because drawTip1 reads and writes the rows as QRgb
        // values.
        image = made.toImage().convertToFormat(QImage::Format_RGB32);
    } else {
        const auto scene = QBPresetScene::make(std::size_t(std::lround(size.width() * ratio)),
                                               std::size_t(std::lround(size.height() * ratio)));
        image = scene ? QBImageConversion::toQImage(*scene).convertToFormat(QImage::Format_RGB32) : QImage();
        if (!image.isNull() && name != QLatin1String("tips_scene"))
            image = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    }
    // A render of another size is stretched to the exact pixel size, so 600 x 300 at ratio 2 gives
    // 1200 x 600. Equal sizes are what let drawTip1 combine two renders pixel by pixel.
    const QSize pixels = (size * ratio).toSize();
    if (!image.isNull() && image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

void drawLabel(QPainter& p, const QPointF& at, const QString& text, qreal fontSize = 13) {
    p.save();
    const QFont font = QBFonts::roboto(fontSize);
    p.setFont(font);
    const QFontMetricsF m(font);
    // The box grows with the text and leaves 8 units at each side and 4 above and below it.
    const QRectF box(at, QSizeF(m.horizontalAdvance(text) + 16, m.height() + 8));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, 190));
    p.drawRoundedRect(box, 5, 5);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// A small slider as the panels draw one: a track, its filled part and a thumb.
void drawSlider(QPainter& p, const QRectF& area, const QString& title, qreal fraction) {
    // The fraction is expected between 0 and 1. It sets the printed number, the filled length and
    // the thumb together: 0.8 in an area 200 wide prints 80 and puts the thumb 144 units along a
    // track of 180.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, 200));
    p.drawRoundedRect(area, 6, 6);
    p.setFont(QBFonts::roboto(12));
    p.setPen(Qt::white);
    const QRectF text(area.left() + 10, area.top() + 4, area.width() - 20, 16);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QString::number(qRound(fraction * 100)));
    const QRectF track(area.left() + 10, area.bottom() - 12, area.width() - 20, 3);
    p.setBrush(QColor(110, 110, 110));
    p.drawRoundedRect(track, 1.5, 1.5);
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())), 1.5, 1.5);
    p.drawEllipse(QPointF(track.left() + track.width() * fraction, track.center().y()), 5, 5);
    p.restore();
}

void drawDivider(QPainter& p, const QSizeF& size) {
    p.fillRect(QRectF(size.width() / 2 - 1, 0, 2, size.height()), QColor(255, 255, 255, 220));
}

// Tip 1: the colour filter's saturation brings the reds back.
void drawTip1(QPainter& p, const QSizeF& size) {
    const qreal r = deviceRatio(p);
    QImage mono = tipRender(QStringLiteral("tips_red_filter_sky"), size, r);
    const QImage colour = tipRender(QStringLiteral("tips_scene"), size, r);
    // Both images are indexed with the same x and y, so their sizes must agree. If the colour
    // render is null or differs, the loop is skipped and the grey picture is drawn as it is.
    if (!mono.isNull() && colour.size() == mono.size()) {
        for (int y = 0; y < mono.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(mono.scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            for (int x = 0; x < mono.width(); ++x) {
                const QColor c = QColor::fromRgb(in[x]);
                const int hue = c.hsvHue();
                // Red lies around hue 0, so the range wraps: 341 to 359 and 0 to 21. Greys have
                // hue -1 and are left out. The weight rises from 0 at saturation 0.3 to 1 at about
                // 0.63, which avoids a hard edge between grey and colour.
                const qreal weight = (hue >= 0 && (hue < 22 || hue > 340)) ? std::clamp((c.hsvSaturationF() - 0.3) * 3.0, 0.0, 1.0) : 0.0;
                if (weight <= 0) continue;
                const QRgb m = out[x];
                // Each channel moves from grey towards colour by the weight: 100 towards 200 at
                // weight 0.5 gives 150.
                out[x] = qRgb(int(qRed(m) + (qRed(in[x]) - qRed(m)) * weight),
                              int(qGreen(m) + (qGreen(in[x]) - qGreen(m)) * weight),
                              int(qBlue(m) + (qBlue(in[x]) - qBlue(m)) * weight));
            }
        }
    }
    p.drawImage(QRectF(QPointF(0, 0), size), mono);
    drawLabel(p, QPointF(14, 14), QStringLiteral("Color Filter \u203a Saturation"));
    // In all the tips the sliders at the foot keep 14 units from the edges: 214 - 200 across and
    // 58 - 44 down.
    drawSlider(p, QRectF(size.width() - 214, size.height() - 58, 200, 44), QStringLiteral("Red saturation"), 0.8);
}

// Tip 2: structure everywhere but in the sky.
void drawTip2(QPainter& p, const QSizeF& size) {
    p.drawImage(QRectF(QPointF(0, 0), size), tipRender(QStringLiteral("tips_fine_lines"), size, deviceRatio(p)));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen dashed(QColor(255, 255, 255, 230), 2, Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(QRectF(10, 10, size.width() - 20, size.height() * 0.36), 8, 8);
    p.restore();
    drawLabel(p, QPointF(22, 22), QStringLiteral("Highlights protected"));
    drawSlider(p, QRectF(14, size.height() - 58, 200, 44), QStringLiteral("Protection"), 0.7);
}

// Tip 3: the amount at the foot of the panel, full on the left, 40 on the right.
void drawTip3(QPainter& p, const QSizeF& size) {
    const qreal r = deviceRatio(p);
    const QImage full = tipRender(QStringLiteral("tips_storm"), size, r);
    const QImage less = tipRender(QStringLiteral("tips_storm_40"), size, r);
    const QRectF left(0, 0, size.width() / 2, size.height()), right(size.width() / 2, 0, size.width() / 2, size.height());
    // Targets are in logical units but source rectangles are in image pixels, so the halves are
    // measured on the image itself: at ratio 2, 600 pixels go into 300 units. Taking the left half
    // of one render and the right half of the other lets the scene run on across the divider.
    p.drawImage(left, full, QRectF(0, 0, full.width() / 2.0, full.height()));
    p.drawImage(right, less, QRectF(less.width() / 2.0, 0, less.width() / 2.0, less.height()));
    drawDivider(p, size);
    drawSlider(p, QRectF(14, size.height() - 58, 200, 44), QStringLiteral("Amount"), 1.0);
    drawSlider(p, QRectF(size.width() - 214, size.height() - 58, 200, 44), QStringLiteral("Amount"), 0.4);
}

// Tip 4: the colour original beside the edit, and the key that shows it.
void drawTip4(QPainter& p, const QSizeF& size) {
    const qreal r = deviceRatio(p);
    const QImage colour = tipRender(QStringLiteral("tips_scene"), size, r);
    const QImage mono = tipRender(QStringLiteral("tips_classic_portrait"), size, r);
    p.drawImage(QRectF(0, 0, size.width() / 2, size.height()), colour,
                QRectF(0, 0, colour.width() / 2.0, colour.height()));
    p.drawImage(QRectF(size.width() / 2, 0, size.width() / 2, size.height()), mono,
                QRectF(mono.width() / 2.0, 0, mono.width() / 2.0, mono.height()));
    drawDivider(p, size);
    drawLabel(p, QPointF(14, 14), QStringLiteral("Original"));
    drawLabel(p, QPointF(size.width() / 2 + 14, 14), QStringLiteral("Edit"));
    // The key cap of ".".
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF key(size.width() / 2 - 28, size.height() - 72, 56, 56);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(245, 245, 245));
    p.drawRoundedRect(key, 9, 9);
    p.setFont(QBFonts::roboto(30));
    p.setPen(QColor(30, 30, 30));
    // Raising only the top edge by 8 moves the centre up by 4, because a full stop sits low on its
    // line.
    p.drawText(key.adjusted(0, -8, 0, 0), Qt::AlignCenter, QStringLiteral("."));
    p.restore();
}

// Tip 5: a brushed area with its own adjustment, the brush's size and softness rings.
void drawTip5(QPainter& p, const QSizeF& size) {
    const qreal r = deviceRatio(p);
    p.drawImage(QRectF(QPointF(0, 0), size), tipRender(QStringLiteral("tips_deep"), size, r));
    // At 600 x 300 the circle is centred on (372, 165) with radius 84, so its left edge at 288
    // stays clear of the sliders, which end at 194.
    const QPointF centre(size.width() * 0.62, size.height() * 0.55);
    const qreal radius = size.height() * 0.28;
    QPainterPath brushed;
    brushed.addEllipse(centre, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(brushed);
    p.drawImage(QRectF(QPointF(0, 0), size), tipRender(QStringLiteral("tips_storm"), size, r));
    p.fillPath(brushed, QColor(230, 40, 40, 60));
    // The clip ends before the rings are drawn; otherwise the outer half of the white line would
    // be cut off.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1, Qt::DashLine));
    p.drawEllipse(centre, radius * 0.7, radius * 0.7);
    p.restore();
    drawSlider(p, QRectF(14, 14, 180, 44), QStringLiteral("Size"), 0.55);
    drawSlider(p, QRectF(14, 64, 180, 44), QStringLiteral("Opacity"), 0.8);
    drawSlider(p, QRectF(14, 114, 180, 44), QStringLiteral("Softness"), 0.3);
}

}  // namespace

// The list has to hold every name the tip painters pass to tipRender; a new render belongs in both
// places.
QStringList QBShellImages::tipRenderNames() {
    return {QStringLiteral("tips_scene"),      QStringLiteral("tips_red_filter_sky"),
            QStringLiteral("tips_fine_lines"), QStringLiteral("tips_storm"),
            QStringLiteral("tips_storm_40"),   QStringLiteral("tips_classic_portrait"),
            QStringLiteral("tips_deep")};
}

void QBShellImages::registerImages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The number is padded to two digits, and each painter holds its own copy of i instead of
        // referring to the loop variable.
        for (int i = 0; i < 12; ++i)
            QBImageStore::registerPainter(QStringLiteral("spinner%1").arg(i, 2, 10, QLatin1Char('0')), kSpinnerSize,
                                          [i](QPainter& p, const QSizeF& s) { drawSpinnerFrame(p, s, i); });
        // Names count from 01 while frames count from 0, so "horizontal_progress_view_01" lights
        // fin 0.
        for (int i = 0; i < 5; ++i)
            QBImageStore::registerPainter(QStringLiteral("horizontal_progress_view_%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                          kBarSize, [i](QPainter& p, const QSizeF& s) { drawBarFrame(p, s, i); });
        QBImageStore::registerPainter(QStringLiteral("top_bar"), QSizeF(16, 44), drawTopBar);
        // The order matters: entry i becomes "img_" followed by i + 1, and the tips window pairs
        // that number with its text i.
        const QBImageStore::Painter tips[] = {drawTip1, drawTip2, drawTip3, drawTip4, drawTip5};
        for (int i = 0; i < 5; ++i) QBImageStore::registerPainter(QStringLiteral("img_%1").arg(i + 1), kTipSize, tips[i]);
    });
}
