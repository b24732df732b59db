// The main window in host mode: Apply and Cancel, and the installer of the
// host plug-ins (the menu item and the check after a load).
#include <QCoreApplication>
#include <QPointer>
#include <iostream>

#include "app/QBDocumentController.h"
#include "app/QBExtentionMainWindow.h"
#include "app/QBHostModeRun.h"
#include "app/QBMainWindowController.h"
#include "app/QBSPluginsInstallWindow.h"
#include "app/QBTopBarView.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBUserInteraction.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/canvas/QBPreviewController.h"

#ifndef UMBRIX_INSTALLER_UUID
#define UMBRIX_INSTALLER_UUID "5C0B7E52-3D1A-4F6E-9B8A-2E47D1C9A063"
#endif

namespace {

// Ends the application with `status` (through the document controller, so
// the tests' terminator sees it).
void endApplication(int status) {
    // Without a shared controller the event loop is only asked to leave; exit returns, so the
    // caller's remaining lines still run.
    if (QBDocumentController* c = QBDocumentController::shared()) c->terminateWithStatus(status);
    else QCoreApplication::exit(status);
}

// An automatic run that could not give the host a result.
void failAutomaticRun(const std::string& why) {
    std::cerr << "umbrix-rw: no result for the host: " << why << "\n";
    QBHostModeRun::postTermination(true);
    QBSPluginModeManager::sharedManager().cancelPluginMode();
    endApplication(1);
}

}  // namespace

// QStringLiteral needs a literal at compile time, so a build that defines its own value must pass
// it with its quotes.
QString QBMainWindowController::installerUUID() { return QStringLiteral(UMBRIX_INSTALLER_UUID); }

void QBMainWindowController::applyPlugin() {
    // An installed handler replaces the whole Apply, including the document check and the
    // applying_ guard.
    if (applyPluginHandler_) {
        applyPluginHandler_();
        return;
    }
    const std::shared_ptr<QBDocument> doc = document();
    // A press during a running Apply returns here and is not queued; applying_ stays set until one
    // of the two callbacks below clears it.
    if (!doc || applying_) return;
    auto& manager = QBSPluginModeManager::sharedManager();
    // Read once before rendering and captured, so the success and the failure callback agree on
    // whether a user is there to see an alert.
    const bool automatic = manager.pluginOwner() == 1 && manager.isProcessAutomatically();
    applying_ = true;
    // The callbacks may run after this controller is gone, so they test this pointer before
    // touching members. The document is captured as a shared pointer and stays alive for the
    // write.
    QPointer<QBMainWindowController> self = this;
    doc->generateImageForExport(
        [self, doc, automatic](std::shared_ptr<const umbrix::PlatformBitmap> image) {
            // Cleared before any of the exits below, so that after a failed write the user can
            // press Apply again.
            if (self) self->applying_ = false;
            auto& manager = QBSPluginModeManager::sharedManager();
            const std::shared_ptr<QBImage> source = doc->layerController()->image();
            std::string error;
            // The order of the tests matters: writeResult dereferences both pictures, so it is
            // reached only when both exist. If either is null, error is still empty and gets the
            // general text below.
            if (!image || !source || !QBHostModeRun::writeResult(*image, *source, &error)) {
                if (error.empty()) error = "no picture to write";
                if (automatic) {
                    failAutomaticRun(error);
                    return;
                }
                // The window stays: the user may try again or cancel.
                std::cerr << "umbrix-rw: the result could not be written: " << error << "\n";
                QBUserInteraction::current().runModalAlert(
                    {umbrix::localized("Image cannot be saved"), std::string(), {umbrix::localized("OK")}});
                return;
            }
            // With a preset path set, the layers go back to the host as well. A failure here is
            // only logged: the picture is already written, and the run still ends with status 0.
            if (manager.presetPath()) {
                std::string why;
                if (!manager.storeSmartPressetData(doc->documentData(), &why))
                    std::cerr << "umbrix-rw: the layers could not be handed back to the host: " << why << "\n";
            }
            // Reached only after writeResult succeeded, so the host is not told of a result before
            // the file holds it.
            QBHostModeRun::postTermination(false);
            manager.applyPluginMode();
            if (self && self->window_) self->window_->close();
            if (QBDocumentController* c = QBDocumentController::shared()) c->closeDocument(doc);
            endApplication(0);
        },
        false,
        [self, automatic](const std::string& why) {
            if (self) self->applying_ = false;
            // The document has shown the error; by hand the window stays.
            if (automatic) failAutomaticRun(why);
        });
}

void QBMainWindowController::cancelPlugin() {
    // Outside host mode there is no host to tell, but the document is still closed and the
    // application still ends.
    if (pluginMode_) {
        QBHostModeRun::postTermination(true);
        QBSPluginModeManager::sharedManager().cancelPluginMode();
    }
    const std::shared_ptr<QBDocument> doc = document();
    QBDocumentController* c = QBDocumentController::shared();
    if (doc) {
        // The controller closes the document when there is one; otherwise the document is closed
        // directly, so it does not stay open either way.
        if (c) c->closeDocument(doc);
        else doc->close();
    }
    endApplication(0);
}

void QBMainWindowController::installPlugins() {
    if (QBTopBarView::extensionBuild()) return;
    // Turned off while the installer is up and restored by the callback below, which does nothing
    // if this controller has been destroyed meanwhile.
    previewController()->setGradientCursorDisabled(true);
    auto* installer = new QBSPluginsInstallWindow(QCoreApplication::applicationName(),
                                                  QString::fromLatin1(kPluginApplicationName), installerUUID());
    QPointer<QBMainWindowController> self = this;
    installer->startForWindow(window_.data(), [self] {
        if (self) self->previewController()->setGradientCursorDisabled(false);
    });
}

void QBMainWindowController::checkPluginsInstaller() {
    // Asked before the extension build test, so a replaced check runs in that build too.
    if (pluginsInstallerCheck_) {
        pluginsInstallerCheck_();
        return;
    }
    if (QBTopBarView::extensionBuild()) return;
    umbrix::Settings& settings = umbrix::Settings::standard();
    auto* installer = new QBSPluginsInstallWindow(QCoreApplication::applicationName(),
                                                  QString::fromLatin1(kPluginApplicationName), installerUUID());
    // A missing key reads as false and counts as the first run. Later runs take this branch and
    // skip the explanation.
    if (settings.boolValue(kApplicationIsNotFirstTimeRunningKey, false)) {
        installer->chekAndReinstallPluginsIfNeedsForWindow(window_.data());
        return;
    }
    QBAlert alert;
    alert.messageText = umbrix::localized("To install Umbrix RW as plug-in the system needs to locate supported software.");
    alert.informativeText = umbrix::localized("The system may ask you to enter account password.");
    alert.buttons = {umbrix::localized("OK")};
    QBUserInteraction::current().runModalAlert(alert);
    // Nothing is installed until the user presses Install in the window.
    installer->startForWindow(window_.data(), nullptr);
    // Set without looking at what the installer did, so the explanation is shown once even if
    // nothing gets installed.
    settings.set(kApplicationIsNotFirstTimeRunningKey, true);
}
