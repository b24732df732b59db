/*
 * Supplies the crop bar, brush tool bar and brush popover that the main window places in its
 * slots. Each make function first looks for a factory registered under the given name and
 * otherwise wraps the canvas's own controller in a small adapter, so the window deals only with
 * the part interfaces. The adapters hold their controller by value and mostly forward calls to it.
 * They add what the window needs on top: buttons pinned to the right edge, callbacks that report
 * the part instead of the controller, and copied crop descriptions.
 */
#include "app/QBMainWindowParts.h"

#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <algorithm>

#include "app/QBActionStateTargets.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/crop/QBCropBarController.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBSButton.h"

namespace {

// Each part type gets its own static table, so one name can be registered for a crop bar and a
// brush bar without a clash. The table is built on first use, which lets registration run at any
// point, even during static initialisation.
template <typename T>
QHash<QString, QBMainWindowParts::Factory<T>>& table() {
    static QHash<QString, QBMainWindowParts::Factory<T>> factories;
    return factories;
}

template <typename T>
void registerIn(const QString& name, QBMainWindowParts::Factory<T> factory) {
    // Registering a name again replaces its factory. An empty factory is never stored, so
    // makeFrom() can call whatever it finds without testing it.
    if (factory) table<T>().insert(name, std::move(factory));
    else table<T>().remove(name);
}

template <typename T>
std::unique_ptr<T> makeFrom(const QString& name) {
    // Null comes back both when the name has no factory and when the factory itself returns null;
    // the make functions treat the two alike and fall back to the canvas's own part.
    auto it = table<T>().constFind(name);
    return it == table<T>().constEnd() ? nullptr : (*it)();
}

// The crop bar is laid out at its own width; in the window's narrower or
// wider slot its Cancel and Apply keep their distance from the right edge.
class RightEdgeKeeper final : public QObject {
public:
    // Being a child of the view, the keeper is deleted with it. The buttons must still be at their
    // layout positions here, because the distances are measured once: with a layout width of 600
    // and a button at x 500, 100 is stored, and a view 800 wide later puts that button at 700.
    RightEdgeKeeper(QWidget* view, int layoutWidth, std::initializer_list<QWidget*> pinned) : QObject(view) {
        for (QWidget* w : pinned)
            if (w) pinned_.push_back({w, layoutWidth - w->x()});
        view->installEventFilter(this);
        // The view may already differ from the layout width, and no resize event need follow, so
        // the buttons are placed once right away.
        place(view);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed only on the view, which makes the cast to QWidget valid.
        // Returning false lets the view handle its own resize as well.
        if (event->type() == QEvent::Resize) place(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void place(QWidget* view) {
        for (const auto& [w, fromRight] : pinned_)
            if (w) w->move(view->width() - fromRight, w->y());
    }
    // The guarded pointers turn null when a button is destroyed, and place() then skips it.
    std::vector<std::pair<QPointer<QWidget>, int>> pinned_;
};

// The canvas's crop bar in the crop slot. The bar edits the description it
// holds in place; the window hands it a copy of the canvas's each time, so
// the two never share one object.
class CropBar final : public QBCropBarPart {
public:
    explicit CropBar(bool extension) : bar_(extension) {}
    QWidget* view() override {
        QWidget* view = bar_.view();
        // Made on the first call and reused after that, so repeated calls don't stack event
        // filters. If the view is destroyed its keeper goes too, keeper_ turns null and the next
        // call makes a new one.
        if (!keeper_)
            keeper_ = new RightEdgeKeeper(view, QBCropBarController::kWidth, {bar_.cancelButton(), bar_.applyButton()});
        return view;
    }
    void setCallback(Callback callback) override {
        // An empty callback has to be passed on as empty. Wrapped in the lambda below it would
        // look set, and calling it would throw std::bad_function_call.
        if (!callback) {
            bar_.setCallback(nullptr);
            return;
        }
        // The controller reports itself, but the window knows only the part, so the lambda drops
        // that pointer and passes this instead.
        bar_.setCallback([this, callback = std::move(callback)](int code, QBCropBarController*) { callback(code, this); });
    }
    void setMinimumCropSizeCallback(std::function<umbrix::Size()> callback) override {
        bar_.setMinimumCropSizeCallback(std::move(callback));
    }
    std::shared_ptr<QBCropDescription> cropDescription() const override { return bar_.cropDescription(); }
    void setCropDescription(const QBCropDescription& description) override {
        bar_.setCropDescription(description.copy());
    }
    QBCropBarController* cropBarController() override { return &bar_; }

private:
    QBCropBarController bar_;
    QPointer<RightEdgeKeeper> keeper_;
};

// The brush and gradient tool bar in the brush slot, with its mask and brush
// commands.
class BrushBar final : public QBBrushBarPart, public QBBrushCommandsPart {
public:
    explicit BrushBar(bool extension) : bar_(extension) {}
    QWidget* view() override { return bar_.view(); }
    void loadView() override { bar_.view(); }
    QAbstractButton* dropdownButton() override {
        // Asking for the view first lets a caller fetch the button before it has ever requested
        // the view.
        bar_.view();
        return bar_.dropdownButton();
    }
    void setCallback(Callback callback) override { bar_.callback = std::move(callback); }
    void setZoomSwitchCallback(std::function<void(int)> callback) override {
        bar_.zoomSwitchCallback = std::move(callback);
    }
    void setZoom(double percent) override { bar_.setZoom(percent); }
    void setMinZoom(double minPercent, double maxPercent) override { bar_.setMinZoom(minPercent, maxPercent); }
    int brushSize() const override { return bar_.brushSize(); }
    double gradientOpacity() const override { return bar_.gradientOpacity(); }
    void setGradientOpacity(double opacity) override { bar_.setGradientOpacity(opacity); }
    void setTiltInRadians(double tilt) override { bar_.setTiltInRadians(tilt); }
    void setAngleCorrection(double radians) override { bar_.setAngleCorrection(radians); }
    // No brush (no active layer, radius 0): the plain arrow.
    QCursor currentBrushCursorInAdjustMode(bool adjusting) override {
        return bar_.currentBrushCursorInAdjustMode(adjusting).value_or(QCursor(Qt::ArrowCursor));
    }
    bool isAdjusting() const override { return bar_.isAdjusting(); }
    bool isGradientMode() const override { return bar_.gradientModeActive(); }
    void setLayerController(const std::shared_ptr<QBLayerController>& controller) override {
        bar_.setLayerController(controller);
    }
    QImage brushOverlayImage(bool adjusting) override { return bar_.brushOverlayImage(adjusting); }
    QBBrushControlController* brushControlController() override { return &bar_; }

    // The commands from here on belong to the second interface. A holder of the QBBrushBarPart
    // pointer reaches them by dynamic_cast, as QBMainWindowStateTargets::brushCommands() does.
    void setEraseMaskEnabled(bool on) override { bar_.setEraseMaskEnabled(on); }
    bool eraseMaskEnabled() const override { return bar_.eraseMaskEnabled(); }
    void setGradientModeActive(bool active) override { bar_.setGradientModeActive(active); }
    bool gradientModeActive() const override { return bar_.gradientModeActive(); }
    bool showMaskEnabled() const override { return bar_.showMaskEnabled(); }
    void toggleShowMask() override { bar_.toggleShowMask(); }
    void clearMask() override { bar_.clearMask(); }
    void invertMask() override { bar_.invertMask(); }
    void fillMask() override { bar_.fillMask(); }
    void fillLuminance() override { bar_.fillLuminance(); }
    void increaseRadius() override { bar_.increaseRadius(); }
    void decreaseRadius() override { bar_.decreaseRadius(); }
    void increaseSoftness() override { bar_.increaseSoftness(); }
    void decreaseSoftness() override { bar_.decreaseSoftness(); }
    void hideAllPopups() override { bar_.hideAllPopups(); }
    void setOptionKeyPressed(bool on) override { bar_.setOptionKeyPressed(on); }
    void setOpacity(int opacity) override { bar_.setOpacity(opacity); }
    int opacity() const override { return bar_.opacity(); }

private:
    // Held by value, so the pointer from brushControlController() is good only while this part
    // lives.
    QBBrushControlController bar_;
};

// The brush popover; it edits the bar it is given when that is the real one.
class BrushPopover final : public QBBrushPopoverPart {
public:
    QWidget* view() override { return popover_.view(); }
    void validateSliderValues() override { popover_.validateSliderValues(); }
    void setNeedShowsTongue(bool shows) override { popover_.setNeedShowsTongue(shows); }
    void setBrushController(QBBrushBarPart* bar) override {
        // The popover gets null both for no bar and for a bar that isn't backed by the canvas's
        // controller, since brushControlController() returns null by default.
        popover_.setBrushController(bar ? bar->brushControlController() : nullptr);
    }
    bool isAdjusting() const override { return popover_.isAdjusting(); }
    QBBrushContextController* brushContextController() override { return &popover_; }

private:
    QBBrushContextController popover_;
};

// "QBExtCropBarController" gives true and "QBCropBarController" false. The test is case-sensitive,
// and an unknown name without the prefix simply gets the ordinary bar.
bool isExtensionName(const QString& name) { return name.startsWith(QStringLiteral("QBExt")); }

}  // namespace

void QBMainWindowParts::registerCropBar(const QString& name, Factory<QBCropBarPart> factory) {
    registerIn<QBCropBarPart>(name, std::move(factory));
}

void QBMainWindowParts::registerBrushBar(const QString& name, Factory<QBBrushBarPart> factory) {
    registerIn<QBBrushBarPart>(name, std::move(factory));
}

void QBMainWindowParts::registerBrushPopover(const QString& name, Factory<QBBrushPopoverPart> factory) {
    registerIn<QBBrushPopoverPart>(name, std::move(factory));
}

std::unique_ptr<QBCropBarPart> QBMainWindowParts::makeCropBar(const QString& name) {
    // Every call makes a new part, which the caller owns.
    if (auto part = makeFrom<QBCropBarPart>(name)) return part;
    return std::make_unique<CropBar>(isExtensionName(name));
}

std::unique_ptr<QBBrushBarPart> QBMainWindowParts::makeBrushBar(const QString& name) {
    if (auto part = makeFrom<QBBrushBarPart>(name)) return part;
    return std::make_unique<BrushBar>(isExtensionName(name));
}

std::unique_ptr<QBBrushPopoverPart> QBMainWindowParts::makeBrushPopover(const QString& name) {
    if (auto part = makeFrom<QBBrushPopoverPart>(name)) return part;
    // The popover has no extension variant, so here the name serves only for the factory lookup.
    return std::make_unique<BrushPopover>();
}
