// Painters of the control images: slider tracks and thumb, buttons, arrows,
// page dots, scroller parts and small glyphs. Drawn from scratch; sizes are
// in points.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBImagePainters.h"
#include "ui/common/QBImageStore.h"

namespace controlimages {

using G = QBColors;

// A rounded bar (track or button body) drawn at full width, of which a part
// is shown: the left cap, a one-point slice of the middle, or the right cap.
enum class Part { Left, Center, Right };

// A default-constructed QColor is invalid and switches its line off. QColor(0, 0, 0, 0) is valid:
// it is still painted but shows nothing, which is how the amount slider gets a clear body. If both
// highlight and innerShadow are valid, highlight wins.
struct BarStyle {
    QColor top, bottom;  // body gradient
    QColor outline;      // 1-pt outline
    QColor highlight;    // 1-pt line inside the top (or none)
    QColor innerShadow;  // 1-pt line inside the top for sunken tracks (or none)
    QColor bottomLight;  // 1-pt line under the body (or none)
    qreal radius;
};

// Each part draws the same complete bar and shifts its own third under the clip, so gradient,
// outline and light lines meet exactly where left, center and right are joined.
void paintBarPart(QPainter& p, const QSizeF& size, Part part, const BarStyle& st) {
    // The whole bar is 3 caps wide; the part shows its own third.
    const qreal capW = part == Part::Center ? std::max<qreal>(st.radius + 1, 4) : size.width();
    // A button cap of 5 points gives a bar of 15. For the centre the cap comes from the radius
    // instead: radius 4 gives 5, so a corner, which ends at 4.5, stays out of the middle third.
    const qreal fullW = capW * 3;
    const qreal shift = part == Part::Left ? 0 : part == Part::Center ? -capW : -2 * capW;
    p.save();
    p.setClipRect(QRectF(QPointF(0, 0), size));
    // Fits the middle third into the image's width. With a cap of 5 and an image one point wide
    // the factor is 0.2. It must precede the translate, whose shift is given in unscaled units.
    if (part == Part::Center) p.scale(size.width() / capW, 1.0);
    p.translate(shift, 0);
    // A light under the body takes the last point row, so the body gives up one point. The 8-point
    // slider track has a body of 7.
    const qreal bodyH = st.bottomLight.isValid() ? size.height() - 1 : size.height();
    const QRectF body(0.5, 0.5, fullW - 1, bodyH - 1);
    if (st.bottomLight.isValid()) {
        QPainterPath light;
        // The same outline as the body's, one point lower. It is painted first, so an opaque body
        // covers all but the row that sticks out below.
        light.addRoundedRect(QRectF(0.5, 1.5, fullW - 1, bodyH - 1), st.radius, st.radius);
        p.setPen(QPen(st.bottomLight, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(light);
    }
    QPainterPath path;
    path.addRoundedRect(body, st.radius, st.radius);
    QLinearGradient g(0, 0, 0, bodyH);
    g.setColorAt(0, st.top);
    g.setColorAt(1, st.bottom);
    p.setPen(QPen(st.outline, 1));
    p.setBrush(g);
    p.drawPath(path);
    if (st.highlight.isValid() || st.innerShadow.isValid()) {
        // Keeps the inner line within the rounded body. Intersecting preserves the clip to the
        // image's own rectangle, which the rest of the bar must not leave.
        p.setClipPath(path, Qt::IntersectClip);
        p.setPen(QPen(st.highlight.isValid() ? st.highlight : st.innerShadow, 1));
        // Row 1.5 lies directly under the outline, which is centred on 0.5. The ends are drawn in
        // by half the radius: for a button the line runs from 2 to 13 of 15.
        p.drawLine(QPointF(st.radius * 0.5, 1.5), QPointF(fullW - st.radius * 0.5, 1.5));
    }
    p.restore();
}

// "<base>_left<suffix>", "<base>_center<suffix>", "<base>_right<suffix>".
void registerBar(const QString& base, qreal capW, qreal h, const BarStyle& st, const QString& suffix = QString()) {
    // The cap must be wide enough for the corner, which ends half a point past the radius. The
    // painters capture the style by value, so a temporary BarStyle may be passed.
    QBImageStore::registerPainter(base + QStringLiteral("_left") + suffix, QSizeF(capW, h),
                                  [st](QPainter& p, const QSizeF& s) { paintBarPart(p, s, Part::Left, st); });
    // One point is enough for the centre, because the bar looks the same at every x of its middle
    // third.
    QBImageStore::registerPainter(base + QStringLiteral("_center") + suffix, QSizeF(1, h),
                                  [st](QPainter& p, const QSizeF& s) { paintBarPart(p, s, Part::Center, st); });
    QBImageStore::registerPainter(base + QStringLiteral("_right") + suffix, QSizeF(capW, h),
                                  [st](QPainter& p, const QSizeF& s) { paintBarPart(p, s, Part::Right, st); });
}

// Walks ten points, 36 degrees apart, that alternate between the outer and the inner radius. It
// starts at the top, since -90 degrees points up when y grows downwards.
QPainterPath starPath(const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    const qreal outer = std::min(r.width(), r.height()) / 2.0, inner = outer * 0.42;
    for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal rad = i % 2 ? inner : outer;
        // The two lower tips reach down only 0.81 of the radius, so a star centred on its circle
        // looks too high. The small drop evens this out: with radius 6 in a 14-point image, about
        // 1.5 points stay free above and 1.7 below.
        const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a) + outer * 0.08);
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

}  // namespace controlimages

void registerControlImages() {
    using namespace controlimages;
    // Slider track: sunken dark groove, 8 points high.
    registerBar(QStringLiteral("slider"), 4, 8,
                BarStyle{G::white(24), G::white(32), G::white(14), QColor(), G::white(10), G::white(61), 3.0});
    // Amount slider: a lighter frame, 16 high, around the gradient drawn under
    // it (which insets 5 points from the top and the bottom).
    registerBar(QStringLiteral("amount_slider"), 4, 16,
                BarStyle{QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), G::white(14), QColor(), G::white(0, 0.35),
                         G::white(70), 2.5});
    // Buttons: the default skin and its pushed ("_on") set.
    const BarStyle button{QColor(0x4a, 0x4a, 0x4a), QColor(0x35, 0x35, 0x35), QColor(0x1e, 0x1e, 0x1e),
                          QColor(255, 255, 255, 31), QColor(), QColor(), 4.0};
    const BarStyle buttonOn{QColor(255, 210, 110), QColor(222, 160, 40), QColor(0x5a, 0x3c, 0x08),
                            QColor(255, 255, 255, 90), QColor(), QColor(), 4.0};
    // Skins name their pushed set "<skin>_left_on" and so on.
    const QString on = QStringLiteral("_on");
    // Both names share the two styles, so an edit to button or buttonOn changes both skins at
    // once.
    registerBar(QStringLiteral("button"), 5, 22, button);
    registerBar(QStringLiteral("button"), 5, 22, buttonOn, on);
    registerBar(QStringLiteral("button_default"), 5, 22, button);
    registerBar(QStringLiteral("button_default"), 5, 22, buttonOn, on);

    // The fill is partly transparent, about 0.55, so what lies beneath tints the notch.
    QBImageStore::registerPainter(QStringLiteral("slider_notch"), QSizeF(1, 4), [](QPainter& p, const QSizeF& s) {
        p.fillRect(QRectF(QPointF(0, 0), s), G::white(255, 140.0 / 255.0));
    });
    QBImageStore::registerPainter(QStringLiteral("slider_thumb"), QSizeF(11, 11), [](QPainter& p, const QSizeF& s) {
        // Leaves room below for the shadow. At 11 points the knob spans 0.5 to 9.5 and its shadow,
        // one point lower, ends at 10.5.
        const QRectF r(1, 0.5, s.width() - 2, s.height() - 2);
        // Soft shadow one point below.
        p.setPen(Qt::NoPen);
        p.setBrush(G::white(0, 0.35));
        p.drawEllipse(r.translated(0, 1));
        // The gradient is tied to the knob's own top and bottom, not to the image, so the full
        // range of greys falls on the disc.
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, G::white(220));
        g.setColorAt(1, G::white(150));
        p.setPen(QPen(G::white(20), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    });
    QBImageStore::registerPainter(QStringLiteral("dropdown_arrow"), QSizeF(7, 4), [](QPainter& p, const QSizeF& s) {
        QPainterPath t;
        t.moveTo(0, 0);
        t.lineTo(s.width(), 0);
        t.lineTo(s.width() / 2, s.height());
        t.closeSubpath();
        p.fillPath(t, QColor(0xd0, 0xd0, 0xd0));
    });
    // Disclosure arrow, drawn collapsed (pointing right); the view turns it.
    for (auto [name, grey] : {std::pair{"arrow_group", 194}, std::pair{"arrow_group_over", 255}}) {
        // The copy is what the lambda captures, as a structured binding itself cannot be captured
        // before C++20.
        const int level = grey;
        QBImageStore::registerPainter(QString::fromLatin1(name), QSizeF(9, 9), [level](QPainter& p, const QSizeF& s) {
            QPainterPath t;
            t.moveTo(2, 1);
            t.lineTo(s.width() - 1.5, s.height() / 2);
            t.lineTo(2, s.height() - 1);
            t.closeSubpath();
            p.fillPath(t, G::white(level));
        });
    }
    QBImageStore::registerPainter(QStringLiteral("Paging"), QSizeF(8, 8), [](QPainter& p, const QSizeF& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(G::white(90));
        p.drawEllipse(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
    });
    // Has the same size and circle as the inactive dot, so a dot does not move when the active
    // page changes.
    QBImageStore::registerPainter(QStringLiteral("Paging_Active"), QSizeF(8, 8), [](QPainter& p, const QSizeF& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(G::orange());
        p.drawEllipse(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
    });
    // Scroller: the slot and the knob's parts (vertical; a horizontal scroller
    // draws them turned).
    QBImageStore::registerPainter(QStringLiteral("scroller_back"), QSizeF(15, 1), [](QPainter& p, const QSizeF& s) {
        // The whole slot is filled first and the two darker side lines go over it. Nothing varies
        // along y, so a height of one point describes it fully.
        p.fillRect(QRectF(QPointF(0, 0), s), G::white(30));
        p.fillRect(QRectF(0, 0, 1, s.height()), G::white(20));
        p.fillRect(QRectF(s.width() - 1, 0, 1, s.height()), G::white(20));
    });
    QBImageStore::registerPainter(QStringLiteral("scroller_top"), QSizeF(7, 4), [](QPainter& p, const QSizeF& s) {
        QPainterPath path;
        // A full circle as wide as the knob, 7 by 7, in an image 4 high. The clip set next cuts
        // off the lower part and leaves a round cap.
        path.addEllipse(QRectF(0, 0, s.width(), s.width()));
        p.setClipRect(QRectF(QPointF(0, 0), s));
        p.fillPath(path, G::white(90));
    });
    QBImageStore::registerPainter(QStringLiteral("scroller_center"), QSizeF(7, 1), [](QPainter& p, const QSizeF& s) {
        p.fillRect(QRectF(QPointF(0, 0), s), G::white(90));
    });
    QBImageStore::registerPainter(QStringLiteral("scroller_bottom"), QSizeF(7, 4), [](QPainter& p, const QSizeF& s) {
        QPainterPath path;
        // The circle starts at 4 - 7 = -3, so its lowest point meets the image's bottom edge.
        // Without the clip its upper part would spill 3 points above the image.
        path.addEllipse(QRectF(0, s.height() - s.width(), s.width(), s.width()));
        p.setClipRect(QRectF(QPointF(0, 0), s));
        p.fillPath(path, G::white(90));
    });
    // Small glyph buttons.
    QBImageStore::registerPainter(QStringLiteral("star"), QSizeF(14, 14), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(G::white(194), 1.0));
        p.setBrush(Qt::NoBrush);
        // The inset of one point keeps the outline, half of which lies outside the path, within
        // the image.
        p.drawPath(starPath(QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1)));
    });
    QBImageStore::registerPainter(QStringLiteral("star_on"), QSizeF(14, 14), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(G::orange().darker(130), 1.0));
        p.setBrush(G::orange());
        p.drawPath(starPath(QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1)));
    });
    QBImageStore::registerPainter(QStringLiteral("checkbox"), QSizeF(14, 14), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(G::white(150), 1));
        p.setBrush(G::white(40));
        p.drawRoundedRect(QRectF(1.5, 1.5, s.width() - 3, s.height() - 3), 2, 2);
    });
    QBImageStore::registerPainter(QStringLiteral("checkbox_on"), QSizeF(14, 14), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(G::white(150), 1));
        p.setBrush(G::white(40));
        // The same box as in "checkbox", repeated so that the frame stays put when the state
        // changes. Change both together.
        p.drawRoundedRect(QRectF(1.5, 1.5, s.width() - 3, s.height() - 3), 2, 2);
        QPainterPath tick;
        // The tick is given in absolute points for a 14-point box and does not follow the size
        // passed in.
        tick.moveTo(4, 7.5);
        tick.lineTo(6.3, 10);
        tick.lineTo(10.5, 4);
        p.setPen(QPen(G::orange(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    });
    for (auto [name, plus] : {std::pair{"add_layer", true}, std::pair{"remove_layer", false}}) {
        const bool isPlus = plus;
        QBImageStore::registerPainter(QString::fromLatin1(name), QSizeF(16, 16), [isPlus](QPainter& p, const QSizeF& s) {
            p.setPen(QPen(G::white(110), 1));
            p.setBrush(G::white(45));
            p.drawRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), 3, 3);
            p.setPen(QPen(G::white(210), 1.6, Qt::SolidLine, Qt::FlatCap));
            // The bar is centred on 8, the middle of the 16-point image. Flat caps make it end
            // exactly at 4 and 12, so both strokes of the plus are equally long.
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
            if (isPlus) p.drawLine(QPointF(8, 4), QPointF(8, 12));
        });
    }
    QBImageStore::registerPainter(QStringLiteral("reset_group"), QSizeF(12, 12), [](QPainter& p, const QSizeF& s) {
        const QRectF r(2, 2, s.width() - 4, s.height() - 4);
        p.setPen(QPen(G::white(194), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // starts at 100 degrees, just left of the top, and runs 290 to end at 30, which leaves a
        // gap of 70 degrees at the upper right for the arrow head.
        p.drawArc(r, 100 * 16, 290 * 16);
        QPainterPath head;  // arrow head at the arc's start (top)
        // The head's flat back, at x 5.5, meets the arc's start near (5.3, 2.1), and its tip
        // points right into the gap, so the arrow turns clockwise.
        head.moveTo(r.center().x() - 0.5, 0.2);
        head.lineTo(r.center().x() + 3.2, 2.1);
        head.lineTo(r.center().x() - 0.5, 4.2);
        head.closeSubpath();
        p.fillPath(head, G::white(194));
    });
    QBImageStore::registerPainter(QStringLiteral("create_preset"), QSizeF(14, 14), [](QPainter& p, const QSizeF& s) {
        p.setPen(QPen(G::white(194), 1.6, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(s.width() / 2, 2), QPointF(s.width() / 2, s.height() - 2));
        p.drawLine(QPointF(2, s.height() / 2), QPointF(s.width() - 2, s.height() / 2));
    });
    // Clipping warnings: a half triangle in the shadow or highlight corner.
    for (auto [name, light] : {std::pair{"clip_shadows", false}, std::pair{"clip_highlights", true}}) {
        const bool isLight = light;
        for (bool on : {false, true}) {
            const QString n = QString::fromLatin1(name) + (on ? QStringLiteral("_on") : QString());
            QBImageStore::registerPainter(n, QSizeF(12, 12), [isLight, on](QPainter& p, const QSizeF& s) {
                // Both warnings share this shape, with the right angle at the lower right: (1,
                // 11), (11, 11), (11, 1). Only the fill tells them apart.
                QPainterPath t;
                t.moveTo(1, s.height() - 1);
                t.lineTo(s.width() - 1, s.height() - 1);
                t.lineTo(s.width() - 1, 1);
                t.closeSubpath();
                p.setPen(QPen(G::white(140), 1));
                // Lit, the highlights warning is red and the shadows warning blue. Unlit, they are
                // light and dark grey.
                p.setBrush(on ? (isLight ? QColor(240, 60, 60) : QColor(60, 110, 250)) : G::white(isLight ? 200 : 30));
                p.drawPath(t);
            });
        }
    }
}
