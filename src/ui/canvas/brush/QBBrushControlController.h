#pragma once
// The tool bar under the canvas while a mask tool is active.
//
// Brush mode (paint and erase): the mask buttons (Show Mask, Clear, Invert,
// Fill, Fill Luminance) on the left, the Zoom control in the middle, and on
// the right the brush group: the popover's drop-down button, the brush
// picture and the Size, Opacity and Softness controls. Gradient mode: the
// gradient group (Angle, gradient Opacity, Cancel, Apply) in place of the
// brush group, no Zoom, and the four mask commands disabled.
//
// The bar holds the brush for every layer: Size is the brush diameter in
// screen points (the cursor's diameter), Opacity and Softness percentages.
// The active layer's mask holds them as brush radius Size / 2 (points; the
// mask turns it into pixels with the canvas's scale), opacity / 100 and
// softness / 100, and takes the bar's values whenever another layer becomes
// active; only a first activation (no previous layer) reads them back.
//
// Reports to the owner go through `callback` (code, value):
//   0 Cancel (0), 1 Apply (0), 2 Angle changed (the tilt, sent one main-queue
//   turn after the change and read then), 3 gradient opacity (0 to 1).
// Brush and tool changes post QBCursorDidChangeNotification (no sender) on
// the notification centre; the canvas refreshes its cursor on it.
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/ObserverToken.h"

class QBButton;
class QBCellView;
class QBInfoBarControlView;
class QBInfoBarSizeControlView;
class QBInfoBarZoomControlView;
class QBLayer;
class QBLayerController;
class QBMask;
class QLabel;
class QWidget;

inline constexpr char QBCursorDidChangeNotification[] = "QBCursorDidChangeNotification";

class QBBrushControlController : public QObject {
    Q_OBJECT
public:
    enum CallbackCode { CallbackCancel = 0, CallbackApply = 1, CallbackAngle = 2, CallbackGradientOpacity = 3 };

    static constexpr int kWidth = 1202;
    static constexpr int kHeight = 36;
    static constexpr double kSizeStep = 12;
    static constexpr double kSoftnessStep = 10;
    // The picture the brush image view shows after a change in the bar.
    static constexpr const char* kDefaultBrushImage = "br_preset_8";

    // `extension`: the host build's bar; it behaves the same.
    explicit QBBrushControlController(bool extension = false, QObject* parent = nullptr);
    ~QBBrushControlController() override;

    // The bar (kWidth x kHeight at first), built on first use.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    bool isExtension() const { return extension_; }

    // ---- Parts (none before `view()`) ---------------------------------------
    QBButton* showMaskButton() const { return showMaskButton_; }
    QBButton* clearButton() const { return clearButton_; }
    QBButton* invertButton() const { return invertButton_; }
    QBButton* fillButton() const { return fillButton_; }
    QBButton* fillLuminanceButton() const { return fillLuminanceButton_; }
    QBButton* applyButton() const { return applyButton_; }
    QBButton* cancelButton() const { return cancelButton_; }
    // Opens the brush popover; the owner installs its action.
    QBButton* dropdownButton() const { return dropdownButton_; }
    QLabel* brushImageView() const { return brushImageView_; }
    QWidget* brushView() const { return brushView_; }
    QWidget* gradientView() const { return gradientView_; }
    QBInfoBarSizeControlView* radiusControl() const { return radiusControl_; }
    QBInfoBarSizeControlView* opacityControl() const { return opacityControl_; }
    QBInfoBarSizeControlView* softnessControl() const { return softnessControl_; }
    QBInfoBarControlView* gradientOpacityControlView() const { return gradientOpacityControl_; }
    QBInfoBarControlView* angleControlView() const { return angleControl_; }
    QBInfoBarZoomControlView* zoomView() const { return zoomView_; }
    QWidget* middleView() const { return middleView_; }
    // Replaces the optional view in the middle of the bar (none removes it);
    // it is centred but never overlaps the brush group.
    void setMiddleView(QWidget* view);

    // ---- Document -----------------------------------------------------------
    // The stack of the shown document (mask overlay, luminosity fill, redisplay).
    void setLayerController(std::shared_ptr<QBLayerController> controller);
    const std::shared_ptr<QBLayerController>& layerController() const { return layerController_; }

    // ---- Modes --------------------------------------------------------------
    void setGradientModeActive(bool active);
    bool gradientModeActive() const;
    // Closes the pop-up sliders of all six controls.
    void hideAllPopups();

    // ---- Brush values -------------------------------------------------------
    int brushSize() const;
    int opacity() const;
    int softness() const;
    // Set the control, then write the mask.
    void setBrushSize(int size);
    void setOpacity(int opacity);
    void setSoftness(int softness);
    void increaseRadius() { changeRadiusBy(kSizeStep); }
    void decreaseRadius() { changeRadiusBy(-kSizeStep); }
    void increaseSoftness() { changeSoftnessBy(kSoftnessStep); }
    void decreaseSoftness() { changeSoftnessBy(-kSoftnessStep); }
    // New value clamped to [10, 400] (Size) or [0, 100] (Softness) in single
    // precision and cut to a whole number.
    void changeRadiusBy(double delta);
    void changeSoftnessBy(double delta);
    // The brush picture by its name in the image store.
    void setBrushImage(const QString& name);
    QString brushImageName() const { return brushImageName_; }
    // Writes the brush into the active layer's mask, refreshes the cursors
    // and posts the cursor notification (also without an active layer).
    void updateMaskValues();
    bool penAdjustOpacity() const { return penAdjustOpacity_; }
    void setPenAdjustOpacity(bool on);
    bool penAdjustRadius() const { return penAdjustRadius_; }
    void setPenAdjustRadius(bool on);
    // Whether the pop-up slider of Size, Opacity or Softness is being moved;
    // a control whose slider was never opened is idle.
    bool isAdjusting() const;
    // A new image: the brush controls take the active mask's values, Angle
    // 180 and gradient Opacity 100 (the stored gradient opacity and tilt stay).
    void validateSliderValues();
    // Another layer became active.
    void layerChanged(const std::shared_ptr<QBLayer>& current, const std::shared_ptr<QBLayer>& previous);

    // ---- Mask commands (on the active layer's mask) -------------------------
    void clearMask();
    void invertMask();
    void fillMask();
    void fillLuminance();
    // Flips the Show Mask button and does what it does.
    void toggleShowMask();
    // The Show Mask button's action: the stack shows the mask as it is pushed.
    void showMaskButtonChanged(bool pushed);
    bool showMaskEnabled() const { return showMaskEnabled_; }

    // ---- Tool flags and cursors ---------------------------------------------
    bool eraseMaskEnabled() const { return eraseMaskEnabled_; }
    void setEraseMaskEnabled(bool on);
    bool optionKeyPressed() const { return optionKeyPressed_; }
    // Posts and refreshes only on a change.
    void setOptionKeyPressed(bool on);
    // The brush cursor (erase look flipped while Option is held); none
    // without an active layer or with a brush radius of 0. A brush too large
    // for a real cursor gives the small cross: the canvas draws
    // `brushOverlayImage` at the pointer then.
    std::optional<QCursor> currentBrushCursorInAdjustMode(bool adjust) const;
    // The brush picture the canvas draws itself when it is too large for a
    // cursor; null otherwise.
    QImage brushOverlayImage(bool adjust) const;
    // Size and Softness drag with the brush cursor, Opacity with the
    // left-right cursor.
    void updateCursors();

    // ---- Gradient -----------------------------------------------------------
    void apply();
    void cancel();
    double gradientOpacity() const { return gradientOpacity_; }
    // Stores and sends code 3 when it differs; leaves the control alone.
    void setGradientOpacity(double opacity);
    double tiltInRadians() const { return tiltInRadians_; }
    // Nothing when equal. Stores the tilt (modulo 2 pi) and shows the angle
    // on screen plus 180 degrees, folded into [0, 360].
    void setTiltInRadians(double tilt);
    double angleCorrection() const { return angleCorrection_; }
    void setAngleCorrection(double radians) { angleCorrection_ = radians; }

    // ---- Zoom ---------------------------------------------------------------
    void setMinZoom(double minZoom, double maxZoom);
    // Shows the percent rounded to a whole number.
    void setZoom(double percent);
    int zoom() const;

    std::function<void(int code, double value)> callback;
    std::function<void(int percent)> zoomSwitchCallback;

public Q_SLOTS:
    // Actions of the controls.
    void sliderChanged(QBCellView* control);
    void valueChanged(QBCellView* control);
    void angleChanged(QBCellView* control);
    void zoomChanged(QBCellView* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    void layoutBar();
    void validateMiddleViewFrame();
    void send(int code, double value);
    std::shared_ptr<QBMask> activeMask() const;
    bool brushLooksErasing() const;
    void postCursorChange();
    template <class Fn>
    void onThisThread(Fn fn);

    // The last cursor and overlay drawn, kept while the brush they show is
    // the same (the canvas asks on every pointer move).
    struct CursorKey {
        double diameter = -1, softness = -1;
        bool erase = false, adjust = false, fits = false;
        bool operator==(const CursorKey&) const = default;
    };
    mutable CursorKey cursorKey_, overlayKey_;
    mutable std::optional<QCursor> cursor_;
    mutable QImage overlay_;

    bool extension_ = false;
    QWidget* view_ = nullptr;
    QBButton *showMaskButton_ = nullptr, *clearButton_ = nullptr, *invertButton_ = nullptr;
    QBButton *fillButton_ = nullptr, *fillLuminanceButton_ = nullptr;
    QBButton *applyButton_ = nullptr, *cancelButton_ = nullptr, *dropdownButton_ = nullptr;
    QLabel* brushImageView_ = nullptr;
    QWidget* brushView_ = nullptr;
    QWidget* gradientView_ = nullptr;
    QBInfoBarSizeControlView *radiusControl_ = nullptr, *opacityControl_ = nullptr, *softnessControl_ = nullptr;
    QBInfoBarControlView *gradientOpacityControl_ = nullptr, *angleControl_ = nullptr;
    QBInfoBarZoomControlView* zoomView_ = nullptr;
    QPointer<QWidget> middleView_;
    QString brushImageName_;

    std::shared_ptr<QBLayerController> layerController_;
    umbrix::ObserverToken newImageObservation_;
    umbrix::ObserverToken layerObservation_;
    bool eraseMaskEnabled_ = false;
    bool optionKeyPressed_ = false;
    bool showMaskEnabled_ = false;
    bool penAdjustOpacity_ = false;
    bool penAdjustRadius_ = false;
    double gradientOpacity_ = 1.0;
    double tiltInRadians_ = 0;
    double angleCorrection_ = 0;
};
