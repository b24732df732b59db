#pragma once
// Drawings that explain the parameter a slider is changing, shown over the
// picture while the slider is dragged. The base explains nothing: its
// position and size read (0, 0) and it draws nothing. The factory knows which
// parameters have one.
//
// Positions are relative to the displayed (cropped) picture, bottom-up, as
// the image view places overlays.
#include <QRectF>
#include <memory>
#include <optional>

#include "platform/foundation/Geometry.h"
#include "ui/canvas/QBImageView.h"

class QBParameter;
class QPainter;

class QBInformativeView {
public:
    virtual ~QBInformativeView() = default;

    // A new overlay for the parameter, or none.
    static std::unique_ptr<QBInformativeView> informativeViewForParameter(
        const std::shared_ptr<QBParameter>& parameter);

    std::shared_ptr<QBParameter> parameter() const { return parameter_; }
    void setParameter(std::shared_ptr<QBParameter> parameter) { parameter_ = std::move(parameter); }

    virtual umbrix::Point relativePosition() const { return relativePosition_; }
    virtual umbrix::Size relativeSize() const { return relativeSize_; }
    // Draws into `bounds` (widget coordinates of the overlay's frame).
    virtual void draw(QPainter& painter, const QRectF& bounds) const;

    // What the image view shows; the drawing keeps a copy of this overlay's
    // state as it is now.
    virtual QBImageView::InformativeOverlay overlay() const;

protected:
    std::shared_ptr<QBParameter> parameter_;
    umbrix::Point relativePosition_{0, 0};
    umbrix::Size relativeSize_{0, 0};
};
