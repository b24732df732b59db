/*
 * Composes the panel's background from named image pieces into an off-screen image and draws that
 * over the view. `paintEvent` asks `composedImage`, which settles orientation and turning;
 * `composePanel` measures the pieces and paints the columns that `columns` lays out. Sizes are in
 * points throughout, and the device-pixel ratio comes in just where pixels are allocated or pieces
 * looked up. Each paint composes the panel afresh, so a changed flag or name shows at the next
 * one.
 */
#include "ui/panels/views/QBDropView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "ui/common/QBImageStore.h"

namespace {

// Pixels divided by the pixmap's own ratio: 40 pixels at ratio 2 are 20 points.
QSizeF pointSizeOf(const QPixmap& pm) { return pm.isNull() ? QSizeF() : QSizeF(pm.size()) / pm.devicePixelRatio(); }

// An image `width` points wide and as high as the piece, filled with the
// piece as a pattern from its left edge.
QPixmap dropFiller(const QPixmap& piece, double width, qreal ratio) {
    const QSizeF ps = pointSizeOf(piece);
    if (piece.isNull() || !(width > 0) || !(ps.height() > 0)) return {};
    // Rounded up so that the last partial pixel is covered. The small subtraction absorbs
    // floating-point error: 100 points at ratio 1.1 come out as slightly more than 110 and would
    // otherwise take 111 pixels.
    QPixmap filler(int(std::ceil(width * ratio - 1e-9)), int(std::ceil(ps.height() * ratio - 1e-9)));
    filler.setDevicePixelRatio(ratio);
    filler.fill(Qt::transparent);
    QPainter p(&filler);
    p.drawTiledPixmap(QRectF(0, 0, width, ps.height()), piece);
    p.end();
    return filler;
}

}  // namespace

// For a width of 200, tongues of 20 and edges of 10, each stretch is floor((200 - 60 - 20) / 2) =
// 60 wide and the columns start at 0, 10, 30, 90, 110, 170 and 190. At a width of 201 the
// stretches stay at 60, so the last point is left bare.
std::array<QBDropView::Column, 7> QBDropView::columns(std::uint64_t bits, double width, double t, double tb,
                                                       double eLeft, double eRight) {
    // A view narrower than its pieces gets empty stretches, never negative ones.
    const double s = std::max(0.0, std::floor((width - 3 * t - 2 * eLeft) / 2));
    // The two bits are tested separately, so a slot can have a tongue at both ends, at one or at
    // neither. Bits 5 (1 + 4) give top tongues in the centre and left slots and fillers everywhere
    // else.
    const auto slot = [&](std::uint64_t topBit, std::uint64_t bottomBit, bool rightSlot) {
        Column c;
        c.width = t;
        c.fill = QStringLiteral("center");
        const bool topTongue = bits & topBit, bottomTongue = bits & bottomBit;
        c.top = topTongue ? QStringLiteral("tongue_top") : QStringLiteral("top");
        c.topFiller = !topTongue;
        c.bottom = bottomTongue ? QStringLiteral("tongue_bottom") : QStringLiteral("bottom");
        c.bottomFiller = !bottomTongue;
        // The right slot's bottom filler is made as wide as the bottom tongue.
        c.bottomFillerWidth = rightSlot ? tb : t;
        return c;
    };
    const auto stretch = [&] {
        Column c;
        c.width = s;
        c.top = QStringLiteral("top");
        c.fill = QStringLiteral("center");
        c.bottom = QStringLiteral("bottom");
        c.topFiller = c.bottomFiller = true;
        c.bottomFillerWidth = s;
        return c;
    };
    Column left;
    left.width = eLeft;
    left.top = QStringLiteral("top_left");
    left.fill = QStringLiteral("left");
    left.bottom = QStringLiteral("bottom_left");
    Column right;
    right.width = eRight;
    right.top = QStringLiteral("top_right");
    right.fill = QStringLiteral("right");
    right.bottom = QStringLiteral("bottom_right");
    std::array<Column, 7> out{left,    slot(TopLeft, BottomLeft, false),
                              stretch(), slot(TopCenter, BottomCenter, false),
                              stretch(), slot(TopRight, BottomRight, true),
                              right};
    double x = 0;
    for (Column& c : out) {
        c.x = x;
        x += c.width;
    }
    return out;
}

QBDropView::QBDropView(QWidget* parent) : QWidget(parent) {}

QString QBDropView::backgroundImageName() const {
    // The default is written back on the first read, which is why a const getter needs the member
    // to be mutable.
    if (backgroundImageName_.isNull()) backgroundImageName_ = QString::fromLatin1(kDefaultImageName);
    return backgroundImageName_;
}

QImage QBDropView::composePanel(double W, double H, std::uint64_t bits, qreal ratio) const {
    // Written as a negation so that NaN falls back to 1 as well as zero and negative ratios.
    if (!(ratio > 0)) ratio = 1.0;
    const QSize pixels(std::max(0, int(std::ceil(W * ratio - 1e-9))), std::max(0, int(std::ceil(H * ratio - 1e-9))));
    // A panel without area gives a null image; `composedImage` and `paintEvent` both test for it.
    if (pixels.isEmpty()) return {};
    QImage panel(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that everything below is drawn in points.
    panel.setDevicePixelRatio(ratio);
    panel.fill(Qt::transparent);

    const QString base = backgroundImageName() + QLatin1Char('_');
    const auto piece = [&](const QString& part) { return QBImageStore::named(base + part, ratio); };
    const double t = pointSizeOf(piece(QStringLiteral("tongue_top"))).width();
    const double tb = pointSizeOf(piece(QStringLiteral("tongue_bottom"))).width();
    const double eLeft = pointSizeOf(piece(QStringLiteral("top_left"))).width();
    const double eRight = pointSizeOf(piece(QStringLiteral("top_right"))).width();

    QPainter p(&panel);
    for (const Column& c : columns(bits, W, t, tb, eLeft, eRight)) {
        // A stretch shrinks to 0 in a narrow view and then has nothing to draw.
        if (!(c.width > 0)) continue;
        const QPixmap top = c.topFiller ? dropFiller(piece(c.top), c.width, ratio) : piece(c.top);
        const QPixmap bottom =
            c.bottomFiller ? dropFiller(piece(c.bottom), c.bottomFillerWidth, ratio) : piece(c.bottom);
        QBImageStore::drawThreePartImage(p, QRectF(c.x, 0, c.width, H), top, piece(c.fill), bottom, true);
    }
    p.end();
    return panel;
}

// For flag 64 a view of 30 x 100 is composed as 100 x 30 with the tongue in the middle of its top
// edge; the quarter turn makes it 30 x 100 again. The comparison is strict because 32 is itself a
// tongue bit (`BottomRight`) and is composed upright.
QImage QBDropView::composedImage(const QSizeF& size, qreal ratio) const {
    const std::uint64_t f = tonguePositionFlag_;
    const bool exchanged = f > 32;
    const double W = exchanged ? size.height() : size.width();
    const double H = exchanged ? size.width() : size.height();
    QImage panel = composePanel(W, H, f == RightEdge ? TopCenter : f, ratio);
    if (f == RightEdge && !panel.isNull()) {
        // Qt's positive angle turns clockwise on screen (y points down).
        const qreal r = panel.devicePixelRatio();
        panel = panel.transformed(QTransform().rotate(90));
        // Set again so that the turned image keeps its size in points.
        panel.setDevicePixelRatio(r);
    }
    return panel;
}

void QBDropView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    const QImage panel = composedImage(QSizeF(size()), ratio);
    // The panel is laid over what is under it: outside its rounded rim (and
    // its tongues) that stays visible, the canvas in a window or the desktop
    // under a translucent one, never a black hole where the window has no
    // alpha. Values above 32 other than 64 are stretched into the view.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!panel.isNull()) p.drawImage(QRectF(rect()), panel);
}

// Qt passes an event that is not accepted on to the parent widget. Double clicks and context menus
// are events of their own, so each needs its own handler.
void QBDropView::mousePressEvent(QMouseEvent* e) { e->accept(); }
void QBDropView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void QBDropView::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void QBDropView::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }
