// The main menu: the window's validation table, validation by owner through
// the real controller and window, the preparation steps, and the menu
// commands (layers, revert, view, showing the current file, printing).
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPrinter>
#include <QRegularExpression>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QTransform>
#include <cstring>
#include <set>

#include "app/QBBatchProcessing.h"
#include "app/QBDocumentController.h"
#include "app/QBDocumentPrinting.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowMenus.h"
#include "app/QBMenuValidation.h"
#include "app/share/QBMainWindowShare.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "document/QBProgress.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBCropDescription.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/common/QBButton.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace menu_tests {
namespace {

using State = QBMenuValidation::State;

// ---- The window's table -------------------------------------------------------------

TEST(QBMenuValidation, TheWindowsTable) {
    // The isInstalled lambda below captures this set by reference, so the set has to outlive each
    // State built from base(). It holds Photoshop and one Lightroom identifier, which is all the
    // "Open In" rows need: they expect Aperture and Photoshop Elements to be refused.
    const std::set<std::string> installed = {"com.adobe.Photoshop", "com.adobe.Lightroom4"};
    // Each row starts from a fresh copy of this state: an upper layer is active (index 1) and
    // another layer may be added. A row's lambda changes just the fields it is about, so a failure
    // points at those fields.
    auto base = [&] {
        State s;
        s.isInstalled = [&](const std::string& id) { return installed.count(id) > 0; };
        s.canAddLayer = true;
        s.activeLayerIndex = 1;
        return s;
    };
    // The expected check mark. kNone means the action must report no state at all, which is
    // different from kOff, where a state must be reported and be off.
    enum { kNone = -1, kOff = 0, kOn = 1 };
    struct Row {
        const char* what;
        const char* action;
        qint64 tag;
        bool inFile;
        std::function<void(State&)> set;
        bool enabled;
        int state;
    };
    auto host = [](State& s) { s.hostMode = true; };
    // Crop and gradient are each described by two fields, the mode flag and actionState (4 for
    // crop, 3 for gradient). These helpers set both together. Some rows further down set one
    // alone, such as "undo crop" with actionState and "paste mask gradient" with gradientMode, and
    // so show that the one field is enough to refuse the command.
    auto hostCrop = [](State& s) { s.hostMode = s.cropMode = true; s.actionState = 4; };
    auto crop = [](State& s) { s.cropMode = true; s.actionState = 4; };
    auto gradient = [](State& s) { s.gradientMode = true; s.actionState = 3; };
    auto plain = [](State&) {};
    // Several rows matter as pairs. Export stays enabled in host crop but not in plain crop, so
    // host mode wins over crop there. Blend tag 3 is on and tag 4 is off while the layer's mode is
    // 3, so the check mark comes from comparing the tag with the mode. On the bottom layer the
    // blend item is disabled yet still shows its mark.
    const Row rows[] = {
        // Host mode: the window keeps its four File items, even in crop.
        {"host crop revert", "revertDocument:", 0, true, hostCrop, true, kNone},
        {"host crop export", "export:", 0, true, hostCrop, true, kNone},
        {"host crop share", "shareTo:", 0, true, hostCrop, true, kNone},
        {"host presets folder", "showPresetsFolder:", 0, true, host, true, kNone},
        {"host show file", "showCurrentFile:", 0, true, host, false, kNone},
        {"host crop item", "onCropButton:", 0, false, host, false, kNone},
        {"crop item", "onCropButton:", 0, false, plain, true, kNone},
        {"crop export", "export:", 0, true, crop, false, kNone},
        // Blend modes and the original source follow the active layer.
        {"bottom blend", "selectBlendMode:", 0, false, [](State& s) { s.activeLayerIndex = 0; }, false, kOn},
        {"bottom original", "useOriginalSource:", 0, false, [](State& s) { s.activeLayerIndex = 0; }, false, kOff},
        {"upper own blend", "selectBlendMode:", 3, false, [](State& s) { s.activeLayerBlendMode = 3; }, true, kOn},
        {"upper other blend", "selectBlendMode:", 4, false, [](State& s) { s.activeLayerBlendMode = 3; }, true, kOff},
        {"upper original on", "useOriginalSource:", 0, false, [](State& s) { s.activeLayerUsesOriginalSource = true; },
         true, kOn},
        // Duplicating.
        {"duplicate", "duplicateLayer:", 0, false, plain, true, kNone},
        {"duplicate ten layers", "duplicateLayer:", 0, false, [](State& s) { s.canAddLayer = false; }, false, kNone},
        {"duplicate crop", "duplicateLayer:", 0, false, crop, false, kNone},
        {"duplicate gradient", "duplicateLayer:", 0, false, gradient, false, kNone},
        // Undo.
        {"undo", "doUndo:", 0, false, [](State& s) { s.canUndo = true; }, true, kNone},
        {"undo nothing", "doUndo:", 0, false, plain, false, kNone},
        {"undo gradient", "doUndo:", 0, false, [](State& s) { s.canUndo = true; s.actionState = 3; }, false, kNone},
        {"undo crop", "doUndo:", 0, false, [](State& s) { s.canUndo = true; s.actionState = 4; }, false, kNone},
        {"undo stroke", "doUndo:", 0, false, [](State& s) { s.canUndo = true; s.maskIsDrawing = true; }, false, kNone},
        {"redo stroke", "doRedo:", 0, false, [](State& s) { s.canRedo = true; s.maskIsDrawing = true; }, false, kNone},
        // Paste only after a copy.
        {"paste mask none", "pasteLayerMask:", 0, false, plain, false, kNone},
        {"paste mask", "pasteLayerMask:", 0, false, [](State& s) { s.canPasteMask = true; }, true, kNone},
        {"paste mask gradient", "pasteLayerMask:", 0, false, [](State& s) { s.canPasteMask = true; s.gradientMode = true; },
         false, kNone},
        {"paste settings", "pasteLayerSettings:", 0, false, [](State& s) { s.canPasteSettings = true; }, true, kNone},
        // States.
        {"clipping on", "showClipping:", 0, false, [](State& s) { s.shadowsClipping = true; }, true, kOn},
        {"clipping off", "showClipping:", 0, false, plain, true, kOff},
        {"clipping crop", "showClipping:", 0, false, crop, false, kOff},
        {"styles shown", "toggleStyles:", 0, false, [](State& s) { s.stylesShown = true; }, true, kOn},
        {"styles crop", "toggleStyles:", 0, false, crop, false, kOff},
        {"single view", "toggleSingleViewMode:", 0, false, [](State& s) { s.singleViewMode = true; }, true, kOn},
        {"navigator disabled", "showNavigator:", 0, false, [](State& s) { s.navigatorButtonEnabled = false; }, false,
         kOff},
        {"zoom crop", "zoomIn:", 0, false, crop, false, kNone},
        {"brush size without bar", "increaseBrushSize:", 0, false, plain, false, kNone},
        {"brush size", "increaseBrushSize:", 0, false, [](State& s) { s.brushBarShown = true; }, true, kNone},
        {"colour temperature crop", "onShowColorTemperature:", 0, false, crop, false, kNone},
        // Open In, against the registry.
        {"photoshop", "exportToPhotoshop:", 0, true, plain, true, kNone},
        {"aperture", "exportToAperture:", 0, true, plain, false, kNone},
        {"lightroom 4", "exportToLightroom:", 0, true, plain, true, kNone},
        {"elements", "exportToPhotoshopElements:", 0, true, plain, false, kNone},
        {"anything else", "toggleRightView:", 0, false, crop, true, kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        State s = base();
        row.set(s);
        // The tag and the inFile flag are passed beside the action name because the name alone
        // does not settle the answer: selectBlendMode: is one action shared by all blend items and
        // told apart by tag.
        const auto a = QBMenuValidation::validate(QString::fromLatin1(row.action), row.tag, row.inFile, s);
        EXPECT_EQ(a.enabled, row.enabled);
        // When no state is expected, the value of a.on is not looked at; it has a meaning only
        // together with hasState.
        if (row.state == kNone) EXPECT_FALSE(a.hasState);
        else {
            EXPECT_TRUE(a.hasState);
            EXPECT_EQ(a.on, row.state == kOn);
        }
    }
}

// The owner decides whose rules an item follows, so moving an action to another owner changes when
// it is enabled. The window test below shows the effect: in crop outside host mode saveDocument:
// and export: are refused, while openDocument:, which belongs to the document controller, stays
// enabled.
TEST(QBMenuValidation, EachActionHasOneOwner) {
    using O = QBMenuValidation::Owner;
    const std::pair<const char*, O> rows[] = {
        {"openDocument:", O::DocumentController}, {"openRecentDocument:", O::DocumentController},
        {"performClose:", O::DocumentController}, {"saveDocument:", O::Document},
        {"saveDocumentAs:", O::Document},         {"runPageLayout:", O::Document},
        {"printDocument:", O::Document},          {"export:", O::WindowController},
        {"revertDocument:", O::WindowController}, {"showPresetsFolder:", O::WindowController},
        {"shareTo:", O::WindowController},        {"zoomIn:", O::WindowController},
    };
    for (const auto& [action, owner] : rows) EXPECT_EQ(QBMenuValidation::ownerOf(QString::fromLatin1(action)), owner) << action;
}

// ---- The real window ------------------------------------------------------------------

// Progress sheets that only record their titles.
class RecordingSheets : public QBProgressSheetFactory {
public:
    // Titles in the order the sheets began. They stay after a sheet ends, so a test can read them
    // when the work is over. A sheet begun without a title is entered as "(own)", which keeps it
    // apart from one whose title is an empty string.
    std::vector<std::string> titles;
    // Each sheet keeps a plain pointer back to this factory and writes into its titles, so the
    // factory must live at least until the last sheet has begun. The tests hold it in a shared_ptr
    // of their own for that reason.
    std::unique_ptr<QBProgressSheet> makeSheet() override {
        class Sheet : public QBProgressSheet {
        public:
            explicit Sheet(RecordingSheets* owner) : owner_(owner) {}
            void begin(QBWindowHandle, const std::optional<std::string>& title) override {
                owner_->titles.push_back(title.value_or("(own)"));
            }
            void end() override {}

        private:
            RecordingSheets* owner_;
        };
        return std::make_unique<Sheet>(this);
    }
};

// The fixture for tests on a real window and menu. The layer coordinator is shared by the whole
// process, so it is reset before and after each test; otherwise the active layer or the
// notification switch of one test would carry over into the next.
class MenusTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        apptest::WindowTest::SetUp();
        photo = picture("a.png", Qt::red);
        QBLayerCoordinator::resetSharedCoordinator();
    }
    void TearDown() override {
        apptest::WindowTest::TearDown();
        QBLayerCoordinator::resetSharedCoordinator();
    }
    // Shows `path` with its bottom layer active.
    std::shared_ptr<QBDocument> showLoaded(const QString& path) {
        // The qualified name is needed: this method hides the one in the base class, and an
        // unqualified call would call itself without end. A document that failed to load comes
        // back null and is passed on, so callers have to check it.
        auto d = apptest::WindowTest::showLoaded(path);
        if (d) QBLayerCoordinator::activateLayer(d->layerController()->layers().front());
        return d;
    }
    QBMainMenu& menu() { return controller->mainMenu(); }
    // 1200 x 900: larger than the canvas and a printed page.
    QString largePicture() { return picture("large.png", Qt::darkGreen, 1200, 900); }
    // The item's state after the menus were validated as before showing.
    QAction* validated(const char* action) {
        // Validates all the menus, not just the one holding the item, so callers need not know
        // where an item sits. The lookup can give null for an item that the preparation removed;
        // the callers here either check for it or ask for an item known to exist.
        for (QMenu* m : menu().menus()) controller->validateMenu(m);
        return menu().itemWithAction(QString::fromLatin1(action));
    }
    int count(const QMenu* m, const std::function<bool(const QAction*)>& which) {
        int n = 0;
        for (const QAction* a : m->actions()) n += which(a) ? 1 : 0;
        return n;
    }

    QString photo;
};

// One window is taken through four combinations of mode and tool state. State 4 is crop and state
// 0 is the plain tool. The same item changes its answer between rows, so an answer kept from an
// earlier validation would show up as a failure.
TEST_F(MenusTest, EachOwnerAnswersForItsItemsInHostMode) {
    // The arguments are parsed before the window is loaded because the menu preparation looks at
    // host mode once, at loading. The later setPluginMode calls change what validation answers but
    // do not bring removed items back. onCropButton: can be asked for in both modes because it is
    // the rotation item that host preparation keeps.
    QBSPluginModeManager::sharedManager().parseArguments({"-QBPluginMode", photo.toStdString()});
    showLoaded(photo);
    QBMainWindowController* w = mainWindow;
    ASSERT_NE(w, nullptr);
    struct Row {
        signed char state;
        bool host;
        std::vector<std::pair<const char*, bool>> items;
    };
    const Row rows[] = {
        {4, true,
         {{"revertDocument:", true}, {"export:", true}, {"showPresetsFolder:", true}, {"openDocument:", false},
          {"saveDocument:", false}, {"printDocument:", false}, {"showCurrentFile:", false}, {"onCropButton:", false}}},
        {0, true, {{"onCropButton:", false}, {"saveDocumentAs:", false}, {"revertDocument:", true}}},
        {0, false,
         {{"onCropButton:", true}, {"saveDocument:", true}, {"printDocument:", true}, {"export:", true},
          {"showCurrentFile:", true}, {"openDocument:", true}}},
        {4, false, {{"saveDocument:", false}, {"runPageLayout:", false}, {"export:", false}, {"openDocument:", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.host ? "host " : "") + std::to_string(row.state));
        // The mode and the tool state must both be set before validated() runs, since the items
        // take their enabled flags from the values at that moment.
        QBSPluginModeManager::sharedManager().setPluginMode(row.host);
        w->toggleActionState(row.state);
        for (const auto& [action, enabled] : row.items) {
            QAction* item = validated(action);
            ASSERT_NE(item, nullptr) << action;
            EXPECT_EQ(item->isEnabled(), enabled) << action;
        }
    }
}

TEST_F(MenusTest, OpenInItemsFollowTheInstalledApplications) {
    ASSERT_NE(window(), nullptr);
    // One desktop entry serving two of the identifiers, in a data folder of our own.
    const QString data = dir.filePath(QStringLiteral("data"));
    // Desktop entries are looked up in an "applications" folder below each data folder, so the
    // entry has to lie there and not directly in the data folder.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
    QFile entry(data + QStringLiteral("/applications/org.example.Editor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The identifiers are a list split by semicolons. The first one enables the Photoshop item and
    // the second the Lightroom item, though it names Lightroom 3 where the table test had
    // Lightroom 4: one menu item accepts more than one identifier. Nothing in the list matches
    // Aperture, iPhoto or Elements.
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true %f\n"
                "X-QB-BundleIdentifier=com.adobe.Photoshop;com.adobe.Lightroom3\n");
    entry.close();
    // Kept so that both variables can be put back. qgetenv gives a null array for a variable that
    // was not set, and that case needs qunsetenv at the end: putting back an empty value would
    // leave the variable set, and later tests would run in a changed environment.
    const QByteArray home = qgetenv("XDG_DATA_HOME"), dirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    // This folder is not created, so there is nothing to find in it. Merely unsetting the variable
    // would not do: the standard then falls back to the system folders, and applications installed
    // on the machine could change the result.
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    const std::pair<const char*, bool> rows[] = {
        {"exportToPhotoshop:", true},   {"exportToLightroom:", true},  {"exportToAperture:", false},
        {"exportToiPhoto:", false},     {"exportToPhotoshopElements:", false},
    };
    for (const auto& [action, enabled] : rows) {
        // The item is loose, with no menu, title or tag. The action name set on it is all that
        // validateMenuItem needs for these commands.
        QAction item;
        QBMainMenu::setAction(&item, QString::fromLatin1(action));
        EXPECT_EQ(mainWindow->validateMenuItem(&item), enabled) << action;
    }
    if (home.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", home);
    if (dirs.isNull()) qunsetenv("XDG_DATA_DIRS");
    else qputenv("XDG_DATA_DIRS", dirs);
}

TEST_F(MenusTest, AShortcutFiresExactlyWhenItsItemWouldBeEnabled) {
    auto doc = showLoaded(photo);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    w->window()->show();
    w->window()->activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so the key presses must
    // wait for this. Without the wait the second half of the test, where the key should do
    // nothing, could pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
    auto layers = doc->layerController();
    QAction* duplicate = menu().itemWithAction(QStringLiteral("duplicateLayer:"));
    ASSERT_NE(duplicate, nullptr);
    // Left disabled by an earlier validation in the crop state: the key
    // validates again first, so it duplicates.
    w->toggleActionState(4);
    for (QMenu* m : menu().menus()) controller->validateMenu(m);
    // Makes sure the item really is disabled before the state goes back to 0. Qt ignores the
    // shortcut of a disabled action, so the duplicate further down can only appear if the item was
    // enabled again in between.
    ASSERT_FALSE(duplicate->isEnabled());
    w->toggleActionState(0);
    QTest::keyClick(w->window(), Qt::Key_J, Qt::ControlModifier);
    uitest::settle();
    EXPECT_EQ(layers->layerCount(), 2u);
    // In the crop state the same key does nothing.
    w->toggleActionState(4);
    QTest::keyClick(w->window(), Qt::Key_J, Qt::ControlModifier);
    uitest::settle();
    EXPECT_EQ(layers->layerCount(), 2u);
    w->toggleActionState(0);
}

TEST_F(MenusTest, PreparationRunsOnceAndInOrder) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    // A second window in the same process adds nothing twice.
    QBMainWindowController second;
    second.awakeFromNib();
    QMenu* view = menu().viewMenu();
    QMenu* layers = menu().layersMenu();
    // Tag 2 marks the colour-temperature item. Two windows have been prepared by now, so a
    // preparation without a guard would give two of them here and two "Blend" items below.
    EXPECT_EQ(count(view, [](const QAction* a) { return QBMainMenu::tagOf(a) == 2; }), 1);
    EXPECT_EQ(count(layers, [](const QAction* a) { return a->text() == QLatin1String("Blend"); }), 1);
    // The colour-temperature item after a separator, just before the item tagged 1.
    const QList<QAction*> v = view->actions();
    const qsizetype anchor = v.indexOf(QBMainMenu::itemWithTag(view, 1));
    // An item that is not found gives index -1, so this stops the test in that case too. It also
    // makes the two lookups before the anchor, at anchor - 1 and anchor - 2, stay inside the list.
    ASSERT_GE(anchor, 2);
    EXPECT_EQ(QBMainMenu::tagOf(v[anchor - 1]), 2);
    EXPECT_EQ(QBMainMenu::actionOf(v[anchor - 1]), QStringLiteral("onShowColorTemperature:"));
    EXPECT_EQ(v[anchor - 1]->text(), QStringLiteral("Hide Color Temperature"));
    EXPECT_TRUE(v[anchor - 2]->isSeparator());
    // The command renames the existing item and does not replace it, so the pointer in the list
    // taken earlier still shows the new title.
    w->menus().onShowColorTemperature();
    EXPECT_EQ(v[anchor - 1]->text(), QStringLiteral("Show Color Temperature"));
    // "Blend" right after the item tagged 412000, the seven modes in order.
    const QList<QAction*> l = layers->actions();
    const qsizetype blendAt = l.indexOf(QBMainMenu::itemWithTag(layers, 412000));
    ASSERT_LT(blendAt + 1, l.size());
    QMenu* blend = l[blendAt + 1]->menu();
    ASSERT_NE(blend, nullptr);
    QStringList titles;
    QList<qint64> tags;
    for (QAction* a : blend->actions()) {
        titles << a->text();
        tags << QBMainMenu::tagOf(a);
    }
    EXPECT_EQ(titles, (QStringList{"Normal", "Soft Light", "Overlay", "Multiply", "Screen", "Luminosity", "Color"}));
    // The tags are the blend mode values handed to the layer, not positions in the menu. There is
    // a gap after 1: "Overlay" is third in the menu but has tag 3, which is the value the command
    // test further down expects on the layer.
    EXPECT_EQ(tags, (QList<qint64>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(w->menus().menuItems().size(), 7);
    // Plug-in titles gain the edition once; rename and move are gone.
    QMenu* plugins = menu().menuWithTag(QBMainMenu::kPluginsMenuTag);
    QStringList pluginTitles;
    for (QAction* a : plugins->actions()) pluginTitles << a->text();
    EXPECT_EQ(pluginTitles, (QStringList{"Install Umbrix RW Plug-ins\u2026", "About Umbrix RW Plug-ins"}));
    EXPECT_EQ(menu().itemWithAction(QStringLiteral("renameDocument:")), nullptr);
    EXPECT_EQ(menu().itemWithAction(QStringLiteral("moveDocument:")), nullptr);
    // Not in host mode: the installer and the rotation items stay.
    EXPECT_NE(QBMainMenu::itemWithTag(plugins, QBMainMenu::kInstallPluginsItemTag), nullptr);
    EXPECT_NE(menu().itemWithAction(QStringLiteral("rotateLeft:")), nullptr);
    // The removals outside the sequence; a second call finds nothing to do.
    for (int i = 0; i < 2; ++i) {
        w->menus().removeClippingMenuItem();
        w->menus().removeZoomPreviewMenuItem();
        w->menus().removeRedundantMenuItemsInLayersMenu();
    }
    EXPECT_EQ(QBMainMenu::itemWithTag(view, QBMainMenu::kClippingItemTag), nullptr);
    EXPECT_EQ(QBMainMenu::itemWithTag(view, QBMainMenu::kZoomNavigatorItemTag), nullptr);
    EXPECT_EQ(QBMainMenu::itemWithTag(layers, 412000), nullptr);
    EXPECT_EQ(QBMainMenu::itemWithTag(layers, 414000), nullptr);
    // "Blend" was placed by reference to the item tagged 412000, which has just been removed. The
    // submenu must stay in the menu without that neighbour.
    EXPECT_NE(layers->actions().indexOf(blend->menuAction()), -1);
}

TEST_F(MenusTest, HostModePreparationDropsTheInstallerRotationAndColourTemperature) {
    // Must come before window(), since loading the window prepares the menu and removes items by
    // the mode in force then.
    QBSPluginModeManager::sharedManager().parseArguments({"-QBPluginMode", photo.toStdString()});
    ASSERT_NE(window(), nullptr);
    QMenu* plugins = menu().menuWithTag(QBMainMenu::kPluginsMenuTag);
    EXPECT_EQ(QBMainMenu::itemWithTag(plugins, QBMainMenu::kInstallPluginsItemTag), nullptr);
    QMenu* rotation = menu().menuWithTag(QBMainMenu::kRotationMenuTag);
    QStringList left;
    for (QAction* a : rotation->actions()) left << QBMainMenu::actionOf(a);
    EXPECT_EQ(left, QStringList{"onCropButton:"});
    EXPECT_EQ(QBMainMenu::itemWithTag(menu().viewMenu(), QBMainMenu::kColorTemperatureItemTag), nullptr);
}

TEST_F(MenusTest, ShareItemsFollowTheWindowsToolRuleAndTheSheets) {
    // The share items are made once per process: this test's menu gets them.
    QBMainWindowShare::resetMenuFlagForTesting();
    showLoaded(photo);
    QBMainWindowController* w = mainWindow;
    ASSERT_NE(w, nullptr);
    QMenu* file = menu().fileMenu();
    QAction* exportItem = QBMainMenu::itemWithTag(file, 1);
    QAction* shareItem = QBMainMenu::itemWithTag(file, 5);
    ASSERT_TRUE(exportItem && shareItem);
    auto sheets = std::make_shared<RecordingSheets>();
    // Putting in the recording factory keeps real progress sheets off the screen. The call returns
    // the factory used so far, which has to be set again at the end because the setting outlives
    // this test.
    auto previousFactory = QBProgress::setSheetFactory(sheets);
    // Every validation of the menu, as opening it runs them, agrees.
    const auto opened = [&] {
        // Sending the signals by hand runs the validation tied to opening a menu without showing a
        // popup, which would wait for the user. The File menu goes first and the share submenu
        // second, the order in which a user would open them.
        Q_EMIT file->aboutToShow();
        Q_EMIT shareItem->menu()->aboutToShow();
        // The submenu's entries count as enabled only if all of them are. That must equal the
        // state of the parent item, so an enabled "share" over disabled entries, or the reverse,
        // fails in whichever row it happens.
        bool entries = true;
        for (const QAction* entry : shareItem->menu()->actions()) entries = entries && entry->isEnabled();
        EXPECT_EQ(entries, shareItem->isEnabled());
        return std::vector<bool>{exportItem->isEnabled(), shareItem->isEnabled()};
    };
    const std::vector<bool> on{true, true}, off{false, false};
    EXPECT_EQ(opened(), on);
    struct Row {
        const char* what;
        signed char state;
        bool sheet;
        std::vector<bool> expected;
    };
    // The rows build on each other. "a sheet" keeps the brush state that the row before has just
    // shown to be enabled, so the sheet alone can be what disables the items. "after it" ends the
    // sheet in the same state and expects both items back.
    const Row rows[] = {
        {"crop", 4, false, off}, {"move", 0, false, on},  {"gradient", 3, false, off},
        {"brush", 1, false, on}, {"a sheet", 1, true, off}, {"after it", 1, false, on},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        w->toggleActionState(row.state);
        if (row.sheet) QBProgress::beginProgressForWindow(w->window(), std::string("Processing..."));
        else QBProgress::endProgressForWindow(w->window());
        EXPECT_EQ(opened(), row.expected);
    }
    QBProgress::setSheetFactory(previousFactory);
}

TEST_F(MenusTest, TheBatchItemOpensTheBatchWindowOutsideHostMode) {
    showLoaded(photo);
    ASSERT_NE(mainWindow, nullptr);
    QAction* item = validated("openBatchProcessingWindow:");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(QBMainMenu::menuOf(item), menu().fileMenu());
    EXPECT_TRUE(item->isEnabled());
    // Set to true first, so that the false seen after the trigger comes from opening the batch
    // window and not from an earlier setting. Closing the window must bring true back.
    QBLayerCoordinator::setShouldPostNotifications(true);
    item->trigger();
    QBBatchProcessing* batch = QBBatchProcessing::sharedBatchProcessing();
    EXPECT_TRUE(batch->isVisible());
    EXPECT_FALSE(QBLayerCoordinator::shouldPostNotifications()) << "the coordinator is quiet while it is open";
    batch->close();
    EXPECT_TRUE(QBLayerCoordinator::shouldPostNotifications());

    QBSPluginModeManager::sharedManager().setPluginMode(true);
    EXPECT_FALSE(validated("openBatchProcessingWindow:")->isEnabled()) << "a host's filter window runs no batch";
}

TEST_F(MenusTest, RevertIsOneUndoStep) {
    auto doc = showLoaded(photo);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    auto layers = doc->layerController();
    umbrix::UndoManager* undo = controller->undoManagerOf(doc.get());
    ASSERT_NE(undo, nullptr);
    // Builds a document that differs from a fresh one in each point a revert has to reset: three
    // layers, the middle one active, a turned orientation, a crop and tool state 1. A property
    // left at its default here would make the matching check below pass without a revert.
    QBLayerRef second = layers->addLayerAboveLayer(layers->layers().front());
    layers->addLayerAboveLayer(second);
    QBLayerCoordinator::activateLayer(second);
    layers->setOrientation(6);
    auto crop = QBCropDescription::descriptionForImageSize({64, 48});
    crop->setCropRect({0.1, 0.1, 0.5, 0.5});
    crop->setRotation(0.2);
    layers->setCropDescription(crop);
    w->toggleActionState(1);
    uitest::settle();
    // These two checks guard the rest: if the layers or the crop had not taken effect, the checks
    // after the revert would prove nothing.
    ASSERT_EQ(layers->layerCount(), 3u);
    ASSERT_FALSE(layers->cropDescription()->isIdentity());

    w->menus().revertDocument();
    uitest::settle();
    EXPECT_EQ(layers->layerCount(), 1u);
    // Either no crop description or one that changes nothing counts as reverted.
    EXPECT_TRUE(!layers->cropDescription() || layers->cropDescription()->isIdentity());
    EXPECT_EQ(layers->orientation(), 1);
    EXPECT_EQ(w->actionState(), 0);
    auto mask = layers->layers().front()->mask();
    ASSERT_NE(mask, nullptr);
    // The single layer that remains is the bottom one, so its mask must be in first-layer mode
    // again.
    EXPECT_TRUE(mask->firstLayerMode());
    EXPECT_FALSE(w->menus().overriddenProgressMessage().has_value());

    // One undo brings everything back; the message reads "Processing..." meanwhile.
    QStringList seen;
    auto& centre = umbrix::NotificationCenter::defaultCenter();
    auto record = [&](const umbrix::Notification&) {
        // Reads the message at the moment each notification arrives, while the undo is still
        // running. Afterwards the message is cleared, so a check after undo() could not see it.
        // Where no message is set, "none" is noted.
        seen << w->menus().overriddenProgressMessage().value_or(QStringLiteral("none"));
    };
    umbrix::ObserverToken t1 = centre.addObserver(QBLayerControllerLayerCountDidChangeNotification, nullptr, record);
    umbrix::ObserverToken t2 = centre.addObserver(QBLayerControllerDidChangeOrientationNotification, nullptr, record);
    // The sheets begun meanwhile (the crop coming back shows one).
    auto sheets = std::make_shared<RecordingSheets>();
    auto previousFactory = QBProgress::setSheetFactory(sheets);
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    uitest::settle();
    QBProgress::setSheetFactory(previousFactory);
    for (const std::string& title : sheets->titles) EXPECT_EQ(title, "Processing...");
    // The loop above passes when there are no titles at all, so this check is needed to show that
    // a sheet really began during the undo.
    EXPECT_FALSE(sheets->titles.empty());
    EXPECT_EQ(layers->layerCount(), 3u);
    EXPECT_EQ(layers->orientation(), 6);
    ASSERT_TRUE(layers->cropDescription());
    EXPECT_FALSE(layers->cropDescription()->isIdentity());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.removeDuplicates(), seen.size() - 1);
    EXPECT_EQ(seen, QStringList{"Processing..."});
    EXPECT_FALSE(w->menus().overriddenProgressMessage().has_value());
}

TEST_F(MenusTest, RevertWithoutAPictureDoesNothing) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    w->menus().revertDocument();
    EXPECT_FALSE(w->menus().overriddenProgressMessage().has_value());
}

TEST_F(MenusTest, ViewAndLayerCommands) {
    auto doc = showLoaded(largePicture());
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    auto layers = doc->layerController();
    QBMainWindowMenus& m = w->menus();

    // Clipping: only highlights on -> both on; both on -> both off.
    layers->setShowHighlightsClipping(true);
    layers->setShowShadowsClipping(false);
    // One flag on and one off counts as not fully on, so the command turns both on. It switches
    // both off only when both were on: (on, off) becomes (on, on), and that becomes (off, off).
    m.showClipping();
    EXPECT_TRUE(layers->showHighlightsClipping() && layers->showShadowsClipping());
    m.showClipping();
    EXPECT_FALSE(layers->showHighlightsClipping() || layers->showShadowsClipping());

    // The original source, twice from an item that starts off.
    QBLayerRef upper = layers->addLayerAboveLayer(layers->layers().front());
    // Blend modes and the original source apply to layers above the bottom one, so an upper layer
    // is added and made active before these commands are tried.
    QBLayerCoordinator::activateLayer(upper);
    QAction item;
    // Qt lets an action be checked only if it is checkable. The command is expected to set the
    // mark itself, since no menu click does it here.
    item.setCheckable(true);
    m.useOriginalSource(&item);
    EXPECT_TRUE(item.isChecked());
    EXPECT_TRUE(upper->useOriginalSource());
    m.useOriginalSource(&item);
    EXPECT_FALSE(item.isChecked());
    EXPECT_FALSE(upper->useOriginalSource());

    // A blend item sets its tag; duplicating copies the active layer above it.
    QAction overlay;
    // Tag 3 is "Overlay" in the Blend menu. The command takes the mode from the tag, so a bare
    // item without title or action is enough.
    QBMainMenu::setTag(&overlay, 3);
    m.selectBlendMode(&overlay);
    EXPECT_EQ(upper->blendMode(), 3);
    m.duplicateLayer();
    EXPECT_EQ(layers->layerCount(), 3u);

    // Zoom waits for the event to end, and never in the gradient state.
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    uitest::settle();
    QBPreviewController* preview = w->previewController();
    int zooms = 0;
    // Counts the zoom calls that reach the preview controller. Changing the tool state may cause
    // some of its own, so the count is set back to zero after each state change has settled and
    // just before zoomIn().
    preview->zoomCallback = [&](int) { ++zooms; };
    w->toggleActionState(3);
    uitest::settle();
    zooms = 0;
    m.zoomIn();
    // The zoom is put off until the current event ends, so pending events must run before the zero
    // below means that no zoom was queued. In state 0 further down the count is read at once
    // instead, to show the delay itself.
    uitest::settle();
    EXPECT_EQ(zooms, 0);
    w->toggleActionState(0);
    uitest::settle();
    zooms = 0;
    m.zoomIn();
    EXPECT_EQ(zooms, 0) << "not before the current event ends";
    EXPECT_TRUE(uitest::waitUntil([&] { return zooms > 0; }));
    // The navigator while its button is disabled: nothing.
    QBButton* navigator = w->zoomPreviewButton();
    navigator->setEnabled(false);
    // The button's state is compared with its earlier value, not with a fixed one, so the test
    // does not depend on whether the navigator is shown at the start.
    const bool pushed = navigator->isPushed();
    m.showNavigator();
    EXPECT_EQ(navigator->isPushed(), pushed);
    navigator->setEnabled(true);
    m.showNavigator();
    EXPECT_NE(navigator->isPushed(), pushed);
    EXPECT_EQ(m.zoomPreviewWasVisible(), navigator->isPushed());
}

// ---- Showing the current file -----------------------------------------------------------

// A file manager on the session bus that records what it is asked to show.
// It lives on a thread of its own, so a blocking call from the main thread
// reaches it.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Filled on the worker thread by the slot and read on the main thread by the test, so both
    // sides must hold the lock.
    QStringList shown;
    QMutex lock;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        QMutexLocker locker(&lock);
        shown << uris;
        Q_UNUSED(startupId);
    }
};

// Stands in for the program that opens folders. QDesktopServices finds the handler by slot name,
// here "open", so it must be a slot that takes a single QUrl.
class FolderRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Runs only on a private session bus (the app_show_current_file test starts
// one); never on the desktop's own.
TEST_F(MenusTest, ShowCurrentFileAsksTheFileManagerElseOpensTheFolder) {
    if (qEnvironmentVariable("UMBRIX_PRIVATE_SESSION_BUS") != QLatin1String("1"))
        GTEST_SKIP() << "needs a private session bus";
    QThread thread;
    thread.start();
    // Made without a parent, because Qt does not move an object that has one to another thread.
    // The test therefore owns it and deletes it at the end.
    auto* fileManager = new RecordingFileManager;
    fileManager->moveToThread(&thread);
    // A named connection separate from the shared session connection, so that the service can be
    // registered, withdrawn and closed here without disturbing other users of the bus in this
    // process.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    ASSERT_TRUE(bus.isConnected());
    // The object is registered before the service name. A caller that sees the name on the bus
    // then also finds the object behind it.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    FolderRecorder folders;
    // From here on file URLs opened through QDesktopServices go to the recorder, so no real folder
    // window appears.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");

    // A picture: its own file.
    auto doc = showLoaded(photo);
    ASSERT_TRUE(doc && mainWindow);
    mainWindow->menus().showCurrentFile();
    // A native document: the document's file.
    const QString native = dir.filePath(QStringLiteral("edit.qbd"));
    std::string error;
    // Writing the document gives it a file of its own, and the next call must show that file and
    // no longer the picture it was made from.
    ASSERT_TRUE(doc->writeToPath(native.toStdString(), &error)) << error;
    mainWindow->menus().showCurrentFile();
    {
        QMutexLocker locker(&fileManager->lock);
        EXPECT_EQ(fileManager->shown,
                  (QStringList{QUrl::fromLocalFile(photo).toString(), QUrl::fromLocalFile(native).toString()}));
    }
    EXPECT_TRUE(folders.opened.isEmpty());

    // No file manager: the folder is opened instead, never the file.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    mainWindow->menus().showCurrentFile();
    // Both the picture and the document lie in this folder. One entry also shows that the two
    // earlier calls, answered by the file manager, did not open the folder as well.
    EXPECT_EQ(folders.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

    // The handler goes first, because the recorder it points to is a local object that ends with
    // this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    // The thread has to be finished before the QThread object is destroyed and before the file
    // manager, which belongs to that thread, is deleted from this one.
    thread.quit();
    thread.wait();
    delete fileManager;
}

// ---- Printing -------------------------------------------------------------------------

// Where the pictures land on the pages of a PDF written by Qt: the unit
// square of each image drawn, through the content stream's matrices, in
// points from the bottom-left corner. One entry a page.
QList<QList<QRectF>> picturesOnPages(const QByteArray& pdf) {
    QList<QList<QRectF>> pages;
    qsizetype at = 0;
    while (true) {
        const qsizetype keyword = pdf.indexOf("stream", at);
        if (keyword < 0) break;
        // The search position moves past the word before any of the checks below can skip it, so
        // each round advances and the loop comes to an end.
        at = keyword + 6;
        // "endstream" contains "stream" as well, so a hit directly after "end" is the close of a
        // stream and not the start of one.
        if (keyword >= 3 && pdf.mid(keyword - 3, 3) == "end") continue;
        qsizetype start = keyword + 6;
        // In PDF the data starts after the keyword and a line end, either CR LF or LF alone. If no
        // LF follows, the word was ordinary content and is passed over.
        if (pdf.mid(start, 1) == "\r") ++start;
        if (pdf.mid(start, 1) != "\n") continue;
        ++start;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0) break;
        at = end + 9;
        QByteArray body = pdf.mid(start, end - start);
        // The stream's object: its dictionary says what it is.
        const qsizetype objectStart = pdf.lastIndexOf(" obj", keyword);
        const QByteArray dict = pdf.mid(objectStart, keyword - objectStart);
        // The stream of a picture holds its pixels, which could contain any bytes, even ones that
        // look like drawing commands.
        if (dict.contains("/Image")) continue;
        if (dict.contains("/FlateDecode")) {
            QByteArray sized(4, '\0');
            // qUncompress expects four bytes with the unpacked size, highest byte first, before
            // the zlib data, and a PDF stream lacks them. The 64 MiB used here is 0x04000000,
            // stored as 4, 0, 0, 0. It is just a first buffer size, since Qt enlarges the buffer
            // when the data turns out longer.
            const quint32 hint = 64u << 20;
            sized[0] = char(hint >> 24), sized[1] = char(hint >> 16), sized[2] = char(hint >> 8), sized[3] = char(hint);
            body = qUncompress(sized + body);
        }
        if (!body.contains(" Do")) continue;
        QList<QRectF> drawn;
        QList<QTransform> stack{QTransform()};
        QList<double> numbers;
        // PDF puts operands before their operator, so numbers are collected until a word that is
        // not a number arrives. simplified() turns line breaks into single spaces first, so that
        // splitting at spaces is enough.
        for (const QByteArray& token : body.simplified().split(' ')) {
            bool ok = false;
            const double v = token.toDouble(&ok);
            if (ok) {
                numbers << v;
                continue;
            }
            if (token == "q") stack << stack.last();
            else if (token == "Q" && stack.size() > 1) stack.removeLast();
            else if (token == "cm" && numbers.size() >= 6) {
                const auto n = numbers.mid(numbers.size() - 6);
                // The new matrix goes on the left because Qt applies the left factor first, and cm
                // acts inside the matrix already set. Example: "2 0 0 2 10 0 cm" and then "3 0 0 3
                // 1 1 cm" take x from 0..1 to 1..4 and then to 12..18.
                stack.last() = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]) * stack.last();
            } else if (token == "Do") drawn << stack.last().mapRect(QRectF(0, 0, 1, 1));
            // Operands belong to the next operator alone. Clearing them after each word keeps the
            // numbers of, say, a colour command from being taken for part of a later matrix.
            if (!ok) numbers.clear();
        }
        pages << drawn;
    }
    return pages;
}

TEST_F(MenusTest, PrintingGivesOnePageWithThePictureCentredBetweenEqualMargins) {
    // Larger than the page: shrunk to fit inside the margins.
    auto doc = showLoaded(largePicture());
    ASSERT_NE(doc, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    const QString out = dir.filePath(QStringLiteral("print.pdf"));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Left, top, right and bottom are all different on purpose. Equal margins in the result can
    // then be traced to one of the four, the largest, and not to their average or to the side they
    // belong to.
    printer.setPageMargins(QMarginsF(10, 20, 30, 40), QPageLayout::Point);

    // Without an export image: the print error.
    QString error;
    EXPECT_FALSE(QBDocumentPrinting::printTo(*doc, printer, &error));
    EXPECT_EQ(error, QStringLiteral("Print error"));

    bool made = false;
    doc->generateImageForExport([&](auto) { made = true; }, true);
    // The export image is made asynchronously, so printing has to wait for the callback. The first
    // printTo call above failed for want of this image.
    ASSERT_TRUE(uitest::waitUntil([&] { return made; }, 30000));
    ASSERT_TRUE(QBDocumentPrinting::printTo(*doc, printer, &error)) << error.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // The character after "/Page" is part of each pattern so that the "/Type /Pages" node, which
    // holds the page tree, is not counted as a page.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page>") +
                  pdf.count("/Type /Page "),
              1);
    const auto pages = picturesOnPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 1);
    const QRectF r = pages[0][0];
    const QSizeF paper = QPageSize(QPageSize::A4).size(QPageSize::Point);
    // PDF measures upwards from the bottom-left corner. The rectangle's top(), its smaller y, is
    // therefore the distance to the lower edge of the paper, and the space above is the paper
    // height less bottom().
    const double left = r.left(), right = paper.width() - r.right();
    const double bottom = r.top(), top = paper.height() - r.bottom();
    EXPECT_NEAR(left, right, 0.5);
    EXPECT_NEAR(top, bottom, 0.5);
    // The margin is the largest inset (40 points); the picture (4:3) is as
    // wide as the paper allows inside it.
    EXPECT_NEAR(left, 40, 0.5);
    EXPECT_GT(top, 40);
    // Worked through for A4, 595 x 842 points: the width is 595 - 2 * 40 = 515 and the height 515
    // * 3 / 4, about 386. That leaves about 228 above and below, which is why the vertical margin
    // is only required to exceed 40.
    EXPECT_NEAR(r.width() / r.height(), 1200.0 / 900.0, 0.01);
}

TEST(QBDocumentPrinting, BitmapsOfEachLayoutBecomePictures) {
    struct Row {
        int components, bits;
        umbrix::PlatformBitmap::AlphaPosition alpha;
        // Held as 16-bit values so that one row type serves both depths; 8-bit rows use the low
        // byte.
        std::vector<std::uint16_t> pixel;  // one pixel's samples
        QRgb expected;
    };
    using A = umbrix::PlatformBitmap::AlphaPosition;
    // The expected colour is the same for most layouts, so a mistake in the order of the samples
    // shows as a changed colour. The 16-bit samples have the 8-bit value in their high byte:
    // 0x0A00 has to become 10. The single grey sample, 77, must fill all three channels.
    const Row rows[] = {
        {3, 8, A::None, {10, 20, 30}, qRgb(10, 20, 30)},
        {4, 8, A::Last, {10, 20, 30, 255}, qRgba(10, 20, 30, 255)},
        {4, 8, A::First, {255, 10, 20, 30}, qRgba(10, 20, 30, 255)},
        {3, 16, A::None, {0x0A00, 0x1400, 0x1E00}, qRgb(10, 20, 30)},
        {1, 8, A::None, {77}, qRgb(77, 77, 77)},
    };
    for (const Row& row : rows) {
        umbrix::PlatformBitmap b;
        b.width = 2;
        b.height = 1;
        b.components = row.components;
        b.bitsPerComponent = row.bits;
        b.alpha = row.alpha;
        // Two pixels without padding: 2 * (4 * 8 / 8) = 8 bytes for four 8-bit samples, and 2 * (3
        // * 16 / 8) = 12 for three 16-bit ones.
        b.bytesPerRow = 2 * std::size_t(row.components * row.bits / 8);
        b.bytes = umbrix::ImageBuffer::allocateZeroed(b.bytesPerRow);
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < row.components; ++c) {
                // The sample index times the bytes per sample. For the third sample of the second
                // pixel with three 16-bit components this is (1 * 3 + 2) * 2 = 10, the last two of
                // the row's 12 bytes.
                std::uint8_t* p = b.row(0) + (x * row.components + c) * (row.bits / 8);
                if (row.bits == 8) *p = std::uint8_t(row.pixel[c]);
                else std::memcpy(p, &row.pixel[c], 2);
            }
        const QImage image = QBDocumentPrinting::toQImage(b);
        ASSERT_FALSE(image.isNull());
        // Reads the second pixel, since the first would come out right even if the step from pixel
        // to pixel were wrong. QImage reports alpha 255 for pictures without alpha, as qRgb does,
        // so the rows can be compared directly.
        EXPECT_EQ(image.pixel(1, 0), row.expected) << row.components << " " << row.bits;
    }
}

}  // namespace
}  // namespace menu_tests

#include "MenuTests.moc"
