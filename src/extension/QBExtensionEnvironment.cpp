#include "extension/QBExtensionEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QWidget>
#include <atomic>

#include "app/QBMainWindowController.h"
#include "document/QBShellContext.h"
#include "document/QBUserInteraction.h"
#include "extension/PhotoEditingViewController.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/UndoContext.h"
#include "platform/services/QBServiceUtils.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBAppearance.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QtMainQueue.h"

namespace {

std::atomic<umbrix::UndoManager*> gUndoManager{nullptr};

// The shell of the shared code: the extension's main window stands in for
// the document controller's.
class ExtensionShell final : public QBShellContext, public QBUserInteraction {
public:
    QBWindowHandle mainWindow() override {
        QBMainWindowController* c = PhotoEditingViewController::mainWindowController();
        return c ? static_cast<QBWindowHandle>(c->window()) : nullptr;
    }
    bool isCropMode() override {
        QBMainWindowController* c = PhotoEditingViewController::mainWindowController();
        return c && c->isCropMode();
    }
    bool isGradientMode() override {
        QBMainWindowController* c = PhotoEditingViewController::mainWindowController();
        return c && c->isGradientMode();
    }
    // The host ends the process, never the extension.
    void terminate() override {}
    bool isLibraryExtension() override { return true; }

    void presentError(const std::string& message) override {
        QBAlertPresenter::presentError(shownView(), QString::fromStdString(message));
    }
    std::size_t runModalAlert(const QBAlert& alert) override {
        QBAlertText text;
        text.messageText = QString::fromStdString(alert.messageText);
        text.informativeText = QString::fromStdString(alert.informativeText);
        for (const std::string& b : alert.buttons) text.buttons << QString::fromStdString(b);
        const int answer = QBAlertPresenter::current().runModal(shownView(), text);
        return answer < 0 ? 0 : std::size_t(answer);
    }

private:
    // Alerts go over the host's window that shows the main window's content.
    static QWidget* shownView() {
        QBMainWindowController* c = PhotoEditingViewController::mainWindowController();
        return c && c->contentView() ? c->contentView()->window() : nullptr;
    }
};

}  // namespace

void QBExtensionEnvironment::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Kept for the life of the process: the host may unload nothing before it ends.
    if (!umbrix::MainQueue::current()) {
        auto* queue = new QtMainQueue;
        umbrix::MainQueue::setCurrent(queue);
        // A turn of the host's loop ends when it is about to wait.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, queue, [queue] { queue->endTurn(); });
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        // Background work (thumbnails, loads, exports) finishes while the
        // libraries it uses are still loaded.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { umbrix::GlobalQueue::waitUntilIdleFor(10000); });
    QBFonts::loadApplicationFonts();
    // The extension has its process to itself (the runner's, as a photo
    // library gives one to each extension): the panels' look applies to it.
    QBAppearance::apply();
    // This build's start-up: it reports that it ran (recorded locally).
    QBServiceUtils::reportAsRun();
    static ExtensionShell shell;
    QBShellContext::setCurrent(&shell);
    QBUserInteraction::setCurrent(&shell);
    umbrix::UndoContext::setProvider([] { return gUndoManager.load(); });
}

void QBExtensionEnvironment::setUndoManager(umbrix::UndoManager* manager) { gUndoManager.store(manager); }

umbrix::UndoManager* QBExtensionEnvironment::undoManager() { return gUndoManager.load(); }
