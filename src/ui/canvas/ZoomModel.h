#pragma once
// Zoom and pan of the canvas in plain numbers: the cropped picture's layer
// in a view of given bounds (points, y up) on a screen of contents scale c.
// The scale S = layer scale x c counts device pixels per picture pixel
// (1.0 is actual size); the range is minScale .. 3.0. The operations change
// the model values at once; the view animates from what it shows to them.
#include <optional>

#include "platform/foundation/Geometry.h"
#include "ui/canvas/LayerGeom.h"

class ZoomModel {
public:
    static constexpr double kMaxScale = 3.0;
    static constexpr double kZoomOutFactor = 0.7;
    static constexpr double kMargin = 30.0;
    // The smallest fit given to a view too small for its margins.
    static constexpr double kSmallestFit = 1e-3;

    // What an operation did: `changed` when the layer moved or scaled (a
    // region change to announce).
    struct Result {
        bool changed = false;
    };

    void setViewBounds(umbrix::Size points) { view_ = points; }
    umbrix::Rect viewBounds() const { return umbrix::Rect(0, 0, view_.width, view_.height); }
    void setContentsScale(double c) { contentsScale_ = c > 0 ? c : 1.0; }
    double contentsScale() const { return contentsScale_; }

    // A picture of w x h pixels: the layer's bounds and the minimum scale
    // min(1, 300 / w, 300 / h). An empty size means no picture.
    void configure(umbrix::Size picturePixels);
    LayerGeom& layer() { return layer_; }
    const LayerGeom& layer() const { return layer_; }

    double minScale() const { return minScale_; }
    double maxScale() const { return kMaxScale; }
    // Layer scale m, and S = m x c.
    double currentScale() const { return layer_.scale; }
    double scale() const { return layer_.scale * contentsScale_; }
    bool isFit() const { return isFit_; }
    void setFit(bool fit) { isFit_ = fit; }

    Result zoomIn();
    Result zoomOut();
    // Scale 1.0 about the pointer when it is over the picture, else about the centre.
    Result actualSize(std::optional<umbrix::Point> pointer);
    Result fitToScreen();
    Result fitToContainer();
    // The scale times f within the range, about the visible centre or the pointer.
    Result scaleBy(double f, bool aboutCentre, std::optional<umbrix::Point> pointer = std::nullopt);
    // S as given, about the visible centre (clears the fit flag).
    Result setScale(double s);
    // Pans by an offset in picture pixels, within the position rules.
    Result moveRegionBy(umbrix::Point offset);

    // The fit scale S for the view, or nothing without a picture.
    std::optional<double> fitScale() const;
    umbrix::Point anchorPointForVisibleCenter() const;
    umbrix::Point validatedPosition() const;
    umbrix::Point validatedPositionForFrame(umbrix::Rect frame, umbrix::Point oldPosition,
                                            umbrix::Point newPosition) const;
    bool canMoveInOffsetDirection(double dx, double dy) const;
    // The visible part of the picture in its pixels (origin bottom left).
    umbrix::Rect visibleRegion() const;
    // Where the preview of the visible region goes, in whole points.
    umbrix::Rect frameForOverlayer() const;
    umbrix::Size visibleSize() const { return frameForOverlayer().size; }

    // Shadow offset of radius r for a view turned by `rotationDegrees`
    // (0, 90, 180, 270): right and down on the screen.
    static umbrix::Point shadowOffset(double rotationDegrees, double radius);
    // The picture layers' shadow radius in layer units: 4 points on screen.
    double imageShadowRadius() const { return layer_.scale > 0 ? 4.0 / layer_.scale : 4.0; }

private:
    void anchorForZooming(bool aboutCentre, std::optional<umbrix::Point> pointer);
    Result applyScale(double s);

    umbrix::Size view_;
    double contentsScale_ = 1.0;
    double minScale_ = 1.0;
    bool isFit_ = false;
    LayerGeom layer_;
};
