#pragma once
// The editing window's tool states and what hangs on them.
//
// The state is a signed byte: 0 move, 1 brush, 2 erase, 3 gradient, 4 crop;
// 3 and 4 are the special states. The canvas keeps the current state; this
// object keeps the state to return to, what the window showed before the last
// switch (the layer controls' expansion, the navigator), the Option key and
// a pending centre pick. toggleActionState is the one way to switch: it
// registers the way back as an undo step (unless the target is special or is
// the state to return to), applies the per-state table of
// configureForActionState and posts QBOverlayChangedNotification with this
// object (as a `const QBMainWindowServices*`) as the sender.
//
// Everything it touches goes through QBActionStateTargets: the window's
// parts in the program, recording fakes in tests. Main thread only.
#include <functional>
#include <memory>

#include "ui/panels/app/QBMainWindowServices.h"

class QBAbstractButton;
class QBActionStateTargets;

class QBActionStateController : public QBMainWindowServices {
public:
    enum State : signed char { kMove = 0, kBrush = 1, kErase = 2, kGradient = 3, kCrop = 4 };

    explicit QBActionStateController(QBActionStateTargets& targets);
    ~QBActionStateController() override;

    // The sender of QBOverlayChangedNotification.
    const void* notificationSender() const { return static_cast<const QBMainWindowServices*>(this); }

    // ---- States ----
    signed char actionState() const;
    signed char previousActionState() const { return previousActionState_; }
    static bool isActionStateSpecial(signed char state) { return state == kGradient || state == kCrop; }
    bool specialModeActive() const { return isActionStateSpecial(actionState()); }
    void toggleActionState(signed char state);
    void configureForActionState(signed char state);
    // Pushes the tool button of `state` and releases the other four.
    void validateActionStateButtons(signed char state);
    void setGeneralControlButtonsEnabled(bool enabled);

    // The gradient button is pushed.
    bool isOverlayActive() const override;
    bool isCropMode() const;
    // The brush tool bar is in its gradient mode.
    bool isGradientMode() const override;
    // The brush tool bar shows and is not in its gradient mode.
    bool canEditMask() const;

    // What the window showed before the last switch.
    bool layerControlsWereExpanded() const { return layerControlsWereExpanded_; }
    void captureLayerControlsExpanded();
    bool zoomPreviewWasVisible() const { return zoomPreviewWasVisible_; }
    // The navigator button: shows or hides the navigator and remembers it.
    void onZoomPreviewButton(QBAbstractButton* button);

    // ---- Tool buttons (the sender is the button, already toggled) ----
    void onMoveButton(QBAbstractButton* button) { toggleMaskControlButton(button, kMove); }
    void onDrawButton(QBAbstractButton* button) { toggleMaskControlButton(button, kBrush); }
    void onEraseButton(QBAbstractButton* button) { toggleMaskControlButton(button, kErase); }
    void onGradientButton(QBAbstractButton* button) { toggleMaskControlButton(button, kGradient); }
    // A button that is no longer pushed (the active tool clicked again) is
    // pushed again and nothing else happens.
    void toggleMaskControlButton(QBAbstractButton* button, signed char state);
    // `fromButton` false: a menu item, which flips the crop button first.
    void onCropButton(bool fromButton);

    // ---- Bars and panels (forwarders) ----
    void setEraseMaskEnabled(bool on);
    bool isEraseMaskEnabled() const;
    void setGradientModeEnabled(bool on);
    bool isGradientModeEnabled() const;
    void setExifViewVisible(bool visible);
    bool isExifViewVisible() const;
    void setBrushViewVisible(bool visible);
    bool isBrushViewVisible() const;
    void setCropBarVisible(bool visible);
    bool isCropBarVisible() const;
    void setQuickCompareEnabled(bool enabled);
    bool isQuickCompareEnabled() const;
    void setDetailedCompareEnabled(bool enabled);
    bool isDetailedCompareEnabled() const;
    void setQuickCompareActive(bool active);
    void setAdjustersEnabled(bool enabled);
    bool adjustersEnabled() const;
    void setLayerControlsExpanded(bool expanded);
    bool layerControlsExpanded() const;
    void setLayerControlsEnabled(bool enabled);
    void setHistogramControlseEnabled(bool enabled);
    bool histogramControlsEnabled() const;
    void setZoomPreviewVisible(bool visible);
    bool isZoomPreviewVisible() const;

    // ---- Mask and brush commands ----
    void clearMask();
    void invertMask();
    void fillMask();
    void fillLuminance();
    void showMask();
    void increaseBrushSize();
    void decreaseBrushSize();
    void increaseBrushSoftness();
    void decreaseBrushSoftness();
    void setShowMaskEnabled(bool enabled);
    bool isShowMaskEnabled() const;
    void dismissAllBrushPopups();
    bool optionKeyPressed() const { return optionKeyPressed_; }
    void setOptionKeyPressed(bool pressed);
    // Every layer's mask of the current document takes the smart mode.
    void smartEraseSwitch(bool on);

    // ---- Compare ----
    // The quick compare button was clicked.
    void toggleQuickCompare();
    // From the detailed compare button (its pushed state), a menu item (on
    // when it is not checked) or anything else (off).
    void toggleDetailedCompareFromButton(QBAbstractButton* button);
    void toggleDetailedCompareFromMenuItem(bool itemChecked);
    void toggleDetailedCompare(bool on);
    void setDetailedCompareActive(bool active);
    bool isDetailedCompareActive() const;
    // Layout 1 and 2 swap; 0 stays.
    void switchCompare();
    void updateSwitchButton();

    // ---- Rotation over the orientations 1, 6, 3, 8 ----
    void rotateBy(int step);
    void rotateLeft() { rotateBy(-1); }
    void rotateRight() { rotateBy(1); }

    // ---- Centre picking ----
    void pickCenterWithCallback(CenterPickCallback callback) override;
    bool hasCenterPickCallback() const override { return static_cast<bool>(centerPickCallback_); }
    // A pending pick is answered with (-1, -1) and dropped.
    void resetCenterPickCallback();
    // The canvas reports a click; ignored without a pending pick.
    void centerPicked(double x, double y);

    // ---- Undo ----
    void validateUndoRedo();
    // Nothing while the active mask is being drawn.
    void doUndo();
    void doRedo();

private:
    QBActionStateTargets& targets_;
    signed char previousActionState_ = kMove;
    bool layerControlsWereExpanded_ = false;
    bool zoomPreviewWasVisible_ = false;
    bool optionKeyPressed_ = false;
    CenterPickCallback centerPickCallback_;
    // Undo actions outlive this object; they check it is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
