// Sharing and Open In: the hand-over to other applications (fake desktop
// entries in a test XDG folder whose programs record their arguments), the
// File menu's export and share items, the photo-sharing outbox and its key
// file, Mail, and the grid popover.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/share/QBMainWindowShare.h"
#include "app/share/QBPhotoUploader.h"
#include "app/share/QBShareController.h"
#include "app/share/QBShareManager.h"
#include "app/share/QBShareViewController.h"
#include "app/share/QBSharingService.h"
#include "app/QBMainMenu.h"
#include "document/QBProgress.h"
#include "imaging/PlatformBitmap.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBStatistics.h"
#include "platform/services/Workspace.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/support/UiTestSupport.h"

namespace fs = std::filesystem;
using Target = QBMainWindowShare::Target;

namespace {

// Sets an environment variable, or unsets it when given no value, for as long as the object lives,
// and puts the former state back at the end. The name is kept as a bare pointer, so it must
// outlive the object; the fixture passes string literals.
class ShareScopedEnv {
public:
    ShareScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A copy would restore the variable a second time, possibly while the first object still needs
    // its value.
    ShareScopedEnv(const ShareScopedEnv&) = delete;
    ShareScopedEnv& operator=(const ShareScopedEnv&) = delete;
    ~ShareScopedEnv() {
        // No old value means the variable did not exist, which is not the same as existing with an
        // empty value, so it is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Creates the parent folders, replaces the content and sets the mode last, so a file that ends up
// read-only can still be written first. The stream is a temporary: it is flushed and closed at the
// end of its statement, before the mode changes.
void writeShareText(const fs::path& file, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(file, mode);
}

// Splits a recorder's output at its NUL bytes. An argument cannot contain NUL, so spaces, quotes
// and line breaks come back unchanged. A missing or empty file gives an empty list, and the final
// NUL adds no extra entry.
std::vector<std::string> readShareRecord(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// Takes the place of the real alerts: it stores each text and answers 0 at once, so a failing
// export does not block the test on a dialog.
class ShareAlerts : public QBAlertPresenter {
public:
    int runModal(QWidget*, const QBAlertText& alert) override {
        alerts.push_back(alert);
        return 0;
    }
    std::vector<QBAlertText> alerts;
};

// The window as sharing sees it: a plain widget, a small export image
// delivered at once, a display name.
class FakeShareHost : public QBShareHost {
public:
    QWidget window;
    bool pluginMode = false;
    std::string displayName = "Beach.jpg";
    int exports = 0;
    // Counting the requests lets a test tell an export that was refused before asking for a
    // picture from one that went ahead, and tell which of two hosts was asked.
    int imageRequests = 0;

    QWidget* shareWindow() override { return &window; }
    bool sharePluginMode() const override { return pluginMode; }
    // Calls done before returning, so the code that follows an export in a test can check its
    // results without waiting for the picture.
    void requestExportImage(std::function<void(Bitmap)> done) override {
        ++imageRequests;
        auto bitmap = std::make_shared<umbrix::PlatformBitmap>();
        bitmap->width = 8;
        bitmap->height = 6;
        bitmap->components = 3;
        bitmap->bitsPerComponent = 8;
        // Eight pixels of three one-byte components make 8 * 3 = 24 bytes a row, and six rows make
        // the 144 bytes allocated below. Changing the size means changing all of these together.
        bitmap->bytesPerRow = 24;
        bitmap->bytes = umbrix::ImageBuffer::allocateZeroed(24 * 6);
        done(bitmap);
    }
    std::shared_ptr<const umbrix::ImageProperties> sourceImageProperties() override { return nullptr; }
    std::string documentDisplayName() override { return displayName; }
    void exportFromShare(QObject*) override { ++exports; }
};

// Gives each test its own world below root_: application entries, runtime folder, recorder
// programs and their records. SetUp points the environment there and resets the process-wide
// state; TearDown resets that state again, and the variables return to their old values when env_
// is destroyed with the fixture.
class ShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. Within one process the
        // path repeats from test to test, so whatever is left there is removed first.
        root_ = fs::temp_directory_path() / ("share-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "records");
        fs::create_directories(root_ / "runtime");
        env_.emplace_back("XDG_DATA_HOME", (root_ / "home").string());
        // Application entries are looked up below this folder, so install() decides which
        // applications exist and the machine's own system entries do not count.
        env_.emplace_back("XDG_DATA_DIRS", (root_ / "sys").string());
        env_.emplace_back("XDG_RUNTIME_DIR", (root_ / "runtime").string());
        // The desktop opener is a recorder here: nothing real opens.
        writeShareText(root_ / "bin/xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + (root_ / "opened").string() + "\"\n",
                  fs::perms::owner_all);
        // The test's bin folder goes in front, so its xdg-open is found before a real one, while
        // the rest of the search path stays usable.
        const char* path = std::getenv("PATH");
        env_.emplace_back("PATH", (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        // The call hands back the factory that was set, which TearDown needs in order to restore
        // it. Until then progress runs with no sheet factory.
        previousSheets_ = QBProgress::setSheetFactory(nullptr);
        QBStatistics::reset();
        // The menu items are made once per process, not per window. Without this reset, a test
        // running after another one would find no items added to its menu.
        QBMainWindowShare::resetMenuFlagForTesting();
    }
    void TearDown() override {
        // A test that stops early at a failed ASSERT can leave its progress running, so it is
        // ended here while the host's window still exists.
        QBProgress::endProgressForWindow(&host_.window);
        QBProgress::setSheetFactory(previousSheets_);
        QBSharingServiceRegistry::shared().reset();
        QBMainWindowShare::resetMenuFlagForTesting();
        std::error_code ec;
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        fs::remove_all(root_, ec);
    }

    // An installed application serving `bundleId`; its program records its
    // arguments in records/`tag`.
    void install(const std::string& bundleId, const std::string& tag) {
        // The tag names the program, its desktop entry and its record file, so a record's file
        // name tells which application was launched. Tags must therefore differ within a test.
        const fs::path program = root_ / "bin" / tag;
        writeShareText(program,
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + (root_ / "records" / tag).string() +
                      "\"\n",
                  fs::perms::owner_all);
        // The entry's %f stands for a single file, so the program should receive exactly one
        // argument. The identifier key is what ties the entry to the bundle identifier being
        // looked up.
        writeShareText(root_ / "sys/applications" / (tag + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + tag + "\nExec=" + program.string() +
                      " %f\nX-QB-BundleIdentifier=" + bundleId + "\n");
    }
    // Follows XDG_RUNTIME_DIR as set in SetUp.
    fs::path handOver() const { return root_ / "runtime/umbrix-rw/hand-over"; }
    // Which recorders ran, waiting for the launched program first.
    std::vector<std::string> recorded(QBMainWindowShare& share) {
        // The wait matters because the record is written by another process; reading earlier could
        // find it missing or half written. With no process launched there is nothing to wait for.
        if (auto pid = share.lastLaunchedProcess())
            EXPECT_TRUE(umbrix::Workspace::waitForTermination(*pid, std::chrono::seconds(60)));
        std::vector<std::string> tags;
        // The folder must exist, or the iterator throws, so tests that clear the records create it
        // again. The order of entries is unspecified, which is harmless while at most one program
        // has run.
        for (const auto& e : fs::directory_iterator(root_ / "records")) tags.push_back(e.path().filename().string());
        return tags;
    }

    fs::path root_;
    // A list, because its elements are built in place and never moved, and ShareScopedEnv can be
    // neither copied nor moved. Each element holds a different variable, so the order of restoring
    // does not matter.
    std::list<ShareScopedEnv> env_;
    std::shared_ptr<QBProgressSheetFactory> previousSheets_;
    FakeShareHost host_;
    umbrix::Workspace workspace_{&umbrix::Settings::standard()};
};

}  // namespace

// Runs openIn once per row against a fresh set of installed applications and checks four results
// together: who received the file, under which name, what was counted and whether the store page
// was asked for.
TEST_F(ShareTest, OpenInHandsTheExportImageToTheFirstInstalledApplication) {
    struct Row {
        const char* what;
        Target target;
        std::vector<std::pair<std::string, std::string>> installed;  // identifier, tag
        std::string displayName;
        std::string receiver;  // the tag that gets the file; empty: nothing launched
        std::string file;      // the hand-over file's name
        std::vector<std::string> statistics;
        bool storePage = false;
    };
    // Preference is set per target, not by a general rule: the Pro edition wins for Mendix and
    // Brisa, the plain one for Vivora. The file name is the last path component without its
    // extension, plus "_edit" and the new extension. Control characters each become an underscore,
    // so "Be\nach\x01.jpg" turns into "Be_ach_" and then "Be_ach__edit.tiff"; quotes, spaces and
    // semicolons stay.
    const Row rows[] = {
        {"Photoshop", Target::Photoshop, {{"com.adobe.Photoshop", "photoshop"}}, "Beach.jpg", "photoshop",
         "Beach_edit.tiff", {"openIn 6"}},
        {"plain Mendix gets a JPEG", Target::Mendix, {{"com.quillbeck.Mendix", "mendix"}}, "Beach.jpg", "mendix",
         "Beach_edit.jpeg", {"openIn 2"}},
        {"Mendix Pro gets a TIFF", Target::Mendix,
         {{"com.quillbeck.Mendix", "mendix"}, {"com.quillbeck.MendixPro", "mendix-pro"}}, "Beach.jpg", "mendix-pro",
         "Beach_edit.tiff", {"openIn 2"}},
        {"Brisa Pro wins", Target::Brisa,
         {{"com.quillbeck.Brisa", "brisa"}, {"com.quillbeck.BrisaPro", "brisa-pro"}}, "Beach.jpg", "brisa-pro",
         "Beach_edit.tiff", {"openIn 9"}},
        {"plain Vivora wins", Target::Vivora,
         {{"com.quillbeck.Vivora", "vivora"}, {"com.quillbeck.VivoraPro", "vivora-pro"}}, "Beach.jpg", "vivora",
         "Beach_edit.tiff", {"openIn 1"}},
        {"Prism Atelier", Target::PrismAtelier, {{"com.quillbeck.PrismAtelier", "prism"}}, "Beach.jpg", "prism",
         "Beach_edit.tiff", {"openIn 3"}},
        {"Lightroom 4 over 3", Target::Lightroom,
         {{"com.adobe.Lightroom3", "lr3"}, {"com.adobe.Lightroom4", "lr4"}}, "Beach.jpg", "lr4", "Beach_edit.tiff",
         {"openIn 8"}},
        {"no Lightroom: nothing opens, still counted", Target::Lightroom, {}, "Beach.jpg", "", "", {"openIn 8"}},
        {"no Brisa: the store page, not counted", Target::Brisa, {}, "Beach.jpg", "", "", {}, true},
        {"Elements", Target::PhotoshopElements, {{"com.adobe.PhotoshopElements", "elements"}}, "Beach.jpg",
         "elements", "Beach_edit.tiff", {"openIn 7"}},
        {"Aperture launches like the others", Target::Aperture, {{"com.apple.Aperture", "aperture"}}, "Beach.jpg",
         "aperture", "Beach_edit.tiff", {"openIn 5"}},
        {"iPhoto", Target::IPhoto, {{"com.apple.iPhoto", "iphoto"}}, "Beach.jpg", "iphoto", "Beach_edit.tiff",
         {"openIn 4"}},
        {"a path in the name", Target::Photoshop, {{"com.adobe.Photoshop", "photoshop"}}, "../x/Beach.jpg",
         "photoshop", "Beach_edit.tiff", {"openIn 6"}},
        {"control characters", Target::Photoshop, {{"com.adobe.Photoshop", "photoshop"}}, "Be\nach\x01.jpg",
         "photoshop", "Be_ach__edit.tiff", {"openIn 6"}},
        {"a name with spaces, quotes and ;", Target::Photoshop, {{"com.adobe.Photoshop", "photoshop"}},
         "My \"best\"; shot $(x).png", "photoshop", "My \"best\"; shot $(x)_edit.tiff", {"openIn 6"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing the entries uninstalls the previous row's applications, and removing the
        // records keeps an earlier launch from being taken for this one. The old programs stay in
        // bin, but no entry points to them.
        fs::remove_all(root_ / "sys");
        fs::remove_all(root_ / "records");
        fs::create_directories(root_ / "records");
        QBStatistics::reset();
        for (const auto& [id, tag] : row.installed) install(id, tag);
        host_.displayName = row.displayName;
        // A new object for each row, so lastLaunchedProcess can only refer to a launch made by
        // this row.
        QBMainWindowShare share(&host_, &workspace_);
        std::optional<Target> storePage;
        // The handler notes the target instead of opening a page, and an empty value afterwards
        // means it was not called.
        share.setStorePageHandler([&](Target t) { storePage = t; });

        share.openIn(row.target);

        const auto tags = recorded(share);
        if (row.receiver.empty()) {
            EXPECT_TRUE(tags.empty());
            EXPECT_FALSE(share.lastLaunchedProcess());
        } else {
            EXPECT_EQ(tags, std::vector<std::string>{row.receiver});
            // One argument: the whole path, however odd the name.
            EXPECT_EQ(readShareRecord(root_ / "records" / row.receiver),
                      std::vector<std::string>{(handOver() / row.file).string()});
            EXPECT_TRUE(fs::is_regular_file(handOver() / row.file));
        }
        EXPECT_EQ(QBStatistics::recordedEvents(), row.statistics);
        EXPECT_EQ(storePage.has_value(), row.storePage);
    }
}

TEST_F(ShareTest, HandOverFilesStayPrivateAndAFailedWriteLaunchesNothing) {
    install("com.adobe.Photoshop", "photoshop");
    // Declared before the presenter that uses it, so it is destroyed after it.
    ShareAlerts alerts;
    QBScopedAlertPresenter installed(alerts);
    QBMainWindowShare share(&host_, &workspace_);

    // The folder is ours alone; a long name is cut to 200 bytes in all.
    host_.displayName = std::string(300, 'n') + ".jpg";
    // The 300 letters plus "_edit.tiff" would make 310 bytes, above the 255 that common Linux file
    // systems allow for one name.
    share.exportToProgramWithBundleID(std::string("com.adobe.Photoshop"));
    recorded(share);
    struct stat st {};
    // lstat looks at the entry itself. If the folder were a symbolic link, its own mode bits, 0777
    // on Linux, would fail the check below.
    ASSERT_EQ(::lstat(handOver().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto args = readShareRecord(root_ / "records/photoshop");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(fs::path(args[0]).filename().string().size(), 200u);
    EXPECT_TRUE(alerts.alerts.empty());

    // A folder where the file goes: the write fails, the alert shows, nothing opens.
    fs::remove_all(root_ / "records");
    fs::create_directories(root_ / "records");
    host_.displayName = "Beach.jpg";
    // A directory already holding the target name makes the write fail whatever the user's rights,
    // which a read-only folder would not do for root.
    fs::create_directories(handOver() / "Beach_edit.tiff");
    // The first object still remembers its successful launch, so only a new one can show that no
    // process was started.
    QBMainWindowShare failing(&host_, &workspace_);
    failing.exportToProgramWithBundleID(std::string("com.adobe.Photoshop"));
    EXPECT_FALSE(failing.lastLaunchedProcess());
    EXPECT_TRUE(recorded(failing).empty());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Image cannot be saved"));
    // The obstacle is left in place: a failed export does not delete what stands at its
    // destination.
    EXPECT_TRUE(fs::is_directory(handOver() / "Beach_edit.tiff"));

    // No identifier: nothing at all.
    const int before = host_.imageRequests;
    failing.exportToProgramWithBundleID(std::nullopt);
    EXPECT_EQ(host_.imageRequests, before);
}

// Covers the life of the two items: where they are inserted, how they follow a running progress,
// and how a second window takes them over.
TEST_F(ShareTest, TheFileMenuGetsTheItemsOnceAndTheyFollowTheSheet) {
    QMenu file;
    // Only the third item gets tag 8, the anchor from which the insertion place is counted; the
    // others get 0.
    for (int i = 0; i < 6; ++i) QBMainMenu::addItem(&file, QStringLiteral("item %1").arg(i), QString(), {}, i == 2 ? 8 : 0);
    QBMainWindowShare share(&host_, &workspace_);
    share.createShareMenuIfNeeded(&file);

    QAction* exportItem = QBMainMenu::itemWithTag(&file, 1);
    QAction* shareItem = QBMainMenu::itemWithTag(&file, 5);
    ASSERT_NE(exportItem, nullptr);
    ASSERT_NE(shareItem, nullptr);
    EXPECT_EQ(file.actions().indexOf(exportItem), 5);  // the anchor's index 2, plus 3
    // The share item comes directly after the export item, which pushes the old sixth item from
    // index 5 to 7.
    EXPECT_EQ(file.actions().indexOf(shareItem), 6);
    EXPECT_EQ(share.menuItems().size(), 2);
    EXPECT_NE(share.shareViewController(), nullptr);
    EXPECT_TRUE(share.shareViewController()->hasPrepareImagesHandler());
    EXPECT_EQ(share.shareViewController()->popoverPosition(), 3);
    EXPECT_EQ(share.shareViewController()->eventsToSkip(), 0x20000u);

    // The share item lists the services, the window's own included.
    QStringList services;
    for (QAction* a : shareItem->menu()->actions()) services << a->property("sharingService").toString();
    EXPECT_EQ(services, (QStringList{"Mail", "SmugMug"}));

    // Under a progress sheet every item and entry is disabled; after it, enabled.
    auto& manager = QBShareManager::sharedManager();
    QBProgress::beginProgressForWindow(&host_.window);
    // Emitted by hand in place of opening the menus, so the items get their chance to update
    // before their state is read.
    Q_EMIT file.aboutToShow();
    Q_EMIT shareItem->menu()->aboutToShow();
    EXPECT_FALSE(exportItem->isEnabled());
    EXPECT_FALSE(shareItem->isEnabled());
    for (QAction* entry : shareItem->menu()->actions()) EXPECT_FALSE(entry->isEnabled());
    EXPECT_FALSE(manager.validate(shareItem->menu()->actions().front()));
    // The refusal is in the manager too, not only in the disabled entry, so a direct call cannot
    // start sharing during progress.
    EXPECT_FALSE(manager.shareThrough(shareItem, "SmugMug"));
    QBProgress::endProgressForWindow(&host_.window);
    Q_EMIT file.aboutToShow();
    EXPECT_TRUE(exportItem->isEnabled());
    EXPECT_TRUE(shareItem->isEnabled());

    // A second window re-points the items and adds none.
    FakeShareHost second;
    second.displayName = "Second.jpg";
    QBMainWindowShare secondShare(&second, &workspace_);
    secondShare.createShareMenuIfNeeded(&file);
    // The six original items plus the two added for the first window; the second window's own list
    // stays empty.
    EXPECT_EQ(file.actions().size(), 8);
    EXPECT_TRUE(secondShare.menuItems().isEmpty());
    const int before = second.imageRequests;
    // Goes through the item the first window created, yet the request reaches the second host,
    // which proves the re-pointing.
    manager.exportThrough(exportItem, 1);
    EXPECT_EQ(second.imageRequests, before + 1);
    // The file manager shows the hand-over folder.
    const std::vector<std::string> opened{umbrix::Workspace::fileURL(handOver())};
    // The opener is a separate process and its record file exists, still empty, before the
    // argument is written. The wait therefore compares the content rather than checking that the
    // file is there.
    EXPECT_TRUE(uitest::waitUntil([&] { return readShareRecord(root_ / "opened") == opened; }, 60000));
}

// In plug-in mode the share item is left out. The menu has a single item, so this also covers an
// insertion index past its end: 0 + 3 in a menu of one.
TEST_F(ShareTest, HostModeMakesOnlyTheExportItem) {
    QMenu file;
    QBMainMenu::addItem(&file, QStringLiteral("anchor"), QString(), {}, 8);
    host_.pluginMode = true;
    QBMainWindowShare share(&host_, &workspace_);
    share.createShareMenuIfNeeded(&file);
    EXPECT_NE(QBMainMenu::itemWithTag(&file, 1), nullptr);
    EXPECT_EQ(QBMainMenu::itemWithTag(&file, 5), nullptr);
    EXPECT_EQ(file.actions().size(), 2);  // no anchor + 3 there: at the end
}

// Goes from reading the key file, through uploading with it directly, to uploading from the share
// item. The later parts reuse the same key path, so the state in which each part leaves that file
// matters.
TEST_F(ShareTest, TheUploaderNeedsAPrivateKeyFileAndWritesToItsOutbox) {
    const fs::path keys = root_ / "config/photo-sharing.conf";
    // Both values are 32 characters long, and the second uses only hexadecimal digits, in both
    // cases. The refused rows below each break one of these rules or the file's mode.
    const std::string key = "abcdefghijklmnopqrstuvwxyz012345";
    const std::string secret = "0123456789abcdef0123456789ABCDEF";
    // One line has spaces around the equals sign and the other has none, and a comment line comes
    // first, so the accepted rows cover all three forms.
    const std::string good = "# the service's key\nkey = " + key + "\nsecret=" + secret + "\n";
    using P = fs::perms;
    struct Case {
        const char* what;
        std::string text;
        P mode;
        bool accepted;
    };
    // Keep a row with the same text right after mode 0400: an ordinary user cannot reopen that
    // file for writing, so only its mode changes there.
    const Case cases[] = {
        {"mode 0600", good, P::owner_read | P::owner_write, true},
        {"mode 0400", good, P::owner_read, true},
        {"group-readable", good, P::owner_read | P::owner_write | P::group_read, false},
        {"world-readable", good, P::owner_read | P::owner_write | P::others_read, false},
        {"executable", good, P::owner_all, false},
        {"short key", "key=abc\nsecret=" + secret + "\n", P::owner_read | P::owner_write, false},
        {"secret not hexadecimal", "key=" + key + "\nsecret=" + std::string(32, 'z') + "\n",
         P::owner_read | P::owner_write, false},
        {"no secret", "key=" + key + "\n", P::owner_read | P::owner_write, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeShareText(keys, c.text, c.mode);
        std::string error;
        auto credentials = QBPhotoUploader::readCredentials(keys, &error);
        EXPECT_EQ(credentials.has_value(), c.accepted);
        if (credentials) {
            EXPECT_EQ(credentials->key, key);
            EXPECT_EQ(credentials->secret, secret);
        } else {
            // A refusal must give a reason, but the message may not repeat the key or the secret,
            // since error texts can end up on screen or in logs.
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find(secret), std::string::npos);
            EXPECT_EQ(error.find(key), std::string::npos);
        }
    }
    // A link to a good file is refused too.
    writeShareText(root_ / "config/real.conf", good);
    // The name has to be free first, because create_symlink fails on an existing path.
    fs::remove(keys);
    fs::create_symlink(root_ / "config/real.conf", keys);
    EXPECT_FALSE(QBPhotoUploader::readCredentials(keys));

    // The upload: refused without good keys, into the outbox with them.
    const fs::path picture = root_ / "picture.tiff";
    writeShareText(picture, "pixels");
    // At this point the key path is still the link, so the first upload is refused and must not
    // even create the outbox. The same object succeeds later, which shows that the keys are read
    // at upload time and not kept from construction.
    QBOutboxUploader uploader(root_ / "outbox", keys);
    std::string error;
    EXPECT_FALSE(uploader.upload(picture, "Beach", &error));
    EXPECT_FALSE(fs::exists(root_ / "outbox"));
    // Removes the link itself. Writing without this step would go through it into real.conf, and
    // the path would remain a link.
    fs::remove(keys);
    writeShareText(keys, good);
    ASSERT_TRUE(uploader.upload(picture, "Beach", &error)) << error;
    EXPECT_EQ(uploader.lastUpload(), root_ / "outbox/Beach.tiff");
    // The same title again: the second file gets " 2" before the extension and the first is not
    // overwritten. The extension comes from the picture, not from the title.
    ASSERT_TRUE(uploader.upload(picture, "Beach", &error)) << error;
    EXPECT_EQ(uploader.lastUpload(), root_ / "outbox/Beach 2.tiff");
    for (const auto& e : fs::directory_iterator(root_ / "outbox")) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "pixels");
    }

    // Through the share item: prepared, uploaded under the display name, counted.
    QMenu file;
    QBMainWindowShare share(&host_, &workspace_);
    // A separate outbox, so the name is free and the file is plain "Beach.tiff", without a number.
    share.setUploader(std::make_unique<QBOutboxUploader>(root_ / "outbox2", keys));
    share.createShareMenuIfNeeded(&file);
    ASSERT_TRUE(QBShareManager::sharedManager().shareThrough(QBMainMenu::itemWithTag(&file, 5), "SmugMug"));
    // Checked right after the call, with no waiting: the host delivers its picture at once and the
    // upload is finished when shareThrough returns.
    EXPECT_TRUE(fs::is_regular_file(root_ / "outbox2/Beach.tiff"));
    EXPECT_EQ(QBStatistics::recordedEvents(), std::vector<std::string>{"shareTo 16"});
}

// Mail is sent by running xdg-email, replaced here by a recorder, so the test checks the command
// line and no mail program opens.
TEST_F(ShareTest, MailAttachesTheFilesThroughTheDesktopMailer) {
    writeShareText(root_ / "bin/xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + (root_ / "records/mail").string() + "\"\n",
              fs::perms::owner_all);
    // Atomic, so the observer may count from another thread while the test waits.
    std::atomic<int> ended{0};
    // Registered before the mail is sent, since the recorder is so short-lived that its end could
    // otherwise be missed.
    const int token = umbrix::Workspace::addTerminationObserver([&](pid_t, int) { ++ended; });
    auto mail = QBSharingServiceRegistry::shared().service("Mail");
    ASSERT_NE(mail, nullptr);
    // The picture is never created: only its path is passed on. The space and the semicolon would
    // split the argument if the command went through a shell unquoted.
    const fs::path picture = root_ / "a b; c.tiff";
    std::string error;
    ASSERT_TRUE(mail->perform({picture}, &error)) << error;
    // The record appears as soon as the script opens it, so its existence alone does not mean it
    // is complete; the program's end does.
    ASSERT_TRUE(uitest::waitUntil([&] { return fs::exists(root_ / "records/mail") && ended > 0; }, 60000));
    // The observer refers to the local counter, so it has to go before the test returns.
    umbrix::Workspace::removeTerminationObserver(token);
    EXPECT_EQ(readShareRecord(root_ / "records/mail"), (std::vector<std::string>{"--attach", picture.string()}));
    // With no files there is nothing to attach, and the service reports failure.
    EXPECT_FALSE(mail->perform({}, &error));
}

// Checks the popover's placement under its button, its grid, the enabled state of its buttons, and
// that each showing ends with exactly one answer.
TEST_F(ShareTest, TheGridPopoverShowsBothSectionsAndAnswersOneName) {
    QWidget window;
    window.resize(600, 700);
    auto* button = new QWidget(&window);
    button->setGeometry(200, 20, 60, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QStringList answers;
    auto show = [&] {
        // The first function receives the answer; the second decides for each name whether its
        // button is enabled, and here it turns off only "flickr".
        QBShareController::showFromView(button, [&](const QString& name) { answers << name; },
                                        [](const QString& name) { return name != QStringLiteral("flickr"); });
    };
    QBShareController::showFromView(&window, [&](const QString& n) { answers << n; }, nullptr);
    EXPECT_EQ(QBShareController::current(), nullptr) << "a view in no window of its own shows nothing";
    show();
    QBShareController* grid = QBShareController::current();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->parentWidget(), &window);
    // Centred below the button, whose left edge is 200 and width 60. A popover 240 wide would
    // start at 200 + (60 - 240) / 2 = 110. Vertically it starts 5 below the button's bottom edge,
    // at 55.
    EXPECT_EQ(grid->x(), 200 + qRound((60 - grid->width()) / 2.0));
    EXPECT_EQ(grid->y(), 20 + 30 + 5);
    EXPECT_EQ(grid->titleLabel(grid->shareView())->text(), QStringLiteral("Share To:"));
    EXPECT_EQ(grid->titleLabel(grid->exportView())->text(), QStringLiteral("Open In:"));
    // Each name in the two lists must have a button. An ASSERT, because the lines below use some
    // of these pointers directly.
    for (const QString& name : QBShareController::shareItems() + QBShareController::exportItems())
        ASSERT_NE(grid->buttonNamed(name), nullptr) << name.toStdString();
    // Three to a row, 9 points apart, the grid centred.
    QWidget* vivora = grid->buttonNamed(QStringLiteral("vivora"));
    QWidget* mendix = grid->buttonNamed(QStringLiteral("mendix"));
    QWidget* brisa = grid->buttonNamed(QStringLiteral("brisa"));
    // Mendix stands right beside Vivora in the same row, while Brisa is back in the first column
    // one row down.
    EXPECT_EQ(mendix->x() - vivora->x(), vivora->width() + 9);
    EXPECT_EQ(brisa->x(), vivora->x());
    EXPECT_EQ(brisa->y() - vivora->y(), vivora->height() + 9);
    EXPECT_EQ(vivora->y(), 2 + 40);
    // Three columns have two gaps of 9, hence the 18. With a grid 300 wide and buttons of 80, the
    // left margin would be (300 - 240 - 18) / 2 = 21.
    EXPECT_EQ(vivora->x(), qRound((grid->width() - 3 * vivora->width() - 18) / 2.0));
    EXPECT_FALSE(grid->buttonNamed(QStringLiteral("flickr"))->isEnabled());
    EXPECT_TRUE(grid->buttonNamed(QStringLiteral("mail"))->isEnabled());
    // While one shows, another does not.
    show();
    EXPECT_EQ(QBShareController::current(), grid);

    // A button answers its name and closes the popover.
    QTest::mouseClick(grid->buttonNamed(QStringLiteral("lightroom")), Qt::LeftButton);
    EXPECT_EQ(answers, QStringList{"lightroom"});
    EXPECT_EQ(QBShareController::current(), nullptr);

    // A click outside: "shareNone", swallowed. A key: "shareNone".
    show();
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(500, 650));
    EXPECT_EQ(answers.last(), QStringLiteral("shareNone"));
    EXPECT_EQ(QBShareController::current(), nullptr);
    show();
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_EQ(answers.last(), QStringLiteral("shareNone"));
    EXPECT_EQ(QBShareController::current(), nullptr);
    // One answer for each popover that was closed: the button, the outside click and the key. The
    // call with the bare window and the second show() while one was open added none.
    EXPECT_EQ(answers.size(), 3);
}
