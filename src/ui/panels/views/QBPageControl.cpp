/*
 * Shows a centred row of square items, one of them drawn as active, and lets a press select one.
 * Painting and hit-testing share `rectForItemIndex`, so an item is hit where it is drawn. Its
 * rectangles have y pointing up, and both users convert for themselves.
 */
#include "ui/panels/views/QBPageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/common/QBImageStore.h"

QBPageControl::QBPageControl(QWidget* parent) : QWidget(parent) {}

// The selected index is left as it is; if it falls outside the new count, no item is drawn as
// active.
void QBPageControl::setNumberOfItems(qint64 n) {
    if (n == numberOfItems_) return;
    numberOfItems_ = n;
    Q_EMIT numberOfItemsChanged();
    update();
}

void QBPageControl::setSelectedIndex(qint64 i) {
    if (i == selectedIndex_) return;
    selectedIndex_ = i;
    Q_EMIT selectedIndexChanged();
    update();
}

QPixmap QBPageControl::backgroundImage() const {
    return background_.isNull() ? QBImageStore::named(QStringLiteral("Paging"), devicePixelRatioF()) : background_;
}

QPixmap QBPageControl::selectedBackgroundImage() const {
    return selectedBackground_.isNull() ? QBImageStore::named(QStringLiteral("Paging_Active"), devicePixelRatioF())
                                        : selectedBackground_;
}

// Items are as high as the view, with gaps of half that. Three items in 100 x 10 have side 10 and
// gap 5, so the row is 40 wide and starts at 30; item 2 is at 30 + 20 + 10 = 60.
QRectF QBPageControl::rectForItemIndex(qint64 i, qint64 n, const QSizeF& bounds) {
    const qint32 s = qint32(bounds.height());
    const qint32 g = s / 2;
    const double row = double(n) * s + double(n - 1) * g;
    const double x0 = std::floor((bounds.width() - row) * 0.5);
    return QRectF(x0 + double(i) * s + double(i) * g, 0, s, s);
}

QRectF QBPageControl::rectForItemIndex(qint64 i) const { return rectForItemIndex(i, numberOfItems_, QSizeF(size())); }

void QBPageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = p.device()->devicePixelRatioF();
    const QPixmap dot = background_.isNull() ? QBImageStore::named(QStringLiteral("Paging"), ratio) : background_;
    const QPixmap active =
        selectedBackground_.isNull() ? QBImageStore::named(QStringLiteral("Paging_Active"), ratio) : selectedBackground_;
    for (qint64 i = 0; i < numberOfItems_; ++i) {
        const QRectF r = rectForItemIndex(i);
        const QPixmap& image = i == selectedIndex_ ? active : dot;
        // Layout rectangles stand on the bottom edge.
        p.drawPixmap(QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height()), image, QRectF(image.rect()));
    }
}

void QBPageControl::mousePressEvent(QMouseEvent* e) {
    const QPointF p(e->position().x(), height() - e->position().y());
    for (qint64 i = 0; i < numberOfItems_; ++i) {
        // A press in a gap or beside the row hits nothing and changes nothing.
        if (rectForItemIndex(i).contains(p)) {
            setSelectedIndex(i);
            // Runs for a press on the item already selected too, when `setSelectedIndex` emits
            // nothing.
            if (action_) action_(this);
            return;
        }
    }
}
