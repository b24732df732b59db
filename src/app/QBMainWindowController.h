#pragma once
// The editing window: the top bar, the canvas, the bars under it (EXIF
// information, brush tools, crop), the side panel on the right, the preset
// strip at the bottom and an empty left panel, and what binds them to the
// shown document.
//
// The constructor builds the window's views (what an interface file would
// hold); awakeFromNib composes them once: it makes the sub-controllers (each
// on first use, kept for the life of the window), puts their views in place
// and installs every callback. setDocument hands a document's layer stack to
// all of them, resets the tools and loads the picture under a "Loading..."
// sheet. The crop bar, the brush tool bar and the brush popover come from the
// factories of QBMainWindowParts.
//
// Main thread only.
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/QBMainWindowControllerBase.h"
#include "platform/foundation/ObserverToken.h"

class QAbstractButton;
class QAction;
class QBAbstractButton;
class QBActionStateController;
class QBBackgroundView;
class QBBrushBarPart;
class QBBrushPopoverPart;
class QBButton;
class QBCanvasPart;
class QBCropBarPart;
class QBExifInfoBarController;
class QBExportController;
class QBExtentionMainWindow;
class QBImage;
class QBLayerController;
class QBLayersViewController;
class QBMainWindowMenus;
class QBMainWindowStateTargets;
class QBPresetCollectionController;
class QBPresetsAdjustController;
class QBPreviewController;
class QBTopBarView;
class QLabel;
class QMenu;
class QMouseEvent;
class QVariantAnimation;

class QBMainWindowController : public QBMainWindowControllerBase {
    Q_OBJECT
public:
    static constexpr const char* kFrameAutosaveName = "VelmoraMainWindow";
    static constexpr int kTopBarHeight = 50;
    static constexpr int kBrushBarHeight = 34;
    static constexpr int kLeftPanelWidth = 200;
    // Animated frame changes.
    static constexpr int kAnimationMs = 250;
    // The brush popover: its offset from the clicked point and the margin
    // that closes it.
    static constexpr int kPopoverMarginX = 26;
    static constexpr int kPopoverMarginY = 20;
    static constexpr int kDropdownShift = 104;

    QBMainWindowController();
    ~QBMainWindowController() override;

    QWidget* window() override;
    QWidget* contentView() const { return content_; }

    // Composes the window; only the first call does anything.
    void awakeFromNib();
    bool isAlreadyLoaded() const { return isAlreadyLoaded_; }
    void setIsAlreadyLoaded(bool loaded) { isAlreadyLoaded_ = loaded; }

    // ---- Sub-controllers: made on first use, replaced without set-up ----
    QBPresetsAdjustController* presetsAdjustController();
    void setPresetsAdjustController(QBPresetsAdjustController* controller);
    QBExifInfoBarController* exifInfoBarController();
    void setExifInfoBarController(QBExifInfoBarController* controller);
    QBPreviewController* previewController();
    void setPreviewController(QBPreviewController* controller);
    QBCropBarPart* cropBarController();
    void setCropBarController(std::unique_ptr<QBCropBarPart> controller);
    QBBrushBarPart* brushControlController();
    void setBrushControlController(std::unique_ptr<QBBrushBarPart> controller);
    QBPresetCollectionController* presetCollectionController();
    void setPresetCollectionController(QBPresetCollectionController* controller);
    QBBrushPopoverPart* brushContextController();
    void setBrushContextController(std::unique_ptr<QBBrushPopoverPart> controller);
    QBLayersViewController* layersViewController();
    // The canvas's tool side (over the preview controller unless replaced).
    QBCanvasPart* canvas();
    void setCanvas(std::unique_ptr<QBCanvasPart> canvas);

    // The interface names of the bars in this build.
    static QString cropBarInterfaceName();
    static QString brushBarInterfaceName();

    // ---- Document ----
    void setDocument(std::shared_ptr<QBDocument> document) override;
    // What the load completion does with the loaded picture (null: not read).
    void loadDidFinish(const std::shared_ptr<QBImage>& image);
    std::shared_ptr<QBLayerController> layerController() const;
    void showBrokenImageAlertWithImagePath(const QString& path) override;
    // How the process ends after a failed load in host mode (status 1).
    void setExitHandler(std::function<void(int status)> handler) { exitHandler_ = std::move(handler); }

    // ---- Export (the save dialog with the export options) ----
    QBExportController* exportController();
    void exportImage();

    // ---- Launch arguments ----
    bool pluginMode() const { return pluginMode_; }
    void setPluginMode(bool on) { pluginMode_ = on; }
    bool isPhotoshopPlugin() const { return isPhotoshopPlugin_; }
    void setIsPhotoshopPlugin(bool on) { isPhotoshopPlugin_ = on; }
    bool optionKeyPressed() const;
    void setOptionKeyPressed(bool pressed);

    // ---- Tool state (QBActionStateController; these forward to it) ----
    // 0 move, 1 brush, 2 erase, 3 gradient, 4 crop.
    QBActionStateController* actionStates() const;
    QBMainWindowStateTargets* actionStateTargets() const { return stateTargets_.get(); }
    signed char actionState() const;
    signed char previousActionState() const;
    void toggleActionState(signed char state);
    bool isGradientMode() const override;
    bool isCropMode() const override;
    void turnOffCompare() override;

    // ---- Batch processing (QBMainWindowBatch.cpp) ----
    // Opens the batch window with a new settings view and the image-process
    // block; the layer coordinator posts nothing while it is open.
    void openBatchProcessingWindow();

    // ---- Callbacks (public so that tests drive them) ----
    void cropBarDidReport(int code, QBCropBarPart* bar);
    void brushBarDidReport(int code, double value);
    void canvasDidDraw(int phase, double x, double y, double scale, double pressure);
    double brushRadius();
    void canvasDidRightClick(QMouseEvent* event, bool insidePreview);
    // The context menu of a right click outside the picture (tests replace
    // how it is shown).
    void setContextMenuRunner(std::function<void(QMenu* menu, QPoint globalPosition)> runner) {
        contextMenuRunner_ = std::move(runner);
    }

    // ---- Panels ----
    void setLeftViewVisible(bool visible, bool animated);
    void setRightViewVisible(bool visible, bool animated);
    void setBottomViewVisible(bool visible, bool animated);
    bool rightBarVisible() const { return rightBarVisible_; }
    // The preset strip's offset: 0 shown, minus its height hidden.
    double bottomConstraint() const { return bottomConstraint_; }

    // ---- Backgrounds ----
    static const QStringList& backgroundNames();
    static QString localizedBackgroundName(const QString& name);
    // `sender` carries the name as its data; none restores the stored one.
    void selectBackground(QAction* sender);
    // A new menu of the four backgrounds (null in the extension build).
    QMenu* makeBackgroundSelectionMenu();
    QString backgroundName() const;

    // ---- Brush popover ----
    void showBrushContextControllerAtPoint(QPoint windowPoint, QWidget* clickView);
    void showBrushContextMenuFromButton(QAbstractButton* button);
    void hideBrushContextController();
    bool isBrushContextShown() const;

    // ---- Host mode (the Apply and Cancel buttons, what the load completion schedules) ----
    // User default: true once the installer's explanation has been shown.
    static constexpr const char* kApplicationIsNotFirstTimeRunningKey = "ApplicationIsNotFirstTimeRunning";
    // The plug-in's name for the installer.
    static constexpr const char* kPluginApplicationName = "Umbrix";
    // Apply: renders the export image, writes it over the host's file in the
    // source's type (TIFF with an extras path), hands the layer stack back,
    // tells the host and ends the application. A write that fails shows
    // "Image cannot be saved" and keeps the window for another try or
    // Cancel; in an automatic run a failed render or write tells the host
    // "cancel" then "ok" and ends with status 1. Runs one turn after a load
    // when the host owner 1 asked for automatic processing.
    void applyPlugin();
    void setApplyPluginHandler(std::function<void()> handler) { applyPluginHandler_ = std::move(handler); }
    // Cancel: tells the host (cancel, then ok) when the window runs for a
    // host, closes the document (its working copy goes) and ends the
    // application; the host's file is not written.
    void cancelPlugin();
    // The installer window over this one (nothing in the extension build).
    void installPlugins();
    // The plug-in installer check; runs one turn after a load outside host
    // mode and the extension build: the first time an explanation and the
    // installer window, later a check of the installed plug-in.
    void checkPluginsInstaller();
    void setPluginsInstallerCheck(std::function<void()> check) { pluginsInstallerCheck_ = std::move(check); }
    // The installer's identifier (a setting of the build).
    static QString installerUUID();

    // While a progress sheet shows the window keeps its size.
    QSize windowWillResize(QSize proposed) const;

    // ---- Menus: preparation, validation and commands ----
    QBMainWindowMenus& menus();
    bool validateMenuItem(QAction* item) override;
    bool performMenuAction(QAction* item) override;

    // ---- Views (the outlets) ----
    QWidget* leftViewContainer() const { return leftViewContainer_; }
    QWidget* rightViewContainer() const { return rightViewContainer_; }
    QWidget* bottomViewContainer() const { return bottomViewContainer_; }
    QWidget* imageViewContainer() const { return imageViewContainer_; }
    QWidget* brushViewContainer() const { return brushViewContainer_; }
    QBTopBarView* topBarView() const { return topBarView_; }
    QBBackgroundView* backgroundView() const { return backgroundView_; }
    QWidget* exportLoadContainer() const { return exportLoadContainer_; }
    QWidget* applyCancelContainer() const { return applyCancelContainer_; }
    QWidget* previewControlButtonContainer() const { return previewControlButtonContainer_; }
    QBButton* cropButton() const { return cropButton_; }
    QBButton* appCenterButton() const { return appCenterButton_; }
    QBButton* rightPanelToggleButton() const { return rightPanelToggleButton_; }
    QBButton* quickCompareButton() const { return quickCompareButton_; }
    QBButton* detailedCompareButton() const { return detailedCompareButton_; }
    QBButton* histogramButton() const { return histogramButton_; }
    QBButton* zoomPreviewButton() const { return zoomPreviewButton_; }
    QBButton* shareButton() const { return shareButton_; }
    QBButton* undoButton() const { return undoButton_; }
    QBButton* redoButton() const { return redoButton_; }

    QBButton* applyPluginButton() const { return applyPluginButton_; }
    QBButton* cancelPluginButton() const { return cancelPluginButton_; }
    QLabel* logoImageView() const { return logoImageView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class QBMainWindowStateTargets;
    class PreviewCanvas;
    class PopoverMonitor;
    class WindowGuard;
    void windowWillBeDeleted();

    void buildViews();
    void layoutContent();
    QRect leftFrame(bool visible) const;
    QRect rightFrame(bool visible) const;
    void placeBottom();
    void setFrames(const QList<QPair<QWidget*, QRect>>& frames, bool animated);
    void observeDocument(const std::shared_ptr<QBDocument>& document);
    void validateUndoRedo();
    void updateShowMaskItem();
    void configureForActionState(signed char state);
    void cropChanged();
    std::shared_ptr<class QBMask> activeMask() const;
    // A slider of the brush tool bar or of its popover is being dragged.
    bool brushIsAdjusting();
    bool closePopoverForClick(QObject* target, QMouseEvent* event);

    QPointer<QBExtentionMainWindow> window_;
    QPointer<WindowGuard> guard_;
    bool windowGone_ = false;
    QWidget* content_ = nullptr;
    QBTopBarView* topBarView_ = nullptr;
    QWidget* leftViewContainer_ = nullptr;
    QWidget* rightViewContainer_ = nullptr;
    QWidget* bottomViewContainer_ = nullptr;
    QWidget* imageViewContainer_ = nullptr;
    QWidget* brushViewContainer_ = nullptr;
    QBBackgroundView* backgroundView_ = nullptr;
    QWidget* exportLoadContainer_ = nullptr;
    QWidget* applyCancelContainer_ = nullptr;
    QWidget* previewControlButtonContainer_ = nullptr;
    QLabel* logoImageView_ = nullptr;
    QBButton* rightPanelToggleButton_ = nullptr;
    QBButton* applyPluginButton_ = nullptr;
    QBButton* cancelPluginButton_ = nullptr;
    QBButton* switchButton_ = nullptr;
    QBButton* zoomPreviewButton_ = nullptr;
    QBButton* quickCompareButton_ = nullptr;
    QBButton* detailedCompareButton_ = nullptr;
    QBButton* moveButton_ = nullptr;
    QBButton* drawButton_ = nullptr;
    QBButton* eraseButton_ = nullptr;
    QBButton* gradientButton_ = nullptr;
    QBButton* cropButton_ = nullptr;
    QBButton* histogramButton_ = nullptr;
    QBButton* undoButton_ = nullptr;
    QBButton* redoButton_ = nullptr;
    QBButton* shareButton_ = nullptr;
    QBButton* openImageButton_ = nullptr;
    QBButton* batchProcessingButton_ = nullptr;
    QBButton* appCenterButton_ = nullptr;

    QBPresetsAdjustController* presetsAdjustController_ = nullptr;
    QBExifInfoBarController* exifInfoBarController_ = nullptr;
    QBPreviewController* previewController_ = nullptr;
    std::unique_ptr<QBCropBarPart> cropBarController_;
    std::unique_ptr<QBBrushBarPart> brushControlController_;
    QBPresetCollectionController* presetCollectionController_ = nullptr;
    std::unique_ptr<QBBrushPopoverPart> brushContextController_;
    std::unique_ptr<QBCanvasPart> canvas_;
    QBExportController* exportController_ = nullptr;

    bool isAlreadyLoaded_ = false;
    bool pluginMode_ = false;
    bool isPhotoshopPlugin_ = false;
    bool rightBarVisible_ = true;
    bool leftBarVisible_ = false;
    double bottomConstraint_ = 0;
    QVariantAnimation* bottomAnimation_ = nullptr;
    // The tool states, the key shortcuts and their wiring.
    std::unique_ptr<QBMainWindowStateTargets> stateTargets_;

    // The brush popover's monitor (an application-wide event filter).
    std::unique_ptr<PopoverMonitor> brushContextControllerMonitor_;
    QPointer<QWidget> popoverClickView_;

    umbrix::ObserverToken cropObservers_[3];
    umbrix::ObserverToken checkpointObserver_;
    umbrix::ObserverToken showMaskObserver_;
    std::function<void(int)> exitHandler_;
    std::function<void()> applyPluginHandler_;
    std::function<void()> pluginsInstallerCheck_;
    std::function<void(QMenu*, QPoint)> contextMenuRunner_;
    quint64 loadGeneration_ = 0;
    QBMainWindowMenus* menus_ = nullptr;
    // An Apply is rendering or writing: another press waits for it.
    bool applying_ = false;
};
