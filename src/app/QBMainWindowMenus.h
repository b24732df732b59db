#pragma once
// The main window's side of the main menu: preparing the menus when the
// window loads, answering menu validation for the actions the window owns,
// and the menu commands on the active layer, revert, the view, help and
// links.
//
// Made by the window controller (its child); main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/QBMenuValidation.h"

class QAction;
class QBAbstractButton;
class QBMainMenu;
class QBMainWindowController;
class QMenu;
class QWidget;

class QBMainWindowMenus : public QObject {
    Q_OBJECT
public:
    explicit QBMainWindowMenus(QBMainWindowController* window);
    ~QBMainWindowMenus() override;

    // ---- Preparation (the window's load runs the two halves around the
    // background menu and the first tool state) ----
    // The colour-temperature item (the sharing items come first, from the
    // window's sharing part).
    void prepareMenusBeforeBackground();
    // In host mode the plug-in installer and the rotation items go; then the
    // plug-in titles, the "Blend" submenu and the rename and move items.
    void prepareMenusAfterActionState();
    void createColorTemperatureIfNeeded();
    void updateTitleForHideColorTemperature();
    void addBlendModeMenuIfNeeded();
    void validateProTitleInMenuItems();
    void validateMoveToAndRenameMenuItems();
    void removeInstallPluginsMenu();
    void removeRotationMenuItems();
    void removeClippingMenuItem();
    void removeZoomPreviewMenuItem();
    void removeRedundantMenuItemsInLayersMenu();
    // The items made with the window as their target (the blend modes).
    QList<QPointer<QAction>>& menuItems() { return menuItems_; }

    // ---- Validation ----
    QBMenuValidation::State validationState() const;
    // The window's answer for `item` (its enabled flag and state are set).
    bool validateMenuItem(QAction* item);
    // Runs the command of `item`'s action when the window owns one (tools,
    // masks, compare, rotation and undo through the tool states).
    bool perform(QAction* item);

    // ---- Layer commands (the active layer) ----
    void copyLayerMask();
    void pasteLayerMask();
    void copyLayerSettings();
    void pasteLayerSettings();
    void duplicateLayer();
    void useOriginalSource(QAction* sender);
    void selectBlendMode(QAction* sender);
    void smartEraseSwitch(QAction* sender);
    // The active layer's mask filled (first-layer mode), as revert does.
    void fillMask();

    // ---- Revert ----
    // Back to one layer with default parameters, a full mask, no crop,
    // orientation 1 and the move tool, as one undo step. Nothing without a
    // picture.
    void revertDocument();
    // The title progress sheets show instead of their own while set; a
    // change registers the previous value for undo.
    void setOverriddenProgressMessage(const std::optional<QString>& message);
    std::optional<QString> overriddenProgressMessage() const { return overriddenProgressMessage_; }

    // ---- View ----
    // The zoom commands run after the current event; none in the gradient state.
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitToScreen();
    void toggleZoomPreview(QBAbstractButton* button);
    void showNavigator();
    bool zoomPreviewWasVisible() const;
    void toggleSingleViewMode();
    void toggleHistogram(QBAbstractButton* button);
    void toggleStyles(QAction* sender);
    void toggleRightView();
    void onShowColorTemperature();
    void showClipping();
    // The document's file shown in the file manager (its own file for a
    // native document, else the picture's).
    void showCurrentFile();
    void showPresetsFolder();
    void openDocument();
    void share(QObject* sender);

    // ---- Help and links ----
    void onAbout();
    void showAcknowledgments();
    void showLaunchTab();
    void showAppHelp();
    void support();
    void showCustomerSupport();
    void showWatchVideoTutorials();
    void showRavenwoodSetHelp();
    // The store page of one of the maker's applications ("Hueline", "Prism
    // Atelier", "Brisa", "Mendix", "Vivora", "Pickwell"): an https address
    // from the settings ("QBStorePageURL.<name>").
    void openStorePage(const QString& application);
    static QString storePageSettingKey(const QString& application);

    // ---- Kept for the window's load; they do nothing ----
    void showWelcomeScreen() {}
    void configureBatchProcessingButton() {}
    void createLinksToOurProductMenu() {}
    void prepareForBatchProcessing() {}

    // Opens a folder (the presets folder, the fallback of showing a file);
    // default: the desktop's opener.
    void setFolderOpener(std::function<void(const QString& folder)> opener) { folderOpener_ = std::move(opener); }

private:
    QBMainMenu* mainMenu() const;
    void openFolder(const QString& folder);
    void openSetting(const char* key, const char* fallback);

    QBMainWindowController* window_;
    QList<QPointer<QAction>> menuItems_;
    std::optional<QString> overriddenProgressMessage_;
    std::function<void(const QString&)> folderOpener_;
};
