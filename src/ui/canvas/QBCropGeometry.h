#pragma once
// The crop state of the canvas and its geometry, without any drawing: the
// crop rectangle relative to the uncropped picture, its rotation, the state
// at the start of the modification in progress (the session), the locked
// aspect ratio and the guides type.
//
// Relative coordinates have the unit (size - 1): a relative rectangle r is
// placed in A as (A.x + r.x (A.w - 1), A.y + r.y (A.h - 1), r.w (A.w - 1),
// r.h (A.h - 1)), and the way back divides by the same. The whole picture
// of w x h is thus held as (0, 0, w / (w - 1), h / (h - 1)).
//
// The picture and the view are given with each call: `original` is the
// uncropped picture's size in pixels, `view` the canvas's size in y-up points.
// A picture under 2 pixels in either axis (or none) has no relative
// coordinates: the state is kept, drags change nothing.
#include <memory>

#include "document/KVRect.h"
#include "platform/foundation/Geometry.h"

class QBCropDescription;

class QBCropGeometry {
public:
    // Margin kept around the uncropped picture in crop mode, in points.
    static constexpr double kMargin = 30.0;
    // Width of the grab bands on both sides of the frame's edges, in points.
    static constexpr double kGrabBand = 30.0;

    // ---- Relative coordinates --------------------------------------------
    static umbrix::Rect multiplyRect(const umbrix::Rect& area, const umbrix::Rect& relative);
    // The way back; an axis of fewer than 2 units gives 0 there.
    static umbrix::Rect relativeRectFromRect(const umbrix::Rect& rect, umbrix::Size boundingSize);
    // Whether a picture of this size has relative coordinates.
    static bool usable(umbrix::Size original) { return original.width >= 2 && original.height >= 2; }

    // ---- Placement in the view -------------------------------------------
    // Points per picture pixel at which the uncropped picture fits the view
    // with 30-point margins (no upper limit); a small positive value when
    // the view is too small or there is no picture.
    static double originalLayerFitScale(umbrix::Size view, umbrix::Size original);
    // (v, v) with v = ceil(min(w, h, 90) / fit).
    static umbrix::Size minimumCropSize(umbrix::Size view, umbrix::Size original);
    // The upright crop frame, centred in the view (origin on whole points).
    umbrix::Rect cropRectInViewCoordinates(umbrix::Size view, umbrix::Size original) const;
    // Where the uncropped picture lies: the unit point of the picture that
    // sits at the view's centre (the crop's centre), the scale, and the turn
    // (minus the crop rotation, radians, counter-clockwise in y-up points).
    struct Placement {
        umbrix::Point anchor;
        umbrix::Point position;
        double scale = 1.0;
        double rotation = 0.0;
        // A picture pixel position in view points.
        umbrix::Point toView(umbrix::Point pixel, umbrix::Size original) const;
    };
    Placement originalPlacement(umbrix::Size view, umbrix::Size original) const;

    // Flags of the part of the frame at a view point: 2 top, 4 right,
    // 8 bottom, 16 left (corners give two), 32 inside, 0 elsewhere.
    int sideForPoint(umbrix::Point point, umbrix::Size view, umbrix::Size original) const;
    // The guides' fractions: (0.375, 0.625) for type 1, thirds otherwise.
    static umbrix::Point guideFractions(int guidesType);

    // ---- Crop rectangles -------------------------------------------------
    KVRect cropRectWithBaseRect(const umbrix::Rect& relative, double rotation, umbrix::Size original) const;
    KVRect cropRect(umbrix::Size original) const { return cropRectWithBaseRect(relative_, rotation_, original); }
    KVRect sessionCropRect(umbrix::Size original) const {
        return cropRectWithBaseRect(savedRelative_, savedRotation_, original);
    }
    // Makes `rect` the current crop; a numeric locked ratio follows the
    // rectangle's (which may have turned). The session is left alone.
    void setSessionCropRect(const KVRect& rect, umbrix::Size original);

    // Takes ratio, guides, rectangle and rotation from `description`, kept
    // inside the picture; the session follows unless `keepSession`.
    void setCropDescription(const QBCropDescription& description, umbrix::Size view, umbrix::Size original,
                            bool keepSession);
    // The current crop in pixels of the uncropped picture (origin rounded
    // down, size rounded).
    std::shared_ptr<QBCropDescription> cropDescription(umbrix::Size original) const;

    // Session := current.
    void prepareForCropModification() { finalizeCropModification(); }
    void finalizeCropModification() {
        savedRelative_ = relative_;
        savedRotation_ = rotation_;
    }

    // One step of a crop drag: from the session crop, the part `side` moved
    // by the pointer's whole travel since the press (`travel` = press point
    // minus the current point, view points). Returns whether a new crop was
    // stored.
    bool dragStep(int side, umbrix::Point travel, umbrix::Size view, umbrix::Size original);

    // ---- State -----------------------------------------------------------
    const umbrix::Rect& relativeCropRect() const { return relative_; }
    double cropRotation() const { return rotation_; }
    const umbrix::Rect& savedRelativeCropRect() const { return savedRelative_; }
    double savedCropRotation() const { return savedRotation_; }
    umbrix::Size aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(umbrix::Size ratio) { aspectRatio_ = ratio; }
    int guidesType() const { return guidesType_; }
    void setGuidesType(int type) { guidesType_ = type; }

private:
    umbrix::Rect relative_{0, 0, 1, 1};
    double rotation_ = 0;
    umbrix::Rect savedRelative_{0, 0, 1, 1};
    double savedRotation_ = 0;
    umbrix::Size aspectRatio_;
    int guidesType_ = 0;
};
