#pragma once
// The interface's named colours.
#include <QColor>

class QBColors {
public:
    // The selection colours of the preset browser.
    static QColor orange() { return QColor::fromRgbF(1.0f, 197.0f / 255.0f, 73.0f / 255.0f, 1.0f); }
    static QColor darkGray() { return QColor::fromRgbF(37.0f / 255.0f, 37.0f / 255.0f, 37.0f / 255.0f, 1.0f); }
    // The selection frame of background views.
    static QColor selectionFrame() {
        return QColor::fromRgbF(201.0f / 255.0f, 174.0f / 255.0f, 110.0f / 255.0f, 1.0f);
    }
    // A grey of n/255 at an alpha.
    static QColor white(int n, qreal alpha = 1.0) {
        return QColor::fromRgbF(float(n) / 255.0f, float(n) / 255.0f, float(n) / 255.0f, float(alpha));
    }
};
