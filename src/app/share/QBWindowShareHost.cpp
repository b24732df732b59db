/*
 * Connects a main window controller to the sharing code by answering its questions from the
 * controller, its document and its menus. shareFor creates one host per controller and one
 * QBMainWindowShare below it, and finds both again by object name on later calls. The Qt parent
 * chain controller, host, share sets their lifetimes, so the host's plain controller pointer stays
 * usable while the controller lives.
 */
#include "app/share/QBWindowShareHost.h"

#include <QAction>

#include "app/QBDocumentController.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowMenus.h"
#include "app/QBMenuValidation.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "imaging/QBImage.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/Workspace.h"

QBWindowShareHost::QBWindowShareHost(QBMainWindowController* controller) : QObject(controller), controller_(controller) {
    // shareFor searches for exactly this name; if the two differed, every call would create
    // another host.
    setObjectName(QStringLiteral("QBWindowShareHost"));
}

QBMainWindowShare* QBWindowShareHost::shareFor(QBMainWindowController* controller) {
    if (!controller) return nullptr;
    auto* host = controller->findChild<QBWindowShareHost*>(QStringLiteral("QBWindowShareHost"), Qt::FindDirectChildrenOnly);
    if (!host) {
        host = new QBWindowShareHost(controller);
        // The host appears twice: first as the interface the share asks, last as the parent that
        // deletes it.
        auto* share = new QBMainWindowShare(host, &umbrix::Workspace::shared(), host);
        share->setObjectName(QStringLiteral("QBMainWindowShare"));
    }
    return host->findChild<QBMainWindowShare*>(QStringLiteral("QBMainWindowShare"), Qt::FindDirectChildrenOnly);
}

QBMainWindowShare* QBWindowShareHost::fillFileMenu(QBMainWindowController* controller, QMenu* fileMenu) {
    QBMainWindowShare* share = shareFor(controller);
    if (share) share->createShareMenuIfNeeded(fileMenu);
    return share;
}

QWidget* QBWindowShareHost::shareWindow() { return controller_->window(); }

// The window is tested first, so without one the answer is false and the menu table is not
// consulted.
bool QBWindowShareHost::shareItemsAllowed() {
    return controller_->window() &&
           QBMenuValidation::validate(QStringLiteral("shareTo:"), 0, true, controller_->menus().validationState()).enabled;
}

bool QBWindowShareHost::sharePluginMode() const {
    return controller_->pluginMode() || QBSPluginModeManager::sharedInstance().isPluginMode();
}

// With no document, `done` is never called, so a caller must not depend on an answer.
void QBWindowShareHost::requestExportImage(std::function<void(Bitmap)> done) {
    auto document = controller_->document();
    if (!document) return;
    document->generateImageForExport([done = std::move(done)](Bitmap bitmap) {
        if (done) done(std::move(bitmap));
    });
}

// Null when the document, its layer controller or the image is absent.
std::shared_ptr<const umbrix::ImageProperties> QBWindowShareHost::sourceImageProperties() {
    auto document = controller_->document();
    if (!document) return nullptr;
    auto image = document->layerController() ? document->layerController()->image() : nullptr;
    return image ? image->imageProperties() : nullptr;
}

std::string QBWindowShareHost::documentDisplayName() {
    auto document = controller_->document();
    return document ? document->displayName() : std::string();
}

// Going through the menu item keeps its enabled state in force, as triggering a disabled QAction
// does nothing.
void QBWindowShareHost::exportFromShare(QObject*) {
    if (QBDocumentController* c = QBDocumentController::shared())
        if (QAction* item = c->mainMenu().itemWithAction(QStringLiteral("export:"))) item->trigger();
}
