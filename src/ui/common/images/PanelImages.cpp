// Painters of the panel images: group headers, pictograms of the tone and
// detail effects, tab segments, the histogram's plate and markers, and the
// pieces of the drop-down panels. Drawn from scratch; sizes are in points.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBImagePainters.h"
#include "ui/common/QBImageStore.h"

namespace panelimages {

using G = QBColors;
const QColor kGlyph = G::white(194);

// Shortcut for names that are plain literals. The drop-down pieces build their names at run time
// and go to the store directly.
void reg(const char* name, QSizeF size, QBImageStore::Painter painter) {
    QBImageStore::registerPainter(QString::fromLatin1(name), size, std::move(painter));
}

// A tab segment: a rounded end on the outer side, square on the inner one.
void paintTab(QPainter& p, const QSizeF& s, bool left, bool on) {
    // The background of one end of a two-tab strip: the strip draws the
    // label. A selected tab is pressed in: darker, without the upper light.
    QPainterPath path;
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    const qreal rad = 4;
    // The inner side is pushed out by the radius. For a left tab 80 wide it moves from 79.5 to
    // 83.5, so its corner starts at 79.5 and the part up to there is straight.
    path.addRoundedRect(left ? r.adjusted(0, 0, rad, 0) : r.adjusted(-rad, 0, 0, 0), rad, rad);
    p.save();
    // Growing r by half a point gives back the full image rectangle. The clip cuts off the
    // stretched inner side, which would otherwise reach into the other tab.
    p.setClipRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, on ? G::white(34) : G::white(60));
    g.setColorAt(1, on ? G::white(40) : G::white(50));
    p.setPen(QPen(G::white(20), 1));
    p.setBrush(g);
    p.drawPath(path);
    if (!on) {
        p.setPen(QPen(G::white(255, 0.10), 1));
        // The light starts or stops 4 points in on the rounded side and runs to the image's edge
        // on the inner side, so it continues across the join of two unselected tabs.
        p.drawLine(QPointF(left ? rad : 0, 1.5), QPointF(left ? s.width() : s.width() - rad, 1.5));
    }
    p.restore();
}

// The 11 pieces of a rounded panel with a tongue at the top and the bottom
// middle. Corners 8 x 8, edges 8 points thick, tongues 20 x 10.
constexpr qreal kEdge = 8, kTongueW = 20, kTongueH = 10, kRadius = 6;
// Slightly transparent, so areas painted twice would look denser. The edge fillers in
// registerPanelImages use the same fill and line, which keeps them level with the pieces drawn
// here.
const QColor kPanelFill = QColor(0x2b, 0x2b, 0x2b, 245);
const QColor kPanelLine = G::white(70);

// Every piece is a window onto one small panel, 36 by 37 points, so outlines meet at the joins.
// The piece's name chooses the window's place, and the image size its extent.
void paintPanelPiece(QPainter& p, const QSizeF& s, const QString& piece) {
    // Draw the whole panel of 3 x 3 cells (edge pieces 1 point) with the
    // piece's cell at the origin.
    const qreal cw = s.width(), ch = s.height();
    qreal ox = 0, oy = 0;  // where the piece's cell starts in a panel of width W, height H
    // Width is 8 + 20 + 8 = 36, two corners and a tongue. Height is 16 + 20 + 1 = 37: two corners,
    // two tongues and one point for the side pieces.
    const qreal W = 2 * kEdge + std::max<qreal>(kTongueW, 1), H = 2 * kEdge + 2 * kTongueH + 1;
    // The prefix covers the corners and the plain edge. The tongue's name starts differently and
    // needs its own test. A name that matches no side, such as "center", falls to the middle in
    // both directions.
    const bool top = piece.startsWith(QLatin1String("top")) || piece == QLatin1String("tongue_top");
    const bool bottom = piece.startsWith(QLatin1String("bottom")) || piece == QLatin1String("tongue_bottom");
    const bool left = piece.endsWith(QLatin1String("left"));
    const bool right = piece.endsWith(QLatin1String("right"));
    // The tongue, 20 wide, starts at (36 - 20) / 2 = 8, right after the left corner, and the right
    // corner starts at 28.
    ox = left ? 0 : right ? W - cw : (W - cw) / 2;
    // Top and bottom pieces are 18 high, so the bottom row starts at 37 - 18 = 19. The side pieces
    // take the single row at 18, between the two.
    oy = top ? 0 : bottom ? H - ch : (H - ch) / 2;
    p.save();
    p.setClipRect(QRectF(QPointF(0, 0), s));
    // The clip was set before this shift, so it stays on the image while the panel moves beneath
    // it.
    p.translate(-ox, -oy);
    QPainterPath panel;
    // The panel proper leaves 10 points free above and below for the tongues; its outline runs
    // from y 10.5 to 26.5.
    panel.addRoundedRect(QRectF(0.5, kTongueH + 0.5, W - 1, H - 2 * kTongueH - 1), kRadius, kRadius);
    QPainterPath tongues;
    // The tongue's base lies at 11, half a point inside the panel's edge at 10.5. This overlap
    // lets the two shapes merge; the lower tongue does the same at 26.
    tongues.moveTo(W / 2 - kTongueW / 2, kTongueH + 1);
    tongues.lineTo(W / 2, 0.5);
    tongues.lineTo(W / 2 + kTongueW / 2, kTongueH + 1);
    tongues.closeSubpath();
    tongues.moveTo(W / 2 - kTongueW / 2, H - kTongueH - 1);
    tongues.lineTo(W / 2, H - 0.5);
    tongues.lineTo(W / 2 + kTongueW / 2, H - kTongueH - 1);
    tongues.closeSubpath();
    // Uniting the shapes removes the edges between tongue and panel, so one outline runs around
    // both and the transparent fill is laid down once.
    const QPainterPath whole = panel.united(tongues);
    p.setPen(QPen(kPanelLine, 1));
    p.setBrush(kPanelFill);
    p.drawPath(whole);
    p.restore();
}

}  // namespace panelimages

void registerPanelImages() {
    using namespace panelimages;
    // One point wide because nothing varies along x. The light top row and dark bottom row go over
    // the gradient, so they must be painted after it.
    reg("header", QSizeF(1, 24), [](QPainter& p, const QSizeF& s) {
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, G::white(58));
        g.setColorAt(1, G::white(44));
        p.fillRect(QRectF(QPointF(0, 0), s), g);
        p.fillRect(QRectF(0, 0, s.width(), 1), G::white(74));
        p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), G::white(26));
    });
    // Black fading from half strength to nothing, top to bottom, so the shadow has no visible
    // lower edge.
    reg("cell_glow_shadow", QSizeF(1, 8), [](QPainter& p, const QSizeF& s) {
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, G::white(0, 0.5));
        g.setColorAt(1, G::white(0, 0.0));
        p.fillRect(QRectF(QPointF(0, 0), s), g);
    });
    reg("layers_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        auto rhombus = [](qreal cy) {
            QPainterPath r;
            r.moveTo(7, cy - 3);
            r.lineTo(13, cy);
            r.lineTo(7, cy + 3);
            r.lineTo(1, cy);
            r.closeSubpath();
            return r;
        };
        p.setPen(QPen(kGlyph, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(G::white(45));
        // The lower sheet comes first. The upper one, 4 points higher, then covers part of it with
        // its fill, which makes them look stacked.
        p.drawPath(rhombus(9));
        p.drawPath(rhombus(5));
    });
    reg("splittone_prev", QSizeF(10, 10), [](QPainter& p, const QSizeF& s) {
        QPainterPath upper, lower;
        upper.moveTo(0, 0);
        upper.lineTo(s.width(), 0);
        upper.lineTo(0, s.height());
        upper.closeSubpath();
        lower.moveTo(s.width(), 0);
        lower.lineTo(s.width(), s.height());
        lower.lineTo(0, s.height());
        lower.closeSubpath();
        // The two triangles share a diagonal. With smoothing on, both would be partly transparent
        // along it and a seam would show.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(upper, G::white(255, 0.8));
        p.fillPath(lower, G::white(0, 0.6));
    });
    // Pictograms of the tone and detail effects.
    reg("exposure_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(QPen(kGlyph, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(7, 7), 2.6, 2.6);
        // Eight rays, 45 degrees apart, from 4.3 to 6 points off the centre. The gap to the disc
        // of radius 2.6 keeps them apart.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(7 + 4.3 * std::cos(a), 7 + 4.3 * std::sin(a)),
                       QPointF(7 + 6.0 * std::cos(a), 7 + 6.0 * std::sin(a)));
        }
    });
    reg("contrast_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(QPen(kGlyph, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        QPainterPath half;
        half.moveTo(7, 1.5);
        // Qt counts angles anticlockwise from three o'clock, so 90 plus 180 sweeps the left half.
        // The arc begins exactly at the point moved to, and closing the path adds the vertical
        // diameter.
        half.arcTo(QRectF(1.5, 1.5, 11, 11), 90, 180);
        half.closeSubpath();
        p.fillPath(half, kGlyph);
    });
    reg("clarity_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        QPainterPath d;
        d.moveTo(7, 1.5);
        d.lineTo(12.5, 7);
        d.lineTo(7, 12.5);
        d.lineTo(1.5, 7);
        d.closeSubpath();
        p.setPen(QPen(kGlyph, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(d);
        p.setBrush(kGlyph);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(7, 7), 1.6, 1.6);
    });
    reg("structure_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        // Squares of 3 points at a step of 4 leave gaps of one point and fill 1.5 to 12.5, centred
        // in the image.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) p.drawRect(QRectF(1.5 + x * 4, 1.5 + y * 4, 3, 3));
    });
    reg("microstructure_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        // Dots at a step of 2.5 run from 2 to 12, a finer grid than the structure icon's in the
        // same space.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) p.drawEllipse(QPointF(2 + x * 2.5, 2 + y * 2.5), 0.8, 0.8);
    });
    reg("highlights_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(QPen(kGlyph, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        QPainterPath half;
        half.moveTo(1.5, 7);
        // The negative sweep goes clockwise from nine o'clock over the top, which gives the upper
        // half. The shadows icon uses +180 for the lower half.
        half.arcTo(QRectF(1.5, 1.5, 11, 11), 180, -180);
        half.closeSubpath();
        p.fillPath(half, G::white(235));
    });
    reg("shadows_icon", QSizeF(14, 14), [](QPainter& p, const QSizeF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(G::white(120));
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        QPainterPath half;
        half.moveTo(1.5, 7);
        half.arcTo(QRectF(1.5, 1.5, 11, 11), 180, 180);
        half.closeSubpath();
        p.fillPath(half, G::white(25));
        // The ring is stroked last, so the two fills cannot cover its inner edge.
        p.setPen(QPen(kGlyph, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
    });
    // Tab segments of the luminance / saturation strip.
    reg("luminance_tab", QSizeF(80, 25), [](QPainter& p, const QSizeF& s) {
        paintTab(p, s, true, false);
    });
    reg("luminance_tab_on", QSizeF(80, 25), [](QPainter& p, const QSizeF& s) {
        paintTab(p, s, true, true);
    });
    reg("saturation_tab", QSizeF(80, 25), [](QPainter& p, const QSizeF& s) {
        paintTab(p, s, false, false);
    });
    reg("saturation_tab_on", QSizeF(80, 25), [](QPainter& p, const QSizeF& s) {
        paintTab(p, s, false, true);
    });
    // Histogram plate, curve dot and level markers.
    reg("histogram_back", QSizeF(180, 190), [](QPainter& p, const QSizeF& s) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(QPointF(0, 0), s), QColor(0x26, 0x26, 0x26));
        p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
        // One point less each way, because a one-point pen draws the right and bottom lines just
        // beyond the rectangle's size.
        p.drawRect(QRectF(0, 0, s.width() - 1, s.height() - 1));
        // Quarter grid inside the curve area (9, 22, 162, 159), bottom-up.
        const QRectF area(9, s.height() - 22 - 159, 162, 159);
        p.setPen(QPen(G::white(255, 0.08), 1));
        for (int i = 1; i < 4; ++i) {
            // Rounding and then adding a half puts the line on the centre of a point. The first
            // vertical line is at 9 + 162 / 4 = 49.5, rounded to 50, so it is drawn at 50.5.
            const qreal x = std::round(area.left() + area.width() * i / 4) + 0.5;
            const qreal y = std::round(area.top() + area.height() * i / 4) + 0.5;
            p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    });
    reg("histogram_dot", QSizeF(9, 9), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
    });
    for (auto [name, grey] : {std::pair{"histogram_slider_thumb_black", 0}, std::pair{"histogram_slider_thumb_grey", 128},
                              std::pair{"histogram_slider_thumb_white", 255}}) {
        const int level = grey;
        // The three markers differ only in their fill. The mid-grey outline is shared, so the
        // black and the white one both stand out.
        reg(name, QSizeF(9, 14), [level](QPainter& p, const QSizeF& s) {
            QPainterPath house;
            // A roof whose tip, at half the width, marks the exact position; the walls start at y
            // 5.
            house.moveTo(s.width() / 2, 0.5);
            house.lineTo(s.width() - 0.5, 5);
            house.lineTo(s.width() - 0.5, s.height() - 0.5);
            house.lineTo(0.5, s.height() - 0.5);
            house.lineTo(0.5, 5);
            house.closeSubpath();
            p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
            p.setBrush(G::white(level));
            p.drawPath(house);
        });
    }
    // The drop-down panel pieces: base "drop_1_back" and a part name.
    const std::pair<const char*, QSizeF> pieces[] = {
        {"top_left", {kEdge, kEdge + kTongueH}},      {"top", {1, kEdge + kTongueH}},
        {"tongue_top", {kTongueW, kEdge + kTongueH}}, {"top_right", {kEdge, kEdge + kTongueH}},
        {"left", {kEdge, 1}},                         {"center", {1, 1}},
        {"right", {kEdge, 1}},                        {"bottom_left", {kEdge, kEdge + kTongueH}},
        {"bottom", {1, kEdge + kTongueH}},            {"tongue_bottom", {kTongueW, kEdge + kTongueH}},
        {"bottom_right", {kEdge, kEdge + kTongueH}},
    };
    for (const auto& [piece, size] : pieces) {
        // A copy in a QString, captured by value, which the painter compares with the piece names
        // when it runs.
        const QString part = QString::fromLatin1(piece);
        QBImageStore::registerPainter(QStringLiteral("drop_1_back_") + part, size,
                                      [part](QPainter& p, const QSizeF& s) {
                                          // Edge fillers come from a panel without tongues at their spot.
                                          if (part == QLatin1String("top") || part == QLatin1String("bottom")) {
                                              const bool isTop = part == QLatin1String("top");
                                              // Of the 18 points, the 10 next to the tongue's tip
                                              // side stay clear, one row is the line and 7 are
                                              // fill. The fill leaves out the line's row, so the
                                              // two do not overlap.
                                              p.fillRect(QRectF(0, isTop ? kTongueH + 1 : 0, s.width(),
                                                                s.height() - kTongueH - 1),
                                                         kPanelFill);
                                              // The line takes row 10 at the top and row 7 at the
                                              // bottom, the same rows where paintPanelPiece puts
                                              // the corners' outline.
                                              p.fillRect(QRectF(0, isTop ? kTongueH : s.height() - kTongueH - 1,
                                                                s.width(), 1),
                                                         kPanelLine);
                                              // Without this return the small panel would be drawn
                                              // too, and its middle column, where a one-point edge
                                              // piece would be cut, runs through the tongue.
                                              return;
                                          }
                                          paintPanelPiece(p, s, part);
                                      });
    }
    // The slider control's popup: its top 9 points lie over the control's
    // lower edge and stay clear; the plate holds the bare slider's track at its
    // middle; a soft shadow falls below.
    reg("param_drop_down_back.png", QSizeF(160, 44), [](QPainter& p, const QSizeF& s) {
        // The plate spans 9.5 to 31.5, which leaves the rest of the 44 points for the shadow and
        // clear space.
        const QRectF plate(0.5, 9.5, s.width() - 1, 22);
        QLinearGradient shadow(0, plate.bottom() - 2, 0, plate.bottom() + 7);
        shadow.setColorAt(0, G::white(0, 0.4));
        shadow.setColorAt(1, G::white(0, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        // Painted before the plate, which then covers the shadow's first 2 points. What remains
        // fades out 7 points below the plate, and the inset of 2 on the left and right keeps it
        // narrower than the plate.
        p.drawRoundedRect(QRectF(2, plate.bottom() - 2, s.width() - 4, 9), 4, 4);
        p.setPen(QPen(G::white(75), 1));
        p.setBrush(QColor(0x2b, 0x2b, 0x2b, 245));
        p.drawRoundedRect(plate, 5, 5);
    });
}
