// Gallery targets "menu:File", "menu:View" and "menu:Layers": the editing
// window with one menu of the main menu opened from its menu bar, validated
// as before showing. With --image the picture is opened first (shown alone:
// in a run of all targets the window of an earlier target may still listen
// to documents).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "app/QBDocumentController.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBProgressWindow.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QBMainWindowController* gMenuWindow = nullptr;
bool gMenuOpening = false;

QWidget* makeMenuWindow(const QBGalleryContext& context) {
    const QString path = context.imagePath;
    QBProgress::setSheetFactory(std::make_shared<QBProgressWindowFactory>());
    QBWindowControllerRegistry::registerFactory(QString::fromLatin1(QBDocumentController::kMainWindowControllerName),
                                                [] {
                                                    auto window = std::make_unique<QBMainWindowController>();
                                                    window->awakeFromNib();
                                                    gMenuWindow = window.get();
                                                    return window;
                                                });
    // Each target has a controller (and so a main menu) of its own, kept as
    // long as the gallery runs: the shell has one.
    auto* controller = new QBDocumentController;
    controller->setPreferredLanguages({QStringLiteral("en_US")});
    controller->renameHelpMenuItems();
    auto* window = static_cast<QBMainWindowController*>(controller->mainWindowController());
    window->window()->resize(1100, 720);
    gMenuOpening = !path.isEmpty();
    if (gMenuOpening) controller->openWithURL(path);
    return window->window();
}

void openMenu(QWidget* shown, qint64 tag) {
    QElapsedTimer waited;
    waited.start();
    while (gMenuOpening && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto doc = gMenuWindow ? gMenuWindow->document() : nullptr;
        if (doc && doc->layerController() && doc->layerController()->sourceImage() &&
            !QBProgress::isProgressActive(gMenuWindow->window()))
            break;
    }
    QBDocumentController* controller = QBDocumentController::shared();
    QMenuBar* bar = shown->findChild<QMenuBar*>();
    QMenu* menu = controller ? controller->mainMenu().menuWithTag(tag) : nullptr;
    if (!bar || !menu) return;
    bar->setActiveAction(menu->menuAction());
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 800) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QBGalleryRegistrar fileMenu({QStringLiteral("menu:File"), QStringLiteral("the main menu's File menu, opened"),
                                   makeMenuWindow, [](QWidget* w) { openMenu(w, QBMainMenu::kFileMenuTag); }, {}});
const QBGalleryRegistrar viewMenu({QStringLiteral("menu:View"), QStringLiteral("the main menu's View menu, opened"),
                                   makeMenuWindow, [](QWidget* w) { openMenu(w, QBMainMenu::kViewMenuTag); }, {}});
const QBGalleryRegistrar layersMenu({QStringLiteral("menu:Layers"),
                                     QStringLiteral("the main menu's Layers menu, opened"), makeMenuWindow,
                                     [](QWidget* w) { openMenu(w, QBMainMenu::kLayersMenuTag); }, {}});

}  // namespace
