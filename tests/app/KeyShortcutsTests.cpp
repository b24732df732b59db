// The editing window's keys, sent as key events to the real window with a
// loaded picture: the pass-through guards, the rules, the releases, Option as
// Alt and Tab taken before focus navigation. Also the window's side of the
// tool states: the switch button, the top bar and the crop progress sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>

#include "app/QBActionStateController.h"
#include "app/QBActionStateTargets.h"
#include "app/QBDocumentController.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowStateTargets.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "document/QBProgress.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/QBSPluginModeManager.h"
#include "app/QBTopBarView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/infobar/QBExifInfoBarController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/side/QBPresetsAdjustController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace key_shortcuts_tests {
namespace {

// Records the key events that reach the window's own handling, i.e. that
// the shortcuts passed on.
class PassedOn : public QObject {
public:
    // Only watches: each event is let through unchanged, so recording can't alter what the window
    // does with a key.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto* k = static_cast<QKeyEvent*>(e);
            // A key with text is recorded by that text, such as "down b". One without text, such
            // as an arrow, is recorded by its Qt key code, so Left gives "down 16777234".
            seen << QStringLiteral("%1 %2").arg(e->type() == QEvent::KeyPress ? "down" : "up",
                                                k->text().isEmpty() ? QString::number(k->key()) : k->text());
        }
        return false;
    }
    // Grows until someone empties it. send() does so before each event, and a test that sends keys
    // another way has to do it itself.
    QStringList seen;
};

class KeyShortcutsTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        apptest::WindowTest::SetUp();
        path = picture("a.png", Qt::darkCyan);
    }
    void TearDown() override {
        // Taken off before the base tear-down, so that nothing sent while the window closes is
        // recorded. The two checks cover a test that ended before it had a window.
        if (mainWindow && mainWindow->window()) mainWindow->window()->removeEventFilter(&passedOn);
        apptest::WindowTest::TearDown();
    }

    // The window with the picture loaded and on screen.
    QBMainWindowController* loaded() {
        showLoaded(path);
        return watch();
    }
    // Gives the window without loading a picture. The result of mainWindowController() is dropped
    // and the fixture's mainWindow is read afterwards. That may still be null, which is why the
    // tests assert the returned pointer. Calling this twice is harmless, since Qt keeps a given
    // filter object once per watched object.
    QBMainWindowController* watch() {
        controller->mainWindowController();
        if (mainWindow) mainWindow->window()->installEventFilter(&passedOn);
        return mainWindow;
    }
    // Keys go to the focus widget when it lies in the main window, otherwise to the window itself.
    // A key event that a child ignores travels up its parents, so the filter on the window sees it
    // in both cases.
    QWidget* target() {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == mainWindow->window() ? focus : mainWindow->window();
    }
    // Sends a press or a release; true when the window passed it on.
    bool send(QEvent::Type type, const QString& text, int key = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Derives the key code from a one-character text when none is given: "b" becomes Qt::Key_B
        // and "5" becomes Qt::Key_5. The size check keeps [0] away from an empty sequence, and
        // keys without text must bring their own code.
        if (!key && text.size() == 1) key = QKeySequence(text)[0].key();
        // Emptied first, so that the result speaks for this one event and not for an earlier key.
        passedOn.seen.clear();
        QKeyEvent event(type, key, mods, text);
        // sendEvent delivers synchronously, so the record is complete when it returns and no
        // waiting is needed.
        QApplication::sendEvent(target(), &event);
        return !passedOn.seen.isEmpty();
    }
    // The result is easy to misread: true means that the key went past the shortcuts, false that a
    // shortcut consumed it.
    bool down(const QString& text, int key = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return send(QEvent::KeyPress, text, key, mods);
    }
    bool up(const QString& text, int key = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return send(QEvent::KeyRelease, text, key, mods);
    }
    // Reads mainWindow unchecked, so a test must have asserted the result of loaded() or watch()
    // first.
    QBActionStateTargets* targets() { return mainWindow->actionStateTargets(); }
    QBAbstractButton* button(QBActionStateTargets::Button which) { return targets()->button(which); }

    QString path;
    PassedOn passedOn;
};

// The keys that carry text. The arrows and Tab have none and are sent by key code in the test
// below.
const char* const kKeys[] = {"h", "b", "e", "g", "c", "x", "5", "0", "\\", ".", "/", ";", "q"};

TEST_F(KeyShortcutsTest, WithoutAPictureEveryKeyGoesOnDownAndUp) {
    // watch() rather than loaded(): the window exists but holds no picture, which is the condition
    // under test.
    QBMainWindowController* w = watch();
    ASSERT_TRUE(w);
    for (const char* k : kKeys) {
        EXPECT_TRUE(down(QString::fromLatin1(k))) << k;
        EXPECT_TRUE(up(QString::fromLatin1(k))) << k;
    }
    // The casts give the list one plain integer type, which also lets a failure print the key
    // code.
    for (int key : {int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Tab)}) {
        EXPECT_TRUE(down(QString(), key)) << key;
        EXPECT_TRUE(up(QString(), key)) << key;
    }
    // Passing a key on isn't enough. No tool may have been switched on the way either, so the
    // state must still be the initial 0.
    EXPECT_EQ(w->actionState(), 0);
}

TEST_F(KeyShortcutsTest, ToolKeysAndDigitsDoNothingDuringAStroke) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    const auto layers = controller->currentDocument()->layerController();
    QBLayerCoordinator::activateLayer(layers->layers().front());
    const auto mask = layers->layers().front()->mask();
    ASSERT_TRUE(mask);
    // State 1 is one in which digits set the opacity, so an unchanged value below shows that the
    // stroke blocked them and not the state.
    w->toggleActionState(1);
    QBBrushCommandsPart* bar = targets()->brushCommands();
    // 70 differs from what the two digits sent below would give, 50 for "5" and 100 for "0", so
    // either one getting through would show.
    bar->setOpacity(70);
    // An open group on the mask stands for a stroke in progress. No drawing is needed, and the
    // keys must act again once endGrouping() has closed it.
    mask->beginGrouping();
    for (const char* k : {"h", "b", "e", "g", "c", "5", "0"}) EXPECT_TRUE(down(QString::fromLatin1(k))) << k;
    mask->endGrouping();
    EXPECT_EQ(w->actionState(), 1);
    EXPECT_EQ(bar->opacity(), 70);
    // After the stroke the same keys act.
    EXPECT_FALSE(down(QStringLiteral("e")));
    EXPECT_EQ(w->actionState(), 2);
}

TEST_F(KeyShortcutsTest, OptionPassesKeysOnAndItsReleaseEndsTheAlternatePreview) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    const auto layers = controller->currentDocument()->layerController();
    EXPECT_TRUE(down(QString(), Qt::Key_Alt, Qt::AltModifier)) << "modifier changes go on";
    EXPECT_TRUE(w->optionKeyPressed());
    EXPECT_TRUE(layers->showAlternateMode());
    // B with Alt held has to go on without choosing the tool. The plain B at the end of the test
    // is consumed and does choose it, so the modifier alone makes the difference.
    EXPECT_TRUE(down(QStringLiteral("b"), Qt::Key_B, Qt::AltModifier));
    EXPECT_EQ(w->actionState(), 0);
    // The release still carries AltModifier, so the end of the Option state has to be recognised
    // from the released key and not from the modifier flags.
    EXPECT_TRUE(up(QString(), Qt::Key_Alt, Qt::AltModifier));
    EXPECT_FALSE(w->optionKeyPressed());
    EXPECT_FALSE(layers->showAlternateMode());
    EXPECT_FALSE(down(QStringLiteral("b")));
    EXPECT_EQ(w->actionState(), 1);
}

TEST_F(KeyShortcutsTest, DigitsSetTheOpacityInBrushStatesOnly) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    QBBrushCommandsPart* bar = targets()->brushCommands();
    // Starts from a value that none of the digits used here produces, so every later reading must
    // come from a key.
    bar->setOpacity(70);
    EXPECT_TRUE(down(QStringLiteral("5"))) << "not a shortcut in the move state";
    EXPECT_EQ(bar->opacity(), 70);
    w->toggleActionState(1);
    EXPECT_FALSE(down(QStringLiteral("5")));
    EXPECT_EQ(bar->opacity(), 50);
    // A digit stands for ten times its value, except that zero means full opacity: "5" gives 50,
    // "1" gives 10 and "0" gives 100.
    EXPECT_FALSE(down(QStringLiteral("0")));
    EXPECT_EQ(bar->opacity(), 100);
    // Repeated in state 2, because the rule has to hold in more than one tool state.
    w->toggleActionState(2);
    EXPECT_FALSE(down(QStringLiteral("1")));
    EXPECT_EQ(bar->opacity(), 10);
}

TEST_F(KeyShortcutsTest, BackslashHoldsTheUneditedPictureExceptInGradientOrCrop) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    QBAbstractButton* quick = button(QBActionStateTargets::Button::QuickCompare);
    EXPECT_FALSE(down(QStringLiteral("\\")));
    EXPECT_TRUE(quick->isPushed());
    // The release is consumed like the press, so the window's own handling sees neither half of
    // the key.
    EXPECT_FALSE(up(QStringLiteral("\\")));
    EXPECT_FALSE(quick->isPushed());
    for (int state : {3, 4}) {
        w->toggleActionState(static_cast<signed char>(state));
        EXPECT_FALSE(down(QStringLiteral("\\"))) << "consumed, shows nothing";
        EXPECT_FALSE(quick->isPushed()) << state;
        // The press left the button up in these states, so it is pushed by hand. Otherwise the
        // check after the release would hold even if the release did nothing.
        quick->setPushed(true);
        EXPECT_FALSE(up(QStringLiteral("\\")));
        EXPECT_FALSE(quick->isPushed()) << "the release still un-pushes, " << state;
        // Back to state 0, so that the second round enters its state from the same place as the
        // first.
        w->toggleActionState(0);
    }
}

TEST_F(KeyShortcutsTest, DotShowsColourWhileHeldAndLeavesTheGreyChoice) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    QBPreviewController* preview = w->previewController();
    EXPECT_FALSE(down(QStringLiteral(".")));
    // The flag is false while the key is down and true again after the release, and both events
    // are consumed.
    EXPECT_FALSE(preview->grayscalePreviewImage());
    EXPECT_FALSE(up(QStringLiteral(".")));
    EXPECT_TRUE(preview->grayscalePreviewImage());
}

TEST_F(KeyShortcutsTest, CropKeyIsOffInHostModeAndReturnsFromCrop) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    // Starts from 1 and not from the initial 0, so that the return from crop at the end can be
    // told from a plain reset.
    w->toggleActionState(1);
    QBSPluginModeManager::sharedManager().parseArguments({"-QBPluginMode", path.toStdString()});
    ASSERT_TRUE(QBSPluginModeManager::sharedManager().isPluginMode());
    // In host mode the key is swallowed without effect: it is neither passed on nor does it change
    // the state.
    EXPECT_FALSE(down(QStringLiteral("c"))) << "consumed";
    EXPECT_EQ(w->actionState(), 1);
    // The manager is shared by the whole process, so host mode is switched off here before the
    // same key is tried again.
    QBSPluginModeManager::sharedManager().reset();
    EXPECT_FALSE(down(QStringLiteral("c")));
    EXPECT_EQ(w->actionState(), 4);
    // The second press goes back to the tool that was active before crop, so the states run 1, 4,
    // 1.
    EXPECT_FALSE(down(QStringLiteral("c")));
    EXPECT_EQ(w->actionState(), 1);
}

TEST_F(KeyShortcutsTest, SemicolonTurnsDetailedCompareThroughMoveAndBack) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    w->toggleActionState(1);
    EXPECT_FALSE(down(QStringLiteral(";")));
    // Only "not 0" is required, because the compare view has two layouts, modes 1 and 2, and
    // either may come up.
    EXPECT_NE(w->previewController()->mode(), 0);
    EXPECT_EQ(w->actionState(), 0);
    EXPECT_TRUE(w->detailedCompareButton()->isPushed());
    EXPECT_FALSE(down(QStringLiteral(";")));
    EXPECT_EQ(w->previewController()->mode(), 0);
    // Turning the compare off brings back the state it left, 1, and not the 0 it passed through.
    EXPECT_EQ(w->actionState(), 1);
    // Not in the special states: it goes on.
    w->toggleActionState(3);
    EXPECT_TRUE(down(QStringLiteral(";")));
    EXPECT_EQ(w->previewController()->mode(), 0);
}

TEST_F(KeyShortcutsTest, ArrowsMoveTheStripOnlyWhileTheStylesShow) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    QBPresetsAdjustController* panel = w->presetsAdjustController();
    QBPresetCollectionController* strip = w->presetCollectionController();
    ASSERT_FALSE(strip->visiblePresets().empty());
    // Index 1 leaves room on both sides, so Right can go to 2 and Left can come back to 1.
    strip->setSelectedIndex(1);
    panel->setStylesVisible(false, false);
    // With the styles hidden the arrow isn't consumed and the selection stays, so the key remains
    // free for other uses.
    EXPECT_TRUE(down(QString(), Qt::Key_Right));
    EXPECT_EQ(strip->selectedIndex(), 1);
    panel->setStylesVisible(true, false);
    ASSERT_TRUE(panel->stylesVisible());
    EXPECT_FALSE(down(QString(), Qt::Key_Right));
    EXPECT_EQ(strip->selectedIndex(), 2);
    EXPECT_FALSE(down(QString(), Qt::Key_Left));
    EXPECT_EQ(strip->selectedIndex(), 1);
}

TEST_F(KeyShortcutsTest, TabTogglesTheStylesOnceOnReleaseAndKeepsTheFocus) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    QWidget* window = w->window();
    window->show();
    window->activateWindow();
    // A widget has keyboard focus only in the active window, so without this wait the focus checks
    // below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Two views that take the focus, so that Tab could move it.
    auto* first = new QWidget(w->contentView());
    auto* second = new QWidget(w->contentView());
    for (QWidget* v : {first, second}) {
        v->setFocusPolicy(Qt::StrongFocus);
        v->setGeometry(0, 0, 4, 4);
        v->show();
    }
    first->setFocus();
    ASSERT_TRUE(uitest::waitUntil([&] { return first->hasFocus(); }));
    QBPresetsAdjustController* panel = w->presetsAdjustController();
    // The test compares with the starting value instead of assuming whether the styles are shown
    // at first.
    const bool before = panel->stylesVisible();
    // These keys come from QTest and bypass send(), so the record has to be emptied by hand.
    passedOn.seen.clear();
    QTest::keyPress(first, Qt::Key_Tab);
    EXPECT_EQ(panel->stylesVisible(), before) << "nothing on the press";
    // Qt moves the focus on the press of Tab, so this is the moment at which a key that wasn't
    // taken early enough would show.
    EXPECT_TRUE(first->hasFocus());
    QTest::keyRelease(first, Qt::Key_Tab);
    EXPECT_NE(panel->stylesVisible(), before);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_TRUE(passedOn.seen.isEmpty()) << passedOn.seen.join(QStringLiteral(", ")).toStdString();
    // A held Tab repeats: still one toggle for the press.
    const bool after = panel->stylesVisible();
    // The last argument marks the event as an auto-repeat. Keyboards on some platforms send such
    // releases while the key is still held, and each would otherwise toggle the styles again.
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), true);
    QApplication::sendEvent(first, &repeatUp);
    EXPECT_EQ(panel->stylesVisible(), after);
    // Both widgets are children of the content view. Deleting them here is fine, since a QWidget
    // leaves its parent when it is destroyed and won't be deleted a second time.
    delete first;
    delete second;
}

// Records the titles of the progress sheets begun.
class TitleSheets : public QBProgressSheetFactory {
public:
    class Sheet : public QBProgressSheet {
    public:
        explicit Sheet(QStringList* titles) : titles_(titles) {}
        void begin(QBWindowHandle, const std::optional<std::string>& title) override {
            *titles_ << QString::fromStdString(title.value_or("(none)"));
        }
        void end() override { *titles_ << QStringLiteral("end"); }

    private:
        // Points into the factory that made the sheet, so the factory must outlive its sheets.
        QStringList* titles_;
    };
    // Every sheet writes to the same list, which keeps the order of begins and ends across sheets.
    std::unique_ptr<QBProgressSheet> makeSheet() override { return std::make_unique<Sheet>(&titles); }
    QStringList titles;
};

TEST_F(KeyShortcutsTest, SwitchButtonTopBarAndCropProgressSheet) {
    QBMainWindowController* w = loaded();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->topBarView()->patternImageName(), QStringLiteral("top_bar_bottom"));

    // The switch button sits centred on the EXIF bar, shown with a layout.
    QBButton* sw = w->actionStateTargets()->switchButton();
    ASSERT_TRUE(sw);
    QWidget* bar = w->exifInfoBarController()->view();
    EXPECT_EQ(sw->parentWidget(), bar);
    EXPECT_TRUE(sw->isHidden());
    EXPECT_EQ(sw->title(), QStringLiteral("view"));
    w->actionStates()->toggleDetailedCompare(true);
    EXPECT_FALSE(sw->isHidden());
    EXPECT_EQ(sw->property("pictogramName").toString(),
              w->previewController()->mode() == 1 ? QStringLiteral("hor_comp") : QStringLiteral("vert_comp"));
    // Both widths are integers, so half a pixel is dropped: a 30 wide button on an 801 wide bar
    // sits at 385.
    EXPECT_EQ(sw->x(), (bar->width() - sw->width()) / 2);
    EXPECT_FALSE(w->exifInfoBarController()->showZoom());
    // Read before the click, because the click must go from whichever layout is shown to the other
    // one, 1 to 2 or 2 to 1.
    const signed char layout = w->previewController()->mode();
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(w->previewController()->mode(), layout == 1 ? 2 : 1);
    w->actionStates()->toggleDetailedCompare(false);
    EXPECT_TRUE(sw->isHidden());
    EXPECT_TRUE(w->exifInfoBarController()->showZoom()) << "a picture is shown";

    // The panels reach the tool states through the application context, and
    // the canvas's click answers their centre pick.
    ASSERT_EQ(QBAppContext::mainWindow().get(), static_cast<QBMainWindowServices*>(w->actionStates()));
    std::vector<std::pair<double, double>> picks;
    QBAppContext::mainWindow()->pickCenterWithCallback([&](double x, double y) { picks.emplace_back(x, y); });
    // Checked first, since calling an empty std::function throws.
    ASSERT_TRUE(w->previewController()->actionClickCallback);
    w->previewController()->actionClickCallback(nullptr, umbrix::Point{0.25, 0.5});
    EXPECT_EQ(picks, (std::vector<std::pair<double, double>>{{0.25, 0.5}}));

    // The crop's progress sheet, with the overridden message when one is set.
    auto sheets = std::make_shared<TitleSheets>();
    // The test keeps its own shared pointer, so the titles can still be read after the factory has
    // been handed over.
    QBProgress::setSheetFactory(sheets);
    const auto layers = controller->currentDocument()->layerController();
    auto& centre = umbrix::NotificationCenter::defaultCenter();
    for (const QString& message : {QString(), QStringLiteral("Applying...")}) {
        w->actionStateTargets()->setOverriddenProgressMessage(message);
        // The start and finish are posted by hand with the layer controller as sender, so the
        // sheet is tested without computing a crop.
        centre.post(QBLayerControllerApplyingCropDescriptionDidStart, layers.get());
        centre.post(QBLayerControllerApplyingCropDescriptionDidFinish, layers.get());
    }
    // One flat list checks the titles, their order and that each begin has its end before the next
    // one.
    EXPECT_EQ(sheets->titles, (QStringList{"Cropping...", "end", "Applying...", "end"}));
}

}  // namespace
}  // namespace key_shortcuts_tests
