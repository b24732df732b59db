/*
 * Draws the main window's logo, the two states of the panel toggle and the zoom navigator icon
 * with QPainter instead of loading picture files. registerImages puts each painter into the image
 * store under a name with a nominal size, after loading the application fonts that the logo's text
 * uses. The painters work from the size they are handed; the icons scale most of their geometry
 * with it, while pen widths and knob radii stay fixed.
 */
#include "app/QBMainWindowImages.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"

namespace {

void drawLogo(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A small aperture mark: a ring split into a light and a dark half.
    const QRectF mark(2, (size.height() - 22) / 2, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 236, 236));
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock: starting at 90
    // and spanning 180 fills the left half, and starting at 270 fills the right half below.
    p.drawPie(mark, 90 * 16, 180 * 16);
    p.setBrush(QColor(92, 92, 92));
    p.drawPie(mark, 270 * 16, 180 * 16);
    p.setBrush(QColor(30, 30, 30));
    // Taking 6 off each side of the 22-unit circle leaves a dark centre 10 across, which turns the
    // two halves into a ring 6 thick.
    p.drawEllipse(mark.adjusted(6, 6, -6, -6));

    QFont bold = QBFonts::roboto(15);
    bold.setWeight(QFont::Bold);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(bold);
    p.setPen(QColor(236, 236, 236));
    const QRectF text(32, 0, size.width() - 32, size.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("UMBRIX"));
    // Measured with the bold font and its letter spacing, so the light text starts 6 units after
    // the bold word whatever its width.
    const qreal used = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("UMBRIX")) + 6;
    QFont light = QBFonts::roboto(15);
    light.setWeight(QFont::Light);
    p.setFont(light);
    p.setPen(QColor(170, 170, 170));
    p.drawText(text.adjusted(used, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("RW"));
}

// Three slider lines with knobs: the adjustments panel.
void drawPanelToggle(QPainter& p, const QSizeF& size, bool on) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = on ? QColor(235, 235, 235) : QColor(135, 135, 135);
    const qreal w = size.width(), h = size.height();
    const qreal knobs[3] = {0.3, 0.68, 0.45};
    for (int i = 0; i < 3; ++i) {
        // The lines sit at 0.28, 0.50 and 0.72 of the height; at 22 high that is about 6.2, 11 and
        // 15.8.
        const qreal y = h * (0.28 + 0.22 * i);
        QPainterPath line;
        line.moveTo(w * 0.18, y);
        line.lineTo(w * 0.82, y);
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // A knob value runs along the line from 0.18 to 0.82 of the width: 0.3 gives 0.372, about
        // 8.2 at 22 wide.
        p.drawEllipse(QPointF(w * (0.18 + 0.64 * knobs[i]), y), 2.6, 2.6);
    }
    if (!on) {
        // Hidden: the panel's edge shown as an outline on the right.
        p.setPen(QPen(ink, 1.2));
        // The brush still holds the knobs' ink here; without this reset the outline would be
        // filled and cover the sliders.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 3, 3);
    }
}

// The zoom navigator: the whole picture as a frame and the part shown on the
// canvas as a lit rectangle inside it.
void drawZoomPreview(QPainter& p, const QSizeF& size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(192, 192, 192);
    const QRectF frame(1.5, 2.5, size.width() - 3, size.height() - 5);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2, 2);
    // Fractions of the frame keep the lit part inside it: at 20 by 16 the frame is 17 by 11 and
    // this rectangle about 6.8 by 5.1.
    const QRectF shown(frame.x() + frame.width() * 0.42, frame.y() + frame.height() * 0.22, frame.width() * 0.4,
                       frame.height() * 0.46);
    p.setPen(QPen(QColor(235, 235, 235), 1.2));
    p.setBrush(QColor(192, 192, 192, 110));
    p.drawRect(shown);
}

}  // namespace

void QBMainWindowImages::registerImages() {
    // The static's initializer runs once, so later calls register nothing again.
    static const bool once = [] {
        QBFonts::loadApplicationFonts();
        QBImageStore::registerPainter(QStringLiteral("main_logo_pro"), QSizeF(150, 30), drawLogo);
        QBImageStore::registerPainter(QStringLiteral("panel_filters"), QSizeF(22, 22),
                                      [](QPainter& p, const QSizeF& s) { drawPanelToggle(p, s, true); });
        QBImageStore::registerPainter(QStringLiteral("panel_filters_off"), QSizeF(22, 22),
                                      [](QPainter& p, const QSizeF& s) { drawPanelToggle(p, s, false); });
        QBImageStore::registerPainter(QStringLiteral("zoom_preview"), QSizeF(20, 16), drawZoomPreview);
        return true;
    }();
    (void)once;
}
