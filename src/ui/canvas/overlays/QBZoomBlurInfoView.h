#pragma once
// The lens blur's radius overlay: a black circle, 2 points wide, whose
// diameter is (radius + 50) / 200 of the displayed picture's shorter side
// less 2 points, centred where the effect draws its sharp zone.
//
// The centre is the `blurCenter` of the active layer's lens-blur effect (the
// last found, walking its groups in order), else the middle. That centre is
// relative to the whole uncropped picture; with a crop it is moved into the
// displayed crop with the effect's own rule, ((x W - cx) / cw, (y H - cy) / ch)
// for a crop rectangle (cx, cy, cw, ch) of a W x H picture.
#include <optional>

#include "ui/canvas/overlays/QBInformativeView.h"

class QBZoomBlurInfoView : public QBInformativeView {
public:
    static constexpr const char* kParameterIdentifier = "QBZoomBlurEffect_Radius";

    umbrix::Point relativePosition() const override;
    umbrix::Size relativeSize() const override;
    void draw(QPainter& painter, const QRectF& bounds) const override;
    QBImageView::InformativeOverlay overlay() const override;
    static void drawCircle(QPainter& painter, const QRectF& bounds);

    // The crop the picture is shown with (none: uncropped).
    void setCrop(umbrix::Size imageSize, umbrix::Rect cropRect);
    // The centre of the active layer's lens blur, relative to the uncropped
    // picture; (0.5, 0.5) without one.
    static umbrix::Point activeBlurCenter();
    // The circle's rectangle in `bounds`.
    static QRectF circleRect(const QRectF& bounds);

private:
    std::optional<std::pair<umbrix::Size, umbrix::Rect>> crop_;
};
