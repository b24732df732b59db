/*
 * Hands the twelve numbered picture names, in order, to the frame-cycling base view with a period
 * of 1000.
 */
#include "app/QBSpinner.h"

QStringList QBSpinner::imageNames() {
    QStringList names;
    // "0%d" below 10, "%d" from 10.
    for (int i = 0; i < 12; ++i) names << QStringLiteral("spinner%1").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

QBSpinner::QBSpinner(QWidget* parent, const QSize& size) : QBFrameCycleView(imageNames(), 1000, size, parent) {}
