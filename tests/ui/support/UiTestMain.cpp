// The main of every interface test program: the application object, settings
// in a private folder, animations off, then the tests.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/Settings.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/UmbrixApplication.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    // Caches (texture thumbnails...) stay in the private folder too.
    qputenv("XDG_DATA_HOME", (settingsDir.path() + QStringLiteral("/data")).toLocal8Bit());
    umbrix::Settings::standard().setFile((settingsDir.path() + QStringLiteral("/settings.conf")).toStdString());
    // Not the first run: a loaded picture brings up no plug-in installer
    // explanation (the tests of the installer clear this themselves).
    umbrix::Settings::standard().set("ApplicationIsNotFirstTimeRunning", true);
    QBAnimations::setEnabled(false);
    UmbrixApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Thumbnails and loads the last tests asked for run on the global queue:
    // let them all finish (the application itself waits only a little) so
    // none is still running while the libraries they use are finalised.
    umbrix::GlobalQueue::waitUntilIdleFor(120000);
    return result;
}
