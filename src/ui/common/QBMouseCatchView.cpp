/*
 * Accepts mouse presses, releases and moves, which stops Qt from passing them on to the parent
 * widget.
 */
#include "ui/common/QBMouseCatchView.h"

#include <QMouseEvent>

void QBMouseCatchView::mousePressEvent(QMouseEvent* e) { e->accept(); }
void QBMouseCatchView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void QBMouseCatchView::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
