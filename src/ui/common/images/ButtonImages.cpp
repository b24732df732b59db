// Painters of the button family's own images: segmented-control segments
// (first, middle, last; normal and pushed), the whole-button disabled and
// highlighted looks, a mouse-over pair and a small custom skin with its
// on-state set. Drawn from scratch; sizes are in points.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/QBColors.h"
#include "ui/common/QBImagePainters.h"
#include "ui/common/QBImageStore.h"

namespace buttonimages {

using G = QBColors;

// The kind decides which sides stay rounded. First rounds the left, Last the right, and Middle
// neither, so a middle segment meets a neighbour on both sides.
enum class Segment { First, Middle, Last };

// A segment: rounded on its outer side(s), square where it meets its
// neighbour; a one-point divider on its left unless it is the first.
void paintSegment(QPainter& p, const QSizeF& s, Segment kind, bool pushed) {
    const qreal rad = 4;
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    QRectF body = r;
    // An inner side is pushed 5 points out, from 0.5 to -4.5. Its 4-point corner then ends at
    // -0.5, outside the clip, so the visible edge is straight and carries no outline of its own.
    if (kind != Segment::First) body.adjust(-rad - 1, 0, 0, 0);
    if (kind != Segment::Last) body.adjust(0, 0, rad + 1, 0);
    QPainterPath path;
    path.addRoundedRect(body, rad, rad);
    p.save();
    // Needed because the stretched body is wider than the image. Without the clip it would paint
    // over whatever lies next to it.
    p.setClipRect(QRectF(QPointF(0, 0), s));
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, pushed ? G::white(30) : G::white(76));
    g.setColorAt(1, pushed ? G::white(42) : G::white(56));
    p.setPen(QPen(G::white(20), 1));
    p.setBrush(g);
    p.drawPath(path);
    if (!pushed) {
        // Intersecting keeps the image rectangle in force and adds the rounded outline, so the
        // light line cannot poke out at a rounded corner.
        p.setClipPath(path, Qt::IntersectClip);
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.drawLine(QPointF(0, 1.5), QPointF(s.width(), 1.5));
    }
    p.restore();
    // Drawn after restore, so the path clip no longer applies. It leaves out the first and last
    // point rows, where the outline already runs in the same grey.
    if (kind != Segment::First) p.fillRect(QRectF(0, 1, 1, s.height() - 2), G::white(20));
}

// Leaves its pen and brush set on the painter. A caller that draws more on top, as the disabled
// look does, sets its own pen first.
void paintWholeButton(QPainter& p, const QSizeF& s, const QColor& top, const QColor& bottom, const QColor& line) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), 4, 4);
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(line, 1));
    p.setBrush(g);
    p.drawPath(path);
}

// The eye of the before/after compare, open (pointer over it) or dimmed.
void paintEye(QPainter& p, const QSizeF& s, bool over) {
    const QColor c = over ? G::orange() : G::white(170);
    QPainterPath lid;
    lid.moveTo(1, s.height() / 2);
    // A quadratic curve reaches halfway to its control point. At 12 points high the lids therefore
    // peak at 2.5 and 9.5, which leaves room for the pupil, from 3.4 to 8.6.
    lid.quadTo(s.width() / 2, -1, s.width() - 1, s.height() / 2);
    lid.quadTo(s.width() / 2, s.height() + 1, 1, s.height() / 2);
    p.setPen(QPen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(s.width() / 2, s.height() / 2), 2.6, 2.6);
}

// A flat pill skin, in three parts like the default one.
void paintPillPart(QPainter& p, const QSizeF& s, int part, bool on) {
    // The centre image is one point wide and cannot tell the cap width, so 10 is fixed here. It
    // matches the width the caps are registered with.
    const qreal capW = part == 1 ? 10 : s.width();
    p.save();
    p.setClipRect(QRectF(QPointF(0, 0), s));
    if (part == 1) p.scale(s.width() / capW, 1.0);
    // Comes after the scale, so the shift counts in unscaled units: the middle third, 10 to 20,
    // moves to 0 to 10 and is squeezed into one point. Swapping the two calls would show the wrong
    // slice.
    p.translate(part == 0 ? 0 : part == 1 ? -capW : -2 * capW, 0);
    const QRectF body(0.5, 0.5, capW * 3 - 1, s.height() - 1);
    p.setPen(QPen(on ? QColor(120, 80, 10) : G::white(26), 1));
    p.setBrush(on ? QColor(236, 170, 50) : G::white(64));
    p.drawRoundedRect(body, s.height() / 2 - 0.5, s.height() / 2 - 0.5);
    p.restore();
}

}  // namespace buttonimages

void registerButtonImages() {
    using namespace buttonimages;
    const std::pair<const char*, Segment> segments[] = {
        {"segment_first", Segment::First}, {"segment_middle", Segment::Middle}, {"segment_last", Segment::Last}};
    for (const auto& [name, kind] : segments) {
        for (bool pushed : {false, true}) {
            const QString n = QString::fromLatin1(name) + (pushed ? QStringLiteral("_on") : QString());
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20.
            const Segment k = kind;
            QBImageStore::registerPainter(n, QSizeF(60, 22), [k, pushed](QPainter& p, const QSizeF& s) {
                paintSegment(p, s, k, pushed);
            });
        }
    }
    QBImageStore::registerPainter(QStringLiteral("sbutton_disabled"), QSizeF(120, 24), [](QPainter& p, const QSizeF& s) {
        paintWholeButton(p, s, G::white(46), G::white(40), G::white(30));
        p.setPen(QPen(G::white(70), 1, Qt::DashLine));
        p.drawLine(QPointF(8, s.height() - 5.5), QPointF(s.width() - 8, s.height() - 5.5));
    });
    QBImageStore::registerPainter(QStringLiteral("sbutton_highlighted"), QSizeF(120, 24),
                                  [](QPainter& p, const QSizeF& s) {
                                      paintWholeButton(p, s, QColor(96, 96, 96), QColor(70, 70, 70), G::orange());
                                  });
    QBImageStore::registerPainter(QStringLiteral("eye"), QSizeF(18, 12),
                                  [](QPainter& p, const QSizeF& s) { paintEye(p, s, false); });
    QBImageStore::registerPainter(QStringLiteral("eye_over"), QSizeF(18, 12),
                                  [](QPainter& p, const QSizeF& s) { paintEye(p, s, true); });
    for (bool on : {false, true}) {
        const QString suffix = on ? QStringLiteral("_on") : QString();
        const char* parts[] = {"pill_left", "pill_center", "pill_right"};
        // The index picks both the name and the third that paintPillPart shows, so the order of
        // parts must stay left, center, right.
        for (int i = 0; i < 3; ++i)
            QBImageStore::registerPainter(QString::fromLatin1(parts[i]) + suffix, QSizeF(i == 1 ? 1 : 10, 22),
                                          [i, on](QPainter& p, const QSizeF& s) { paintPillPart(p, s, i, on); });
    }
}
