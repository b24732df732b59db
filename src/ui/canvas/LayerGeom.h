#pragma once
// The geometry of one layer of the canvas, in the view's y-up points: the
// bounds (the picture's pixels), the anchor point (unit coordinates of the
// bounds), the position of the anchor in the view, and a uniform scale
// (view points per picture pixel). The layer scales about its anchor.
#include "platform/foundation/Geometry.h"

struct LayerGeom {
    umbrix::Size bounds;
    umbrix::Point anchor{0.5, 0.5};
    umbrix::Point position;
    double scale = 1.0;

    // The bounds as they stand in the view.
    umbrix::Rect frame() const;
    // A view point in the layer's own coordinates (picture pixels); the
    // origin when the scale is not positive.
    umbrix::Point toLayer(umbrix::Point viewPoint) const;
    // Moves the anchor point without moving the layer on screen.
    void setAnchorAdjustingPosition(umbrix::Point newAnchor);
};
