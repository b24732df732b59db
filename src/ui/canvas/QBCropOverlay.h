#pragma once
// The crop overlay drawn over the canvas in crop mode: everything outside
// the crop frame dimmed to a quarter, a two-tone frame, two guides in each
// direction with their shades, and eight handles (the one under the pointer
// orange).
//
// Coordinates are the canvas's y-up points; the painter draws y-down on a
// canvas `canvasHeight` points high. A 1-point line at y-up coordinate v
// covers the points [v, v + 1) across it, and [a, b) along it from a to b.
#include <QColor>

#include "platform/foundation/Geometry.h"

class QPainter;

class QBCropOverlay {
public:
    static const QColor kActiveHandle;    // orange
    static const QColor kIdleHandle;      // gray
    static const QColor kIdleFrame;       // light gray
    static constexpr double kDim = 0.75;  // black over the outside

    // `bounds` the overlay's area, `crop` the frame (cropRectInViewCoordinates),
    // `activeSide` the side flags under the pointer or dragged, `guidesType`
    // 1 for the (0.375, 0.625) guides, thirds otherwise.
    static void drawGrid(QPainter& painter, double canvasHeight, const umbrix::Rect& bounds,
                         const umbrix::Rect& crop, int activeSide, int guidesType);
};
