// Host mode in the application: the real document controller and main
// window started as a host starts them, with the notifications for the host
// recorded in place of the bus. Apply (by hand, automatic, with a failed
// write), Cancel, the run without a window, the restored layer stack, and the
// plug-in installer.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/QBDistributedNotificationCenter.h"
#include "app/QBDocumentController.h"
#include "app/QBHostModeRun.h"
#include "app/QBMainWindowController.h"
#include "app/QBSPluginsInstallWindow.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBProgress.h"
#include "platform/files/AtomicFile.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBSPluginModeManager.h"
#include "presets/QBPreset.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBSOpenWindow.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace host_mode_tests {
namespace {

namespace fs = std::filesystem;

// A cancelled or failed run posts kCancel and then kOk, a successful one just kOk. So kOk marks
// the end of the run, and a kCancel before it tells the host that there is no result.
const QString kOk = QString::fromLatin1(QBHostModeRun::kTerminationOkNotification);
const QString kCancel = QString::fromLatin1(QBHostModeRun::kTerminationCancelNotification);

// A file that is missing or cannot be opened gives the same empty array as an empty file. Callers
// that need real content check for a signature or for non-emptiness.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shared window set-up, with the bus's notifications recorded, the
// installer's first-run question left out and no write made to fail.
class HostModeTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        auto& center = QBDistributedNotificationCenter::defaultCenter();
        // A sink takes the notifications in place of the bus. This one does nothing, because the
        // center keeps the posted names itself and the tests read them from there.
        center.setSink([](const QString&) {});
        // The center is shared by the whole process, so names posted by an earlier test would
        // otherwise appear in this one's list.
        center.clearPostedNames();
        // The hook gets the main window controller before it awakes, which is early enough to
        // replace the installer check with an empty one. Without that, a first-run alert could mix
        // with the alerts a test counts.
        beforeAwake = [](QBMainWindowController* w) { w->setPluginsInstallerCheck([] {}); };
    }
    void TearDown() override {
        // The window closes while the sink is still set, so a notification posted on the way down
        // does not reach the bus.
        WindowTest::TearDown();
        QBDistributedNotificationCenter::defaultCenter().setSink(nullptr);
        // The failing step is a process-wide setting. It is cleared here too, because a failed
        // assertion can leave a test before its own reset.
        umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kNone);
    }

    // A picture in the private folder; 16 bits a channel with alpha for PNG.
    QString picture(const char* name, const char* format = nullptr) {
        // Four channels of 16 bits make the 64 bits per pixel that the automatic run checks for
        // later. Red reaches 47 * 5 = 235 and green 31 * 7 = 217, so no colour leaves the range 0
        // to 255.
        QImage image(48, 32, QImage::Format_RGBA64);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 5, y * 7, 120, 255));
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // Starts as the host's launch does and waits for the picture in the window.
    std::shared_ptr<QBDocument> start(const std::vector<std::string>& arguments) {
        // The arguments are parsed before the document is opened, since the mode they set decides
        // what opening does.
        QBSPluginModeManager::sharedManager().parseArguments(arguments);
        controller->openUntitledDocumentAndDisplay(true);
        // The document as the window showed it (an automatic run may have
        // closed it again by the time this returns).
        std::shared_ptr<QBDocument> seen;
        // Waits for either of two ends: the picture is loaded, or the run has already terminated.
        // Waiting for the picture alone could time out on an automatic run that opens and closes
        // its document quickly.
        EXPECT_TRUE(uitest::waitUntil(
            [&] {
                auto d = controller->currentDocument();
                // Keeping the shared pointer holds the document alive after the controller has
                // closed it, so a test can still compare its data.
                if (d) seen = d;
                return (d && d->layerController()->sourceImage()) || terminations > 0;
            },
            30000));
        return seen;
    }
    bool waitTerminated() { return uitest::waitUntil([&] { return terminations > 0; }, 60000); }
    const QStringList& posted() { return QBDistributedNotificationCenter::defaultCenter().postedNames(); }
    // Takes the first usable preset in group order, after loading the lists. The result is null
    // when there is none, so the caller has to check it.
    static QBPresetRef somePreset() {
        auto& presets = QBPresetManager::sharedManager();
        presets.reloadData();
        for (std::size_t i = 0; i < presets.presetGroupsCount(); ++i)
            for (const QBPresetRef& p : presets.presetsForGroupIndex(i))
                if (p) return p;
        return nullptr;
    }
};

TEST_F(HostModeTest, CancelTellsTheHostCancelThenOkAndLeavesItsFileAsItWas) {
    const QString work = picture("work.png");
    const QByteArray before = bytesOf(work);
    const auto doc = start({work.toStdString(), "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath",
                            dir.filePath(QStringLiteral("p.qbp")).toStdString()});
    ASSERT_TRUE(doc && mainWindow);
    ASSERT_TRUE(mainWindow->pluginMode());
    // In this mode the document works on a copy of the host's file, and this is the path of that
    // copy. It is noted while the document is open, to be looked for after it has closed.
    const auto copy = doc->originalImageLocation();
    ASSERT_TRUE(copy && fs::exists(*copy));
    // A real click is sent, so the button's connection is tested along with the cancel code.
    QTest::mouseClick(mainWindow->cancelPluginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitTerminated());
    EXPECT_EQ(posted(), QStringList({kCancel, kOk}));
    EXPECT_EQ(QBSPluginModeManager::sharedManager().outcome(), QBSPluginModeManager::Outcome::kCancelled);
    EXPECT_EQ(bytesOf(work), before);
    // The test still holds the document here, so the copy must have been removed on closing and
    // not by the destructor.
    EXPECT_FALSE(fs::exists(*copy)) << "the working copy goes with the document";
    EXPECT_FALSE(fs::exists(dir.filePath(QStringLiteral("p.qbp")).toStdString())) << "nothing handed back";
    // A cancel by the user is a normal end with status 0; a failed automatic write ends with 1.
    EXPECT_EQ(controller->exitStatus(), 0);
}

TEST_F(HostModeTest, AnAutomaticRunWritesTheResultInItsFormatHandsTheStackBackAndSaysOkOnce) {
    const QString work = picture("work.png");
    const QString preset = dir.filePath(QStringLiteral("p.qbp"));
    const auto doc = start({work.toStdString(), "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath",
                            preset.toStdString(), "-QBShouldProcessAutomatically"});
    // No click or applyPlugin call is made: the last argument alone has to carry the run from
    // loading to termination.
    ASSERT_TRUE(waitTerminated());
    EXPECT_EQ(posted(), QStringList({kOk}));
    EXPECT_EQ(controller->exitStatus(), 0);
    EXPECT_EQ(QBSPluginModeManager::sharedManager().outcome(), QBSPluginModeManager::Outcome::kApplied);
    const QByteArray written = bytesOf(work);
    ASSERT_TRUE(written.startsWith("\x89PNG")) << "still a PNG";
    const QImage result(work);
    EXPECT_EQ(result.size(), QSize(48, 32));
    EXPECT_EQ(result.depth(), 64) << "16 bits a channel with alpha, as the source";
    EXPECT_TRUE(result.hasAlphaChannel());
    // The picture is black and white now.
    const QColor c = result.pixelColor(30, 20);
    // In the source this pixel has red 30 * 5 = 150 and blue 120, a gap of 30. A gap of at most 2
    // therefore shows that the result was written and not the untouched source.
    EXPECT_NEAR(c.red(), c.blue(), 2);
    ASSERT_TRUE(doc);
    const QByteArray stack = bytesOf(preset);
    ASSERT_FALSE(stack.isEmpty());
    const auto data = doc->documentData();
    // The file handed back must match, byte for byte, the layer data of the document that produced
    // the picture. This works after the close because `doc` keeps the document alive.
    EXPECT_EQ(stack, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
}

TEST_F(HostModeTest, AFailedWriteKeepsTheWindowByHandAndEndsAnAutomaticRunWithStatusOne) {
    // By hand: the alert, no notification, the window stays; a second Apply writes.
    const QString work = picture("work.png");
    const QByteArray before = bytesOf(work);
    const auto doc = start({work.toStdString(), "-QBPhotoshopPluginOwner", "-QBPluginMode"});
    ASSERT_TRUE(doc && mainWindow);
    // With the rename failing, the new picture never takes the target's name, so the host's file
    // has to stay as it was.
    umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kRename);
    mainWindow->applyPlugin();
    ASSERT_TRUE(uitest::waitUntil([&] { return !alerts.empty(); }, 30000));
    // Gives a late termination or notification time to show up; without it the checks that none
    // came could pass too early.
    uitest::settle();
    EXPECT_EQ(alerts.back().messageText, "Image cannot be saved");
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(posted().isEmpty());
    EXPECT_EQ(bytesOf(work), before);
    // It must be the same document, not a reopened one, so that the user's work is kept for the
    // second attempt.
    EXPECT_EQ(controller->currentDocument(), doc);
    // Cleared before the second Apply, which then has to succeed in the same window and finish the
    // run.
    umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kNone);
    mainWindow->applyPlugin();
    ASSERT_TRUE(waitTerminated());
    EXPECT_EQ(posted(), QStringList({kOk}));
    EXPECT_NE(bytesOf(work), before);
}

TEST_F(HostModeTest, AnAutomaticRunIntoAReadOnlyFolderTellsCancelThenOkAndExitsOne) {
    QDir().mkpath(dir.filePath(QStringLiteral("locked")));
    const QString work = dir.filePath(QStringLiteral("locked/work.png"));
    // The picture is made in the private folder and moved, because picture() writes there and the
    // locked folder must already hold the file before its permissions change.
    ASSERT_TRUE(QFile::rename(picture("w.png"), work));
    const QByteArray before = bytesOf(work);
    // Without write permission on the folder no entry in it can be created, renamed or replaced,
    // even though the picture itself may be writable.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
    // Permission bits do not bind the superuser: the rename fails by hand there.
    if (::geteuid() == 0) umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kRename);
    start({work.toStdString(), "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBShouldProcessAutomatically"});
    ASSERT_TRUE(waitTerminated());
    // Write permission is given back so that the folder's content can be deleted when the private
    // folder is cleared away.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(posted(), QStringList({kCancel, kOk}));
    // The host sees the same two notifications as for a cancel by the user. The exit status tells
    // them apart: 1 here, 0 there.
    EXPECT_EQ(controller->exitStatus(), 1);
    EXPECT_EQ(bytesOf(work), before);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("locked"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList({QStringLiteral("work.png")}))
        << "no temporary left";
}

TEST_F(HostModeTest, WithAnExtrasPathAJpegIsWrittenBackAsTiffAndALinkIsReplacedNotFollowed) {
    const QString source = picture("photo.jpg", "JPEG");
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    // The save path is a link to the victim file. A writer that opened the path for writing would
    // follow the link and overwrite the victim, while putting a new file in place of the name
    // replaces just the link.
    ASSERT_TRUE(QFile::link(victim, out));
    const auto doc = start({"-QBPluginMode", source.toStdString(), "-QBSavePath", out.toStdString(),
                            "-QBLightroomExtrasResPath", dir.filePath(QStringLiteral("extras")).toStdString()});
    ASSERT_TRUE(doc && mainWindow);
    mainWindow->applyPlugin();
    ASSERT_TRUE(waitTerminated());
    EXPECT_EQ(posted(), QStringList({kOk}));
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    const QByteArray written = bytesOf(out);
    // A TIFF starts with II and 42 when little-endian, or MM when big-endian. In the second case a
    // zero byte follows, where a plain string literal would end, so just the two letters are
    // compared. The .jpg name of the target does not decide the format.
    EXPECT_TRUE(written.startsWith("II*") || written.startsWith("MM")) << "a TIFF";
    EXPECT_EQ(bytesOf(victim), QByteArray("keep me"));
}

TEST_F(HostModeTest, TheRunWithoutAWindowWritesTheResultOrLogsWhyAndShowsTheWindow) {
    const QBPresetRef preset = somePreset();
    ASSERT_TRUE(preset) << "the built-in presets";
    const QString source = picture("in.png");
    const QString out = dir.filePath(QStringLiteral("out.png"));
    QBSPluginModeManager::sharedManager().parseArguments(
        {"-QBPluginMode", source.toStdString(), "-QBSavePath", out.toStdString(), "-QBPresetName", preset->name(),
         "-QBPresetID", preset->presetID(), "-QBHideWindow"});
    // Called directly and not through start(), because this run has no window or document to wait
    // for; termination is its one sign of being done.
    controller->openUntitledDocumentAndDisplay(true);
    ASSERT_TRUE(waitTerminated());
    EXPECT_EQ(controller->exitStatus(), 0);
    EXPECT_EQ(posted(), QStringList({kOk}));
    EXPECT_EQ(mainWindow, nullptr) << "no window was ever made";
    EXPECT_FALSE(controller->hasMainWindowController());
    EXPECT_TRUE(bytesOf(out).startsWith("\x89PNG"));
    EXPECT_EQ(QImage(out).size(), QSize(48, 32));

    // Each missing piece: its line, then the window with the picture.
    struct Row {
        std::vector<std::string> extra;
        std::string line;
    };
    // The first row has an id but no name, the second a name but no id, and the third has both but
    // they match no preset. Each must give its own line.
    const Row rows[] = {
        {{"-QBPresetID", "x"}, "Error: Preset name does not specified."},
        {{"-QBPresetName", "Nope"}, "Error: Preset id does not specified."},
        {{"-QBPresetName", "Nope", "-QBPresetID", "x"}, "Error: Could not find preset with name Nope."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The run above has already terminated, so each row needs a new controller and a
        // termination count of zero. gtest calls TearDown once more after the last row, which
        // pairs with the last SetUp here.
        TearDown();
        SetUp();
        std::vector<std::string> args = {"-QBPluginMode", source.toStdString(), "-QBHideWindow"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        // The messages are printed while the run starts, so the capture has to surround start()
        // and end before the checks, whose own output should not be caught.
        testing::internal::CaptureStderr();
        const auto doc = start(args);
        const std::string err = testing::internal::GetCapturedStderr();
        // The line break is part of the search, so the message has to end there and cannot be the
        // beginning of a longer one.
        EXPECT_NE(err.find(row.line + "\n"), std::string::npos) << err;
        ASSERT_TRUE(doc && mainWindow);
        // The window shows despite the argument to hide it: without a usable preset the user has
        // to take over by hand.
        EXPECT_TRUE(mainWindow->window()->isVisible());
        EXPECT_EQ(terminations, 0);
    }
}

TEST_F(HostModeTest, ARestoredStackIsUsedAndABadOrOversizedOneGivesAFreshStack) {
    const QString work = picture("work.png");
    // A stack of two layers, as an earlier run would have handed back.
    std::vector<std::uint8_t> twoLayers;
    {
        auto d = QBDocument::create();
        auto layers = d->layerController();
        // A new document already has one layer, so one more makes two. That differs from the
        // single layer of a fresh stack, which is how the rows tell a restored stack from a
        // rejected one.
        layers->addLayerAboveLayer(layers->layers().front());
        ASSERT_EQ(layers->layerCount(), 2u);
        twoLayers = d->documentData();
    }
    const QString stack = dir.filePath(QStringLiteral("stack.qbp"));
    // `make` prepares the file at the preset path and `layers` is the count expected after
    // loading: 2 when the stack was used, 1 when a fresh one took its place.
    struct Row {
        const char* what;
        std::function<void()> make;
        std::size_t layers;
    };
    const Row rows[] = {
        {"an earlier stack",
         [&] { umbrix::writeFileAtomically(stack.toStdString(), std::string_view(reinterpret_cast<const char*>(twoLayers.data()), twoLayers.size())); },
         2},
        {"a damaged stack",
         [&] {
             std::vector<std::uint8_t> bad = twoLayers;
             // Half of a valid stack: the beginning looks right and the data breaks off in the
             // middle.
             bad.resize(bad.size() / 2);
             umbrix::writeFileAtomically(stack.toStdString(), std::string_view(reinterpret_cast<const char*>(bad.data()), bad.size()));
         },
         1},
        {"a stack past 256 MiB",
         [&] {
             QFile::remove(stack);
             std::ofstream(stack.toStdString(), std::ios::binary) << "x";
             // One byte past the limit is the smallest size that must be refused. Growing a
             // one-byte file this way avoids writing all that data, and on common file systems the
             // added part takes no disk space.
             fs::resize_file(stack.toStdString(), QBSPluginModeManager::kMaxPresetFileBytes + 1);
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // Runs after the reset and before the start, so the run finds the row's file and not the
        // one left by the row before.
        row.make();
        const auto doc = start({work.toStdString(), "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath",
                                stack.toStdString()});
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->layerController()->layerCount(), row.layers);
        // A stack that cannot be used does not end the run: the picture still opens.
        EXPECT_EQ(terminations, 0);
    }
}

TEST_F(HostModeTest, TheInstallerExplainsOnceAndCopiesOnlyOnAClick) {
    QTemporaryDir from, data;
    ASSERT_TRUE(from.isValid() && data.isValid());
    // Each file holds its own name as its content, so the checks after the copy also notice if two
    // files were swapped.
    for (const char* name : {QBSPluginsInstallWindow::kPluginFileName, QBSPluginsInstallWindow::kManifestFileName}) {
        QFile f(from.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    qputenv("UMBRIX_FILTER_PLUGIN_DIR", from.path().toLocal8Bit());
    // Kept so that the variable can be put back at the end for the tests that follow in this
    // process.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const fs::path folder = fs::path(data.path().toStdString()) / "umbrix-filter-host" / "plug-ins";
    EXPECT_EQ(QBSPluginsInstallWindow::pluginFolder(), folder);

    // With the key gone, the next check behaves as on the very first start of the application.
    umbrix::Settings::standard().remove(QBMainWindowController::kApplicationIsNotFirstTimeRunningKey);
    // A separate controller, made here and not by the fixture, so the hook from SetUp that empties
    // the installer check does not apply to it.
    QBMainWindowController w;
    w.awakeFromNib();
    w.checkPluginsInstaller();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "To install Umbrix RW as plug-in the system needs to locate supported software.");
    EXPECT_EQ(alerts[0].informativeText, "The system may ask you to enter account password.");
    // The flag is set by the first check, which keeps the explanation from coming again on the
    // second and third.
    EXPECT_TRUE(umbrix::Settings::standard().boolValue(QBMainWindowController::kApplicationIsNotFirstTimeRunningKey));
    QBSPluginsInstallWindow* installer = nullptr;
    // The installer is a window of its own, so it is looked for among the application's top-level
    // windows; hidden ones are passed over.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* i = qobject_cast<QBSPluginsInstallWindow*>(top); i && i->isVisible()) installer = i;
    ASSERT_TRUE(installer) << "the installer window is up";
    // A UUID in text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(installer->installerUUID().size(), 36);
    EXPECT_FALSE(fs::exists(folder)) << "nothing copied before the click";
    QTest::mouseClick(installer->installButton(), Qt::LeftButton);
    uitest::settle();
    for (const char* name : {QBSPluginsInstallWindow::kPluginFileName, QBSPluginsInstallWindow::kManifestFileName})
        EXPECT_EQ(bytesOf(QString::fromStdString((folder / name).string())), QByteArray(name));
    const QByteArray pathLine = bytesOf(QString::fromStdString((folder / QBSPluginsInstallWindow::kPathFileName).string()));
    // Beside the plug-in lies a file with the path of this executable and a line break, and the
    // path has to be absolute since it is read from elsewhere.
    EXPECT_EQ(pathLine, QByteArray::fromStdString(QBSPluginsInstallWindow::executablePath().string() + "\n"));
    EXPECT_TRUE(pathLine.startsWith('/'));

    // Later loads only check: current → nothing shows; a newer build → the window again.
    w.checkPluginsInstaller();
    uitest::settle();
    EXPECT_EQ(alerts.size(), 1u) << "the explanation comes once";
    // Counts visible windows and not existing ones, because a closed installer may still be on the
    // list while hidden.
    auto visibleInstallers = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QBSPluginsInstallWindow*>(top) && top->isVisible()) ++n;
        return n;
    };
    EXPECT_EQ(visibleInstallers(), 0);
    {
        QFile f(from.filePath(QString::fromLatin1(QBSPluginsInstallWindow::kPluginFileName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Opening for writing empties the file first, so the source now holds just this word and
        // no longer matches the installed copy. That difference is what makes the state outdated.
        f.write("newer");
    }
    EXPECT_EQ(QBSPluginsInstallWindow::installationState(from.path().toStdString(), folder,
                                                         QBSPluginsInstallWindow::executablePath()),
              QBSPluginsInstallWindow::State::kOutdated);
    w.checkPluginsInstaller();
    EXPECT_EQ(visibleInstallers(), 1);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* i = qobject_cast<QBSPluginsInstallWindow*>(top); i && i->isVisible()) i->cancelButton()->click();
    uitest::settle();
    // The installed copy still holds the name written at the start and not "newer".
    EXPECT_EQ(bytesOf(QString::fromStdString((folder / QBSPluginsInstallWindow::kPluginFileName).string())),
              QByteArray(QBSPluginsInstallWindow::kPluginFileName))
        << "Cancel copies nothing";
    qunsetenv("UMBRIX_FILTER_PLUGIN_DIR");
    // An empty value is treated like a missing one, so the variable is removed and not set to
    // nothing.
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);
}

// A recorder of the notifications on another connection of the bus.
class NotificationRecorder : public QObject {
    Q_OBJECT
public:
    // One entry for each signal, in the order of arrival, with the signal's arguments as they
    // came.
    QList<QList<QVariant>> received;
public Q_SLOTS:
    // The connection below names this slot and its parameter type as text, so a change here has to
    // be made there too. The slot also needs the generated moc code included at the end.
    void post(const QDBusMessage& message) { received << message.arguments(); }
};

// Runs only on a private session bus (the app_host_notifications test
// starts one); never on the desktop's own.
TEST(DistributedNotifications, OnTheSessionBusTheyCarryNameObjectInfoAndPidInOrder) {
    if (qEnvironmentVariable("UMBRIX_PRIVATE_SESSION_BUS") != QLatin1String("1"))
        GTEST_SKIP() << "needs a private session bus";
    // A connection with its own name is a second peer on the bus, so the signals really travel
    // over the bus and are not handed over inside the poster's connection.
    QDBusConnection observer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer"));
    ASSERT_TRUE(observer.isConnected());
    NotificationRecorder recorder;
    // The empty service name accepts signals from any sender. The connection is made before
    // anything is posted, because the bus does not keep signals for late listeners.
    ASSERT_TRUE(observer.connect(QString(), QString::fromLatin1(QBDistributedNotificationCenter::kPath),
                                 QString::fromLatin1(QBDistributedNotificationCenter::kInterface),
                                 QString::fromLatin1(QBDistributedNotificationCenter::kMember), &recorder,
                                 SLOT(post(QDBusMessage))));
    auto& center = QBDistributedNotificationCenter::defaultCenter();
    // Removing the sink sends the posts to the bus again.
    center.setSink(nullptr);
    QBHostModeRun::postTermination(true);
    // One cancelled termination makes two signals: kCancel, then kOk. The loop below checks the
    // arguments of both.
    ASSERT_TRUE(uitest::waitUntil([&] { return recorder.received.size() == 2; }, 5000));
    for (int i = 0; i < 2; ++i) {
        const QList<QVariant>& args = recorder.received[i];
        ASSERT_EQ(args.size(), 4);
        EXPECT_EQ(args[0].toString(), i == 0 ? kCancel : kOk);
        EXPECT_EQ(args[1].toString(), QString());
        // The poster lives in this same process, so the id carried by the signal has to be our
        // own.
        EXPECT_EQ(args[3].toUInt(), uint(QCoreApplication::applicationPid()));
    }
    // A named connection stays registered with Qt until it is closed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}

TEST(DistributedNotifications, WithoutABusEachPostIsDroppedAndOnlyTheFirstSaysSo) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Both variables have to go: without the address, a client can still find the session bus
    // through its socket in the runtime folder.
    qunsetenv("XDG_RUNTIME_DIR");
    auto& center = QBDistributedNotificationCenter::defaultCenter();
    center.setSink(nullptr);
    center.clearPostedNames();
    testing::internal::CaptureStderr();
    QBHostModeRun::postTermination(true);
    QBHostModeRun::postTermination(false);
    const std::string err = testing::internal::GetCapturedStderr();
    // The first call is a cancel and gives two names, the second a success and gives one. The
    // names are recorded even though none can be sent.
    EXPECT_EQ(center.postedNames(), QStringList({kCancel, kOk, kOk}));
    // Three posts are dropped but just one line is printed, so a run without a bus does not fill
    // the log.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("no D-Bus session bus"), std::string::npos) << err;
    if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
}

}  // namespace
}  // namespace host_mode_tests

#include "HostModeTests.moc"
