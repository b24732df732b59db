/*
 * Builds one editing window in code and joins its canvas, tool bars, panels and preset strip to
 * the document's layer stack. The constructor makes the bare views, awakeFromNib fills them with
 * the lazily made sub-controllers and connects the buttons, and setDocument then hands a
 * document's stack to the parts and starts loading its picture. Canvas strokes and gradients go to
 * the active layer's mask, while the bars report numbered codes that are turned into canvas, stack
 * or tool-state calls. Parts refer to one another and to views inside the window, so teardown
 * follows a fixed order, whether the controller or the window goes first.
 */
#include "app/QBMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/QBActionStateController.h"
#include "app/QBDocumentController.h"
#include "app/QBExtentionMainWindow.h"
#include "app/QBLaunchTabImage.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowMenus.h"
#include "app/QBMainWindowImages.h"
#include "app/QBMainWindowParts.h"
#include "app/QBMainWindowStateTargets.h"
#include "app/QBTopBarView.h"
#include "app/export/QBExportController.h"
#include "app/share/QBWindowShareHost.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "document/QBProgress.h"
#include "document/QBUserInteraction.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UndoCheckpoint.h"
#include "platform/services/QBLaunchTab.h"
#include "platform/services/QBNewsScreen.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/QBStatistics.h"
#include "presets/QBPresetManager.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/infobar/QBExifInfoBarController.h"
#include "ui/canvas/navigator/QBZoomViewController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBViewAdditional.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/layers/QBLayersViewController.h"
#include "ui/panels/side/QBPresetsAdjustController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"

namespace {

// selectBackground puts this name in place of an unlisted one without checking it again, so it has
// to stay in the list of backgroundNames().
constexpr char kDefaultBackground[] = "back_dark_grey";
// Joined with kFrameAutosaveName to form the settings key of the window frame. The close handler
// writes under it and awakeFromNib reads it back, so both must build the key the same way.
constexpr char kFrameKeyPrefix[] = "NSWindow Frame ";
// These four values repeat the constants of the same names in QBMainMenu. They have to stay equal,
// because items are looked up here by tag and a differing value would find nothing or add a second
// item.
constexpr qint64 kViewMenuTag = 6;
constexpr qint64 kBackgroundItemTag = 7;
constexpr qint64 kLayersMenuTag = 400000;
constexpr qint64 kShowMaskItemTag = 401301;

QString localized(const char* text) { return QString::fromStdString(umbrix::localized(text)); }

// Puts `view` into `container`, following its bounds; views added later lie
// on top of earlier ones.
void fill(QWidget* container, QWidget* view) {
    // A part may have no view; the container then stays as it is and gets no layout.
    if (!container || !view) return;
    // A widget holds a single layout, so the first call installs the stack and later calls for the
    // same container reuse it. The container must therefore have either no layout or a stacked
    // one.
    auto* stack = qobject_cast<QStackedLayout*>(container->layout());
    if (!stack) {
        stack = new QStackedLayout(container);
        // The default mode shows just the current page. With StackAll the pages stay visible
        // together, which lets several bars share one container and be shown or hidden on their
        // own.
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
    }
    view->setParent(container);
    view->setGeometry(container->rect());
    stack->addWidget(view);
    // Changing a widget's parent hides it, so it has to be shown again after the move.
    view->show();
    view->raise();
}

// A width of 0 derives one from the title: 8 pixels a character plus 20, and at least 36. "Open"
// gives 4 * 8 + 20 = 52, while an empty title gives 20 and is raised to 36. A positive width is
// used as it is, even below 36.
QBButton* makeButton(QWidget* parent, const char* name, const QString& title, int width = 0) {
    auto* b = new QBButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setTitle(title);
    b->setFontSize(12);
    b->setFontColor(QColor(210, 210, 210));
    b->setSelectedFontColor(QColor(255, 255, 255));
    b->resize(width > 0 ? width : std::max(36, int(title.size()) * 8 + 20), 30);
    return b;
}

}  // namespace

// ---- The canvas's tool side over the preview controller ----

class QBMainWindowController::PreviewCanvas final : public QBCanvasPart {
public:
    explicit PreviewCanvas(QBPreviewController* preview) : preview_(preview) {}
    void setZoom(long long percent) override { preview_->setZoom(percent); }
    void setCropDescription(const QBCropDescription& description) override { preview_->setCropDescription(description); }
    std::shared_ptr<QBCropDescription> cropDescription() const override { return preview_->cropDescription(); }
    void prepareForCropModification() override { preview_->prepareForCropModification(); }
    umbrix::Size minimumCropSize() const override { return preview_->minimumCropSize(); }
    void setGradientTiltInRadians(double tilt) override { preview_->setGradientTiltInRadians(tilt); }
    double gradientTiltCorrection() const override { return preview_->gradientTiltCorrection(); }
    void sendGradientCallback() override { preview_->sendGradientCallback(); }
    void resetGradientView() override { preview_->resetGradientView(); }

private:
    // The canvas does not own the preview. The forwarding calls above use the pointer without
    // testing it, so canvas_ has to be dropped before the preview is deleted; both teardown paths
    // keep that order.
    QPointer<QBPreviewController> preview_;
};

// ---- The brush popover's monitor: an application-wide mouse-down filter ----

class QBMainWindowController::PopoverMonitor final : public QObject {
public:
    explicit PopoverMonitor(QBMainWindowController* owner) : owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sits on the application and sees the events of all its objects. Qt delivers a
        // press to the native window object before the widget under the pointer, and skipping
        // non-widgets keeps that first delivery from being taken for the click.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
        // True swallows the press before the widget sees it; false lets it go on to its target.
        return owner_->closePopoverForClick(watched, mouse);
    }

private:
    // A plain pointer is enough because the controller's destructor goes through
    // hideBrushContextController, which takes the filter off the application before the controller
    // is gone.
    QBMainWindowController* owner_;
};

// ---- The window's first child: when the window is deleted from outside,
// the parts that live in it go first, while their views still exist ----

class QBMainWindowController::WindowGuard final : public QObject {
public:
    WindowGuard(QWidget* window, QBMainWindowController* owner) : QObject(window), owner_(owner) {}
    ~WindowGuard() override {
        // The pointer is empty when the controller itself is deleting the window: its destructor
        // clears it first, so the teardown does not run a second time from here.
        if (owner_) owner_->windowWillBeDeleted();
    }
    QPointer<QBMainWindowController> owner_;
};

void QBMainWindowController::windowWillBeDeleted() {
    // The flag makes a repeated call harmless and also stops placeBottom, which a late animation
    // step could otherwise call on deleted views.
    if (windowGone_) return;
    windowGone_ = true;
    // The strip's animation belongs to this controller, not to the window.
    if (bottomAnimation_) bottomAnimation_->stop();
    // From here on actionStates() answers null, so tool-state calls made during the rest of the
    // teardown do nothing and read back as state 0.
    stateTargets_.reset();
    // Nothing may reach the window's views any more.
    for (umbrix::ObserverToken& token : cropObservers_) token.reset();
    checkpointObserver_.reset();
    showMaskObserver_.reset();
    // Detaches the popover's view from the canvas while both still exist and removes the
    // application filter. The popover part goes next, before the brush bar it was given, and the
    // canvas adapter before the preview it points to.
    hideBrushContextController();
    brushContextController_.reset();
    cropBarController_.reset();
    brushControlController_.reset();
    canvas_.reset();
    delete previewController_;
    // The controller's destructor deletes this pointer again; cleared, that second delete does
    // nothing.
    previewController_ = nullptr;
}

// ---- Construction: the window's views ----

QBMainWindowController::QBMainWindowController() {
    // Pictures are looked up by name from buildViews on, so they are registered before it runs.
    QBMainWindowImages::registerImages();
    buildViews();
    // Made after the views, since it is handed this controller and works on its buttons. Until
    // this line actionStates() is null and the tool state reads as 0.
    stateTargets_ = std::make_unique<QBMainWindowStateTargets>(this);
    // The default ends the event loop one turn later, so the caller, such as the failed-load path,
    // returns first. It is a stored function and can be replaced.
    exitHandler_ = [](int status) {
        QTimer::singleShot(0, QCoreApplication::instance(), [status] { QCoreApplication::exit(status); });
    };
    // The runner takes over the menu, which has no parent. popup() returns at once, so the menu
    // deletes itself when it hides; deleteLater keeps the chosen item alive until its triggered
    // handler has run.
    contextMenuRunner_ = [](QMenu* menu, QPoint at) {
        QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(at);
    };
}

QBMainWindowController::~QBMainWindowController() {
    // No notification reaches the window any more (its menu items lose it
    // with the menus part, a child of this controller, and the background
    // items' connections go with this object).
    for (umbrix::ObserverToken& token : cropObservers_) token.reset();
    checkpointObserver_.reset();
    showMaskObserver_.reset();
    // The launch tab is shared by the whole process. It is cleared only while it still points at
    // this window's button, so a registration made later by another window is left alone.
    if (QBLaunchTab::launchTabButton() == appCenterButton_) {
        QBLaunchTab::setLaunchTabButton(nullptr);
        QBLaunchTab::setImagePrepareBlock(nullptr);
    }
    // The window is deleted at the end of this destructor. Without this line its guard would call
    // back into a controller that is already partly destroyed.
    if (guard_) guard_->owner_ = nullptr;
    stateTargets_.reset();
    hideBrushContextController();
    if (window_) window_->removeEventFilter(this);
    // Compared first so that closing this window does not take the current stack away from another
    // one.
    if (QBAppContext::currentLayerController() == layerController()) QBAppContext::setCurrentLayerController(nullptr);
    // The parts' views live in the window; the parts go first.
    brushContextController_.reset();
    cropBarController_.reset();
    brushControlController_.reset();
    canvas_.reset();
    delete previewController_;
    // The pointer is null when the window was deleted from outside, and deleting null does
    // nothing.
    delete window_.data();
}

QWidget* QBMainWindowController::window() { return window_; }

void QBMainWindowController::buildViews() {
    window_ = new QBExtentionMainWindow;
    // Qt deletes children in list order. Creating the guard straight after the window, ahead of
    // the views below, lets it run while those views still exist.
    guard_ = new WindowGuard(window_, this);
    window_->setObjectName(QStringLiteral("QBMainWindow"));
    window_->setWindowTitle(QCoreApplication::applicationName());
    window_->setMinimumSize(900, 600);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a shared document controller there are no application menus, and the window is built
    // without a menu bar.
    if (QBDocumentController* c = QBDocumentController::shared()) {
        QBMainMenu& menu = c->mainMenu();
        menu.ensureTopMenu(localized("View"), kViewMenuTag);
        QMenu* layers = menu.ensureTopMenu(localized("Layers"), kLayersMenuTag);
        // The menus belong to the application and outlive a window, so a later window finds the
        // item already there and must not add another.
        if (!QBMainMenu::itemWithTag(layers, kShowMaskItemTag)) {
            QAction* show = QBMainMenu::addItem(layers, localized("Show Mask"), QStringLiteral("toggleShowMask:"), {},
                                                kShowMaskItemTag);
            show->setCheckable(true);
        }
        // Each window gets a menu bar of its own over the same shared menus.
        layout->setMenuBar(menu.makeMenuBar(window_));
    }
    content_ = new QWidget(window_);
    content_->setObjectName(QStringLiteral("contentView"));
    layout->addWidget(content_, 1);

    // Back to front: the canvas, the bars under it, the panels, the top bar.
    imageViewContainer_ = new QWidget(content_);
    imageViewContainer_->setObjectName(QStringLiteral("imageViewContainer"));
    backgroundView_ = new QBBackgroundView;
    backgroundView_->setObjectName(QStringLiteral("backgroundView"));
    fill(imageViewContainer_, backgroundView_);
    brushViewContainer_ = new QWidget(content_);
    brushViewContainer_->setObjectName(QStringLiteral("brushViewContainer"));
    bottomViewContainer_ = new QWidget(content_);
    bottomViewContainer_->setObjectName(QStringLiteral("bottomViewContainer"));
    leftViewContainer_ = new QBBackgroundView(content_);
    static_cast<QBBackgroundView*>(leftViewContainer_)->setBackgroundColor(QColor(40, 40, 40));
    leftViewContainer_->setObjectName(QStringLiteral("leftViewContainer"));
    leftViewContainer_->resize(kLeftPanelWidth, 100);
    rightViewContainer_ = new QWidget(content_);
    rightViewContainer_->setObjectName(QStringLiteral("rightViewContainer"));
    rightViewContainer_->resize(QBPresetsAdjustController::kWidth, 100);

    topBarView_ = QBTopBarView::topBarViewWithOwner(content_);
    // The factory may return nothing; a plain top bar then takes its place, so the code below can
    // rely on having one.
    if (!topBarView_) topBarView_ = new QBTopBarView(content_);
    topBarView_->setParent(content_);
    topBarView_->setObjectName(QStringLiteral("topBarView"));
    QWidget* bar = topBarView_;

    logoImageView_ = new QLabel(bar);
    logoImageView_->setObjectName(QStringLiteral("logoImageView"));
    logoImageView_->setGeometry(14, 10, 150, 30);

    exportLoadContainer_ = new QWidget(bar);
    exportLoadContainer_->setObjectName(QStringLiteral("exportLoadContainer"));
    openImageButton_ = makeButton(exportLoadContainer_, "openImageButton", localized("Open"), 56);
    shareButton_ = makeButton(exportLoadContainer_, "shareButton", localized("Export"), 60);
    batchProcessingButton_ = makeButton(exportLoadContainer_, "batchProcessingButton", localized("Batch"), 56);
    openImageButton_->move(0, 0);
    shareButton_->move(60, 0);
    batchProcessingButton_->move(124, 0);
    batchProcessingButton_->hide();
    exportLoadContainer_->setGeometry(176, 10, 130, 30);

    applyCancelContainer_ = new QWidget(bar);
    applyCancelContainer_->setObjectName(QStringLiteral("applyCancelContainer"));
    cancelPluginButton_ = makeButton(applyCancelContainer_, "cancelPluginButton", localized("Cancel"), 64);
    applyPluginButton_ = makeButton(applyCancelContainer_, "applyPluginButton", localized("Apply"), 64);
    cancelPluginButton_->move(0, 0);
    applyPluginButton_->move(70, 0);
    // This group starts at the same point as the export group, (176, 10), because awakeFromNib
    // shows just one of the two, depending on pluginMode_. Its width is the second button's offset
    // plus its width, 70 + 64 = 134, so it ends at 310, before the undo button at 318.
    applyCancelContainer_->setGeometry(176, 10, 134, 30);

    undoButton_ = makeButton(bar, "undoButton", QStringLiteral("\u21b6"), 32);
    redoButton_ = makeButton(bar, "redoButton", QStringLiteral("\u21b7"), 32);
    undoButton_->move(318, 10);
    redoButton_->move(352, 10);

    // The tools, from the left.
    int x = 404;
    // Places one tool and moves x past it with a gap of 4. With the widths below the buttons start
    // at 404, 460, 518, 576 and 652, and x ends at 706, which puts the app-centre button at 718.
    // Changing one width shifts the buttons to its right.
    const auto tool = [&](QBButton*& button, const char* name, const char* title, int width) {
        button = makeButton(bar, name, localized(title), width);
        button->move(x, 10);
        x += width + 4;
    };
    tool(moveButton_, "moveButton", "Move", 52);
    tool(drawButton_, "drawButton", "Brush", 54);
    tool(eraseButton_, "eraseButton", "Erase", 54);
    tool(gradientButton_, "gradientButton", "Gradient", 72);
    tool(cropButton_, "cropButton", "Crop", 50);
    appCenterButton_ = makeButton(bar, "appCenterButton", QStringLiteral("\u2302"), 32);
    appCenterButton_->move(x + 12, 10);

    previewControlButtonContainer_ = new QWidget(bar);
    previewControlButtonContainer_->setObjectName(QStringLiteral("previewControlButtonContainer"));
    quickCompareButton_ = makeButton(previewControlButtonContainer_, "quickCompareButton", localized("Before"), 60);
    // The compare and switch buttons share a holder so that awakeFromNib can shift the pair inside
    // the group, while layoutContent moves the group as a whole.
    auto* detailedHolder = new QWidget(previewControlButtonContainer_);
    detailedHolder->setObjectName(QStringLiteral("detailedCompareHolder"));
    detailedCompareButton_ = makeButton(detailedHolder, "detailedCompareButton", localized("Compare"), 70);
    switchButton_ = makeButton(detailedHolder, "switchButton", QStringLiteral("\u21c5"), 26);
    zoomPreviewButton_ = makeButton(previewControlButtonContainer_, "zoomPreviewButton", QString(), 32);
    zoomPreviewButton_->setPictogram(QBImageStore::named(QStringLiteral("zoom_preview"), window_->devicePixelRatioF()));
    zoomPreviewButton_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    quickCompareButton_->move(0, 0);
    detailedHolder->setGeometry(64, 0, 100, 30);
    detailedCompareButton_->move(0, 0);
    switchButton_->move(72, 0);
    zoomPreviewButton_->move(168, 0);
    previewControlButtonContainer_->resize(200, 30);

    histogramButton_ = makeButton(bar, "histogramButton", localized("Histogram"), 84);
    rightPanelToggleButton_ = makeButton(bar, "rightPanelToggleButton", QString(), 34);

    // Commands act on each click; the tool and view buttons stay pushed.
    for (QBButton* b : {openImageButton_, shareButton_, batchProcessingButton_, applyPluginButton_,
                        cancelPluginButton_, undoButton_, redoButton_, switchButton_, appCenterButton_,
                        rightPanelToggleButton_})
        b->setBehavior(QBAbstractButton::Momentary);

    // Both filters end in eventFilter below: the content's resize drives the layout, and the
    // window's activation and close events are handled there too.
    content_->installEventFilter(this);
    window_->installEventFilter(this);
    window_->resize(1280, 820);
    // A window that is not yet shown gets its resize event only when it appears, so the first
    // layout is made directly.
    layoutContent();
}

// ---- Composition ----

void QBMainWindowController::awakeFromNib() {
    // The steps below add menu entries, observers and button actions, so a second call must change
    // nothing.
    if (isAlreadyLoaded_) return;
    isAlreadyLoaded_ = true;
    setOptionKeyPressed(false);
    const bool extension = QBTopBarView::extensionBuild();

    // 1. The services' start-up screens; the launch tab hangs from the
    // app-centre button and gets the shown picture as a file.
    QBNewsScreen::preloadNewsAndShow(true);
    // The tab and its prepare block are process-wide and can outlive this window. The block
    // therefore holds a guarded pointer and does nothing once the controller is gone.
    QBLaunchTab::setLaunchTabButton(appCenterButton_);
    QBLaunchTab::setImagePrepareBlock([self = QPointer<QBMainWindowController>(this)](QBLaunchTab::ImageCompletion done) {
        if (self) QBLaunchTabImage::prepare(self->document(), std::move(done));
    });

    // 2. Mouse moves, the delegate (our event filter) and the stored frame.
    window_->setMouseTracking(true);
    {
        // On a first run nothing is stored and the window keeps the size set in buildViews. The
        // frame is binary data, held as base64 because the settings value is a string; the close
        // handler writes the same form.
        const std::string stored =
            umbrix::Settings::standard().stringValue(std::string(kFrameKeyPrefix) + kFrameAutosaveName);
        if (!stored.empty()) window_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(stored)));
    }

    // 3. The canvas background and the window's pattern.
    selectBackground(nullptr);
    window_->setPatternImage(QBImageStore::named(QStringLiteral("top_bar"), window_->devicePixelRatioF()));

    // 4. The bars under the canvas, later ones on top.
    fill(brushViewContainer_, exifInfoBarController()->view());
    fill(brushViewContainer_, brushControlController()->view());
    fill(brushViewContainer_, cropBarController()->view());
    // Modes 1 and 2 swap with each other, so two clicks restore the first one. Mode 0 is left as
    // it is.
    switchButton_->setAction([this](QBAbstractButton*) {
        QBPreviewController* preview = previewController();
        if (preview->mode() != 0) preview->setMode(preview->mode() == 1 ? 2 : 1);
    });

    // 5. The side panel and the preset strip.
    QBPresetsAdjustController* panel = presetsAdjustController();
    fill(rightViewContainer_, panel->view());
    // The panel knows whether its histogram is visible; the button takes that state so that the
    // first click toggles the right way.
    histogramButton_->setPushed(panel->histogramVisible());
    fill(bottomViewContainer_, presetCollectionController()->view());
    setLeftViewVisible(false, false);
    setRightViewVisible(true, false);

    // 6. The canvas and the navigator's close button.
    fill(imageViewContainer_, previewController()->view());
    // Closing the navigator by its own button has to release the toolbar button as well, or the
    // next click there would act on a stale pushed state.
    previewController()->zoomViewController()->closeCallback = [this] {
        zoomPreviewButton_->setPushed(false);
        previewController()->toggleZoomPreviewEnabled(false);
    };

    // 7. Launch arguments.
    {
        std::vector<std::string> arguments;
        // The plug-in manager's argument list, when it has one, replaces the process arguments
        // rather than adding to them. The flags are only ever switched on here, and this must run
        // before steps 9 and 13, which read pluginMode_.
        if (auto given = QBSPluginModeManager::sharedManager().arguments()) arguments = *given;
        else
            for (const QString& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
        QStringList shown;
        for (const std::string& a : arguments) {
            shown << QString::fromStdString(a);
            if (a == "-QBPluginMode") pluginMode_ = true;
            if (a == "-QBPhotoshopPluginOwner") isPhotoshopPlugin_ = true;
        }
        qInfo("Umbrix Launch args (%s)", qPrintable(shown.join(QStringLiteral(", "))));
    }

    if (!extension) {
        // 8. Menus and tools.
        if (QBDocumentController* c = QBDocumentController::shared())
            QBWindowShareHost::fillFileMenu(this, c->mainMenu().fileMenu());
        // An action that is already set is kept. The share host is looked up at the click, not
        // now.
        if (!shareButton_->hasAction())
            shareButton_->setAction([this](QBAbstractButton* b) { QBWindowShareHost::shareFor(this)->showSharePopover(b); });
        menus().prepareMenusBeforeBackground();
        if (QBDocumentController* c = QBDocumentController::shared()) {
            if (QAction* view = c->mainMenu().itemWithTag(kViewMenuTag); view && view->menu()) {
                QAction* item = QBMainMenu::itemWithTag(view->menu(), kBackgroundItemTag);
                if (!item) item = QBMainMenu::addItem(view->menu(), localized("Background"), QString(), {}, kBackgroundItemTag);
                // The submenu is shared by the application's windows and may still hold items
                // connected to an earlier one. It is replaced by a menu whose items call this
                // controller; deleting a null menu does nothing.
                delete item->menu();
                QMenu* backgrounds = makeBackgroundSelectionMenu();
                // Passing the flags along keeps the menu a popup; setParent without them would
                // turn it into an ordinary child widget. The View menu now owns it.
                backgrounds->setParent(view->menu(), backgrounds->windowFlags());
                item->setMenu(backgrounds);

            }
        }
        toggleActionState(0);
        menus().prepareMenusAfterActionState();
        // 9. Host mode: the app-centre button takes the crop button's place.
        if (pluginMode_) appCenterButton_->move(cropButton_->x(), appCenterButton_->y());
        // 10. The logo.
        logoImageView_->setPixmap(QBImageStore::named(QStringLiteral("main_logo_pro"), window_->devicePixelRatioF()));
    } else {
        toggleActionState(0);
        for (QWidget* w : {static_cast<QWidget*>(redoButton_), static_cast<QWidget*>(undoButton_),
                           static_cast<QWidget*>(appCenterButton_), static_cast<QWidget*>(shareButton_),
                           static_cast<QWidget*>(openImageButton_), static_cast<QWidget*>(zoomPreviewButton_),
                           static_cast<QWidget*>(logoImageView_)})
            w->hide();
        // Takes the place of the logo hidden just above, which starts at 14. The button is 50 wide
        // and ends at 65.
        cropButton_->move(15, cropButton_->y());
        // The histogram button 15 points to the right, the compare group 60
        // to the left (kept by every layout).
        layoutContent();
        // One move is enough, from 64 to 75, because layoutContent places only the outer group and
        // leaves the holder alone. The offsets of that group and of the histogram button have to
        // be in layoutContent instead, since each resize computes them anew.
        if (QWidget* holder = detailedCompareButton_->parentWidget()) holder->move(75, holder->y());
    }

    // 11. Stacking order.
    QBViewAdditional::fixZPosition(content_);
    QBViewAdditional::fixZPosition(backgroundView_);
    QBViewAdditional::fixZPosition(bottomViewContainer_);
    // Raised after the order of the content has been settled, so that the top bar lies over the
    // panels and the canvas.
    topBarView_->raise();

    // 12. The crop notifications.
    auto& centre = umbrix::NotificationCenter::defaultCenter();
    // No sender is named here, unlike for the mask observer in setDocument, so cropChanged reads
    // this window's own stack instead of relying on the notification.
    cropObservers_[0] = centre.addObserver(QBLayerControllerNewCroppedImageIsSetNotification, nullptr,
                                           [this](const umbrix::Notification&) { cropChanged(); });
    cropObservers_[1] =
        centre.addObserver(QBLayerControllerApplyingCropDescriptionDidStart, nullptr, [this](const umbrix::Notification&) {
            // The state targets are gone once the window has been deleted, which can happen while
            // this controller still lives.
            if (stateTargets_) stateTargets_->applyingCropDidStart();
        });
    cropObservers_[2] = centre.addObserver(QBLayerControllerApplyingCropDescriptionDidFinish, nullptr,
                                           [this](const umbrix::Notification&) {
                                               if (stateTargets_) stateTargets_->applyingCropDidFinish();
                                           });

    // 13. The top bar for the state, and the host-mode groups.
    actionStates()->captureLayerControlsExpanded();
    // The expanded state of the layer controls is captured on the line before, ahead of the calls
    // that set the bar up for the current tool.
    stateTargets_->configureTopBar();
    actionStates()->configureForActionState(actionState());
    exportLoadContainer_->setHidden(pluginMode_);
    applyCancelContainer_->setHidden(!pluginMode_);
    cropButton_->setHidden(pluginMode_);

    // The tool, compare, navigator and undo buttons, the switch button and
    // the window's keys.
    stateTargets_->install();
    applyPluginButton_->setAction([this](QBAbstractButton*) { applyPlugin(); });
    cancelPluginButton_->setAction([this](QBAbstractButton*) { cancelPlugin(); });
    histogramButton_->setAction(
        [this](QBAbstractButton* b) { presetsAdjustController()->setHistogramVisible(b->isPushed(), true); });
    // The stored flag, not the button, decides the direction; setRightViewVisible updates it
    // before moving anything.
    rightPanelToggleButton_->setAction([this](QBAbstractButton*) { setRightViewVisible(!rightBarVisible_, true); });
    openImageButton_->setAction([](QBAbstractButton*) {
        if (QBDocumentController* c = QBDocumentController::shared()) c->openDocument(QBDocumentController::Sender::kController);
    });
    layoutContent();
}

// ---- Sub-controllers ----

QBPresetsAdjustController* QBMainWindowController::presetsAdjustController() {
    // Made on first use, as are the other sub-controllers. The panel does not need the preset
    // strip here: the strip's getter asks for the panel and binds itself to it, so the two getters
    // do not call each other in a circle.
    if (!presetsAdjustController_) {
        presetsAdjustController_ = new QBPresetsAdjustController(nullptr, this);
        presetsAdjustController_->setStylesToggleCallback(
            [this](bool visible, bool animated) { setBottomViewVisible(visible, animated); });
    }
    return presetsAdjustController_;
}

void QBMainWindowController::setPresetsAdjustController(QBPresetsAdjustController* controller) {
    // A controller handed in is stored as it is. The styles callback that shows and hides the
    // strip is connected only by the getter above, so a replacement has to bring its own.
    presetsAdjustController_ = controller;
}

QBExportController* QBMainWindowController::exportController() {
    if (!exportController_) {
        exportController_ = new QBExportController(this);
        exportController_->setWindow(window());
        // The exporter is made once but the window can change documents, so it asks for the
        // document through this function instead of keeping one.
        exportController_->setDocumentProvider([this] { return document(); });
    }
    return exportController_;
}

void QBMainWindowController::exportImage() { exportController()->exportImage(); }

QBLayersViewController* QBMainWindowController::layersViewController() {
    return presetsAdjustController()->layersViewController();
}

QBExifInfoBarController* QBMainWindowController::exifInfoBarController() {
    if (!exifInfoBarController_) {
        exifInfoBarController_ = new QBExifInfoBarController(QBTopBarView::extensionBuild(), this);
        // canvas() is looked up at each call, so the bar also reaches a canvas set later through
        // setCanvas.
        exifInfoBarController_->zoomSwitchCallback = [this](int percent) { canvas()->setZoom(percent); };
    }
    return exifInfoBarController_;
}

void QBMainWindowController::setExifInfoBarController(QBExifInfoBarController* controller) {
    exifInfoBarController_ = controller;
}

QBPreviewController* QBMainWindowController::previewController() {
    if (!previewController_) {
        // It gets no parent here and is deleted by hand, because it has to go after the canvas
        // adapter and before the window.
        previewController_ = new QBPreviewController;
        QBPreviewController* p = previewController_;
        p->backgroundClickCallback = [this](QMouseEvent* event, bool inside) { canvasDidRightClick(event, inside); };
        // Zoom has one source: the bars ask the canvas for a percentage, and the canvas reports
        // the resulting one back to both of them here.
        p->zoomCallback = [this](int percent) {
            exifInfoBarController()->setZoom(double(percent));
            brushControlController()->setZoom(double(percent));
        };
        p->drawCallback = [this](int phase, double x, double y, double scale, double pressure) {
            canvasDidDraw(phase, x, y, scale, pressure);
        };
        p->cursorCallback = [this] { return brushControlController()->currentBrushCursorInAdjustMode(brushIsAdjusting()); };
        // A brush too large for a cursor is drawn by the canvas at the pointer.
        p->brushImageCallback = [this] { return brushControlController()->brushOverlayImage(brushIsAdjusting()); };
        // A gradient change made on the canvas, or re-sent by sendGradientCallback, ends here. The
        // bar gets the angle correction before the tilt, and the mask is generated with the
        // opacity read from the bar at that moment. Without an active mask just the bar is
        // updated.
        p->setGradientCallback([this](double tilt, double height, double x, double y) {
            QBBrushBarPart* bar = brushControlController();
            bar->setAngleCorrection(canvas()->gradientTiltCorrection());
            bar->setTiltInRadians(tilt);
            if (auto mask = activeMask()) mask->generateGradientAtRelativePoint({x, y}, tilt, height, bar->gradientOpacity());
        });
        p->radiusRequestCallback = [this] { return brushRadius(); };
        // Dragging the crop on the canvas updates the bar. The other direction runs through
        // cropBarDidReport.
        p->cropCallback = [this](const QBCropDescription& d) { cropBarController()->setCropDescription(d); };
    }
    return previewController_;
}

void QBMainWindowController::setPreviewController(QBPreviewController* controller) {
    previewController_ = controller;
    // The adapter still points at the old preview, so it is dropped and canvas() builds a new one.
    // This also discards a canvas given to setCanvas, which therefore has to be set after the
    // preview.
    canvas_.reset();
}

QBCanvasPart* QBMainWindowController::canvas() {
    if (!canvas_) canvas_ = std::make_unique<PreviewCanvas>(previewController());
    return canvas_.get();
}

void QBMainWindowController::setCanvas(std::unique_ptr<QBCanvasPart> canvas) { canvas_ = std::move(canvas); }

QString QBMainWindowController::cropBarInterfaceName() {
    return QBTopBarView::extensionBuild() ? QStringLiteral("QBExtCropBarController")
                                          : QStringLiteral("QBCropBarController");
}

QString QBMainWindowController::brushBarInterfaceName() {
    return QBTopBarView::extensionBuild() ? QStringLiteral("QBExtBrushControlController")
                                          : QStringLiteral("QBBrushControlController");
}

namespace {
// A replaced bar's view goes with it (the canvas's own bars leave a view that
// has a parent to that parent).
template <typename Part>
void dropPart(std::unique_ptr<Part>& part) {
    if (!part) return;
    // Some parts delete their view and some leave it to its parent. The guarded pointer becomes
    // null in the first case, so the delete below acts only on a view that outlived its part.
    QPointer<QWidget> view = part->view();
    part.reset();
    delete view.data();
}
}  // namespace

QBCropBarPart* QBMainWindowController::cropBarController() {
    if (!cropBarController_) {
        cropBarController_ = QBMainWindowParts::makeCropBar(cropBarInterfaceName());
        cropBarController_->setCallback([this](int code, QBCropBarPart* bar) { cropBarDidReport(code, bar); });
        cropBarController_->setMinimumCropSizeCallback([this] { return canvas()->minimumCropSize(); });
    }
    return cropBarController_.get();
}

void QBMainWindowController::setCropBarController(std::unique_ptr<QBCropBarPart> controller) {
    // The old bar and its view go first. Passing null is allowed: the next call of the getter then
    // builds the standard bar again.
    dropPart(cropBarController_);
    cropBarController_ = std::move(controller);
}

QBBrushBarPart* QBMainWindowController::brushControlController() {
    if (!brushControlController_) {
        brushControlController_ = QBMainWindowParts::makeBrushBar(brushBarInterfaceName());
        QBBrushBarPart* bar = brushControlController_.get();
        // The view is loaded first, because the dropdown button asked for below belongs to it and
        // may be absent.
        bar->loadView();
        if (QAbstractButton* dropdown = bar->dropdownButton()) {
            // The popover's monitor may swallow the press of a second click,
            // so the button acts on its own release only when not swallowed.
            QObject::connect(dropdown, &QAbstractButton::clicked, this,
                             [this, dropdown] { showBrushContextMenuFromButton(dropdown); });
        }
        bar->setCallback([this](int code, double value) { brushBarDidReport(code, value); });
        bar->setZoomSwitchCallback([this](int percent) { canvas()->setZoom(percent); });
    }
    return brushControlController_.get();
}

void QBMainWindowController::setBrushControlController(std::unique_ptr<QBBrushBarPart> controller) {
    dropPart(brushControlController_);
    brushControlController_ = std::move(controller);
    // An existing popover still refers to the bar just destroyed, so it is given the new one, or
    // null, at once.
    if (brushContextController_) brushContextController_->setBrushController(brushControlController_.get());
}

QBPresetCollectionController* QBMainWindowController::presetCollectionController() {
    if (!presetCollectionController_) {
        // The member is set before the panel is asked to bind it; the panel itself may be created
        // by that call.
        presetCollectionController_ = new QBPresetCollectionController(this);
        presetsAdjustController()->bindPresetBrowser(presetCollectionController_);
    }
    return presetCollectionController_;
}

void QBMainWindowController::setPresetCollectionController(QBPresetCollectionController* controller) {
    presetCollectionController_ = controller;
}

QBBrushPopoverPart* QBMainWindowController::brushContextController() {
    if (!brushContextController_) {
        brushContextController_ = QBMainWindowParts::makeBrushPopover(QStringLiteral("QBBrushContextController"));
        brushContextController_->setBrushController(brushControlController());
    }
    return brushContextController_.get();
}

void QBMainWindowController::setBrushContextController(std::unique_ptr<QBBrushPopoverPart> controller) {
    // Hiding detaches the old popover's view from the canvas and removes the click filter before
    // the part is replaced.
    hideBrushContextController();
    brushContextController_ = std::move(controller);
}

// ---- Callbacks ----

bool QBMainWindowController::brushIsAdjusting() {
    // The popover is tested through the member, not the getter, so that asking for a cursor does
    // not create one.
    return (brushContextController_ && brushContextController_->isAdjusting()) ||
           brushControlController()->isAdjusting();
}

std::shared_ptr<QBMask> QBMainWindowController::activeMask() const {
    // The active layer is kept for the whole application, not for each window. The result is null
    // both without an active layer and with a layer that has no mask.
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    return layer ? layer->mask() : nullptr;
}

void QBMainWindowController::canvasDidDraw(int phase, double x, double y, double scale, double pressure) {
    const std::shared_ptr<QBMask> mask = activeMask();
    // Without a mask no phase does anything, so no undo group is opened either.
    if (!mask) return;
    // Tool state 2 erases, and Option inverts the choice: it makes the eraser paint and the other
    // tools erase. For example, state 1 with Option down gives true, and state 2 with Option down
    // gives false.
    bool wantErase = actionState() == 2;
    if (optionKeyPressed()) wantErase = !wantErase;
    const bool differs = mask->eraseMode() != wantErase;
    const std::shared_ptr<QBLayerController> layers = layerController();
    switch (phase) {
    case 0:
        // The mode is set before the group opens, so the stroke's undo step starts in the right
        // mode. Phase 0 opens the group, phase 1 may close and reopen it, and phase 2 closes it,
        // which keeps begin and end in balance.
        if (differs) mask->setEraseMode(wantErase);
        if (layers) layers->setLayerBeingChanged(QBLayerCoordinator::activeLayer());
        mask->beginGrouping();
        break;
    case 1:
        if (differs) {
            // Option went down or up during the stroke: the stroke so far is
            // one step, the rest another.
            mask->endGrouping();
            mask->setEraseMode(wantErase);
            mask->beginGrouping();
        }
        mask->updateAtRelativePoint({x, y}, scale, pressure);
        break;
    case 2:
        mask->endGrouping();
        if (layers) {
            // The stroke is over: the stack is told that no layer is being changed any more before
            // it is asked to redraw.
            layers->setLayerBeingChanged(nullptr);
            layers->setNeedsDisplay();
        }
        break;
    default:
        break;
    }
}

// The bar holds a diameter and the canvas wants a radius: a size of 25 gives 12.5.
double QBMainWindowController::brushRadius() { return double(brushControlController()->brushSize()) * 0.5; }

void QBMainWindowController::cropBarDidReport(int code, QBCropBarPart* bar) {
    QBCanvasPart* c = canvas();
    const std::shared_ptr<QBLayerController> layers = layerController();
    // Codes 0 to 2 pass the bar's crop to the canvas. Code 3 stores the canvas's crop in the layer
    // stack and leaves the tool, and code 4 puts the stack's crop back on the canvas and leaves.
    // Other codes are ignored.
    switch (code) {
    case 0:
        if (auto d = bar->cropDescription()) c->setCropDescription(*d);
        break;
    case 1:
    case 2:
        c->prepareForCropModification();
        if (auto d = bar->cropDescription()) c->setCropDescription(*d);
        // Code 2 also reads the crop back, so the bar shows the values the canvas holds after
        // taking the new ones.
        if (code == 2)
            if (auto d = c->cropDescription()) bar->setCropDescription(*d);
        break;
    case 3: {
        if (layers)
            if (auto d = c->cropDescription()) layers->setCropDescription(d->copy());
        // The tool changes one turn later, after the bar's callback has returned. The state to go
        // back to is read at that time, and a controller deleted in between is skipped.
        QPointer<QBMainWindowController> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self) self->toggleActionState(self->previousActionState());
        });
        break;
    }
    case 4:
        if (layers) {
            // The stack's crop is copied so that later edits on the canvas cannot alter it. A
            // stack without one gives a default description.
            auto d = layers->cropDescription();
            c->setCropDescription(d ? *d->copy() : QBCropDescription());
        }
        toggleActionState(previousActionState());
        break;
    default:
        break;
    }
}

void QBMainWindowController::brushBarDidReport(int code, double value) {
    QBCanvasPart* c = canvas();
    QBBrushBarPart* bar = brushControlController();
    // Codes 0 and 1 both end the gradient tool, and 1 first writes the gradient into the mask.
    // That has to come before the gradient view and the tilt are reset. Codes 2 and 3 leave the
    // tool active.
    switch (code) {
    case 0:
    case 1: {
        if (code == 1)
            if (auto mask = activeMask()) mask->applyGradient();
        toggleActionState(previousActionState());
        c->resetGradientView();
        bar->setTiltInRadians(0.0);
        if (auto layers = layerController()) layers->setNeedsDisplay();
        break;
    }
    case 2:
        // The value is a tilt in radians. Setting it does not update the mask by itself; the
        // callback sent next carries it there, through the gradient callback of
        // previewController().
        c->setGradientTiltInRadians(value);
        c->sendGradientCallback();
        break;
    case 3:
        // The callback reads the opacity from the bar, so re-sending it brings a changed opacity
        // into the mask with the geometry unchanged.
        c->sendGradientCallback();
        break;
    default:
        break;
    }
}

void QBMainWindowController::canvasDidRightClick(QMouseEvent* event, bool insidePreview) {
    if (!event) return;
    if (insidePreview) {
        QBBrushBarPart* bar = brushControlController();
        QWidget* barView = bar->view();
        // The popover belongs to the brush, so it needs a visible bar that is not showing the
        // gradient controls. Visibility is judged relative to the window, whatever the window's
        // own state. Without a button as origin the popover shows no tongue.
        if (barView && barView->isVisibleTo(window_) && !bar->isGradientMode()) {
            const QPoint at = window_->mapFromGlobal(event->globalPosition().toPoint());
            showBrushContextControllerAtPoint(at, nullptr);
        }
        // A click on the picture ends here even when no popover was shown, so the background menu
        // appears only for clicks beside it.
        return;
    }
    contextMenuRunner_(makeBackgroundSelectionMenu(), event->globalPosition().toPoint());
}

// ---- Document ----

std::shared_ptr<QBLayerController> QBMainWindowController::layerController() const {
    const auto d = document();
    return d ? d->layerController() : nullptr;
}

void QBMainWindowController::setDocument(std::shared_ptr<QBDocument> document) {
    // 1.-2.
    showMaskObserver_.reset();
    checkpointObserver_.reset();
    // Each change of document raises the counter. Loads and progress sheets started earlier carry
    // the old number and are ignored when they arrive.
    ++loadGeneration_;
    // The base class stores the document, and layerController() answers from it, so the updates
    // below have to follow this call.
    QBMainWindowControllerBase::setDocument(document);
    // 3. The share button.
    shareButton_->setPushed(false);
    if (!document) {
        QBAppContext::setCurrentLayerController(nullptr);
        return;
    }
    const std::shared_ptr<QBLayerController> layers = document->layerController();
    QBAppContext::setCurrentLayerController(layers);
    window_->setWindowTitle(QString::fromStdString(document->displayName()));
    // 5. The mask item follows at once; clipping off.
    updateShowMaskItem();
    if (layers) {
        layers->setShowHighlightsClipping(false);
        layers->setShowShadowsClipping(false);
    }
    // 6. Forget the previous document's layers and preset amounts.
    QBLayerCoordinator::reset();
    QBPresetManager::sharedManager().resetPresetsAmount();
    // The Layers menu's mask item follows the stack's showMask.
    if (layers)
        showMaskObserver_ = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBLayerControllerShowMaskDidChangeNotification, layers.get(), [this](const umbrix::Notification&) {
                // The flag may change on another thread; the menu is the main thread's.
                QMetaObject::invokeMethod(this, [this] { updateShowMaskItem(); });
            });
    // 7. The undo and redo buttons follow the document's undo manager (one
    // observer: the previous document's went in step 1); 50 undo levels.
    if (QBDocumentController* c = QBDocumentController::shared())
        if (umbrix::UndoManager* undo = c->undoManagerOf(document.get())) {
            checkpointObserver_ = umbrix::NotificationCenter::defaultCenter().addObserver(
                kUndoManagerCheckpointNotification, undo, [this](const umbrix::Notification&) { validateUndoRedo(); });
            undo->setLevelsOfUndo(50);
        }
    validateUndoRedo();
    // 8. The layer stack for every part.
    presetCollectionController()->setLayerController(layers);
    previewController()->setLayerController(layers);
    brushControlController()->setLayerController(layers);
    presetsAdjustController()->setLayerController(layers);
    // 9. Reset the bars and the gradient.
    exifInfoBarController()->setShowZoom(false);
    canvas()->resetGradientView();
    brushControlController()->setTiltInRadians(0.0);
    brushControlController()->setGradientOpacity(1.0);
    presetsAdjustController()->resetHistogram();
    // 10.-11. Detailed compare off; the move tool, the mask hidden.
    if (QBActionStateController* states = actionStates()) {
        // The state controller is missing once the window is gone, hence the test around this
        // block.
        states->setDetailedCompareActive(false);
        states->toggleActionState(0);
        states->setShowMaskEnabled(false);
        states->updateSwitchButton();
    }
    // 12. Load the picture under a sheet shown once the window is on screen.
    if (layers && !layers->sourceImage()) {
        // The sheet is queued before the load starts and carries this number. If the number is 5
        // and the load finishes first, loadDidFinish raises it to 6 and the queued sheet does not
        // appear.
        const quint64 generation = loadGeneration_;
        QPointer<QBMainWindowController> self = this;
        QTimer::singleShot(0, this, [self, generation] {
            // A load that has already answered shows no sheet.
            if (self && self->loadGeneration_ == generation && self->window_)
                QBProgress::beginProgressForWindow(self->window_.data(), umbrix::localized("Loading..."));
        });
        // A weak reference keeps a running load from holding a closed document alive.
        std::weak_ptr<QBDocument> weak = document;
        document->load([self, weak, generation](std::shared_ptr<QBImage> image) {
            auto shown = weak.lock();
            // The answer counts only if the controller and the document still exist, the window
            // still shows that document and no newer load has begun. The counter covers the case
            // of the same document being set twice.
            if (!self || !shown || self->document() != shown || self->loadGeneration_ != generation) return;
            self->loadDidFinish(image);
        });
    }
}

void QBMainWindowController::loadDidFinish(const std::shared_ptr<QBImage>& image) {
    // Raised first, so that a progress sheet still waiting in the event queue finds a different
    // number and stays away.
    ++loadGeneration_;
    // 1.
    if (window_) QBProgress::endProgressForWindow(window_.data());
    QBSPluginModeManager& manager = QBSPluginModeManager::sharedManager();
    if (image) {
        // 2. Host follow-up, for a picture that loaded only (after a failed
        // load the alert's own loop would run it): the plug-in host asking
        // for automatic processing gets Apply one turn later; a host naming
        // a preset gets it applied.
        QPointer<QBMainWindowController> self = this;
        if (manager.isPluginMode() && manager.pluginOwner() == 1 && manager.isProcessAutomatically())
            QTimer::singleShot(0, this, [self] {
                if (self) self->applyPlugin();
            });
        if (manager.pluginOwner() == 0)
            if (auto name = manager.presetName(), id = manager.presetID(); name && id)
                QBLayerCoordinator::activatePresetWithName(*name, *id);
        // 3. The installer check one turn later, outside host mode.
        if (!pluginMode_ && !QBTopBarView::extensionBuild())
            QTimer::singleShot(0, this, [self] {
                if (self) self->checkPluginsInstaller();
            });
        // Cleared after a picture has loaded and set again on the failure path below.
        umbrix::Settings::standard().set(QBDocumentController::kShouldOpenCustomOpenDialog, false);
        QBStatistics::imageDidLoad();
        QBPreviewController* preview = previewController();
        exifInfoBarController()->setShowZoom(preview->mode() == 0);
        if (auto layers = layerController()) exifInfoBarController()->presentImageData(layers->sourceImage().get());
        QBZoomViewController* zoom = preview->zoomViewController();
        // The navigator gives its limits as factors and the bar wants percentages: 0.5 becomes 50.
        brushControlController()->setMinZoom(zoom->min() * 100.0, zoom->max() * 100.0);
        if (loadObserver_) loadObserver_(true);
        return;
    }
    // 4. Not read.
    QBAlert alert;
    alert.messageText = umbrix::localized("Unable to open document");
    alert.informativeText = umbrix::localized("It may be damaged or use a file format that program doesn\u2019t recognize.");
    alert.buttons = {umbrix::localized("OK")};
    QBUserInteraction::current().runModalAlert(alert);
    if (loadObserver_) loadObserver_(false);
    if (manager.isPluginMode()) {
        // A plug-in host has no other document to fall back on, so the process ends with status 1
        // instead of opening an untitled one.
        exitHandler_(1);
        return;
    }
    // This reference keeps the document alive through the two calls below. Its path is copied
    // first, the window then lets go of it, and only after that is it closed.
    const std::shared_ptr<QBDocument> failed = document();
    QBDocumentController* c = QBDocumentController::shared();
    if (!c) return;
    QString path;
    if (failed) {
        if (failed->filePath()) path = QString::fromStdString(failed->filePath()->string());
        setDocument(nullptr);
        c->closeDocument(failed);
    }
    if (window_) window_->hide();
    if (!path.isEmpty() && !QBTopBarView::extensionBuild()) c->removeLastRecentURL(path);
    // Set before the untitled document is opened, so the flag already holds during that call.
    umbrix::Settings::standard().set(QBDocumentController::kShouldOpenCustomOpenDialog, true);
    c->openUntitledDocumentAndDisplay(true);
}

void QBMainWindowController::showBrokenImageAlertWithImagePath(const QString& path) {
    QBMainWindowControllerBase::showBrokenImageAlertWithImagePath(path);
}

void QBMainWindowController::validateUndoRedo() {
    if (auto* s = actionStates()) s->validateUndoRedo();
}

void QBMainWindowController::updateShowMaskItem() {
    QBDocumentController* c = QBDocumentController::shared();
    if (!c) return;
    QAction* layersMenu = c->mainMenu().itemWithTag(kLayersMenuTag);
    QAction* item = layersMenu && layersMenu->menu() ? QBMainMenu::itemWithTag(layersMenu->menu(), kShowMaskItemTag) : nullptr;
    if (!item) return;
    const auto layers = layerController();
    // The item is shared by the application's windows and shows the state of the one that updated
    // it last. Without a stack it is unchecked.
    item->setChecked(layers && layers->showMask());
}

void QBMainWindowController::cropChanged() {
    if (auto layers = layerController()) exifInfoBarController()->presentImageData(layers->sourceImage().get());
}

// ---- Tool state ----

// Once the window is gone (its parts with it) these do nothing.
QBActionStateController* QBMainWindowController::actionStates() const {
    return stateTargets_ ? stateTargets_->states() : nullptr;
}
signed char QBMainWindowController::actionState() const {
    // Without a state controller the answer is 0, the move tool, so callers need no test of their
    // own.
    const auto* s = actionStates();
    return s ? s->actionState() : 0;
}
signed char QBMainWindowController::previousActionState() const {
    const auto* s = actionStates();
    return s ? s->previousActionState() : 0;
}
void QBMainWindowController::toggleActionState(signed char state) {
    if (auto* s = actionStates()) s->toggleActionState(state);
}
void QBMainWindowController::configureForActionState(signed char state) {
    if (auto* s = actionStates()) s->configureForActionState(state);
}
// Tool states used in this class: 0 moves, 2 erases, 3 is the gradient and 4 the crop.
bool QBMainWindowController::isGradientMode() const { return actionState() == 3; }
bool QBMainWindowController::isCropMode() const { return actionState() == 4; }
bool QBMainWindowController::optionKeyPressed() const {
    const auto* s = actionStates();
    return s && s->optionKeyPressed();
}
void QBMainWindowController::setOptionKeyPressed(bool pressed) {
    if (auto* s = actionStates()) s->setOptionKeyPressed(pressed);
}

void QBMainWindowController::turnOffCompare() {
    quickCompareButton_->setPushed(false);
    // Tests the member instead of calling the getter, so that turning compare off does not create
    // a preview.
    if (!previewController_) return;
    previewController_->setGrayscalePreviewImage(true);
    previewController_->setQuickPreviewEnabled(false);
}

// ---- Panels ----

QRect QBMainWindowController::leftFrame(bool visible) const {
    const int w = leftViewContainer_->width();
    const int top = kTopBarHeight;
    // A hidden panel keeps its width and is parked just outside the left edge. With a width of 200
    // it lies at x = -200, so its right edge is 0 and the canvas starts there; shown, the canvas
    // starts at 200. The height never goes below 0 in a very low window.
    return QRect(visible ? 0 : -w, top, w, std::max(0, content_->height() - top));
}

QRect QBMainWindowController::rightFrame(bool visible) const {
    const int w = rightViewContainer_->width();
    const int top = kTopBarHeight;
    // Hidden, the panel starts exactly at the content's right edge. With content 1280 wide and a
    // panel of 300, x is 980 when shown and 1280 when hidden.
    return QRect(visible ? content_->width() - w : content_->width(), top, w, std::max(0, content_->height() - top));
}

void QBMainWindowController::layoutContent() {
    const int W = content_->width();
    topBarView_->setGeometry(0, 0, W, kTopBarHeight);
    // The right-hand group of the top bar.
    rightPanelToggleButton_->move(W - rightPanelToggleButton_->width() - 12, 10);
    // This is the position before the extension's shift, since the compare group is measured from
    // it too. At a width of 1280 the toggle is at 1234, the histogram button at 1234 - 84 - 8 =
    // 1142 and the group at 1142 - 200 - 16 = 926. The extension build has 1157 and 866 for the
    // last two.
    const int histogramX = rightPanelToggleButton_->x() - histogramButton_->width() - 8;
    const bool extension = QBTopBarView::extensionBuild();
    histogramButton_->move(histogramX + (extension ? 15 : 0), 10);
    previewControlButtonContainer_->move(histogramX - previewControlButtonContainer_->width() - 16 - (extension ? 60 : 0), 10);
    const QRect L = leftFrame(leftBarVisible_);
    const QRect R = rightFrame(rightBarVisible_);
    leftViewContainer_->setGeometry(L);
    rightViewContainer_->setGeometry(R);
    const int ix = L.x() + L.width();
    // The canvas runs from the left panel's right edge to 8 pixels under the right panel. The
    // height is left alone here because placeBottom, called next, computes it from the positions
    // just set.
    imageViewContainer_->setGeometry(ix, kTopBarHeight, R.x() + 8 - ix, imageViewContainer_->height());
    placeBottom();
}

void QBMainWindowController::placeBottom() {
    if (windowGone_) return;
    const int H = content_->height();
    const int stripHeight = QBPresetCollectionController::kStripHeight;
    const QRect I = imageViewContainer_->geometry();
    const int right = rightViewContainer_->geometry().x();
    // bottomConstraint_ is 0 for a visible strip and minus its height for a hidden one. With H =
    // 700 and a strip of 100, 0 gives y = 600, -100 gives 700, just below the content, and -50
    // halfway through the animation gives 650.
    const int stripY = H - stripHeight - int(std::lround(bottomConstraint_));
    bottomViewContainer_->setGeometry(I.x(), stripY, std::max(0, right - I.x()), stripHeight);
    // The stacking goes upward from the strip: the bar sits on it, and the canvas gets the height
    // left between the top bar and the bar. Hiding the strip therefore lowers the bar and enlarges
    // the canvas.
    const int barY = stripY - kBrushBarHeight;
    brushViewContainer_->setGeometry(I.x(), barY, std::max(0, right - I.x()), kBrushBarHeight);
    imageViewContainer_->setGeometry(I.x(), kTopBarHeight, I.width(), std::max(0, barY - kTopBarHeight));
}

void QBMainWindowController::setFrames(const QList<QPair<QWidget*, QRect>>& frames, bool animated) {
    for (const auto& [view, frame] : frames) {
        if (!animated) {
            view->setGeometry(frame);
            continue;
        }
        // No start value is set, so the movement begins at the view's current frame, even if that
        // is halfway through an earlier one. The view owns the animation, which ends with it.
        auto* animation = new QPropertyAnimation(view, "geometry", view);
        animation->setDuration(kAnimationMs);
        animation->setEndValue(frame);
        // Each step moves just one view, so the strip, the brush bar and the canvas height are
        // computed again to follow the panel's edge.
        connect(animation, &QVariantAnimation::valueChanged, this, [this] { placeBottom(); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (!animated) placeBottom();
}

void QBMainWindowController::setLeftViewVisible(bool visible, bool animated) {
    leftBarVisible_ = visible;
    const QRect L = leftFrame(visible);
    const QRect old = imageViewContainer_->geometry();
    const int ix = L.x() + L.width();
    // The right edge of the canvas stays where it is and the left one moves. From x = 0 and width
    // 1000, a left panel of 200 gives x = 200 and width 800.
    const QRect I(ix, old.y(), old.x() + old.width() - ix, old.height());
    setFrames({{leftViewContainer_, L}, {imageViewContainer_, I}}, animated);
}

void QBMainWindowController::setRightViewVisible(bool visible, bool animated) {
    // Stored before the move, so that a resize during the animation lays the panel out for its new
    // state.
    rightBarVisible_ = visible;
    rightPanelToggleButton_->setPictogram(QBImageStore::named(
        visible ? QStringLiteral("panel_filters") : QStringLiteral("panel_filters_off"), window_->devicePixelRatioF()));
    rightPanelToggleButton_->setObjectName(QStringLiteral("rightPanelToggleButton"));
    rightPanelToggleButton_->setProperty("imageName", visible ? "panel_filters" : "panel_filters_off");
    const QRect R = rightFrame(visible);
    const QRect old = imageViewContainer_->geometry();
    // The mirror of the left side: x stays and the width changes. The 8 pixels of overlap have to
    // match those in layoutContent, or the canvas would jump at the next resize.
    const QRect I(old.x(), old.y(), R.x() + 8 - old.x(), old.height());
    setFrames({{rightViewContainer_, R}, {imageViewContainer_, I}}, animated);
}

void QBMainWindowController::setBottomViewVisible(bool visible, bool /*animated*/) {
    // The strip is always animated; the second argument is not used.
    const double target = visible ? 0.0 : -double(bottomViewContainer_->height());
    // The old animation leaves bottomConstraint_ at its last step, which is the start value of the
    // new one. Reversing halfway therefore continues from the present position.
    if (bottomAnimation_) bottomAnimation_->stop();
    auto* animation = new QVariantAnimation(this);
    bottomAnimation_ = animation;
    animation->setDuration(kAnimationMs);
    animation->setStartValue(bottomConstraint_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        bottomConstraint_ = v.toDouble();
        placeBottom();
    });
    connect(animation, &QObject::destroyed, this, [this, animation] {
        // A stopped animation is deleted later, when a newer one may already be stored. The
        // comparison keeps the old one's end from clearing the new pointer.
        if (bottomAnimation_ == animation) bottomAnimation_ = nullptr;
    });
    // The end value also holds when the animation is cut short.
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        bottomConstraint_ = target;
        placeBottom();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize QBMainWindowController::windowWillResize(QSize proposed) const {
    // While a progress sheet is active the window keeps its size: the present size is the answer
    // to any proposed one.
    if (window_ && QBProgress::isProgressActive(window_.data())) return window_->size();
    return proposed;
}

// ---- Backgrounds ----

const QStringList& QBMainWindowController::backgroundNames() {
    // The order here is the order in the menu, and the list is also the set of names
    // selectBackground accepts. A new entry needs a title in localizedBackgroundName as well.
    static const QStringList names{QStringLiteral("back_dark_grey"), QStringLiteral("back_grey"),
                                   QStringLiteral("back_medium_grey"), QStringLiteral("back_light_grey")};
    return names;
}

QString QBMainWindowController::localizedBackgroundName(const QString& name) {
    static const QHash<QString, const char*> titles{{QStringLiteral("back_dark_grey"), "Dark"},
                                                     {QStringLiteral("back_grey"), "Dark Gray"},
                                                     {QStringLiteral("back_medium_grey"), "Gray"},
                                                     {QStringLiteral("back_light_grey"), "Light Gray"}};
    auto it = titles.constFind(name);
    return it == titles.constEnd() ? QString() : localized(*it);
}

QString QBMainWindowController::backgroundName() const { return backgroundView_->patternImageName(); }

// Called with a menu item, or with null at start-up to apply the stored choice.
void QBMainWindowController::selectBackground(QAction* sender) {
    QString name;
    if (sender) name = sender->data().toString();
    else name = QString::fromStdString(umbrix::Settings::standard().stringValue(QBBackgroundNameKey, kDefaultBackground));
    // A name from an older or damaged setting falls back to the default.
    if (!backgroundNames().contains(name)) name = QString::fromLatin1(kDefaultBackground);
    // Written back even when it came from the settings, so an unlisted stored name is replaced
    // there too.
    umbrix::Settings::standard().set(QBBackgroundNameKey, name.toStdString());
    backgroundView_->setPatternImageName(name);
    if (previewController_) previewController_->setBackgroundPatternName(name);
    if (QBDocumentController* c = QBDocumentController::shared()) {
        QAction* view = c->mainMenu().itemWithTag(kViewMenuTag);
        QAction* item = view && view->menu() ? QBMainMenu::itemWithTag(view->menu(), kBackgroundItemTag) : nullptr;
        if (item && item->menu()) {
            // The chosen item may come from the canvas's context menu, a different object from the
            // View menu's item, so ticks are matched by title. With a null sender the title is
            // empty and no item is ticked; makeBackgroundSelectionMenu ticks the current one
            // itself.
            const QString title = sender ? localizedBackgroundName(name) : QString();
            for (QAction* a : item->menu()->actions()) a->setChecked(!title.isEmpty() && a->text() == title);
        }
    }
}

QMenu* QBMainWindowController::makeBackgroundSelectionMenu() {
    if (QBTopBarView::extensionBuild()) return nullptr;
    // The menu has no parent, so the caller takes it over: awakeFromNib gives it to the View menu,
    // and the context menu runner deletes it once hidden.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("backgroundSelectionMenu"));
    const QString current = backgroundView_->patternImageName();
    for (const QString& name : backgroundNames()) {
        QAction* item = menu->addAction(localizedBackgroundName(name));
        QPixmap swatch(20, 20);
        swatch.fill(Qt::transparent);
        {
            QPainter p(&swatch);
            // Source mode copies the picture's pixels together with their alpha instead of
            // blending them. The braces end the painter before the swatch is made into an icon.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawPixmap(QRect(0, 0, 20, 20), QBImageStore::named(name));
        }
        item->setIcon(QIcon(swatch));
        item->setCheckable(true);
        item->setChecked(name == current);
        item->setData(name);
        QBMainMenu::setAction(item, QStringLiteral("selectBackground:"));
        connect(item, &QAction::triggered, this, [this, item] { selectBackground(item); });
    }
    return menu;
}

// ---- Brush popover ----

bool QBMainWindowController::isBrushContextShown() const {
    // Having a parent is the sign of being shown, because hiding removes the parent. The part
    // itself stays for the next use.
    return brushContextController_ && brushContextController_->view() && brushContextController_->view()->parentWidget();
}

void QBMainWindowController::showBrushContextControllerAtPoint(QPoint windowPoint, QWidget* clickView) {
    QWidget* container = previewController()->view();
    QBBrushPopoverPart* popover = brushContextController();
    QWidget* view = popover->view();
    // Closes a popover that is already open, so one filter at most is installed. It also clears
    // popoverClickView_, which is why that member is set further down.
    hideBrushContextController();
    popover->validateSliderValues();
    popover->setNeedShowsTongue(clickView != nullptr);
    // Window points are y-down here: the popover's top sits 20 points above
    // the click and its left edge 26 points to the left of it.
    const QPoint q = container->mapFrom(window_.data(), windowPoint);
    QRect F(QPoint(q.x() - kPopoverMarginX, q.y() - kPopoverMarginY), view->size());
    const QRect B = container->rect();
    // The popover is pushed back inside the canvas. In a container 500 wide, a view of 200 at x =
    // 400 moves to 300. If it is larger than the container, the right and bottom edges win, as
    // they are checked last.
    if (F.x() < B.x()) F.moveLeft(B.x());
    if (F.x() + F.width() > B.x() + B.width()) F.moveLeft(B.x() + B.width() - F.width());
    if (F.y() < B.y()) F.moveTop(B.y());
    if (F.y() + F.height() > B.y() + B.height()) F.moveTop(B.y() + B.height() - F.height());
    view->setParent(container);
    view->setGeometry(F);
    view->show();
    view->raise();
    popoverClickView_ = clickView;
    brushContextControllerMonitor_ = std::make_unique<PopoverMonitor>(this);
    qApp->installEventFilter(brushContextControllerMonitor_.get());
}

void QBMainWindowController::showBrushContextMenuFromButton(QAbstractButton* button) {
    if (!button || !window_) return;
    const QPoint origin = button->mapTo(window_.data(), QPoint(0, 0));
    // The popover's margin offsets are applied to this point afterwards, so the shift is measured
    // from the button's own left edge.
    showBrushContextControllerAtPoint(origin - QPoint(kDropdownShift, 0), button);
}

void QBMainWindowController::hideBrushContextController() {
    if (brushContextControllerMonitor_) {
        qApp->removeEventFilter(brushContextControllerMonitor_.get());
        // The monitor may be running right now: it goes once the event is done.
        brushContextControllerMonitor_.release()->deleteLater();
    }
    if (!brushContextController_) return;
    QWidget* view = brushContextController_->view();
    if (view && view->parentWidget()) {
        view->hide();
        // Without a parent the view no longer belongs to the canvas and is not deleted along with
        // it.
        view->setParent(nullptr);
    }
    popoverClickView_ = nullptr;
}

bool QBMainWindowController::closePopoverForClick(QObject* /*target*/, QMouseEvent* event) {
    if (!isBrushContextShown()) return false;
    QWidget* view = brushContextController_->view();
    const QPoint global = event->globalPosition().toPoint();
    if (QWidget* v = popoverClickView_) {
        // True keeps the press from the button. Otherwise its release would count as a click and
        // open the popover again right after it closed.
        if (v->rect().contains(v->mapFromGlobal(global))) {
            // A second click on the button that opened it only closes it.
            hideBrushContextController();
            return true;
        }
    }
    const QPoint p = view->parentWidget()->mapFromGlobal(global);
    // The view's margins count as outside. With margins of 26 and 20, a view at (274, 180) sized
    // 252 by 240 has an inner area from (300, 200) sized 200 by 200.
    const QRect inner = view->geometry().adjusted(kPopoverMarginX, kPopoverMarginY, -kPopoverMarginX, -kPopoverMarginY);
    if (!inner.contains(p)) hideBrushContextController();
    // A click outside closes the popover and still reaches what it was aimed at, so a stroke can
    // begin with the same press.
    return false;
}

// ---- Window-delegate answers ----

bool QBMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        layoutContent();
    } else if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            // Option may have been released while another application was in front, where this
            // window did not see it, so both the key state and the alternate display are reset on
            // return.
            setOptionKeyPressed(false);
            if (auto layers = layerController()) layers->setShowAlternateMode(false);
            break;
        case QEvent::Close:
            // The gradient and crop tools are left before closing, so the window does not go away
            // in the middle of either.
            if (actionState() == 3 || actionState() == 4) toggleActionState(0);
            umbrix::Settings::standard().set(std::string(kFrameKeyPrefix) + kFrameAutosaveName,
                                             window_->saveGeometry().toBase64().toStdString());
            break;
        default:
            break;
        }
    }
    // The base class gets these events as well, and its answer decides whether they are passed on.
    return QBMainWindowControllerBase::eventFilter(watched, event);
}
