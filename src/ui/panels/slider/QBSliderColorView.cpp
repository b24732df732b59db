/*
 * Fills the area being repainted with one colour; an invalid colour, the initial state, becomes
 * transparent and leaves what lies behind visible.
 */
#include "ui/panels/slider/QBSliderColorView.h"

#include <QPaintEvent>
#include <QPainter>

QBSliderColorView::QBSliderColorView(QWidget* parent) : QWidget(parent) {}

void QBSliderColorView::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    update();
}

void QBSliderColorView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), color_.isValid() ? color_ : QColor(Qt::transparent));
}
