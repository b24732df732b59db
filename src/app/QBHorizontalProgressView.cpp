/*
 * Builds five picture names with two-digit numbers and hands them to QBFrameCycleView, which then
 * steps every 500 / 5 = 100 ms.
 */
#include "app/QBHorizontalProgressView.h"

QStringList QBHorizontalProgressView::imageNames() {
    QStringList names;
    for (int i = 1; i <= 5; ++i)
        names << QStringLiteral("horizontal_progress_view_%1").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

QBHorizontalProgressView::QBHorizontalProgressView(QWidget* parent, const QSize& size)
    : QBFrameCycleView(imageNames(), 500, size, parent) {}
