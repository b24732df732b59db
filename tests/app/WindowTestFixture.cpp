/*
 * Surrounds each window test with a real document controller whose outward effects land in the
 * fixture's fields. SetUp() registers a window factory and an open-window runner in static
 * registries before it creates the controller, and TearDown() takes them out again, since both
 * refer to the fixture. When the controller wants its window, the factory calls makeWindow(),
 * which hands over ownership and keeps a bare pointer in `mainWindow`. A typical test saves a file
 * with picture() and passes its path to showLoaded(), which opens it through the controller and
 * waits for the image.
 */
#include "WindowTestFixture.h"

#include <QDir>
#include <QImage>

#include "app/QBMainWindowController.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/support/UiTestSupport.h"

namespace apptest {

QString documentFile(const std::shared_ptr<QBDocument>& d) {
    return d && d->filePath() ? QString::fromStdString(d->filePath()->string()) : QString();
}

void WindowTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    QDir().mkpath(dir.filePath(QStringLiteral("cache")));
    umbrix::Settings::standard().remove(DocumentControllerBase::kRecentDocumentsKey);
    umbrix::Settings::standard().remove(QBDocumentController::kShouldOpenCustomOpenDialog);
    QBSPluginModeManager::sharedManager().reset();
    // A test may start over (TearDown, then SetUp) within itself.
    mainWindow = nullptr;
    alerts.clear();
    exits.clear();
    terminations = openWindowCalls = 0;
    openWindowRecent.clear();
    // makeWindow() is virtual and called through `this`, so a fixture that overrides it supplies
    // its own window here.
    QBWindowControllerRegistry::registerFactory(QString::fromLatin1(QBDocumentController::kMainWindowControllerName),
                                                [this] { return makeWindow(); });
    QBSOpenWindow::setRunner([this](const QStringList& recent) {
        ++openWindowCalls;
        openWindowRecent = recent;
        return openWindowAnswer;
    });
    controller = std::make_unique<QBDocumentController>();
    controller->setAlertRunner([this](const QBAlert& alert) {
        alerts.push_back(alert);
        return std::size_t(0);
    });
    controller->setTerminator([this] { ++terminations; });
}

void WindowTest::TearDown() {
    // The controller goes first, while the runner and factory it may use are still registered.
    // Events it leaves behind are then handled before the rest is undone.
    controller.reset();
    uitest::settle();
    QBSOpenWindow::setRunner(nullptr);
    QBWindowControllerRegistry::registerFactory(QString::fromLatin1(QBDocumentController::kMainWindowControllerName),
                                                nullptr);
    QBSPluginModeManager::sharedManager().reset();
    QBProgress::setSheetFactory(nullptr);
    mainWindow = nullptr;
}

std::unique_ptr<QBMainWindowControllerBase> WindowTest::makeWindow() {
    auto w = std::make_unique<QBMainWindowController>();
    mainWindow = w.get();
    // The hook sees the window constructed but not yet awake, with `mainWindow` already pointing
    // to it.
    if (beforeAwake) beforeAwake(w.get());
    w->awakeFromNib();
    w->setExitHandler([this](int status) { exits << status; });
    return w;
}

QString WindowTest::picture(const char* name, Qt::GlobalColor color, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path));
    return path;
}

QBMainWindowController* WindowTest::window() {
    // Called for its effect: asking for the window controller makes the factory run if there is no
    // window yet. An override of makeWindow() that does not set `mainWindow` leaves the result
    // null.
    controller->mainWindowController();
    return mainWindow;
}

std::shared_ptr<QBDocument> WindowTest::showLoaded(const QString& path) {
    controller->openWithURL(path);
    // The path is compared too, so a document opened earlier cannot satisfy the wait. A timeout
    // marks the test as failed but does not stop it, so the returned document may then be null or
    // another one.
    EXPECT_TRUE(uitest::waitUntil([&] {
        auto d = controller->currentDocument();
        return d && documentFile(d) == path && d->layerController() && d->layerController()->sourceImage();
    }, 30000));
    uitest::settle();
    return controller->currentDocument();
}

}  // namespace apptest
