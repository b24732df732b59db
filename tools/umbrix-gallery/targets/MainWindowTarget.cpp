// Gallery target "main-window": the editing window on a real document of the
// photo (--image; else the bundled sample picture; else the test chart),
// composed by the document controller as the program does it.
// --plugin-mode shows it as a host's filter window (Apply and Cancel).
// --state N (0 move, 1 brush, 2 erase, 3 gradient, 4 crop) picks the tool
// once the picture is loaded; --compare 1 or 2 then shows that compare
// layout with its switch button.
// --popover (with --state 1 or 2) then opens the brush popover from the
// bar's drop-down button.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

#include "app/QBActionStateController.h"
#include "app/QBDocumentController.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowParts.h"
#include "app/QBProgressWindow.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBPreviewController.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageConversion.h"

#ifndef UMBRIX_SAMPLE_PICTURE
#define UMBRIX_SAMPLE_PICTURE ""
#endif

namespace {

QBMainWindowController* gShown = nullptr;
int gState = 0;
int gCompare = 0;
bool gPopover = false;

QString picturePath(const QBGalleryContext& context) {
    if (!context.imagePath.isEmpty()) return context.imagePath;
    const QString sample = QStringLiteral(UMBRIX_SAMPLE_PICTURE);
    if (!sample.isEmpty() && QFileInfo::exists(sample)) return sample;
    // The test chart, written once where the gallery keeps its files.
    const QString path = QDir::temp().filePath(QStringLiteral("umbrix-gallery-chart.png"));
    if (!QFileInfo::exists(path)) {
        if (const auto chart = context.photo()) QBImageConversion::toQImage(*chart).save(path);
    }
    return path;
}

QWidget* makeMainWindow(const QBGalleryContext& context) {
    const bool host = context.option(QStringLiteral("plugin-mode"), QStringLiteral("0")) != QStringLiteral("0");
    const QString path = picturePath(context);
    gState = std::clamp(context.option(QStringLiteral("state"), QStringLiteral("0")).toInt(), 0, 4);
    gCompare = std::clamp(context.option(QStringLiteral("compare"), QStringLiteral("0")).toInt(), 0, 2);
    gPopover = context.option(QStringLiteral("popover"), QStringLiteral("0")) != QStringLiteral("0");
    std::vector<std::string> arguments;
    if (host) arguments = {"-QBPluginMode", path.toStdString()};
    QBSPluginModeManager::sharedManager().parseArguments(arguments);
    QBProgress::setSheetFactory(std::make_shared<QBProgressWindowFactory>());
    QBWindowControllerRegistry::registerFactory(QString::fromLatin1(QBDocumentController::kMainWindowControllerName),
                                                [] {
                                                    auto window = std::make_unique<QBMainWindowController>();
                                                    window->awakeFromNib();
                                                    gShown = window.get();
                                                    return window;
                                                });
    // The controller lives as long as the gallery: the shell has one.
    static QBDocumentController* controller = new QBDocumentController;
    controller->setAlertRunner([](const QBAlert& alert) {
        std::fprintf(stderr, "umbrix-gallery: alert: %s\n", alert.messageText.c_str());
        return std::size_t(0);
    });
    QBMainWindowController* window = static_cast<QBMainWindowController*>(controller->mainWindowController());
    window->window()->resize(1400, 900);
    controller->openWithURL(path);
    return window->window();
}

void afterShowMainWindow(QWidget*) {
    // Until the picture is loaded and its first preview is on the canvas.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        auto doc = gShown ? gShown->document() : nullptr;
        if (doc && doc->layerController() && doc->layerController()->sourceImage() &&
            !QBProgress::isProgressActive(gShown->window()))
            break;
    }
    if (gShown && gState != 0) gShown->toggleActionState(static_cast<signed char>(gState));
    if (gShown && gCompare != 0) {
        QBActionStateController* states = gShown->actionStates();
        states->toggleDetailedCompare(true);
        if (gShown->previewController()->mode() != gCompare) states->switchCompare();
    }
    if (gShown && gPopover && (gState == 1 || gState == 2)) {
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        gShown->showBrushContextMenuFromButton(gShown->brushControlController()->dropdownButton());
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QBGalleryRegistrar registrar({QStringLiteral("main-window"),
                                    QStringLiteral("the editing window on a document of the photo"),
                                    makeMainWindow, afterShowMainWindow,
                                    {QStringLiteral("plugin-mode"), QStringLiteral("state"), QStringLiteral("compare"),
                                     QStringLiteral("popover")}});

}  // namespace
