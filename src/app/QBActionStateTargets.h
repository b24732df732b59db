#pragma once
// What the tool-state machine (QBActionStateController) and the key handling
// (QBKeyShortcuts) act on: the canvas, the side panel and the preset strip,
// the bars under the canvas, the top bar's buttons, the document and the
// menus. The main window implements it over its parts
// (QBMainWindowStateTargets); tests give recording fakes.
//
// Main thread only.
#include <QString>
#include <memory>

class QBAbstractButton;
class QBCropDescription;
class QBLayerController;
class QBMask;
class QWidget;

namespace umbrix {
class UndoManager;
}

// The mask and brush commands of the brush and gradient tool bar.
class QBBrushCommandsPart {
public:
    virtual ~QBBrushCommandsPart() = default;
    virtual void setEraseMaskEnabled(bool on) = 0;
    virtual bool eraseMaskEnabled() const = 0;
    virtual void setGradientModeActive(bool active) = 0;
    virtual bool gradientModeActive() const = 0;
    virtual bool showMaskEnabled() const = 0;
    virtual void toggleShowMask() = 0;
    virtual void clearMask() = 0;
    virtual void invertMask() = 0;
    virtual void fillMask() = 0;
    virtual void fillLuminance() = 0;
    virtual void increaseRadius() = 0;
    virtual void decreaseRadius() = 0;
    virtual void increaseSoftness() = 0;
    virtual void decreaseSoftness() = 0;
    virtual void hideAllPopups() = 0;
    virtual void setOptionKeyPressed(bool pressed) = 0;
    // 0 to 100.
    virtual void setOpacity(int opacity) = 0;
    virtual int opacity() const = 0;
};

class QBActionStateTargets {
public:
    enum class Button { Move, Draw, Erase, Gradient, Crop, QuickCompare, DetailedCompare, ZoomPreview, Undo, Redo, Share };

    virtual ~QBActionStateTargets() = default;

    // ---- The canvas ----
    virtual signed char canvasActionState() const = 0;
    virtual void setCanvasActionState(signed char state) = 0;
    virtual bool isMoveModeEnabled() const = 0;
    virtual void setQuickPreviewEnabled(bool on) = 0;
    virtual void setGrayscalePreviewImage(bool on) = 0;
    // 0 one picture, 1 and 2 the two compare layouts.
    virtual signed char compareMode() const = 0;
    virtual signed char lastCompareMode() const = 0;
    virtual void setCompareMode(signed char mode) = 0;
    virtual bool isZoomPreviewVisible() const = 0;
    virtual void toggleZoomPreviewEnabled(bool enabled) = 0;
    // Arms the canvas's centre pick (its clicks reach `centerPicked`) or
    // disarms it.
    virtual void setCenterPickArmed(bool armed) = 0;
    virtual bool isModifyingImageView() const = 0;
    virtual void setCanvasCropDescription(const QBCropDescription& description) = 0;
    virtual void resetGradientView() = 0;

    // ---- The side panel and the preset strip ----
    virtual bool layerControlsExpanded() const = 0;
    // Without animation.
    virtual void setLayerControlsExpanded(bool expanded) = 0;
    virtual bool adjustersEnabled() const = 0;
    // The adjusters and the styles alike.
    virtual void setAdjustersEnabled(bool enabled) = 0;
    virtual bool layerControlsEnabled() const = 0;
    virtual void setLayerControlsEnabled(bool enabled) = 0;
    virtual bool histogramControlsEnabled() const = 0;
    virtual void setHistogramControlsEnabled(bool enabled) = 0;
    virtual bool stylesVisible() const = 0;
    virtual void toggleStyles() = 0;
    // 124 right, 123 left.
    virtual void movePresetStrip(int keyCode) = 0;

    // ---- The bars under the canvas ----
    virtual bool isExifViewVisible() const = 0;
    virtual void setExifViewVisible(bool visible) = 0;
    // The EXIF bar's zoom control.
    virtual void setExifShowZoom(bool show) = 0;
    virtual bool isBrushViewVisible() const = 0;
    // Shown: the bar's view takes the keyboard focus.
    virtual void setBrushViewVisible(bool visible) = 0;
    virtual bool isCropBarVisible() const = 0;
    virtual void setCropBarVisible(bool visible) = 0;
    virtual void setCropBarCropDescription(const QBCropDescription& description) = 0;
    virtual QBBrushCommandsPart* brushCommands() = 0;
    virtual void hideBrushContextController() = 0;
    // The compare-layout switch button on the EXIF bar: shown or hidden, and
    // its pictogram's name.
    virtual void setSwitchButton(bool shown, const QString& pictogram) = 0;

    // ---- The top bar ----
    // Null for a button this window does not have.
    virtual QBAbstractButton* button(Button which) = 0;
    // Views whose subviews are enabled and disabled as one group.
    virtual QWidget* applyCancelContainer() = 0;
    virtual QWidget* previewControlButtonContainer() = 0;
    // View > Detailed Compare (item 213): its check mark.
    virtual void setDetailedCompareMenuChecked(bool on) = 0;

    // ---- The document ----
    virtual umbrix::UndoManager* undoManager() = 0;
    virtual std::shared_ptr<QBLayerController> layerController() = 0;
    virtual std::shared_ptr<QBMask> activeMask() = 0;
    // Host (plug-in) mode: no crop.
    virtual bool isHostMode() const = 0;
    // The library-extension build registers no undo steps for tool switches.
    virtual bool isExtensionBuild() const = 0;
};
