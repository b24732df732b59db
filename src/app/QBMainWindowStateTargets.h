#pragma once
// The editing window's side of the tool states and the key shortcuts: the
// targets of QBActionStateController over the window's parts, the wiring of
// the tool, compare, navigator and undo buttons, the compare-layout switch
// button on the EXIF bar, the top bar's background, the crop progress sheet,
// the centre pick on the canvas, the View menu's compare and styles items,
// and the window's key events (Tab taken before focus navigation).
//
// A brush tool bar part that also implements QBBrushCommandsPart takes the
// mask and brush commands; any other has them answered by a plain stand-in
// that only keeps the values.
//
// Main thread only; owned by the window controller, gone before its window.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/QBActionStateTargets.h"

class QBActionStateController;
class QBButton;
class QBKeyShortcuts;
class QBMainWindowController;

class QBMainWindowStateTargets final : public QObject, public QBActionStateTargets {
public:
    explicit QBMainWindowStateTargets(QBMainWindowController* window);
    ~QBMainWindowStateTargets() override;

    QBActionStateController* states() const { return states_.get(); }
    QBKeyShortcuts* shortcuts() const { return shortcuts_.get(); }

    // At window load, once the parts are in place: wires the buttons, makes
    // the switch button and the top bar's background, shows the styles
    // item's key, and offers the controller to the panels.
    void install();
    // The top bar's background ("top_bar_bottom").
    void configureTopBar();
    // The switch button on the EXIF bar, made once (hidden).
    void configureSwitchButton();
    QBButton* switchButton() const { return switchButton_; }
    // View > Toggle Styles (item 514000) shows Tab beside its title; the
    // toggle itself stays with the key release.
    void updateKeyEquivalentForToggleStylesMenuItem();

    // The crop progress sheet: titled with the overridden message when one
    // is set, else "Cropping...".
    void applyingCropDidStart();
    void applyingCropDidFinish();
    QString overriddenProgressMessage() const { return overriddenProgressMessage_; }
    void setOverriddenProgressMessage(const QString& message) { overriddenProgressMessage_ = message; }

    // ---- QBActionStateTargets ----
    signed char canvasActionState() const override;
    void setCanvasActionState(signed char state) override;
    bool isMoveModeEnabled() const override;
    void setQuickPreviewEnabled(bool on) override;
    void setGrayscalePreviewImage(bool on) override;
    signed char compareMode() const override;
    signed char lastCompareMode() const override;
    void setCompareMode(signed char mode) override;
    bool isZoomPreviewVisible() const override;
    void toggleZoomPreviewEnabled(bool enabled) override;
    void setCenterPickArmed(bool armed) override;
    bool isModifyingImageView() const override;
    void setCanvasCropDescription(const QBCropDescription& description) override;
    void resetGradientView() override;
    bool layerControlsExpanded() const override;
    void setLayerControlsExpanded(bool expanded) override;
    bool adjustersEnabled() const override;
    void setAdjustersEnabled(bool enabled) override;
    bool layerControlsEnabled() const override;
    void setLayerControlsEnabled(bool enabled) override;
    bool histogramControlsEnabled() const override;
    void setHistogramControlsEnabled(bool enabled) override;
    bool stylesVisible() const override;
    void toggleStyles() override;
    void movePresetStrip(int keyCode) override;
    bool isExifViewVisible() const override;
    void setExifViewVisible(bool visible) override;
    void setExifShowZoom(bool show) override;
    bool isBrushViewVisible() const override;
    void setBrushViewVisible(bool visible) override;
    bool isCropBarVisible() const override;
    void setCropBarVisible(bool visible) override;
    void setCropBarCropDescription(const QBCropDescription& description) override;
    QBBrushCommandsPart* brushCommands() override;
    void hideBrushContextController() override;
    void setSwitchButton(bool shown, const QString& pictogram) override;
    QBAbstractButton* button(Button which) override;
    QWidget* applyCancelContainer() override;
    QWidget* previewControlButtonContainer() override;
    void setDetailedCompareMenuChecked(bool on) override;
    umbrix::UndoManager* undoManager() override;
    std::shared_ptr<QBLayerController> layerController() override;
    std::shared_ptr<QBMask> activeMask() override;
    bool isHostMode() const override;
    bool isExtensionBuild() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PlainBrushCommands;

    QBMainWindowController* window_;
    std::shared_ptr<QBActionStateController> states_;
    std::unique_ptr<QBKeyShortcuts> shortcuts_;
    std::unique_ptr<PlainBrushCommands> plainBrush_;
    QPointer<QBButton> switchButton_;
    QString overriddenProgressMessage_;
    QString switchPictogram_;
    bool installed_ = false;
};
