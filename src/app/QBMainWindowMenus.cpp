/*
 * Adapts the application's main menu to one window and runs the commands chosen from it.
 * Preparation adds, renames and removes items, finding them by tag or action name rather than
 * through stored pointers. Validation gathers the window, panel, layer and undo state into one
 * snapshot and lets QBMenuValidation judge the item by it. A chosen item goes to perform, which
 * matches its action name to a method here, on the window or on its tool states. The window
 * controller's functions at the end are the way in and create this object on first use. Layer
 * commands act on whatever layer QBLayerCoordinator holds as active at that moment.
 */
#include "app/QBMainWindowMenus.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include "app/QBAcknowledgementWindow.h"
#include "app/QBActionStateController.h"
#include "app/QBDocumentController.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowParts.h"
#include "app/QBMainWindowStateTargets.h"
#include "app/QBOverlayWindow.h"
#include "app/share/QBShareManager.h"
#include "app/share/QBWindowShareHost.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QBLaunchTab.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/QBStatistics.h"
#include "platform/services/Workspace.h"
#include "presets/QBPresetManager.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBAbstractOverlayWindow.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBSAboutWindow.h"
#include "ui/panels/Umbrix_Blend_Modes.h"
#include "ui/panels/side/QBPresetsAdjustController.h"
#include "ui/panels/strip/QBFileReveal.h"

namespace {
QString menusLocalized(const char* key) { return QString::fromStdString(umbrix::localized(key)); }

bool menusInHostMode() { return QBSPluginModeManager::sharedInstance().isPluginMode(); }

// Removes and deletes `item` from `menu`.
void menusRemoveItem(QMenu* menu, QAction* item) {
    // Lookups may find nothing, so null for either argument is accepted and callers can pass a
    // result straight in. The item is deleted at once: raw pointers to it dangle afterwards, while
    // the QPointers in menuItems_ turn null by themselves.
    if (!menu || !item) return;
    menu->removeAction(item);
    delete item;
}

// Directly in the File menu (the items of its submenus follow the table).
bool menusInFileMenu(QBMainMenu* menu, const QAction* item) {
    return menu && menu->fileMenu() && QBMainMenu::menuOf(item) == menu->fileMenu();
}

// The first string is the action name perform compares. The second yields both the settings key
// and the fallback address in openStorePage, so changing its spelling changes where the page is
// looked up.
const std::pair<const char*, const char*> kMenusStoreLinks[] = {
    {"onHuelineLink:", "Hueline"}, {"onPrismAtelierLink:", "Prism Atelier"}, {"onBrisaLink:", "Brisa"},
    {"onMendixLink:", "Mendix"},   {"onVivoraLink:", "Vivora"},             {"onPickwellLink:", "Pickwell"},
};
}  // namespace

// The window is both the QObject parent and the stored pointer, so this object cannot outlive it
// under Qt's ownership, and window_ needs no null test. What can disappear earlier is the window
// behind window_->window(), which validateMenuItem and perform test first.
QBMainWindowMenus::QBMainWindowMenus(QBMainWindowController* window) : QObject(window), window_(window) {}

// This can run while Qt deletes the window's children, when the controller's own part is already
// destroyed, so window_ must not be used here. Setting an invalid QVariant removes the dynamic
// property. The items themselves stay in the menu, and those already deleted show up as null.
QBMainWindowMenus::~QBMainWindowMenus() {
    // Items made for this window lose their target with it.
    for (const QPointer<QAction>& item : menuItems_)
        if (item) item->setProperty("target", QVariant());
}


// The menu comes from the shared document controller, not from the window, so what one window adds
// or removes is seen by the others. It is null while there is no controller, and callers check for
// that.
QBMainMenu* QBMainWindowMenus::mainMenu() const {
    QBDocumentController* c = QBDocumentController::shared();
    return c ? &c->mainMenu() : nullptr;
}

// ---- Preparation ----------------------------------------------------------------

void QBMainWindowMenus::prepareMenusBeforeBackground() { createColorTemperatureIfNeeded(); }

// These steps can be repeated when another window loads: removals find nothing the second time,
// titles already converted are skipped, and the submenu is guarded by firstTime.
void QBMainWindowMenus::prepareMenusAfterActionState() {
    if (menusInHostMode()) {
        removeInstallPluginsMenu();
        removeRotationMenuItems();
    }
    validateProTitleInMenuItems();
    addBlendModeMenuIfNeeded();
    validateMoveToAndRenameMenuItems();
}

void QBMainWindowMenus::createColorTemperatureIfNeeded() {
    QBMainMenu* menu = mainMenu();
    if (!menu || menusInHostMode()) return;
    QMenu* view = menu->viewMenu();
    // firstTime is asked last, after the host mode and view menu tests, so a call that could not
    // add the item does not use up the "colorTemperature" key.
    if (!view || !menu->firstTime("colorTemperature")) return;
    QAction* anchor = QBMainMenu::itemWithTag(view, QBMainMenu::kColorTemperatureAnchorTag);
    auto* item = new QAction(QString(), view);
    QBMainMenu::setAction(item, QStringLiteral("onShowColorTemperature:"));
    QBMainMenu::setTag(item, QBMainMenu::kColorTemperatureItemTag);
    QAction* separator = new QAction(view);
    separator->setSeparator(true);
    // Both are inserted before the same anchor, so the order of the calls is the order in the
    // menu: separator, item, anchor. Without an anchor, Qt appends them to the end in that order.
    view->insertAction(anchor, separator);
    view->insertAction(anchor, item);
    // The item was made with an empty title. It is filled in only now because the update finds the
    // item by its tag in the view menu, which works once it has been inserted.
    updateTitleForHideColorTemperature();
}

void QBMainWindowMenus::updateTitleForHideColorTemperature() {
    QBMainMenu* menu = mainMenu();
    QAction* item = menu ? QBMainMenu::itemWithTag(menu->viewMenu(), QBMainMenu::kColorTemperatureItemTag) : nullptr;
    if (!item) return;
    // The title names what a click will do, not the present state: a hidden control gives "Show
    // Color Temperature". It has to be refreshed after each change of that state, as
    // onShowColorTemperature does.
    const bool hidden = window_->presetsAdjustController()->isColorTemperatureHidden();
    item->setText(menusLocalized(hidden ? "Show Color Temperature" : "Hide Color Temperature"));
}

void QBMainWindowMenus::addBlendModeMenuIfNeeded() {
    QBMainMenu* menu = mainMenu();
    QMenu* layers = menu ? menu->layersMenu() : nullptr;
    if (!layers || !menu->firstTime("blend")) return;
    // After the anchor: before the item that follows it.
    const QList<QAction*> items = layers->actions();
    // This stays null when the anchor is missing or is the last item. With the anchor at index 4
    // of 7 items it becomes the item at index 5, and the submenu lands between the two.
    QAction* before = nullptr;
    if (QAction* anchor = QBMainMenu::itemWithTag(layers, QBMainMenu::kBlendAnchorItemTag)) {
        const qsizetype at = items.indexOf(anchor);
        if (at + 1 < items.size()) before = items[at + 1];
    }
    QMenu* blend = menu->addSubmenu(layers, menusLocalized("Blend"), before);
    blend->setObjectName(QStringLiteral("blendMenu"));
    for (std::int32_t mode : Umbrix_Blend_Modes) {
        // The mode number goes in as the item's tag, and selectBlendMode reads it back from there.
        // The titles can therefore be translated freely without affecting which mode is set.
        QAction* item = QBMainMenu::addItem(blend, menusLocalized(PX_BlendName(mode)), QStringLiteral("selectBlendMode:"), {}, mode);
        item->setCheckable(true);
        // The destructor clears this property again through menuItems_, so an item given this
        // target must also be added to that list.
        item->setProperty("target", QStringLiteral("QBMainWindowController"));
        menuItems_ << item;
    }
}

void QBMainWindowMenus::validateProTitleInMenuItems() {
    QBMainMenu* menu = mainMenu();
    QMenu* plugins = menu ? menu->menuWithTag(QBMainMenu::kPluginsMenuTag) : nullptr;
    if (!plugins) return;
    const QString pro = QStringLiteral("Umbrix RW");
    for (QAction* item : plugins->actions()) {
        QString title = item->text();
        // The long name contains the short one, so replacing inside a converted title would add
        // the suffix a second time. Skipping such titles lets this run once per window on the same
        // menu.
        if (title.isEmpty() || title.contains(pro)) continue;
        item->setText(title.replace(QStringLiteral("Umbrix"), pro));
    }
}

void QBMainWindowMenus::validateMoveToAndRenameMenuItems() {
    // Our documents can be neither renamed nor moved in place: both items go.
    QBMainMenu* menu = mainMenu();
    QMenu* file = menu ? menu->fileMenu() : nullptr;
    if (!file) return;
    // The loop walks its own copy of the list, because removing an item changes the menu's list
    // while the loop is still running.
    const QList<QAction*> items = file->actions();
    for (QAction* item : items) {
        const QString action = QBMainMenu::actionOf(item);
        if (action == QLatin1String("renameDocument:") || action == QLatin1String("moveDocument:"))
            menusRemoveItem(file, item);
    }
}

void QBMainWindowMenus::removeInstallPluginsMenu() {
    QBMainMenu* menu = mainMenu();
    QMenu* plugins = menu ? menu->menuWithTag(QBMainMenu::kPluginsMenuTag) : nullptr;
    menusRemoveItem(plugins, QBMainMenu::itemWithTag(plugins, QBMainMenu::kInstallPluginsItemTag));
}

void QBMainWindowMenus::removeRotationMenuItems() {
    QBMainMenu* menu = mainMenu();
    QMenu* rotation = menu ? menu->menuWithTag(QBMainMenu::kRotationMenuTag) : nullptr;
    QAction* first = QBMainMenu::itemWithTag(rotation, QBMainMenu::kFirstRotationItemTag);
    if (!first) return;
    // The index is taken once and stays fixed. Each removal moves the following items up, so the
    // same position yields the next one: with the first item at index 2 of 6, three passes remove
    // the original items 2, 3 and 4. The size is read again on each pass, so a shorter menu ends
    // the loop early.
    const qsizetype at = rotation->actions().indexOf(first);
    for (int i = 0; i < 3 && at < rotation->actions().size(); ++i) menusRemoveItem(rotation, rotation->actions()[at]);
}

void QBMainWindowMenus::removeClippingMenuItem() {
    QBMainMenu* menu = mainMenu();
    QMenu* view = menu ? menu->viewMenu() : nullptr;
    menusRemoveItem(view, QBMainMenu::itemWithTag(view, QBMainMenu::kClippingItemTag));
}

void QBMainWindowMenus::removeZoomPreviewMenuItem() {
    QBMainMenu* menu = mainMenu();
    QMenu* view = menu ? menu->viewMenu() : nullptr;
    menusRemoveItem(view, QBMainMenu::itemWithTag(view, QBMainMenu::kZoomNavigatorItemTag));
}

// addBlendModeMenuIfNeeded places its submenu by the anchor item removed here, so it has to run
// before this. Afterwards it would find no anchor and pass a null position.
void QBMainWindowMenus::removeRedundantMenuItemsInLayersMenu() {
    QBMainMenu* menu = mainMenu();
    QMenu* layers = menu ? menu->layersMenu() : nullptr;
    menusRemoveItem(layers, QBMainMenu::itemWithTag(layers, QBMainMenu::kBlendAnchorItemTag));
    menusRemoveItem(layers, QBMainMenu::itemWithTag(layers, QBMainMenu::kFurtherLayerItemTag));
}

// ---- Validation -------------------------------------------------------------------

QBMenuValidation::State QBMainWindowMenus::validationState() const {
    // Fields whose source is absent (a button, the document, the layer controller, the active
    // layer) keep the defaults of State. The snapshot is built afresh for each validated item and
    // must not be kept, since nothing updates it. The presets panel is used without a test and has
    // to exist by the time menus are validated.
    QBMenuValidation::State s;
    s.hostMode = menusInHostMode();
    s.cropMode = window_->isCropMode();
    s.gradientMode = window_->isGradientMode();
    s.actionState = window_->actionState();
    if (QBButton* b = window_->zoomPreviewButton()) {
        // Two separate flags have to agree: the button's own one and Qt's isEnabled, which is also
        // false when a parent widget is disabled. showNavigator applies the same pair before
        // acting, so the item and its command follow one rule.
        s.navigatorButtonEnabled = b->buttonEnabled() && b->isEnabled();
        s.navigatorShown = b->isPushed();
    }
    if (QBButton* b = window_->detailedCompareButton()) {
        s.detailedCompareEnabled = b->buttonEnabled() && b->isEnabled();
        s.detailedCompareOn = b->isPushed();
    }
    if (QBBrushBarPart* bar = window_->brushControlController(); bar && bar->view())
        s.brushBarShown = bar->view()->isVisible();
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    s.singleViewMode = panel->singleViewMode();
    s.stylesShown = panel->stylesVisible();
    if (auto doc = window_->document(); doc && QBDocumentController::shared()) {
        // Undo state is taken from the manager of this window's document. The undo records made
        // further down go to UndoContext::current() instead.
        if (umbrix::UndoManager* undo = QBDocumentController::shared()->undoManagerOf(doc.get())) {
            s.canUndo = undo->canUndo();
            s.canRedo = undo->canRedo();
        }
    }
    if (auto layers = window_->layerController()) {
        s.canAddLayer = layers->canAddLayer();
        s.shadowsClipping = layers->showShadowsClipping();
        s.showMask = layers->showMask();
        if (QBLayerRef active = QBLayerCoordinator::activeLayer()) {
            s.activeLayerIndex = layers->indexOfLayer(active.get());
            s.activeLayerUsesOriginalSource = active->useOriginalSource();
            s.activeLayerBlendMode = active->blendMode();
            if (auto mask = active->mask()) s.maskIsDrawing = mask->isDrawing();
        }
    }
    s.canPasteMask = QBLayerCoordinator::canPasteMask();
    s.canPasteSettings = QBLayerCoordinator::canPasteParameters();
    // Passed as a function, so the workspace is asked only if the validation calls it, and only
    // for the identifiers it needs.
    s.isInstalled = [](const std::string& id) { return umbrix::Workspace::shared().isInstalled(id); };
    return s;
}

bool QBMainWindowMenus::validateMenuItem(QAction* item) {
    if (!window_->window()) return false;  // the window is gone
    // apply sets the item's enabled flag as well as returning it. The share check below must
    // therefore write the flag again when it refuses, or the item would look enabled while the
    // answer is false.
    const bool enabled = QBMenuValidation::apply(item, menusInFileMenu(mainMenu(), item), validationState());
    // The share items also follow their own validation (off under a sheet),
    // so whichever of the two answers last, both agree.
    if (enabled && QBMainMenu::actionOf(item) == QLatin1String("shareTo:") &&
        !QBShareManager::sharedManager().validate(item)) {
        item->setEnabled(false);
        return false;
    }
    return enabled;
}

// Returns true when the action name is known here, even if the command then finds nothing to do,
// such as zooming in gradient mode. False means that the name is not in either table or that the
// window is gone. The command table is built on each call, and its entries hold the raw item
// pointer, so they must not be stored beyond the call.
bool QBMainWindowMenus::perform(QAction* item) {
    if (!window_->window()) return false;
    const QString action = QBMainMenu::actionOf(item);
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"copyLayerMask:", [this] { copyLayerMask(); }},
        {"pasteLayerMask:", [this] { pasteLayerMask(); }},
        {"copyLayerSettings:", [this] { copyLayerSettings(); }},
        {"pasteLayerSettings:", [this] { pasteLayerSettings(); }},
        {"duplicateLayer:", [this] { duplicateLayer(); }},
        {"useOriginalSource:",
         [this, item] {
             // The command flips the item itself; undo the toolkit's flip.
             if (item->isCheckable()) item->setChecked(!item->isChecked());
             // Example: an unchecked item is clicked, Qt checks it, the line above unchecks it,
             // and useOriginalSource checks it again and passes true to the layer. Without the
             // line above, the two flips would cancel out and the layer would get false.
             useOriginalSource(item);
         }},
        {"selectBlendMode:", [this, item] { selectBlendMode(item); }},
        {"smartEraseSwitch:", [this, item] { smartEraseSwitch(item); }},
        // Tools, masks, compare, rotation and undo belong to the tool states.
        {"fillMask:", [this] { window_->actionStates()->fillMask(); }},
        {"clearMask:", [this] { window_->actionStates()->clearMask(); }},
        {"invertMask:", [this] { window_->actionStates()->invertMask(); }},
        {"fillLuminance:", [this] { window_->actionStates()->fillLuminance(); }},
        {"showMask:", [this] { window_->actionStates()->showMask(); }},
        {"increaseBrushSize:", [this] { window_->actionStates()->increaseBrushSize(); }},
        {"decreaseBrushSize:", [this] { window_->actionStates()->decreaseBrushSize(); }},
        {"increaseBrushSoftness:", [this] { window_->actionStates()->increaseBrushSoftness(); }},
        {"decreaseBrushSoftness:", [this] { window_->actionStates()->decreaseBrushSoftness(); }},
        {"onCropButton:", [this] { window_->actionStates()->onCropButton(false); }},
        {"rotateLeft:", [this] { window_->actionStates()->rotateLeft(); }},
        {"rotateRight:", [this] { window_->actionStates()->rotateRight(); }},
        {"doUndo:", [this] { window_->actionStates()->doUndo(); }},
        {"doRedo:", [this] { window_->actionStates()->doRedo(); }},
        {"toggleDetailedCompare:",
         [this, item] {
             // The item as it was before the toolkit flipped it.
             window_->actionStates()->toggleDetailedCompareFromMenuItem(!item->isChecked());
         }},
        {"revertDocument:", [this] { revertDocument(); }},
        {"export:", [this] { window_->exportImage(); }},
        {"installPlugins:", [this] { window_->installPlugins(); }},
        {"openBatchProcessingWindow:", [this] { window_->openBatchProcessingWindow(); }},
        {"zoomIn:", [this] { zoomIn(); }},
        {"zoomOut:", [this] { zoomOut(); }},
        {"actualSize:", [this] { actualSize(); }},
        {"fitToScreen:", [this] { fitToScreen(); }},
        {"showNavigator:", [this] { showNavigator(); }},
        {"toggleSingleViewMode:", [this] { toggleSingleViewMode(); }},
        {"toggleHistogram:",
         [this] {
             // A menu choice does not press the button, and toggleHistogram takes the wanted
             // visibility from its pushed state. The button is therefore flipped first, which also
             // keeps it in step with the menu.
             QBButton* b = window_->histogramButton();
             b->setPushed(!b->isPushed());
             toggleHistogram(b);
         }},
        {"toggleStyles:", [this, item] { toggleStyles(item); }},
        {"toggleRightView:", [this] { toggleRightView(); }},
        {"onShowColorTemperature:", [this] { onShowColorTemperature(); }},
        {"showClipping:", [this] { showClipping(); }},
        {"showCurrentFile:", [this] { showCurrentFile(); }},
        {"showPresetsFolder:", [this] { showPresetsFolder(); }},
        {"share:", [this, item] { share(item); }},
        {"onAbout:", [this] { onAbout(); }},
        {"showAcknowledgments:", [this] { showAcknowledgments(); }},
        {"showLaunchTab:", [this] { showLaunchTab(); }},
        {"showAppHelp:", [this] { showAppHelp(); }},
        {"support:", [this] { support(); }},
        {"showWelcomeScreen:", [this] { showWelcomeScreen(); }},
    };
    for (const auto& [name, run] : commands)
        if (action == QLatin1String(name)) {
            run();
            return true;
        }
    // Reached only when no command matched. The display name from the table goes on to
    // openStorePage.
    for (const auto& [name, application] : kMenusStoreLinks)
        if (action == QLatin1String(name)) {
            openStorePage(QString::fromLatin1(application));
            return true;
        }
    return false;
}

// ---- Layer commands ---------------------------------------------------------------

void QBMainWindowMenus::copyLayerMask() { QBLayerCoordinator::copyLayerMask(); }
void QBMainWindowMenus::pasteLayerMask() { QBLayerCoordinator::pasteLayerMask(); }
void QBMainWindowMenus::copyLayerSettings() { QBLayerCoordinator::copyLayerParameters(); }
void QBMainWindowMenus::pasteLayerSettings() { QBLayerCoordinator::pasteLayerParameters(); }

// The active layer is passed for both arguments. Without a layer controller or an active layer
// nothing happens.
void QBMainWindowMenus::duplicateLayer() {
    auto layers = window_->layerController();
    QBLayerRef active = QBLayerCoordinator::activeLayer();
    if (layers && active) layers->insertCopiedLayer(active, active);
}

// Flips the item itself and then applies the new state, so the caller must pass the item as it was
// before the click. perform restores that state for checkable items.
void QBMainWindowMenus::useOriginalSource(QAction* sender) {
    sender->setCheckable(true);
    sender->setChecked(!sender->isChecked());
    if (QBLayerRef active = QBLayerCoordinator::activeLayer()) active->setUseOriginalSource(sender->isChecked(), true);
}

void QBMainWindowMenus::selectBlendMode(QAction* sender) {
    if (QBLayerRef active = QBLayerCoordinator::activeLayer())
        active->setBlendMode(std::int32_t(QBMainMenu::tagOf(sender)), true);
}

// Unlike useOriginalSource, this takes the check mark as it stands after the click and does not
// flip it.
void QBMainWindowMenus::smartEraseSwitch(QAction* sender) { window_->actionStates()->smartEraseSwitch(sender->isChecked()); }

// Fills the active layer's mask directly, for revertDocument. The menu's "fillMask:" does not come
// here but goes to the tool states. Does nothing without an active layer or a mask.
void QBMainWindowMenus::fillMask() {
    if (QBLayerRef active = QBLayerCoordinator::activeLayer())
        if (auto mask = active->mask()) mask->fillMask();
}

// ---- Revert -----------------------------------------------------------------------

void QBMainWindowMenus::setOverriddenProgressMessage(const std::optional<QString>& message) {
    // Setting the same message again must not leave an undo record that changes nothing.
    if (overriddenProgressMessage_ == message) return;
    // Copied before the assignment because the undo record needs the old value. Undoing calls this
    // same setter, which in turn registers the message it replaces. The record holds a QPointer,
    // since it may outlast this window.
    const std::optional<QString> previous = overriddenProgressMessage_;
    overriddenProgressMessage_ = message;
    // The crop progress sheet takes its title from the tool states' copy.
    if (QBMainWindowStateTargets* targets = window_->actionStateTargets())
        targets->setOverriddenProgressMessage(message.value_or(QString()));
    if (umbrix::UndoManager* undo = umbrix::UndoContext::current()) {
        QPointer<QBMainWindowMenus> self(this);
        undo->registerUndo([self, previous] {
            if (self) self->setOverriddenProgressMessage(previous);
        });
    }
}

// The order matters. The crop is reset before the crop bar reads it, the first layer is activated
// before its mask is filled, and the temporary title is cleared last, after the group is closed.
// Without a layer controller or an image it returns before anything is changed or registered.
void QBMainWindowMenus::revertDocument() {
    auto layers = window_->layerController();
    if (!layers || !layers->image()) return;
    umbrix::UndoManager* undo = umbrix::UndoContext::current();
    setOverriddenProgressMessage(menusLocalized("Reverting..."));
    // Closed by endGrouping further down. A return added between the two would leave the group
    // open. Without a current undo manager the revert still runs, but leaves no records from here.
    if (undo) undo->beginGrouping();
    QBLayerCoordinator::resetAllPresets();
    layers->setOrientation(1);
    layers->resetParameters();
    layers->resetCropDescription();
    // The bar holds a crop description of its own, so it is handed the one just reset. Otherwise
    // it would go on showing the old crop.
    if (QBCropBarPart* bar = window_->cropBarController())
        if (auto crop = layers->cropDescription()) bar->setCropDescription(*crop);
    if (QBCanvasPart* canvas = window_->canvas()) canvas->resetGradientView();
    // A copy of the list, so removing layers from the controller does not disturb the loop. It
    // runs from the end and stops before index 0: three layers lose all[2], then all[1]. Testing i
    // > 1 also covers an empty list, where size() - 1 would wrap around in an unsigned type.
    std::vector<QBLayerRef> all = layers->layers();
    for (std::size_t i = all.size(); i > 1; --i) layers->removeLayer(all[i - 1]);
    if (!all.empty()) QBLayerCoordinator::activateLayer(all.front());
    // Works on the active layer, so it relies on the activation just above. Before that, the
    // active layer could be one that has been removed.
    fillMask();
    window_->toggleActionState(0);
    if (undo) {
        QPointer<QBMainWindowMenus> self(this);
        const QString processing = menusLocalized("Processing...");
        // Registered last in the group. Undo runs the newest record first, so the title becomes
        // "Processing..." before the group's other changes are taken back. The text is translated
        // now and stored in the record.
        undo->registerUndo([self, processing] {
            if (self) self->setOverriddenProgressMessage(processing);
        });
        undo->endGrouping();
    }
    setOverriddenProgressMessage(std::nullopt);
}

// ---- View -------------------------------------------------------------------------

void QBMainWindowMenus::zoomIn() {
    // Gradient mode is tested when the command is given, not again when the delayed call runs.
    // With window_ as the context object, Qt drops the call if the window controller is destroyed
    // in between. The preview controller is fetched only when the call runs.
    if (window_->isGradientMode()) return;
    QPointer<QBMainWindowController> w(window_);
    QTimer::singleShot(0, window_, [w] {
        if (w) w->previewController()->zoomIn();
    });
}

void QBMainWindowMenus::zoomOut() {
    if (window_->isGradientMode()) return;
    QPointer<QBMainWindowController> w(window_);
    QTimer::singleShot(0, window_, [w] {
        if (w) w->previewController()->zoomOut();
    });
}

void QBMainWindowMenus::actualSize() {
    if (window_->isGradientMode()) return;
    // Does by a queued call what zoomIn does with a zero timer: the work waits for the event loop
    // and is dropped if window_ is destroyed first.
    QMetaObject::invokeMethod(window_, [w = QPointer<QBMainWindowController>(window_)] {
        if (w) w->previewController()->actualSize();
    }, Qt::QueuedConnection);
}

void QBMainWindowMenus::fitToScreen() {
    if (window_->isGradientMode()) return;
    QMetaObject::invokeMethod(window_, [w = QPointer<QBMainWindowController>(window_)] {
        if (w) w->previewController()->fitToScreen();
    }, Qt::QueuedConnection);
}

void QBMainWindowMenus::toggleZoomPreview(QBAbstractButton* button) { window_->actionStates()->onZoomPreviewButton(button); }

bool QBMainWindowMenus::zoomPreviewWasVisible() const { return window_->actionStates()->zoomPreviewWasVisible(); }

void QBMainWindowMenus::showNavigator() {
    QBButton* button = window_->zoomPreviewButton();
    if (!button || !button->buttonEnabled() || !button->isEnabled()) return;
    // The button is flipped before it is handed on, as a click would have done, so the receiver
    // sees the new state.
    button->setPushed(!button->isPushed());
    toggleZoomPreview(button);
}

void QBMainWindowMenus::toggleSingleViewMode() {
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    panel->setSingleViewMode(!panel->singleViewMode());
}

void QBMainWindowMenus::toggleHistogram(QBAbstractButton* button) {
    window_->presetsAdjustController()->setHistogramVisible(button->isPushed(), true);
}

void QBMainWindowMenus::toggleStyles(QAction* sender) {
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    // The panel is toggled first and the check mark is then copied from it, which overwrites
    // whatever the click did to the item. No flip has to be undone here. A null sender toggles the
    // panel only.
    panel->toggleStyles();
    if (sender) {
        sender->setCheckable(true);
        sender->setChecked(panel->stylesVisible());
    }
}

void QBMainWindowMenus::toggleRightView() { window_->setRightViewVisible(!window_->rightBarVisible(), true); }

void QBMainWindowMenus::onShowColorTemperature() {
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    panel->setColorTempersatureHidden(!panel->isColorTemperatureHidden());
    updateTitleForHideColorTemperature();
}

void QBMainWindowMenus::showClipping() {
    auto layers = window_->layerController();
    if (!layers) return;
    // The two warnings are switched as a pair. Only when both are on do they go off; a mixed state
    // such as highlights on and shadows off turns both on, and the next call turns both off.
    const bool both = layers->showHighlightsClipping() && layers->showShadowsClipping();
    layers->setShowHighlightsClipping(!both);
    layers->setShowShadowsClipping(!both);
}

void QBMainWindowMenus::showCurrentFile() {
    auto doc = window_->document();
    if (!doc) return;
    // The document's own path comes first and the picture's path is the fallback. With neither,
    // nothing is shown.
    std::optional<std::filesystem::path> path = doc->documentPath();
    if (!path) path = doc->filePath();
    if (!path) return;
    QBFileReveal::reveal(QString::fromStdString(path->string()));
}

void QBMainWindowMenus::showPresetsFolder() {
    openFolder(QString::fromStdString(QBPresetManager::sharedManager().presetsPath().string()));
}

void QBMainWindowMenus::openDocument() {
    if (QBDocumentController* c = QBDocumentController::shared()) c->openDocument(QBDocumentController::Sender::kMenuItem);
}

void QBMainWindowMenus::share(QObject* sender) {
    QBStatistics::sharingWindowDidOpen();
    // From the menu the sender is a QAction, so the cast gives null and the popover is attached to
    // the window's share button. A button that sent the call is used itself.
    auto* button = qobject_cast<QBAbstractButton*>(sender);
    QBWindowShareHost::shareFor(window_)->showSharePopover(button ? button : window_->shareButton());
}

// ---- Help and links ---------------------------------------------------------------

void QBMainWindowMenus::onAbout() {
    QBPreviewController* preview = window_->previewController();
    // The gradient cursor stays off until the about window runs the callback below. That callback
    // fetches the preview controller again through a QPointer, because the window may be gone by
    // then.
    preview->setGradientCursorDisabled(true);
    QPointer<QBMainWindowController> w(window_);
    QBSAboutWindow::showInWindow(window_->window(), [w] {
        if (w) w->previewController()->setGradientCursorDisabled(false);
    });
}

void QBMainWindowMenus::showAcknowledgments() {
    QBOverlayWindow::registerWindows();
    QBAbstractOverlayWindow::showInWindow<QBAcknowledgementWindow>(window_->window());
}

void QBMainWindowMenus::showLaunchTab() { QBLaunchTab::showLaunchTabWindow(window_); }

void QBMainWindowMenus::showAppHelp() { openSetting(QBDocumentController::kHelpURLKey, "https://umbrix-rw.org/help"); }

void QBMainWindowMenus::support() { openSetting(QBDocumentController::kSupportURLKey, "https://umbrix-rw.org/support"); }

void QBMainWindowMenus::showCustomerSupport() {
    if (QBDocumentController* c = QBDocumentController::shared()) c->showCustomerSupport();
}
void QBMainWindowMenus::showWatchVideoTutorials() {
    if (QBDocumentController* c = QBDocumentController::shared()) c->showWatchVideoTutorials();
}
void QBMainWindowMenus::showRavenwoodSetHelp() {
    if (QBDocumentController* c = QBDocumentController::shared()) c->showRavenwoodSetHelp();
}

QString QBMainWindowMenus::storePageSettingKey(const QString& application) {
    // The parameter is copied first, because remove works in place and the argument is const. For
    // example, "Foo Bar" gives "QBStorePageURL.FooBar": spaces go, capitals stay.
    return QStringLiteral("QBStorePageURL.") + QString(application).remove(QLatin1Char(' '));
}

void QBMainWindowMenus::openStorePage(const QString& application) {
    // The address form is lower case as well, so "Foo Bar" becomes "foobar", unlike in the
    // settings key.
    const QString slug = application.toLower().remove(QLatin1Char(' '));
    const std::string fallback = "https://umbrix-rw.org/apps/" + slug.toStdString();
    // The UTF-8 bytes of the key are a temporary that lives only until this call returns, so the
    // pointer passed on must not be kept.
    openSetting(storePageSettingKey(application).toUtf8().constData(), fallback.c_str());
}

void QBMainWindowMenus::openSetting(const char* key, const char* fallback) {
    // Without a document controller the request is dropped, and the fallback address is not opened
    // either.
    if (QBDocumentController* c = QBDocumentController::shared()) c->openURLSetting(key, fallback);
}

void QBMainWindowMenus::openFolder(const QString& folder) {
    // An opener set through setFolderOpener replaces the desktop's entirely. fromLocalFile is
    // needed because a plain path is not a URL: it adds the file scheme and treats characters such
    // as "#" as part of the name.
    if (folderOpener_) folderOpener_(folder);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- The window controller's menu side ----------------------------------------------

QBMainWindowMenus& QBMainWindowController::menus() {
    // Created on first use with the window as parent, so Qt deletes it along with the window.
    // Validation and commands both come through here and share one object, and with it the list of
    // items and the progress message.
    if (!menus_) menus_ = new QBMainWindowMenus(this);
    return *menus_;
}

bool QBMainWindowController::validateMenuItem(QAction* item) { return menus().validateMenuItem(item); }

bool QBMainWindowController::performMenuAction(QAction* item) { return menus().perform(item); }
