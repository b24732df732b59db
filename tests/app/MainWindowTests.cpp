// The editing window: composition, launch arguments, the canvas and bar
// callbacks (against recording parts), attaching documents, failed loads,
// right clicks, the panels, the backgrounds, the brush popover and the
// progress sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "app/QBDocumentController.h"
#include "app/QBLaunchTabImage.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowParts.h"
#include "app/QBProgressWindow.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBProgress.h"
#include "imaging/QBCropDescription.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/QBLaunchTab.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/crop/QBCropBarController.h"
#include "ui/canvas/crop/QBCropRatioViewController.h"
#include "ui/canvas/infobar/QBInfoBarControlView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBSButton.h"
#include "ui/support/UiTestSupport.h"
#include "WindowTestFixture.h"

namespace main_window_tests {
namespace {

// ---- Recording parts ----

struct Calls {
    // One list may be shared by several parts, so a test can check the order of calls between the
    // canvas and the crop bar as well as within each.
    QStringList list;
    void add(const QString& s) { list << s; }
};

// Stands in for the canvas: it writes each command down as text and keeps the crop it was given,
// without drawing anything.
class RecordingCanvas : public QBCanvasPart {
public:
    explicit RecordingCanvas(Calls* calls) : calls_(calls) {}
    void setZoom(long long percent) override { calls_->add(QStringLiteral("zoom %1").arg(percent)); }
    void setCropDescription(const QBCropDescription& d) override {
        calls_->add(QStringLiteral("setCrop"));
        // Keeps a copy, so that later changes to the caller's crop can't alter what was received.
        description = d.copy();
    }
    // Hands out the live object and not a copy. That lets the tests compare pointers to see
    // whether a receiver kept its own copy.
    std::shared_ptr<QBCropDescription> cropDescription() const override { return description; }
    void prepareForCropModification() override { calls_->add(QStringLiteral("prepare")); }
    umbrix::Size minimumCropSize() const override { return {12, 34}; }
    void setGradientTiltInRadians(double tilt) override { calls_->add(QStringLiteral("tilt %1").arg(tilt)); }
    double gradientTiltCorrection() const override { return 0; }
    void sendGradientCallback() override { calls_->add(QStringLiteral("send")); }
    void resetGradientView() override { calls_->add(QStringLiteral("reset")); }
    // Starts as a real object, so the window can read a crop before any has been set.
    std::shared_ptr<QBCropDescription> description = std::make_shared<QBCropDescription>();

private:
    Calls* calls_;
};

// Plays the crop bar. What it reports (description) and what the window hands back (received) are
// kept apart, so a test can see which way a crop travelled.
class RecordingCropBar : public QBCropBarPart {
public:
    explicit RecordingCropBar(Calls* calls) : calls_(calls) {}
    // The bar owns its widget. A QWidget's destructor takes it out of any parent, so it may have
    // been placed in a container meanwhile.
    ~RecordingCropBar() override { delete view_; }
    QWidget* view() override { return view_; }
    void setCallback(Callback c) override { callback = std::move(c); }
    void setMinimumCropSizeCallback(std::function<umbrix::Size()> c) override { minimum = std::move(c); }
    std::shared_ptr<QBCropDescription> cropDescription() const override { return description; }
    void setCropDescription(const QBCropDescription& d) override {
        calls_->add(QStringLiteral("bar setCrop"));
        received = d.copy();
    }
    // Kept but not called by these tests, which pass their codes straight to cropBarDidReport().
    Callback callback;
    std::function<umbrix::Size()> minimum;
    std::shared_ptr<QBCropDescription> description = std::make_shared<QBCropDescription>();
    std::shared_ptr<QBCropDescription> received;

private:
    Calls* calls_;
    QWidget* view_ = new QWidget;
};

// Plays the brush bar as a set of plain values. Tests write tilt and opacity directly and later
// read what the window has made of them.
class RecordingBrushBar : public QBBrushBarPart {
public:
    ~RecordingBrushBar() override { delete view_; }
    QWidget* view() override { return view_; }
    void loadView() override {}
    QAbstractButton* dropdownButton() override { return dropdown_; }
    void setCallback(Callback c) override { callback = std::move(c); }
    void setZoomSwitchCallback(std::function<void(int)>) override {}
    void setZoom(double) override {}
    void setMinZoom(double, double) override {}
    int brushSize() const override { return size; }
    double gradientOpacity() const override { return opacity; }
    void setGradientOpacity(double o) override { opacity = o; }
    void setTiltInRadians(double t) override { tilt = t; }
    void setAngleCorrection(double) override {}
    QCursor currentBrushCursorInAdjustMode(bool) override { return {}; }
    bool isAdjusting() const override { return false; }
    bool isGradientMode() const override { return gradient; }
    void setLayerController(const std::shared_ptr<QBLayerController>&) override {}
    Callback callback;
    int size = 75;
    // These are also the values the gradient reset must produce, so a test has to move them away
    // first for a reset to show.
    double opacity = 1.0, tilt = 0;
    bool gradient = false;

private:
    QWidget* view_ = new QWidget;
    // A child of view_, which deletes it. It must stay declared after view_, because members are
    // initialised in the order of declaration.
    QBButton* dropdown_ = new QBButton(view_);
};

using apptest::documentFile;

class MainWindowTest : public apptest::WindowTest {
protected:
    void SetUp() override {
        apptest::WindowTest::SetUp();
        // Settings outlive a window, so a background stored earlier is removed. Each test then
        // starts as on a first launch.
        umbrix::Settings::standard().remove(QBBackgroundNameKey);
        a = picture("a.png", Qt::red);
        b = picture("b.png", Qt::blue);
    }

    QString a, b;
};

// ---- Composition ----

TEST_F(MainWindowTest, ComposingTwiceComposesOnce) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isAlreadyLoaded());
    // Counts the items in the four containers' layouts. A part that was added twice would raise
    // one of the numbers.
    const auto counts = [w] {
        return std::vector<int>{w->brushViewContainer()->layout()->count(), w->rightViewContainer()->layout()->count(),
                                w->bottomViewContainer()->layout()->count(), w->imageViewContainer()->layout()->count()};
    };
    const std::vector<int> once = counts();
    EXPECT_EQ(once, (std::vector<int>{3, 1, 1, 2}));
    // A second call on a window that is already composed must leave the counts at 3, 1, 1 and 2.
    w->awakeFromNib();
    EXPECT_EQ(counts(), once);
}

// No top-bar button may show a missing-glyph box: a title is drawn from a
// font that has every one of its characters, else the button shows a drawn
// image instead.
TEST_F(MainWindowTest, TopBarButtonsShowTextTheFontsHaveOrADrawnImage) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    const QWidget* bar = w->window()->findChild<QWidget*>(QStringLiteral("topBarView"));
    ASSERT_NE(bar, nullptr);
    const QStringList families = QFontDatabase::families();
    // Looks through every installed family, because Qt falls back to other fonts for a character
    // that the button's own font lacks.
    const auto anyFontHas = [&](char32_t c) {
        for (const QString& family : families)
            if (QFontMetrics(QFont(family)).inFontUcs4(c)) return true;
        return false;
    };
    const auto buttons = bar->findChildren<QBAbstractButton*>();
    // Makes sure that the search found the buttons. With an empty list the loop below would pass
    // without checking anything.
    ASSERT_GE(buttons.size(), 15);
    for (const QBAbstractButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        const QString title = b->title();
        if (title.isEmpty()) {
            EXPECT_FALSE(b->pictogram().isNull());
            continue;
        }
        // Goes by whole code points, so a character outside the 16-bit range is looked up once and
        // not as two surrogate halves.
        for (const char32_t c : title.toUcs4()) EXPECT_TRUE(anyFontHas(c)) << "U+" << std::hex << std::uint32_t(c);
    }
    // The zoom navigator's button between Compare and Histogram is drawn.
    const QImage navigator = w->zoomPreviewButton()->pictogram().toImage();
    ASSERT_FALSE(navigator.isNull());
    // Counts the pixels that are more than half opaque. An image that exists but is blank or
    // nearly transparent would pass the null check and fail here.
    int inked = 0;
    for (int y = 0; y < navigator.height(); ++y)
        for (int x = 0; x < navigator.width(); ++x) inked += navigator.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(inked, 20);
}

TEST_F(MainWindowTest, LaunchArgumentsSetHostModeAndOnlyTheirOwnFlags) {
    // The two flags are listed separately because they are independent: being owned by Photoshop
    // doesn't by itself mean host mode, as the first row shows.
    struct Row {
        std::vector<std::string> arguments;
        bool pluginMode, photoshop;
    };
    const Row rows[] = {
        {{"-QBPhotoshopPluginOwner"}, false, true},
        {{"-QBPluginMode", "-QBPresetPath", "/tmp/none.qbp", "work.tif"}, true, false},
        {{"-QBPluginMode", "-QBPhotoshopPluginOwner", "work.tif"}, true, true},
        {{}, false, false},
    };
    for (const Row& row : rows) {
        // Parsed before the window is made, so that it composes itself under these flags. Each row
        // has a window of its own and doesn't use the fixture's.
        QBSPluginModeManager::sharedManager().parseArguments(row.arguments);
        QBMainWindowController w;
        w.awakeFromNib();
        QWidget* top = w.window();
        // front() is undefined on an empty vector, so the row without arguments gets a name of its
        // own.
        SCOPED_TRACE(row.arguments.empty() ? std::string("none") : row.arguments.front());
        EXPECT_EQ(w.pluginMode(), row.pluginMode);
        EXPECT_EQ(w.isPhotoshopPlugin(), row.photoshop);
        // isVisibleTo() asks whether the widget would show if the window did. The window here is
        // never shown, so plain isVisible() would be false throughout.
        EXPECT_EQ(w.exportLoadContainer()->isVisibleTo(top), !row.pluginMode);
        EXPECT_EQ(w.applyCancelContainer()->isVisibleTo(top), row.pluginMode);
        EXPECT_EQ(w.cropButton()->isVisibleTo(top), !row.pluginMode);
        // In host mode the crop button is hidden and the app centre button takes over its x
        // position. Otherwise the two stand apart.
        EXPECT_EQ(w.appCenterButton()->x() == w.cropButton()->x(), row.pluginMode);
    }
}

// ---- Canvas and bar callbacks ----

TEST_F(MainWindowTest, OptionReleasedDuringAnEraseStrokeSplitsItIntoPaintThenErase) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    const auto layers = doc->layerController();
    QBLayerCoordinator::activateLayer(layers->layers().front());
    const auto mask = layers->layers().front()->mask();
    umbrix::UndoManager* undo = controller->undoManagerOf(doc.get());
    ASSERT_TRUE(mask && undo);
    // Loading or activating a layer may have left steps behind, and the count below must hold the
    // stroke's alone.
    undo->removeAllActions();
    // Without the switch's own undo step: only the stroke's are counted.
    undo->disableUndoRegistration();
    w->toggleActionState(2);
    undo->enableUndoRegistration();
    // Set before the stroke starts, so its first part runs inverted: state 2 would erase, and with
    // Option held it paints.
    w->setOptionKeyPressed(true);
    // Each report comes from its own pointer event (its own turn of the loop).
    const auto draw = [w](int phase, double x) {
        w->canvasDidDraw(phase, x, 0.5, 1, phase == 1 ? 1 : 0);
        uitest::settle();
    };
    draw(0, 0);
    draw(1, 0.3);
    EXPECT_FALSE(mask->eraseMode()) << "Option inverts the erase state: paint";
    // Let go in the middle of the stroke, between two phase 1 reports. The next report has to
    // close the painted part and go on erasing.
    w->setOptionKeyPressed(false);
    draw(1, 0.6);
    EXPECT_TRUE(mask->eraseMode());
    draw(2, 0);
    // One stroke gives two steps, the painted part and the erased part, so each can be undone by
    // itself.
    EXPECT_EQ(undo->undoCount(), 2u);
    // The buttons follow the undo manager's checkpoints.
    EXPECT_TRUE(w->undoButton()->buttonEnabled());
    EXPECT_FALSE(w->redoButton()->buttonEnabled());
    // From two steps, one undo leaves one on each side, so both buttons are enabled. The second
    // empties the undo side, and a redo fills it again.
    undo->undo();
    EXPECT_TRUE(w->undoButton()->buttonEnabled());
    EXPECT_TRUE(w->redoButton()->buttonEnabled());
    undo->undo();
    EXPECT_FALSE(w->undoButton()->buttonEnabled());
    undo->redo();
    EXPECT_TRUE(w->undoButton()->buttonEnabled());
    // Clearing the manager is neither an undo nor a redo, yet the buttons have to follow it too.
    undo->removeAllActions();
    EXPECT_FALSE(w->undoButton()->buttonEnabled());
    EXPECT_FALSE(w->redoButton()->buttonEnabled());
}

TEST_F(MainWindowTest, BrushRadiusIsHalfTheToolBarSize) {
    // A bare controller is enough here: the radius needs just the bar, so no window is composed.
    QBMainWindowController w;
    auto bar = std::make_unique<RecordingBrushBar>();
    // An odd size shows that the half isn't rounded: 75 gives 37.5.
    bar->size = 75;
    w.setBrushControlController(std::move(bar));
    EXPECT_DOUBLE_EQ(w.brushRadius(), 37.5);
}

TEST_F(MainWindowTest, CropBarAndBrushBarCodesAgainstARecordingCanvas) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    const auto layers = doc->layerController();
    Calls calls;
    w->setCanvas(std::make_unique<RecordingCanvas>(&calls));
    // The window now owns the canvas, and the test fetches it back. The cast is valid because the
    // object installed just above has exactly this type.
    auto* canvas = static_cast<RecordingCanvas*>(w->canvas());
    auto cropOwned = std::make_unique<RecordingCropBar>(&calls);
    // Taken before the move, because the unique_ptr is empty afterwards. The window owns the bar
    // and the test keeps a plain pointer to look at it.
    RecordingCropBar* crop = cropOwned.get();
    w->setCropBarController(std::move(cropOwned));
    auto brushOwned = std::make_unique<RecordingBrushBar>();
    RecordingBrushBar* brush = brushOwned.get();
    w->setBrushControlController(std::move(brushOwned));

    struct CropRow {
        int code;
        QStringList calls;
        signed char stateAfter;  // after one more turn of the main queue
    };
    // Codes 0, 1 and 2 send the bar's crop to the canvas. 1 and 2 prepare the canvas first, and 2
    // also hands the result back to the bar. 3 applies and 4 cancels, both ending the crop state,
    // while 5 does nothing here.
    const CropRow cropRows[] = {
        {0, {"setCrop"}, 4},
        {1, {"prepare", "setCrop"}, 4},
        {2, {"prepare", "setCrop", "bar setCrop"}, 4},
        {3, {}, 1},
        {4, {"setCrop"}, 1},
        {5, {}, 4},
    };
    for (const CropRow& row : cropRows) {
        SCOPED_TRACE(row.code);
        // Goes through state 1 before 4 in every row, so that leaving the crop has a definite tool
        // to return to.
        w->toggleActionState(1);
        w->toggleActionState(4);
        // The bar and the canvas get different rectangles, (1, 2, 30, 20) and (3, 4, 40, 30).
        // Whichever one turns up later tells which side it came from.
        crop->description = std::make_shared<QBCropDescription>();
        crop->description->setImageSize({64, 48});
        crop->description->setCropRect({1, 2, 30, 20});
        canvas->description = std::make_shared<QBCropDescription>();
        canvas->description->setImageSize({64, 48});
        canvas->description->setCropRect({3, 4, 40, 30});
        // Entering the crop state may itself call the canvas, so the record starts after the
        // switch.
        calls.list.clear();
        w->cropBarDidReport(row.code, crop);
        EXPECT_EQ(calls.list, row.calls);
        if (row.code == 0 || row.code == 1) EXPECT_EQ(canvas->description->cropRect(), crop->description->cropRect());
        // The canvas has just taken over the bar's rectangle, so the bar must get back (1, 2, 30,
        // 20) as the canvas holds it.
        if (row.code == 2) EXPECT_EQ(crop->received->cropRect(), canvas->description->cropRect());
        if (row.code == 3) EXPECT_EQ(w->actionState(), 4) << "Apply returns to the tool one turn later";
        if (row.code == 4) {
            EXPECT_EQ(w->actionState(), 1) << "Cancel returns at once";
            // Compares the pointers and not the contents: editing on the canvas must not reach the
            // stored crop.
            EXPECT_NE(canvas->description, layers->cropDescription()) << "the canvas edits a copy";
        }
        // Runs the queued work. After code 3 the state was still 4 just above, and it becomes 1
        // here.
        uitest::settle();
        EXPECT_EQ(w->actionState(), row.stateAfter);
        if (row.code == 3) {
            ASSERT_TRUE(layers->cropDescription());
            // Code 3 sent nothing to the canvas, so the applied rectangle is the canvas's own (3,
            // 4, 40, 30) and not the one the bar holds.
            EXPECT_EQ(layers->cropDescription()->cropRect(), canvas->description->cropRect()) << "an applied crop";
            // The stack has to keep its own copy, or a later edit on the canvas would change a
            // crop that is already applied.
            EXPECT_NE(layers->cropDescription(), canvas->description);
        }
    }

    struct BrushRow {
        int code;
        double value;
        QStringList calls;
        bool leavesGradient;
    };
    // Codes 0 and 1 both reset the handle and leave the gradient state. 2 turns the handle to the
    // given tilt and then has it report. 3 has it report without turning it, and 4 leaves the
    // canvas alone.
    const BrushRow brushRows[] = {
        {0, 0, {"reset"}, true},
        {1, 0, {"reset"}, true},
        {2, 0.5, {"tilt 0.5", "send"}, false},
        {3, 0.2, {"send"}, false},
        {4, 1, {}, false},
    };
    for (const BrushRow& row : brushRows) {
        SCOPED_TRACE(row.code);
        w->toggleActionState(2);
        w->toggleActionState(3);
        // Set after entering the gradient state, so that a tilt of 0 afterwards can only come from
        // the report. For the codes that stay it must still be 0.7.
        brush->tilt = 0.7;
        calls.list.clear();
        w->brushBarDidReport(row.code, row.value);
        EXPECT_EQ(calls.list, row.calls);
        // Leaving returns to 2, the tool that was active before the gradient.
        EXPECT_EQ(w->actionState(), row.leavesGradient ? 2 : 3);
        EXPECT_DOUBLE_EQ(brush->tilt, row.leavesGradient ? 0.0 : 0.7);
    }
}

TEST_F(MainWindowTest, ASecondDocumentResetsCompareToolsClippingAndTheGradient) {
    showLoaded(a);
    QBMainWindowController* w = mainWindow;
    ASSERT_NE(w, nullptr);
    auto brushOwned = std::make_unique<RecordingBrushBar>();
    RecordingBrushBar* brush = brushOwned.get();
    w->setBrushControlController(std::move(brushOwned));
    // Everything the second document has to reset is first moved off its default: the compare
    // button, the preview mode, the tool and both gradient values. A value left at its default
    // would prove nothing.
    w->detailedCompareButton()->setPushed(true);
    w->previewController()->setMode(1);
    w->toggleActionState(1);
    brush->tilt = 0.4;
    brush->opacity = 0.3;

    // Loading the second picture is the only action between the two sets of values, so each change
    // below is due to it.
    const auto second = showLoaded(b);
    ASSERT_TRUE(second);
    EXPECT_EQ(w->previewController()->mode(), 0);
    EXPECT_FALSE(w->detailedCompareButton()->isPushed());
    EXPECT_EQ(w->actionState(), 0);
    EXPECT_FALSE(second->layerController()->showHighlightsClipping());
    EXPECT_FALSE(second->layerController()->showShadowsClipping());
    EXPECT_DOUBLE_EQ(brush->tilt, 0.0);
    EXPECT_DOUBLE_EQ(brush->opacity, 1.0);
}

// ---- Failed loads ----

TEST_F(MainWindowTest, AnUndecodablePictureAlertsThenOpensTheCustomWindowOrEndsHostMode) {
    // A PNG whose header reads but whose pixels do not.
    QFile source(a);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const qsizetype idat = bytes.indexOf("IDAT");
    // indexOf() gives -1 when the marker isn't found, which would make the loop below start at a
    // wrong place.
    ASSERT_GT(idat, 0);
    // Skips the four letters "IDAT" and the two bytes of the zlib header after them, and stops
    // before the last 12 bytes, which are the closing IEND chunk. The file still looks like a PNG,
    // but its pixel data can't be unpacked.
    for (qsizetype i = idat + 6; i < bytes.size() - 12; ++i) bytes[i] = char(0x5a);
    const QString damaged = dir.filePath(QStringLiteral("damaged.png"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closed before the load, so that the buffered bytes are in the file when it is read.
    out.close();

    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "host mode" : "plain");
        // The fixture's records are emptied for each round, because the second one would otherwise
        // find the first one's alert and stop waiting at once.
        alerts.clear();
        exits.clear();
        openWindowCalls = 0;
        QBSPluginModeManager::sharedManager().setPluginMode(host);
        controller->openWithURL(damaged);
        // The load reports its failure later, so the test waits for the alert instead of looking
        // for it right after the call.
        ASSERT_TRUE(uitest::waitUntil([&] { return !alerts.empty(); }, 15000));
        uitest::settle();
        EXPECT_EQ(alerts.front().messageText, "Unable to open document");
        EXPECT_EQ(alerts.front().informativeText,
                  "It may be damaged or use a file format that program doesn\u2019t recognize.");
        if (host) {
            // In host mode the program ends with code 1 and offers no other picture. The plain
            // mode below does the opposite: it opens the custom window and doesn't exit.
            EXPECT_EQ(exits, QList<int>{1});
            EXPECT_EQ(openWindowCalls, 0);
        } else {
            EXPECT_TRUE(exits.isEmpty());
            EXPECT_TRUE(uitest::waitUntil([&] { return openWindowCalls == 1; }, 20000));
            EXPECT_FALSE(controller->currentDocument());
            // A picture that couldn't be opened must not be offered again in the recent documents.
            EXPECT_FALSE(controller->recentDocumentURLs().contains(damaged));
        }
    }
}

// ---- Right clicks ----

TEST_F(MainWindowTest, RightClicksOfferTheBackgroundMenuOrThePopoverByState) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    QStringList menuTitles;
    // Takes the place of running the menu, which would block the test until someone chose an item.
    // The runner is handed the menu and has to delete it after noting the titles.
    w->setContextMenuRunner([&](QMenu* menu, QPoint) {
        for (QAction* item : menu->actions()) menuTitles << item->text();
        delete menu;
    });
    QWidget* canvas = w->previewController()->view();
    const QPointF local(canvas->width() / 2.0, canvas->height() / 2.0);
    // Built by hand and passed straight to the handler, so the result doesn't depend on which
    // widget a real click would hit.
    QMouseEvent click(QEvent::MouseButtonPress, local, canvas->mapToGlobal(local), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);

    // With false as the second argument the background menu comes up. With true, as in the calls
    // below, the tool state decides.
    w->canvasDidRightClick(&click, false);
    EXPECT_EQ(menuTitles, (QStringList{"Dark", "Dark Gray", "Gray", "Light Gray"}));

    w->toggleActionState(0);
    w->canvasDidRightClick(&click, true);
    EXPECT_FALSE(w->isBrushContextShown()) << "move state: nothing";

    w->toggleActionState(1);
    w->canvasDidRightClick(&click, true);
    EXPECT_TRUE(w->isBrushContextShown()) << "brush state: the popover";
    // Closed again, so that the popover isn't still open when the window is torn down.
    w->hideBrushContextController();
}

// ---- Panels, backgrounds, popover, sheets ----

TEST_F(MainWindowTest, BackgroundsAreStoredTiledAndCheckedAlone) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    // The set-up removed the stored name, so the window itself must have written the default back
    // and not merely used it for drawing.
    EXPECT_EQ(umbrix::Settings::standard().stringValue(QBBackgroundNameKey), "back_dark_grey") << "first launch";
    EXPECT_EQ(w->backgroundView()->patternImageName(), QStringLiteral("back_dark_grey"));

    // The items are looked up by tag, first the menu with tag 6 and in it the item with tag 7,
    // whose submenu holds the backgrounds.
    QAction* view = controller->mainMenu().itemWithTag(6);
    ASSERT_TRUE(view && view->menu());
    QAction* item = QBMainMenu::itemWithTag(view->menu(), 7);
    ASSERT_TRUE(item && item->menu());
    QAction* light = nullptr;
    for (QAction* a : item->menu()->actions())
        if (a->text() == QStringLiteral("Light Gray")) light = a;
    ASSERT_NE(light, nullptr);
    light->trigger();
    EXPECT_EQ(umbrix::Settings::standard().stringValue(QBBackgroundNameKey), "back_light_grey");
    EXPECT_EQ(w->backgroundView()->patternImageName(), QStringLiteral("back_light_grey"));
    // Collects all the checked titles and not just the new one, so an old check mark that stayed
    // on would show.
    QStringList on;
    for (QAction* a : item->menu()->actions())
        if (a->isChecked()) on << a->text();
    EXPECT_EQ(on, QStringList{QStringLiteral("Light Gray")});

    // Writes a name that no background has, as a damaged settings file might. Calling
    // selectBackground() without an item reads the stored name, and the view falls back to the
    // default.
    umbrix::Settings::standard().set(QBBackgroundNameKey, std::string("back_plaid"));
    w->selectBackground(nullptr);
    EXPECT_EQ(w->backgroundView()->patternImageName(), QStringLiteral("back_dark_grey")) << "an unknown name";
}

TEST_F(MainWindowTest, HidingTheRightPanelGivesTheCanvasTheWidthPlusEight) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    w->window()->resize(1200, 800);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    const int content = w->contentView()->width();
    w->setRightViewVisible(false, false);
    const QRect I = w->imageViewContainer()->geometry();
    // The canvas runs 8 pixels past the right edge of the content. With a content width of 1200
    // and the canvas at x 0 its width is 1208.
    EXPECT_EQ(I.width(), content - I.x() + 8);
    // The hidden panel is parked just outside the right edge, so it starts where the content ends.
    EXPECT_EQ(w->rightViewContainer()->x(), content);
    EXPECT_EQ(w->rightPanelToggleButton()->property("imageName").toString(), QStringLiteral("panel_filters_off"));
    w->setRightViewVisible(true, false);
    // QRect::right() is the last pixel inside the rectangle, one less than x plus width, hence the
    // + 1.
    EXPECT_EQ(w->rightViewContainer()->geometry().right() + 1, content);
    // The same 8 pixels reach under the panel when it is shown: a panel starting at 900 and a
    // canvas at x 0 give a width of 908.
    EXPECT_EQ(w->imageViewContainer()->width(), w->rightViewContainer()->x() + 8 - I.x());
}

TEST_F(MainWindowTest, PopoverIsClampedAndClosedByMarginClicksOrItsButton) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    w->window()->resize(1200, 800);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    QWidget* canvas = w->previewController()->view();
    // Three pixels from the lower right corner there is no room for the popover, so it has to be
    // pushed back inside the canvas.
    const QPoint corner = canvas->mapTo(w->window(), QPoint(canvas->width() - 3, canvas->height() - 3));
    w->showBrushContextControllerAtPoint(corner, nullptr);
    QWidget* popover = w->brushContextController()->view();
    ASSERT_TRUE(w->isBrushContextShown());
    // The popover's geometry is compared with the canvas's own rectangle, so both are in canvas
    // coordinates. Its last row and column must coincide with the canvas's.
    EXPECT_EQ(popover->geometry().right(), canvas->rect().right());
    EXPECT_EQ(popover->geometry().bottom(), canvas->rect().bottom());

    // Deeper inside: kept open.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(popover->width() / 2, popover->height() / 2));
    EXPECT_TRUE(w->isBrushContextShown());
    // In the margin: closed, and the click goes on.
    int pressesBelow = 0;
    // Counts the presses and lets them through, so that watching doesn't itself swallow the click
    // under test.
    struct Counter : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*n;
            return false;
        }
    } counter;
    counter.n = &pressesBelow;
    popover->installEventFilter(&counter);
    // Five pixels from the left edge is still in the margin around the popover's content, whereas
    // the click before went to its middle.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(5, popover->height() / 2));
    // Removed while the counter still exists and before the popover is used again, so the later
    // clicks don't add to the count.
    popover->removeEventFilter(&counter);
    EXPECT_FALSE(w->isBrushContextShown());
    EXPECT_EQ(pressesBelow, 1) << "a margin click is not swallowed";

    // The drop-down button opens it; a second click only closes it.
    auto brushOwned = std::make_unique<RecordingBrushBar>();
    RecordingBrushBar* brush = brushOwned.get();
    w->setBrushControlController(std::move(brushOwned));
    QAbstractButton* dropdown = brush->dropdownButton();
    brush->view()->setParent(w->brushViewContainer());
    brush->view()->setGeometry(w->brushViewContainer()->rect());
    dropdown->setGeometry(200, 4, 24, 24);
    brush->view()->show();
    w->showBrushContextMenuFromButton(dropdown);
    ASSERT_TRUE(w->isBrushContextShown());
    // Made after the popover was opened, so it counts the second click alone.
    QSignalSpy clicked(dropdown, &QAbstractButton::clicked);
    QTest::mouseClick(dropdown, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_FALSE(w->isBrushContextShown());
    // The click that closes the popover must not reach the button as well, or the button would
    // open it again at once.
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(MainWindowTest, NoResizingUnderTheLoadingSheetAndItsTitles) {
    // Uses the real sheets, because the window's resizing rules depend on one being shown.
    QBProgress::setSheetFactory(std::make_shared<QBProgressWindowFactory>());
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    w->window()->resize(1100, 760);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    // Read back after the window is shown, since the window system needn't grant exactly the size
    // that was asked for.
    const QSize size = w->window()->size();
    EXPECT_EQ(w->windowWillResize(QSize(1400, 900)), QSize(1400, 900));

    QBProgress::beginProgressForWindow(w->window(), std::string("Loading..."));
    ASSERT_EQ(QBProgressWindow::shownSheets().size(), 1);
    EXPECT_EQ(QBProgressWindow::shownSheets().front()->title(), QStringLiteral("Loading..."));
    // While the sheet is up any proposed size is answered with the current one. Before and after,
    // the proposal comes back unchanged.
    EXPECT_EQ(w->windowWillResize(QSize(1400, 900)), size);
    // The maximum is pinned as well, which also holds back resizes that don't ask
    // windowWillResize().
    EXPECT_EQ(w->window()->maximumSize(), size);
    QBProgress::endProgressForWindow(w->window());
    EXPECT_TRUE(QBProgressWindow::shownSheets().isEmpty());
    EXPECT_EQ(w->windowWillResize(QSize(1400, 900)), QSize(1400, 900));
    // The pinned maximum has to be lifted with the sheet, or the window could never grow again.
    EXPECT_GT(w->window()->maximumWidth(), size.width());

    // Without a title the sheet falls back to a general one.
    QBProgress::beginProgressForWindow(w->window());
    ASSERT_EQ(QBProgressWindow::shownSheets().size(), 1);
    EXPECT_EQ(QBProgressWindow::shownSheets().front()->title(), QStringLiteral("Processing..."));
    QBProgress::endProgressForWindow(w->window());
}

TEST_F(MainWindowTest, ResigningActiveEndsQuickCompare) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    // Sets up by hand what a held compare looks like: the button pushed, the quick preview on and
    // the grey preview off. The release that would end it may go to another program, so losing
    // activation must end it.
    w->quickCompareButton()->setPushed(true);
    w->previewController()->setQuickPreviewEnabled(true);
    w->previewController()->setGrayscalePreviewImage(false);
    // Calls the controller's handler directly, so the test doesn't depend on the system really
    // switching programs.
    controller->applicationWillResignActive();
    EXPECT_FALSE(w->quickCompareButton()->isPushed());
    EXPECT_TRUE(w->previewController()->grayscalePreviewImage());
}

// ---- The canvas's own bars in the slots ----

// Shows the window `w` of `doc` and waits until it is the active window.
QBMainWindowController* shownActive(QBMainWindowController* w, const std::shared_ptr<QBDocument>& doc) {
    // A missing document or window gives null, which the caller's ASSERT_TRUE turns into a clean
    // stop.
    if (!doc || !w) return nullptr;
    w->window()->resize(1280, 820);
    w->window()->show();
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and so
    // can't be used in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    w->window()->activateWindow();
    uitest::waitUntil([w] { return QApplication::activeWindow() == w->window(); });
    return w;
}

TEST_F(MainWindowTest, TheCanvasOwnBarsFillTheSlotsAndThePopoverEditsTheBar) {
    QBMainWindowController* w = window();
    ASSERT_NE(w, nullptr);
    // Two steps: the window holds a part for each slot, and the part gives access to the real bar
    // behind it.
    QBCropBarController* crop = w->cropBarController()->cropBarController();
    QBBrushControlController* brush = w->brushControlController()->brushControlController();
    QBBrushContextController* popover = w->brushContextController()->brushContextController();
    ASSERT_TRUE(crop && brush && popover);
    EXPECT_FALSE(crop->isExtension());
    EXPECT_FALSE(brush->isExtension());
    // The popover must edit the very bar that is in the slot. With a second bar its changes would
    // have no visible effect.
    EXPECT_EQ(popover->brushController(), brush);
    // Both bars share one container, and the tool state decides which of them shows.
    EXPECT_EQ(crop->view()->parentWidget(), w->brushViewContainer());
    EXPECT_EQ(brush->view()->parentWidget(), w->brushViewContainer());
    EXPECT_EQ(w->brushControlController()->dropdownButton(), brush->dropdownButton());
    // The host build's names give the host build's bars.
    EXPECT_TRUE(QBMainWindowParts::makeCropBar(QStringLiteral("QBExtCropBarController"))->cropBarController()->isExtension());
    // The made part is a temporary that lives to the end of the full expression, long enough to
    // ask its bar.
    EXPECT_TRUE(
        QBMainWindowParts::makeBrushBar(QStringLiteral("QBExtBrushControlController"))->brushControlController()->isExtension());
    // The tool states reach the bar: erase look, gradient group.
    w->toggleActionState(2);
    EXPECT_TRUE(brush->eraseMaskEnabled());
    EXPECT_FALSE(brush->gradientModeActive());
    w->toggleActionState(3);
    EXPECT_TRUE(brush->gradientModeActive());
    // The erase look from state 2 must be dropped on entering the gradient, or the bar would show
    // two tools at once.
    EXPECT_FALSE(brush->eraseMaskEnabled());
    w->setOptionKeyPressed(true);
    EXPECT_TRUE(brush->optionKeyPressed());
    w->setOptionKeyPressed(false);
    w->toggleActionState(0);
    EXPECT_FALSE(brush->gradientModeActive());
}

TEST_F(MainWindowTest, TheRealCropBarsCodesReachTheCanvasAndTheStack) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = shownActive(mainWindow, doc);
    ASSERT_TRUE(w);
    const auto layers = doc->layerController();
    Calls calls;
    // Only the canvas is replaced. The crop bar stays the real one, so the codes come from its own
    // fields and buttons.
    w->setCanvas(std::make_unique<RecordingCanvas>(&calls));
    auto* canvas = static_cast<RecordingCanvas*>(w->canvas());
    QBCropBarController* bar = w->cropBarController()->cropBarController();
    ASSERT_NE(bar, nullptr);
    // Types as a user would: selecting everything makes the new text replace the old, and Return
    // commits it. The final wait lets the queued reports arrive.
    const auto type = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        uitest::settle();
    };

    struct Row {
        const char* what;
        std::function<void()> act;
        QStringList calls;
        signed char stateAfter;  // after the turns that follow
    };
    // The bar isn't recorded here, so the crop handed back to it doesn't appear in the lists and
    // is checked separately below.
    const Row rows[] = {
        // 1 begin, 0 change, 2 end; the end hands the canvas's crop back.
        {"typed width", [&] { type(bar->widthTextField(), QStringLiteral("50")); },
         {"prepare", "setCrop", "setCrop", "prepare", "setCrop"}, 4},
        {"guides pick", [&] { bar->guidesPicked(QBCropRatioViewController::itemsForGuidesPopover().at(1)); },
         {"setCrop"}, 4},
        {"Apply", [&] { QTest::mouseClick(bar->applyButton(), Qt::LeftButton); }, {}, 1},
        {"Cancel", [&] { QTest::mouseClick(bar->cancelButton(), Qt::LeftButton); }, {"setCrop"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        w->toggleActionState(1);
        w->toggleActionState(4);
        ASSERT_TRUE(bar->view()->isVisibleTo(w->window()));
        // The canvas and the bar start from different rectangles again, so that a match afterwards
        // means that one was copied to the other.
        canvas->description = std::make_shared<QBCropDescription>();
        canvas->description->setImageSize({64, 48});
        canvas->description->setCropRect({3, 4, 40, 30});
        QBCropDescription shown;
        shown.setImageSize({64, 48});
        shown.setCropRect({1, 2, 30, 20});
        w->cropBarController()->setCropDescription(shown);
        // Emptied after the switch and the hand-over, so that the list holds just what the action
        // causes.
        calls.list.clear();
        row.act();
        // For the typed width the five calls are three reports: begin gives "prepare" and
        // "setCrop", change gives "setCrop", and end gives "prepare" and "setCrop" again.
        EXPECT_EQ(calls.list, row.calls);
        uitest::settle();
        EXPECT_EQ(w->actionState(), row.stateAfter);
        if (QString::fromLatin1(row.what) == "typed width") {
            // 50 fits into the 64 pixel wide picture, so the number must arrive as it was typed.
            EXPECT_DOUBLE_EQ(canvas->description->cropRect().width(), 50);
            EXPECT_EQ(bar->cropDescription()->cropRect(), canvas->description->cropRect()) << "the canvas's crop back";
            EXPECT_NE(bar->cropDescription(), canvas->description) << "as a copy";
        }
        if (QString::fromLatin1(row.what) == "guides pick")
            EXPECT_EQ(canvas->description->guidesType(), bar->cropDescription()->guidesType());
        if (QString::fromLatin1(row.what) == "Apply") {
            ASSERT_TRUE(layers->cropDescription());
            // Apply sends nothing to the canvas, so what is stored is the crop the canvas already
            // had.
            EXPECT_EQ(layers->cropDescription()->cropRect(), canvas->description->cropRect());
        }
    }
}

TEST_F(MainWindowTest, TheRealBrushBarsCodesMoveTheGradientHandleAndTheMask) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = shownActive(mainWindow, doc);
    ASSERT_TRUE(w);
    const auto layers = doc->layerController();
    QBLayerCoordinator::activateLayer(layers->layers().front());
    const auto mask = layers->layers().front()->mask();
    umbrix::UndoManager* undo = controller->undoManagerOf(doc.get());
    ASSERT_TRUE(mask && undo);
    QBBrushControlController* bar = w->brushControlController()->brushControlController();
    QBPreviewController* preview = w->previewController();
    ASSERT_NE(bar, nullptr);

    // Copies the whole mask, one byte per pixel, because the mask's own buffer changes while the
    // test runs.
    const auto maskBytes = [&mask] {
        const std::uint8_t* d = mask->data();
        return std::vector<std::uint8_t>(d, d + mask->width() * mask->height());
    };
    const std::vector<std::uint8_t> before = maskBytes();
    // Cancel comes first, because it must leave the mask as it was. After Apply the mask would no
    // longer match the bytes saved above.
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "Apply" : "Cancel");
        w->toggleActionState(2);
        w->toggleActionState(3);
        // Angle: code 2 one turn later turns the handle, whose report makes a
        // pending gradient in the mask and comes back to the bar.
        bar->angleControlView()->setValue(270);
        // Calls the bar's handler as the control would after a turn, since the value was set from
        // code.
        bar->angleChanged(bar->angleControlView());
        uitest::settle();
        // The angle has gone from the bar to the handle and back, so the two are compared with a
        // small tolerance and not for equality.
        EXPECT_NEAR(preview->gradientTiltInRadians(), bar->tiltInRadians(), 1e-9);
        EXPECT_NE(bar->tiltInRadians(), 0.0);
        EXPECT_TRUE(mask->gradientMode()) << "a pending gradient";
        // Gradient opacity: code 3 makes it again.
        bar->setGradientOpacity(0.5);
        uitest::settle();
        EXPECT_TRUE(mask->gradientMode());
        // Drops the steps made so far, so that any step counted below comes from the button.
        undo->removeAllActions();
        QTest::mouseClick(apply ? bar->applyButton() : bar->cancelButton(), Qt::LeftButton);
        uitest::settle();
        EXPECT_EQ(w->actionState(), 2) << "back to the tool before the gradient";
        EXPECT_DOUBLE_EQ(preview->gradientTiltInRadians(), 0.0) << "the handle reset";
        EXPECT_DOUBLE_EQ(bar->tiltInRadians(), 0.0);
        EXPECT_FALSE(mask->gradientMode()) << (apply ? "committed" : "dropped");
        // Both directions are checked at once: the bytes must differ after Apply and be identical
        // after Cancel.
        EXPECT_EQ(maskBytes() != before, apply) << "only Apply changes the mask";
        // Both buttons leave at least one undo step behind, even though Cancel doesn't change the
        // mask's bytes.
        EXPECT_GE(undo->undoCount(), 1u);
        // The opacity is put back, so that the next round starts from full opacity and its 0.5 is
        // again a change.
        bar->setGradientOpacity(1.0);
    }
}

TEST_F(MainWindowTest, TheShowMaskItemFollowsTheStack) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    // The item is found through the menu bar by its tags, so the check covers the real menu item
    // and not a copy of its state.
    QAction* layersMenu = controller->mainMenu().itemWithTag(400000);
    ASSERT_TRUE(layersMenu && layersMenu->menu());
    QAction* item = QBMainMenu::itemWithTag(layersMenu->menu(), 401301);
    ASSERT_NE(item, nullptr);
    const auto layers = doc->layerController();
    EXPECT_FALSE(item->isChecked());
    // The bar's Show Mask button, on and off.
    QBBrushControlController* bar = w->brushControlController()->brushControlController();
    w->toggleActionState(1);
    bar->toggleShowMask();
    EXPECT_TRUE(layers->showMask());
    EXPECT_TRUE(item->isChecked());
    bar->toggleShowMask();
    EXPECT_FALSE(item->isChecked());
    // Whoever sets it.
    layers->setShowMask(true);
    EXPECT_TRUE(item->isChecked());
    // Switched off before the second load, so the item starts unchecked and a later check mark
    // must have a new cause.
    layers->setShowMask(false);
    // A previous document's stack no longer reaches the item.
    const auto second = showLoaded(b);
    ASSERT_TRUE(second);
    // The old stack is still alive, because the test holds shared pointers to it and its document.
    // Its change must no longer move the item.
    layers->setShowMask(true);
    EXPECT_FALSE(item->isChecked());
    second->layerController()->setShowMask(true);
    EXPECT_TRUE(item->isChecked());
}

// ---- Launch tab, host follow-up, teardown ----

TEST_F(MainWindowTest, TheLaunchTabGetsTheShownPictureAsATiffInAPrivateFolder) {
    const auto doc = showLoaded(a);
    QBMainWindowController* w = mainWindow;
    ASSERT_TRUE(doc && w);
    // Compared as plain addresses, since the launch tab keeps the button without knowing its type.
    EXPECT_EQ(QBLaunchTab::launchTabButton(), static_cast<const void*>(w->appCenterButton()));
    ASSERT_TRUE(QBLaunchTab::hasImagePrepareBlock());
    QStringList paths;
    // The file is written later, so the test waits for the path. The wait after it would reveal a
    // second call of the completion.
    QBLaunchTab::prepareImage([&](const std::string& path) { paths << QString::fromStdString(path); });
    ASSERT_TRUE(uitest::waitUntil([&] { return !paths.isEmpty(); }, 30000));
    uitest::settle();
    ASSERT_EQ(paths.size(), 1);
    const QFileInfo file(paths.front());
    EXPECT_EQ(file.fileName(), QStringLiteral("a_edit.tiff"));
    EXPECT_EQ(file.absolutePath().toStdString(), QBLaunchTabImage::folder());
    // Keeps the six group and other permission bits and requires that none of them is set.
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions()) << "only the user enters the folder";
    QFile written(paths.front());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray head = written.read(4);
    // A TIFF begins with "II*" and a zero byte when little-endian, or "MM", a zero byte and "*"
    // when big-endian. The length 4 is given because the literals contain a zero byte at which the
    // constructor would otherwise stop.
    EXPECT_TRUE(head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4)) << "a TIFF";
    EXPECT_EQ(QDir(file.absolutePath()).entryList(QDir::Files).size(), 1) << "no temporary left";

    // A failed write never calls the completion.
    int writes = 0;
    // Replaces the writer with one that counts its calls and reports failure by returning false.
    QBLaunchTabImage::setWriter([&](const umbrix::PlatformBitmap&, const std::string&, const umbrix::ImageProperties*) {
        ++writes;
        return false;
    });
    paths.clear();
    QBLaunchTab::prepareImage([&](const std::string& path) { paths << QString::fromStdString(path); });
    // Waits for the writer and not for a path, because on failure no path will come. The
    // completion then gets one more chance to be called wrongly.
    ASSERT_TRUE(uitest::waitUntil([&] { return writes == 1; }, 30000));
    uitest::settle();
    EXPECT_TRUE(paths.isEmpty());
    // The replacement refers to a local variable of this test, so it must be gone before the test
    // ends.
    QBLaunchTabImage::setWriter(nullptr);

    struct Row {
        const char* displayName;
        const char* file;
    };
    // The last extension gives way to "_edit.tiff", so "night.tar.gz" keeps its ".tar". Folders
    // are dropped, leaving "passwd" from "../../etc/passwd". A tab becomes "_", and ".." becomes a
    // single "_", which gives "__edit.tiff".
    for (const Row& row : {Row{"b.png", "b_edit.tiff"}, Row{"night.tar.gz", "night.tar_edit.tiff"},
                           Row{"../../etc/passwd", "passwd_edit.tiff"}, Row{"", "Untitled_edit.tiff"},
                           Row{"..", "__edit.tiff"}, Row{"tab\tname.jpg", "tab_name_edit.tiff"}})
        EXPECT_EQ(QBLaunchTabImage::fileNameFor(row.displayName), row.file) << row.displayName;
}

TEST_F(MainWindowTest, ALoadSchedulesTheHostApplyOrTheInstallerCheckOneTurnLater) {
    const auto doc = showLoaded(a);
    ASSERT_TRUE(doc);
    // One real load supplies the picture, and every row then reports it to a window of its own.
    const auto image = doc->layerController()->sourceImage();
    struct Row {
        std::vector<std::string> arguments;
        int applies, checks;
    };
    // The host apply needs all three flags, and the installer check runs just outside host mode.
    // No row expects both.
    const Row rows[] = {
        {{"-QBPluginMode", "-QBPhotoshopPluginOwner", "-QBShouldProcessAutomatically", "work.tif"}, 1, 0},
        {{"-QBPluginMode", "-QBPhotoshopPluginOwner", "work.tif"}, 0, 0},
        {{"-QBPluginMode", "work.tif"}, 0, 0},
        // Automatic processing outside host mode is nobody's request.
        {{"-QBPhotoshopPluginOwner", "-QBShouldProcessAutomatically", "work.tif"}, 0, 1},
        {{}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.size());
        QBSPluginModeManager::sharedManager().parseArguments(row.arguments);
        QBMainWindowController w;
        w.awakeFromNib();
        int applies = 0, checks = 0;
        // Both follow-ups are replaced by counters, so that neither a real apply nor a real
        // installer check runs.
        w.setApplyPluginHandler([&] { ++applies; });
        w.setPluginsInstallerCheck([&] { ++checks; });
        w.loadDidFinish(image);
        // Neither may run inside loadDidFinish() itself. They are queued, and the next wait lets
        // them through.
        EXPECT_EQ(applies + checks, 0) << "not at once";
        uitest::settle();
        EXPECT_EQ(applies, row.applies);
        EXPECT_EQ(checks, row.checks);
        // A picture that did not load schedules neither.
        applies = checks = 0;
        // Host mode is switched off before the failed load, because a failure in host mode ends
        // the program.
        QBSPluginModeManager::sharedManager().setPluginMode(false);
        w.setExitHandler([](int) {});
        // A null picture stands for a load that failed.
        w.loadDidFinish(nullptr);
        uitest::settle();
        EXPECT_EQ(applies + checks, 0);
        // The failed load raises alerts of its own, which must not be left for the next row.
        alerts.clear();
        openWindowCalls = 0;
    }
}

TEST_F(MainWindowTest, AWindowThatGoesCutsOffItsMenuItemsAndTheLaunchTab) {
    // Held by a unique_ptr, so that the window can be destroyed in the middle of the test while
    // the application's menu lives on.
    auto w = std::make_unique<QBMainWindowController>();
    w->awakeFromNib();
    // A QPointer turns null when its action is deleted. The test therefore allows for both
    // outcomes, items that are gone and items that stay without a target.
    QList<QPointer<QAction>> backgrounds;
    QAction* view = controller->mainMenu().itemWithTag(6);
    ASSERT_TRUE(view && view->menu());
    QAction* item = QBMainMenu::itemWithTag(view->menu(), 7);
    ASSERT_TRUE(item && item->menu());
    for (QAction* a : item->menu()->actions()) backgrounds << a;
    ASSERT_EQ(backgrounds.size(), 4) << "the background items";
    EXPECT_TRUE(QBLaunchTab::hasImagePrepareBlock());
    // Stores a known name before the window goes. If an item were still connected, triggering
    // "Light Gray", for example, would replace it.
    umbrix::Settings::standard().set(QBBackgroundNameKey, std::string("back_dark_grey"));
    w.reset();
    // The launch tab must forget the window as well, or it would call into an object that no
    // longer exists.
    EXPECT_FALSE(QBLaunchTab::hasImagePrepareBlock());
    EXPECT_EQ(QBLaunchTab::launchTabButton(), nullptr);
    for (const QPointer<QAction>& item : backgrounds) {
        if (item) item->trigger();
    }
    EXPECT_EQ(umbrix::Settings::standard().stringValue(QBBackgroundNameKey), "back_dark_grey");

    // A window deleted from outside while its controller stays: the
    // document's undo steps and mask flag no longer reach its views.
    const auto doc = showLoaded(a);
    ASSERT_TRUE(doc && mainWindow);
    // Destroys the widgets alone. The controller stays and must notice that its views are gone.
    delete mainWindow->window();
    // An empty step is enough to make the undo manager announce a change, which the window's undo
    // buttons would normally follow.
    controller->undoManagerOf(doc.get())->registerUndo([] {});
    doc->layerController()->setShowMask(true);
    // There is nothing to compare at the end: the test passes if the changes above and the work
    // they queued run without touching the deleted views.
    uitest::settle();
}

}  // namespace
}  // namespace main_window_tests
