/*
 * Converts between view points and picture pixels for one layer; toLayer inverts the rectangle
 * that frame() derives, and setAnchorAdjustingPosition keeps that rectangle fixed.
 */
#include "ui/canvas/LayerGeom.h"

umbrix::Rect LayerGeom::frame() const {
    const double w = bounds.width * scale, h = bounds.height * scale;
    return umbrix::Rect(position.x - anchor.x * w, position.y - anchor.y * h, w, h);
}

umbrix::Point LayerGeom::toLayer(umbrix::Point p) const {
    if (!(scale > 0)) return {};
    const umbrix::Rect f = frame();
    return {(p.x - f.minX()) / scale, (p.y - f.minY()) / scale};
}

void LayerGeom::setAnchorAdjustingPosition(umbrix::Point a) {
    // position - T(o) + T(n), T the layer's scale.
    position.x += (a.x - anchor.x) * bounds.width * scale;
    position.y += (a.y - anchor.y) * bounds.height * scale;
    // Stored last, because both position sums need the old anchor.
    anchor = a;
}
