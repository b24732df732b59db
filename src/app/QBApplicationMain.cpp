/*
 * Starts the program: it either writes the preset catalogue and exits, or opens the editing window
 * and runs the event loop. run handles the export first, because that needs no display, and
 * otherwise hands over to runApplication. There the application object comes first, then
 * appearance, arguments and factories, and last the document controller that relies on them. Both
 * steps share the plug-in mode manager, which holds the parsed arguments.
 */
#include "app/QBApplicationMain.h"

#include <QStringList>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/QBDocumentController.h"
#include "app/QBMainWindowController.h"
#include "app/QBProgressWindow.h"
#include "document/QBProgress.h"
#include "imaging/SimdDetect.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/QBApplicationNotifications.h"
#include "platform/services/QBSPluginModeManager.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAppearance.h"
#include "ui/common/UmbrixApplication.h"

bool QBApplicationMain::hasDisplay() {
    const auto set = [](const char* name) {
        // A variable that is set but empty counts as not set.
        const char* v = std::getenv(name);
        return v && *v;
    };
    // An explicit platform (offscreen, a test's own) needs no display.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int QBApplicationMain::run(int argc, char** argv) {
    simd_detect();
    // Skips the program name. With argc 0 nothing is skipped, since a start beyond the end would
    // be an invalid range.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto& manager = QBSPluginModeManager::sharedManager();
    manager.parseArguments(arguments);
    // An export ends the program here, with exit code 0 on success and 1 on failure.
    if (auto path = manager.exportPresetsPath()) {
        if (QBPresetManager::sharedManager().storePresetsInfoToPath(*path)) return 0;
        std::cerr << "umbrix-rw: the preset catalogue could not be written to " << path->string() << "\n";
        return 1;
    }
    return runApplication(argc, argv);
}

int QBApplicationMain::runApplication(int argc, char** argv) {
    // Checked before the application object is built, since Qt aborts the process when it cannot
    // connect to a display.
    if (!hasDisplay()) {
        std::cerr << "umbrix-rw: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "render pictures without one with umbrix-cli render PHOTO OUT\n";
        return 1;
    }
    UmbrixApplication app(argc, argv);
    // The dark panels' palette and the interface font, before any window.
    QBAppearance::apply();
    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
    auto& manager = QBSPluginModeManager::sharedManager();
    // The first parse in run saw Qt's options too. The files and the plug-in mode used below are
    // read after this second one.
    manager.parseArguments(arguments);

    // A factory registered earlier under this name is kept. The controller made for this test is
    // discarded.
    if (!QBWindowControllerRegistry::make(QString::fromLatin1(QBDocumentController::kMainWindowControllerName)))
        QBWindowControllerRegistry::registerFactory(QString::fromLatin1(QBDocumentController::kMainWindowControllerName),
                                                    [] {
                                                        auto window = std::make_unique<QBMainWindowController>();
                                                        // Done before the window is handed out, so users of
                                                        // the factory get it already set up.
                                                        window->awakeFromNib();
                                                        return window;
                                                    });
    QBProgress::setSheetFactory(std::make_shared<QBProgressWindowFactory>());
    // The presets are read again each time the application becomes active.
    umbrix::ObserverToken reload = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBApplicationDidBecomeActiveNotification, nullptr,
        [](const umbrix::Notification&) { QBPresetManager::sharedManager().reloadData(); });

    // Declared after app, so it is destroyed before it, while the application object still exists.
    QBDocumentController controller;
    controller.applicationWillFinishLaunching();
    QStringList files;
    for (const std::string& f : manager.files()) files << QString::fromStdString(f);
    // In plug-in mode the files are not opened here, and an untitled document is shown instead, as
    // with no files at all.
    if (!manager.isPluginMode() && !files.isEmpty()) controller.applicationOpenFiles(files);
    else controller.openUntitledDocumentAndDisplay(true);
    controller.applicationDidFinishLaunching();
    return app.exec();
}
