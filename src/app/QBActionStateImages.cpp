#include "app/QBActionStateImages.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/common/QBImageStore.h"

namespace {

// A rounded frame split in two halves, the "before" half filled: split by a
// vertical line (`vertical`) or by a horizontal one.
void drawCompare(QPainter& p, const QSizeF& size, bool vertical) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(192, 192, 192);
    const QRectF frame(1.5, 1.5, size.width() - 3, size.height() - 3);
    QRectF half = frame;
    if (vertical) half.setWidth(frame.width() / 2);
    else half.setHeight(frame.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(192, 192, 192, 110));
    p.drawRoundedRect(half.adjusted(1, 1, vertical ? 0 : -1, vertical ? -1 : 0), 1, 1);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2, 2);
    if (vertical) p.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));
    else p.drawLine(QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y()));
}

// The top bar's tile: a dark gradient with a lit top edge and a bottom edge
// that casts a short shadow onto what lies under the bar.
void drawTopBarBottom(QPainter& p, const QSizeF& size) {
    const qreal h = size.height();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(72, 72, 72));
    g.setColorAt(0.92, QColor(50, 50, 50));
    g.setColorAt(1.0, QColor(44, 44, 44));
    p.fillRect(QRectF(QPointF(0, 0), size), g);
    p.fillRect(QRectF(0, 0, size.width(), 1), QColor(100, 100, 100));
    p.fillRect(QRectF(0, h - 2, size.width(), 1), QColor(34, 34, 34));
    p.fillRect(QRectF(0, h - 1, size.width(), 1), QColor(18, 18, 18));
}

}  // namespace

void QBActionStateImages::registerImages() {
    static const bool once = [] {
        QBImageStore::registerPainter(QStringLiteral("vert_comp"), QSizeF(18, 14),
                                      [](QPainter& p, const QSizeF& s) { drawCompare(p, s, true); });
        QBImageStore::registerPainter(QStringLiteral("hor_comp"), QSizeF(18, 14),
                                      [](QPainter& p, const QSizeF& s) { drawCompare(p, s, false); });
        QBImageStore::registerPainter(QStringLiteral("top_bar_bottom"), QSizeF(16, 50), drawTopBarBottom);
        return true;
    }();
    (void)once;
}
