#pragma once
// What the main window asks of the pieces it composes under and over the
// canvas: the canvas's tool side, the crop bar, the brush and gradient tool
// bar and the brush popover. The window talks to them only through these, so
// its callbacks run against recording fakes in tests. Each bar is made by the
// factory registered under its interface name (QBMainWindowParts::
// registerCropBar and the like); without one, the canvas's own crop bar,
// brush tool bar and brush popover fill the slot (the "QBExt..." names give
// the host build's bars).
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "platform/foundation/Geometry.h"

class QAbstractButton;
class QBBrushContextController;
class QBBrushControlController;
class QBCropBarController;
class QBCropDescription;
class QBLayerController;
class QCursor;
class QWidget;

// The canvas as the window's callbacks use it.
class QBCanvasPart {
public:
    virtual ~QBCanvasPart() = default;
    virtual void setZoom(long long percent) = 0;
    virtual void setCropDescription(const QBCropDescription& description) = 0;
    virtual std::shared_ptr<QBCropDescription> cropDescription() const = 0;
    virtual void prepareForCropModification() = 0;
    virtual umbrix::Size minimumCropSize() const = 0;
    virtual void setGradientTiltInRadians(double tilt) = 0;
    virtual double gradientTiltCorrection() const = 0;
    // Reports the gradient handle's values again through the gradient callback.
    virtual void sendGradientCallback() = 0;
    // Puts the gradient handle back to its start (no tilt, centred).
    virtual void resetGradientView() = 0;
};

// The crop bar. Codes of its callback: 0 change, 1 begin, 2 end, 3 Apply,
// 4 Cancel.
class QBCropBarPart {
public:
    using Callback = std::function<void(int code, QBCropBarPart* bar)>;
    virtual ~QBCropBarPart() = default;
    virtual QWidget* view() = 0;
    virtual void setCallback(Callback callback) = 0;
    virtual void setMinimumCropSizeCallback(std::function<umbrix::Size()> callback) = 0;
    virtual std::shared_ptr<QBCropDescription> cropDescription() const = 0;
    virtual void setCropDescription(const QBCropDescription& description) = 0;
    // The canvas's crop bar behind this part (null for any other bar).
    virtual QBCropBarController* cropBarController() { return nullptr; }
};

// The brush and gradient tool bar. Codes of its callback: 0 Cancel, 1 Apply,
// 2 angle changed (the value in radians), 3 gradient opacity changed. A part
// that also implements QBBrushCommandsPart takes the tool states' mask and
// brush commands (the canvas's own bar does).
class QBBrushBarPart {
public:
    using Callback = std::function<void(int code, double value)>;
    virtual ~QBBrushBarPart() = default;
    virtual QWidget* view() = 0;
    virtual void loadView() = 0;
    virtual QAbstractButton* dropdownButton() = 0;
    virtual void setCallback(Callback callback) = 0;
    virtual void setZoomSwitchCallback(std::function<void(int percent)> callback) = 0;
    virtual void setZoom(double percent) = 0;
    virtual void setMinZoom(double minPercent, double maxPercent) = 0;
    // 10 to 400.
    virtual int brushSize() const = 0;
    virtual double gradientOpacity() const = 0;
    virtual void setGradientOpacity(double opacity) = 0;
    virtual void setTiltInRadians(double tilt) = 0;
    virtual void setAngleCorrection(double radians) = 0;
    virtual QCursor currentBrushCursorInAdjustMode(bool adjusting) = 0;
    // A slider of the bar is being dragged.
    virtual bool isAdjusting() const = 0;
    virtual bool isGradientMode() const = 0;
    virtual void setLayerController(const std::shared_ptr<QBLayerController>& controller) = 0;
    // The brush picture the canvas draws at the pointer when it is too large
    // for a cursor; null otherwise.
    virtual QImage brushOverlayImage(bool /*adjusting*/) { return {}; }
    // The canvas's tool bar behind this part (null for any other bar): the
    // mask commands the window forwards go to it.
    virtual QBBrushControlController* brushControlController() { return nullptr; }
};

// The brush popover shown over the canvas.
class QBBrushPopoverPart {
public:
    virtual ~QBBrushPopoverPart() = default;
    virtual QWidget* view() = 0;
    // Copies the brush values from the tool bar.
    virtual void validateSliderValues() = 0;
    virtual void setNeedShowsTongue(bool shows) = 0;
    virtual void setBrushController(QBBrushBarPart* bar) = 0;
    virtual bool isAdjusting() const = 0;
    // The canvas's popover behind this part (null for any other).
    virtual QBBrushContextController* brushContextController() { return nullptr; }
};

class QBMainWindowParts {
public:
    template <typename T>
    using Factory = std::function<std::unique_ptr<T>()>;

    // Registers (null: removes) the factory of an interface name:
    // "QBCropBarController" / "QBExtCropBarController",
    // "QBBrushControlController" / "QBExtBrushControlController",
    // "QBBrushContextController".
    static void registerCropBar(const QString& name, Factory<QBCropBarPart> factory);
    static void registerBrushBar(const QString& name, Factory<QBBrushBarPart> factory);
    static void registerBrushPopover(const QString& name, Factory<QBBrushPopoverPart> factory);

    // A new part from the factory of `name`; the canvas's own part without one.
    static std::unique_ptr<QBCropBarPart> makeCropBar(const QString& name);
    static std::unique_ptr<QBBrushBarPart> makeBrushBar(const QString& name);
    static std::unique_ptr<QBBrushPopoverPart> makeBrushPopover(const QString& name);
};
