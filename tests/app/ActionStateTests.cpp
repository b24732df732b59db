// The tool states against recording fakes of the canvas, the side panel, the
// bars and the buttons: the per-state table, the switching rules, compare,
// rotation, the centre pick and undo gating.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/QBActionStateController.h"
#include "app/QBActionStateTargets.h"
#include "app/QBMainWindowParts.h"
#include "app/QBActionStateTargets.h"
#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "imaging/QBCropDescription.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/common/QBButton.h"
#include "ui/panels/app/QBMainWindowServices.h"

namespace action_state_tests {
namespace {

using Button = QBActionStateTargets::Button;

// Keeps the brush settings as plain values and appends the name of most calls to a log it does not
// own. FakeTargets passes its own log, so brush calls and window calls end up in one sequence
// whose order can be checked.
class FakeBrush : public QBBrushCommandsPart {
public:
    explicit FakeBrush(QStringList* log) : log_(log) {}
    void setEraseMaskEnabled(bool on) override { erase = on, log_->append(QStringLiteral("setEraseMaskEnabled")); }
    bool eraseMaskEnabled() const override { return erase; }
    void setGradientModeActive(bool on) override { gradient = on, log_->append(QStringLiteral("setGradientModeActive")); }
    bool gradientModeActive() const override { return gradient; }
    // A query that is logged nonetheless, because this call marks the last row of the table, and
    // MaskCommandsGoToTheBrushBar expects it before a possible toggle.
    bool showMaskEnabled() const override {
        log_->append(QStringLiteral("showMaskEnabled"));
        return showMask;
    }
    void toggleShowMask() override { showMask = !showMask, log_->append(QStringLiteral("toggleShowMask")); }
    void clearMask() override { log_->append(QStringLiteral("clearMask")); }
    void invertMask() override { log_->append(QStringLiteral("invertMask")); }
    void fillMask() override { log_->append(QStringLiteral("fillMask")); }
    void fillLuminance() override { log_->append(QStringLiteral("fillLuminance")); }
    void increaseRadius() override { log_->append(QStringLiteral("increaseRadius")); }
    void decreaseRadius() override { log_->append(QStringLiteral("decreaseRadius")); }
    void increaseSoftness() override { log_->append(QStringLiteral("increaseSoftness")); }
    void decreaseSoftness() override { log_->append(QStringLiteral("decreaseSoftness")); }
    void hideAllPopups() override { log_->append(QStringLiteral("hideAllPopups")); }
    void setOptionKeyPressed(bool p) override { option = p, log_->append(QStringLiteral("option %1").arg(p)); }
    void setOpacity(int o) override { opacity_ = o; }
    int opacity() const override { return opacity_; }

    bool erase = false, gradient = false, showMask = false, option = false;
    int opacity_ = 100;

private:
    QStringList* log_;
};

// Values as the window would hold them; every call of the table is logged.
class FakeTargets : public QBActionStateTargets {
public:
    // The brush only stores the address of the log. The log is declared before it and so outlives
    // it.
    FakeTargets() : brush(&log) {
        // Each container gets one child, owned by it. observed() reads the child of applyCancel to
        // tell whether the general buttons are enabled.
        for (auto* c : {&applyCancel, &previewControls}) c->resize(10, 10);
        new QWidget(&applyCancel);
        new QWidget(&previewControls);
        // The tests count undo steps without running an event loop, so steps must not be grouped
        // by event.
        undo.setGroupsByEvent(false);
    }
    // The enum value is the index, so the values have to stay below the array's size of 11. Tests
    // use this accessor because, unlike button(), it leaves the log untouched.
    QBButton* b(Button which) { return &buttons[int(which)]; }

    signed char canvasActionState() const override { return state; }
    void setCanvasActionState(signed char s) override { state = s, log << QStringLiteral("canvas %1").arg(s); }
    bool isMoveModeEnabled() const override { return moveMode; }
    void setQuickPreviewEnabled(bool on) override { quickPreview = on, log << QStringLiteral("quick %1").arg(on); }
    void setGrayscalePreviewImage(bool on) override { grayscale = on; }
    signed char compareMode() const override { return mode; }
    signed char lastCompareMode() const override { return lastMode; }
    // Keeps the last layout other than 0: going from 2 to 0 leaves lastMode at 2, and going from 0
    // to 1 does not change it. Turning compare on again can then return to the former layout.
    void setCompareMode(signed char m) override {
        if (mode != 0) lastMode = mode;
        mode = m;
    }
    bool isZoomPreviewVisible() const override { return navigator; }
    void toggleZoomPreviewEnabled(bool on) override { navigator = on, log << QStringLiteral("toggleZoomPreviewEnabled"); }
    void setCenterPickArmed(bool armed) override { pickArmed = armed; }
    bool isModifyingImageView() const override { return dragging; }
    void setCanvasCropDescription(const QBCropDescription&) override { log << QStringLiteral("canvas crop"); }
    void resetGradientView() override { log << QStringLiteral("resetGradientView"); }
    bool layerControlsExpanded() const override { return expanded; }
    void setLayerControlsExpanded(bool e) override { expanded = e, log << QStringLiteral("setLayerControlsExpanded"); }
    bool adjustersEnabled() const override { return adjusters; }
    void setAdjustersEnabled(bool e) override { adjusters = e, log << QStringLiteral("setAdjustersEnabled"); }
    bool layerControlsEnabled() const override { return layerControls; }
    void setLayerControlsEnabled(bool e) override { layerControls = e, log << QStringLiteral("setLayerControlsEnabled"); }
    bool histogramControlsEnabled() const override { return histogram; }
    void setHistogramControlsEnabled(bool e) override {
        histogram = e, log << QStringLiteral("setHistogramControlsEnabled");
    }
    bool stylesVisible() const override { return styles; }
    void toggleStyles() override { styles = !styles, ++stylesToggles; }
    void movePresetStrip(int code) override { log << QStringLiteral("strip %1").arg(code); }
    bool isExifViewVisible() const override { return exif; }
    void setExifViewVisible(bool v) override { exif = v, log << QStringLiteral("setExifViewVisible"); }
    void setExifShowZoom(bool s) override { exifZoom = s; }
    bool isBrushViewVisible() const override { return brushBar; }
    void setBrushViewVisible(bool v) override { brushBar = v, log << QStringLiteral("setBrushViewVisible"); }
    bool isCropBarVisible() const override { return cropBar; }
    void setCropBarVisible(bool v) override { cropBar = v, log << QStringLiteral("setCropBarVisible"); }
    void setCropBarCropDescription(const QBCropDescription&) override { log << QStringLiteral("bar crop"); }
    QBBrushCommandsPart* brushCommands() override { return &brush; }
    void hideBrushContextController() override { log << QStringLiteral("hidePopover"); }
    void setSwitchButton(bool shown, const QString& pictogram) override {
        switchShown = shown;
        switchPictogram = pictogram;
    }
    // Only the two compare buttons are logged, as "button 5" and "button 6", which stand for their
    // rows in kRowCalls. Lookups of the other buttons would only add entries that no test reads.
    QBAbstractButton* button(Button which) override {
        if (which == Button::QuickCompare || which == Button::DetailedCompare)
            log << QStringLiteral("button %1").arg(int(which));
        return b(which);
    }
    // Fetching this container is what marks the row of the general buttons, since enabling its
    // children makes no call that the fake could log.
    QWidget* applyCancelContainer() override {
        log << QStringLiteral("general");
        return &applyCancel;
    }
    QWidget* previewControlButtonContainer() override { return &previewControls; }
    void setDetailedCompareMenuChecked(bool on) override { menuChecked = on; }
    umbrix::UndoManager* undoManager() override { return &undo; }
    std::shared_ptr<QBLayerController> layerController() override { return layers; }
    std::shared_ptr<QBMask> activeMask() override { return mask; }
    bool isHostMode() const override { return host; }
    bool isExtensionBuild() const override { return extension; }

    QStringList log;
    FakeBrush brush;
    QBButton buttons[11];
    QWidget applyCancel, previewControls;
    umbrix::UndoManager undo;
    std::shared_ptr<QBLayerController> layers;
    std::shared_ptr<QBMask> mask;
    // The starting values match column 0 of kTable: the EXIF bar is shown and the brush and crop
    // bars are hidden. lastMode starts at 1 so that the first detailed compare has a layout to
    // use.
    signed char state = 0, mode = 0, lastMode = 1;
    bool moveMode = false, quickPreview = false, grayscale = true, navigator = false, pickArmed = false,
         dragging = false, expanded = false, adjusters = true, layerControls = true, histogram = true, styles = false,
         exif = true, exifZoom = false, brushBar = false, cropBar = false, switchShown = false, menuChecked = false,
         host = false, extension = false;
    QString switchPictogram;
    int stylesToggles = 0;
};

// The controller holds on to the targets it is given, so t is declared first: it is built before s
// and destroyed after it.
class ActionStateTest : public ::testing::Test {
protected:
    FakeTargets t;
    QBActionStateController s{t};
};

// ---- The per-state table ----

enum V { N, Y, W, Z, K };

// One property and its expected value in the five states, with the state's number as the index. N
// is off and Y is on. W, Z and K all expect the value that was remembered before the switch, which
// the table test sets through its flags.
struct Row {
    const char* name;
    V values[5];
};

// A row's index ties together this table, the cases of observed() and the entries of kRowCalls, so
// a row added or moved here must change in all three, along with the row count in the test.
// Reading the first row: the layer controls keep their remembered value in states 0 to 3 and are
// closed in state 4.
const Row kTable[] = {
    {"layer controls expanded", {W, W, W, W, N}},
    {"zoom navigator shown", {Z, Z, Z, N, N}},
    {"general control buttons enabled", {Y, Y, Y, N, N}},
    {"gradient mode", {N, N, N, Y, N}},
    {"erase mode", {N, N, Y, N, N}},
    {"EXIF bar shown", {Y, N, N, N, N}},
    {"brush bar shown", {N, Y, Y, Y, N}},
    {"crop bar shown", {N, N, N, N, Y}},
    {"quick compare enabled", {Y, Y, Y, N, N}},
    {"detailed compare enabled", {Y, Y, Y, N, N}},
    {"adjusters and styles enabled", {Y, Y, Y, Y, N}},
    {"layer controls enabled", {Y, Y, Y, N, N}},
    {"histogram controls enabled", {Y, Y, Y, Y, N}},
    {"mask shown", {N, K, K, K, K}},
};

// The calls of the table's rows, in the order the rows are applied.
const char* const kRowCalls[] = {"setLayerControlsExpanded", "toggleZoomPreviewEnabled", "general",
                                 "setGradientModeActive",   "setEraseMaskEnabled",      "setExifViewVisible",
                                 "setBrushViewVisible",     "setCropBarVisible",        "button 5",
                                 "button 6",                "setAdjustersEnabled",      "setLayerControlsEnabled",
                                 "setHistogramControlsEnabled", "showMaskEnabled"};

// Reads the property of one table row from the fakes, after the controller has applied a state.
bool observed(FakeTargets& t, int row) {
    switch (row) {
    case 0: return t.expanded;
    case 1: return t.navigator;
    // This row covers two places, the child inside the container and the separate Undo button, and
    // counts as on only when both are enabled.
    case 2: return t.applyCancel.findChild<QWidget*>()->isEnabled() && t.b(Button::Undo)->isEnabled();
    case 3: return t.brush.gradient;
    case 4: return t.brush.erase;
    case 5: return t.exif;
    case 6: return t.brushBar;
    case 7: return t.cropBar;
    case 8: return t.b(Button::QuickCompare)->buttonEnabled();
    case 9: return t.b(Button::DetailedCompare)->buttonEnabled();
    case 10: return t.adjusters;
    case 11: return t.layerControls;
    case 12: return t.histogram;
    case 13: return t.brush.showMask;
    }
    return false;
}

TEST(ActionStateTable, EveryStateAppliesItsColumnInRowOrder) {
    for (int state = 0; state < 5; ++state) {
        // The remembered values all on, then all off, so that W, Z and K are
        // told from a plain yes or no.
        for (bool flags : {true, false}) {
            SCOPED_TRACE(testing::Message() << "state " << state << " flags " << flags);
            FakeTargets t;
            QBActionStateController s(t);
            // Start from a different state, because switching to the active one does nothing.
            // Target 0 starts from 1 and the other targets start from 0.
            t.state = state == 0 ? 1 : 0;
            t.expanded = t.navigator = t.brush.showMask = flags;
            // Drops whatever was logged while the controller was built, so the order check sees
            // this switch alone.
            t.log.clear();
            s.toggleActionState(static_cast<signed char>(state));
            ASSERT_EQ(t.state, state);
            for (int row = 0; row < 14; ++row) {
                const V v = kTable[row].values[state];
                // In state 3 with the flags on, the first row (W) expects true while the
                // navigator's row (N) expects false. With the flags off both expect false, so only
                // the two passes together tell a remembered value from a fixed one.
                const bool want = v == Y || ((v == W || v == Z || v == K) && flags);
                EXPECT_EQ(observed(t, row), want) << kTable[row].name;
            }
            // Each row's call, after the previous row's.
            qsizetype at = t.log.indexOf(QStringLiteral("hidePopover"));
            // Closing the popover comes before the first row, so its entry is where the ordered
            // search begins.
            ASSERT_GE(at, 0);
            for (const char* call : kRowCalls) {
                // Searching from at + 1 accepts a call only after the previous row's call. Other
                // entries may lie between them.
                const qsizetype next = t.log.indexOf(QString::fromLatin1(call), at + 1);
                EXPECT_GT(next, at) << call << " in " << t.log.join(QStringLiteral(", ")).toStdString();
                // After a missing call the position stays where it was, so one absent row gives
                // one failure and the later rows are still checked against the last one found.
                if (next > at) at = next;
            }
            // The tool button of the state alone is pushed.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(t.b(Button(i))->isPushed(), i == state) << "button " << i;
        }
    }
}

// ---- Switching ----

TEST_F(ActionStateTest, TheActiveToolClickedAgainStaysPushedAndChangesNothing) {
    // A real click flips the button before the handler runs. Clicking the active tool therefore
    // leaves its button up, and the handler has to push it down again without applying the state a
    // second time.
    s.toggleActionState(1);
    t.log.clear();
    int notes = 0;
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBOverlayChangedNotification, s.notificationSender(), [&](const umbrix::Notification&) { ++notes; });
    QBButton* draw = t.b(Button::Draw);
    draw->setPushed(false);  // the click's own toggle
    s.onDrawButton(draw);
    EXPECT_TRUE(draw->isPushed());
    EXPECT_EQ(t.state, 1);
    EXPECT_TRUE(t.log.isEmpty()) << t.log.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(notes, 0);
    // Another tool's click switches, once, with one notification.
    QBButton* erase = t.b(Button::Erase);
    erase->setPushed(true);
    s.onEraseButton(erase);
    EXPECT_EQ(t.state, 2);
    EXPECT_FALSE(draw->isPushed());
    // The counter has stood at 0 since the observer was added, so 1 means that the switch to erase
    // posted a single notification.
    EXPECT_EQ(notes, 1);
}

TEST_F(ActionStateTest, SwitchingRegistersTheWayBackExceptIntoSpecialStates) {
    // The step registered here leads from state 1 back to state 0.
    s.toggleActionState(1);
    ASSERT_EQ(t.undo.undoCount(), 1u);
    EXPECT_TRUE(t.b(Button::Undo)->buttonEnabled());
    t.undo.undo();
    EXPECT_EQ(t.state, 0);
    // Undoing switches the state again, and that switch registers its own reverse, which lands on
    // the redo stack. The redo below works the same way, so the undo count is back at 1 and not at
    // 2.
    EXPECT_EQ(t.undo.redoCount(), 1u) << "undoing registers the redo";
    t.undo.redo();
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.undo.undoCount(), 1u);
    // Into a special state: nothing.
    s.toggleActionState(3);
    EXPECT_EQ(t.undo.undoCount(), 1u);
    // Entering state 3 records no undo step but still remembers the state it came from, which is
    // what a cancel goes back to.
    EXPECT_EQ(s.previousActionState(), 1);
    // The extension build registers nothing.
    t.extension = true;
    s.toggleActionState(0);
    s.toggleActionState(2);
    // Neither the switch from 3 to 0 nor the one from 0 to 2 added a step, although the second
    // joins two ordinary states.
    EXPECT_EQ(t.undo.undoCount(), 1u);
}

TEST_F(ActionStateTest, CancellingACropReturnsToTheRecordedState) {
    // The state before the crop and the one expected after cancelling it. State 3 is not returned
    // to: the second case goes from 1 to 3 to the crop and ends in 0, so neither the special state
    // nor the tool before it is restored.
    struct Case {
        signed char from;
        signed char back;
    } cases[] = {{1, 1}, {3, 0}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.from));
        s.toggleActionState(c.from);
        // From the menu: the crop button is flipped first.
        s.onCropButton(false);
        EXPECT_EQ(t.state, 4);
        // The test has not pushed the button, so with false the handler must do that itself. With
        // true, as further down, the button has already been flipped by the click, which the test
        // imitates with setPushed.
        EXPECT_TRUE(t.b(Button::Crop)->isPushed());
        EXPECT_FALSE(t.exif || t.brushBar);
        EXPECT_TRUE(t.cropBar);
        // The crop bar's Cancel.
        s.toggleActionState(s.previousActionState());
        EXPECT_EQ(t.state, c.back);
    }
    // The crop button clicked off returns as well.
    s.toggleActionState(1);
    t.b(Button::Crop)->setPushed(true);
    s.onCropButton(true);
    ASSERT_EQ(t.state, 4);
    // With the crop active, releasing its button acts like Cancel and leads back to state 1.
    t.b(Button::Crop)->setPushed(false);
    s.onCropButton(true);
    EXPECT_EQ(t.state, 1);
}

TEST_F(ActionStateTest, NavigatorAndLayerControlsComeBackAfterTheSpecialStates) {
    s.toggleActionState(1);
    // The handler reads the button's new position, so the push has to come before the call.
    t.b(Button::ZoomPreview)->setPushed(true);
    s.onZoomPreviewButton(t.b(Button::ZoomPreview));
    ASSERT_TRUE(t.navigator);
    // State 3 hides the navigator but must not overwrite the remembered wish to show it; otherwise
    // the return to state 1 would leave it hidden.
    s.toggleActionState(3);
    EXPECT_FALSE(t.navigator);
    EXPECT_FALSE(t.b(Button::ZoomPreview)->isPushed());
    s.toggleActionState(1);
    EXPECT_TRUE(t.navigator);
    EXPECT_TRUE(t.b(Button::ZoomPreview)->isPushed());

    // Set on the fake directly, behind the controller's back, so the controller has to read the
    // current value when it leaves the state. State 4 is used because state 3 would keep the layer
    // controls open.
    t.expanded = true;
    s.toggleActionState(4);
    EXPECT_FALSE(t.expanded);
    s.toggleActionState(s.previousActionState());
    EXPECT_TRUE(t.expanded);
}

TEST_F(ActionStateTest, EnteringCropGivesCopiesOfTheCropToBarAndCanvas) {
    // The other crop tests run with a null layer controller; here there is one, so there is a crop
    // description to hand out. The checks below look for the calls in the log in no particular
    // order.
    t.layers = QBLayerController::create();
    t.layers->setCropDescription(QBCropDescription::descriptionForImageSize({40, 30}), false);
    s.toggleActionState(4);
    EXPECT_TRUE(t.log.contains(QStringLiteral("bar crop")));
    EXPECT_TRUE(t.log.contains(QStringLiteral("canvas crop")));
    EXPECT_TRUE(t.log.contains(QStringLiteral("hideAllPopups")));
}

// ---- Compare ----

TEST_F(ActionStateTest, DetailedCompareGoesThroughMoveAndBack) {
    // Starting from state 2 makes the detour visible: compare runs in state 0, and ending it must
    // bring back 2.
    s.toggleActionState(2);
    s.toggleDetailedCompare(true);
    EXPECT_EQ(t.state, 0);
    EXPECT_TRUE(s.isDetailedCompareActive());
    EXPECT_TRUE(t.b(Button::DetailedCompare)->isPushed());
    EXPECT_TRUE(t.menuChecked);
    EXPECT_FALSE(t.b(Button::QuickCompare)->buttonEnabled());
    s.toggleDetailedCompare(false);
    EXPECT_EQ(t.state, 2);
    EXPECT_FALSE(s.isDetailedCompareActive());
    EXPECT_FALSE(t.b(Button::DetailedCompare)->isPushed());
    EXPECT_FALSE(t.menuChecked);

    // From move it returns to move.
    s.toggleActionState(0);
    s.toggleDetailedCompare(true);
    // The state is 0 before, during and after this round, so the compare mode checked at the end
    // is what shows that compare was left.
    EXPECT_EQ(t.state, 0);
    s.toggleDetailedCompare(false);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.mode, 0);

    // A switch to another tool ends it.
    s.toggleDetailedCompare(true);
    // Compare is ended by the switch alone, without toggleDetailedCompare(false); the mode and the
    // button must both follow.
    s.toggleActionState(1);
    EXPECT_EQ(t.mode, 0);
    EXPECT_FALSE(t.b(Button::DetailedCompare)->isPushed());
}

TEST_F(ActionStateTest, TheSwitchButtonFollowsTheLayoutAndHidesTheExifZoom) {
    t.lastMode = 1;
    // The layout comes from lastCompareMode(), here 1, and the pictogram goes with it. Each
    // switchCompare then swaps layouts 1 and 2.
    s.setDetailedCompareActive(true);
    EXPECT_EQ(t.mode, 1);
    EXPECT_TRUE(t.switchShown);
    EXPECT_EQ(t.switchPictogram, QStringLiteral("hor_comp"));
    EXPECT_FALSE(t.exifZoom);
    s.switchCompare();
    EXPECT_EQ(t.mode, 2);
    EXPECT_EQ(t.switchPictogram, QStringLiteral("vert_comp"));
    s.switchCompare();
    EXPECT_EQ(t.mode, 1);
    s.setDetailedCompareActive(false);
    EXPECT_FALSE(t.switchShown);
    // Layout 0 means that compare is off, so switching must not turn it on.
    s.switchCompare();
    EXPECT_EQ(t.mode, 0) << "layout 0 stays";
}

TEST_F(ActionStateTest, QuickCompareDoesNothingUnderDetailedCompareOrInMoveMode) {
    QBButton* quick = t.b(Button::QuickCompare);
    // The handler follows the button's position and does not toggle a value of its own, so each
    // step sets the button first.
    quick->setPushed(true);
    s.toggleQuickCompare();
    EXPECT_TRUE(t.quickPreview);
    quick->setPushed(false);
    s.toggleQuickCompare();
    EXPECT_FALSE(t.quickPreview);
    t.moveMode = true;
    quick->setPushed(true);
    s.toggleQuickCompare();
    EXPECT_FALSE(t.quickPreview);
    t.moveMode = false;
    // The quick button is still pushed from the step before and move mode is off again, so the
    // pushed detailed button is the only thing left to block the preview.
    t.b(Button::DetailedCompare)->setPushed(true);
    s.toggleQuickCompare();
    EXPECT_FALSE(t.quickPreview);
}

// ---- Rotation, centre pick, undo gating ----

TEST_F(ActionStateTest, RotationStaysInTheCycleOfFourOrientations) {
    t.layers = QBLayerController::create();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        s.rotateRight();
        seen.push_back(t.layers->orientation());
    }
    // The cycle to the right is 1, 6, 3, 8 and back to 1. Four turns end at 1, so one turn to the
    // left gives 8.
    EXPECT_EQ(seen, (std::vector<int>{6, 3, 8, 1}));
    s.rotateLeft();
    EXPECT_EQ(t.layers->orientation(), 8);
    // An orientation outside the cycle starts from its first position.
    for (const auto& [step, want] : {std::pair{1, 6}, std::pair{-1, 8}}) {
        // Orientation 2 is not part of the cycle and is treated like 1, so a step right gives 6
        // and a step left gives 8.
        t.layers->setOrientation(2);
        s.rotateBy(step);
        EXPECT_EQ(t.layers->orientation(), want);
    }
}

TEST_F(ActionStateTest, APendingCentrePickIsCancelledByTheSpecialStates) {
    for (int special : {3, 4}) {
        s.toggleActionState(1);
        std::vector<std::pair<double, double>> answers;
        s.pickCenterWithCallback([&](double x, double y) { answers.emplace_back(x, y); });
        EXPECT_TRUE(t.pickArmed);
        s.toggleActionState(2);
        // Switching between ordinary tools leaves the pick waiting; only the special states below
        // end it.
        EXPECT_TRUE(answers.empty()) << "brush to erase keeps it";
        s.toggleActionState(static_cast<signed char>(special));
        ASSERT_EQ(answers.size(), 1u);
        // The pair -1, -1 tells the requester that the pick was cancelled, since it will get no
        // other answer.
        EXPECT_EQ(answers[0], std::make_pair(-1.0, -1.0));
        EXPECT_FALSE(s.hasCenterPickCallback());
        EXPECT_FALSE(t.pickArmed);
        // Leaves the special state so that the next round starts from an ordinary one.
        s.toggleActionState(0);
    }
    // A click answers once; a click without a pick is ignored.
    int calls = 0;
    // Adds 1 only when both coordinates arrive unchanged and in the right order.
    s.pickCenterWithCallback([&](double x, double y) { calls += (x == 0.25 && y == 0.75); });
    s.centerPicked(0.25, 0.75);
    s.centerPicked(0.5, 0.5);
    EXPECT_EQ(calls, 1);
    // Cancelled by the cell: the canvas is disarmed, nothing is answered.
    s.pickCenterWithCallback([&](double, double) { ++calls; });
    // A null callback withdraws the request. The requester cancels it itself and so gets no
    // answer, unlike in the special states.
    s.pickCenterWithCallback(nullptr);
    EXPECT_FALSE(t.pickArmed);
    // A special state answers a waiting pick, so calls would rise to 2 here if the withdrawn
    // callback were still held.
    s.toggleActionState(3);
    EXPECT_EQ(calls, 1);
}

TEST_F(ActionStateTest, UndoAndRedoAreDisabledInTheSpecialStatesWithStepsOnTheStack) {
    s.toggleActionState(1);
    s.toggleActionState(2);
    // Two switches made two steps; undoing one leaves a step on each stack and the state at 1.
    t.undo.undo();  // one step each way
    ASSERT_TRUE(t.undo.canUndo() && t.undo.canRedo());
    for (int state : {3, 4, 1}) {
        s.toggleActionState(static_cast<signed char>(state));
        // The stack must still hold a step in each state, so a disabled button can only be due to
        // the state.
        ASSERT_TRUE(t.undo.canUndo());
        const bool enabled = state == 1;
        EXPECT_EQ(t.b(Button::Undo)->buttonEnabled(), enabled) << state;
        if (t.undo.canRedo()) {
            EXPECT_EQ(t.b(Button::Redo)->buttonEnabled(), enabled) << state;
        }
    }
    // Undo waits for a stroke to end.
    t.mask = QBMask::create(umbrix::Size{8, 8});
    // An open group on the mask stands for a stroke in progress. doUndo leaves the stack alone
    // until the group is closed, and the same call then takes a step off.
    t.mask->beginGrouping();
    const auto before = t.undo.undoCount();
    s.doUndo();
    EXPECT_EQ(t.undo.undoCount(), before);
    t.mask->endGrouping();
    s.doUndo();
    EXPECT_LT(t.undo.undoCount(), before);
}

TEST_F(ActionStateTest, MaskCommandsGoToTheBrushBar) {
    s.clearMask();
    s.invertMask();
    s.fillMask();
    s.fillLuminance();
    s.showMask();
    s.increaseBrushSize();
    s.decreaseBrushSize();
    s.increaseBrushSoftness();
    s.decreaseBrushSoftness();
    // The whole log is compared, so each command must reach the brush bar exactly once and cause
    // no other logged call.
    EXPECT_EQ(t.log, (QStringList{"clearMask", "invertMask", "fillMask", "fillLuminance", "toggleShowMask",
                                  "increaseRadius", "decreaseRadius", "increaseSoftness", "decreaseSoftness"}));
    t.log.clear();
    // The setter asks for the current value first and toggles only on a difference, so only the
    // query is logged. A repeated option key state is dropped too, which leaves two entries for
    // three calls.
    s.setShowMaskEnabled(true);  // already on after showMask
    s.setOptionKeyPressed(true);
    s.setOptionKeyPressed(true);
    EXPECT_EQ(t.log, (QStringList{"showMaskEnabled", "option 1"}));
}

TEST(BrushControlCommands, ReachTheCanvasToolBar) {
    // The brush slot's part is the canvas's own bar and takes the commands.
    const std::unique_ptr<QBBrushBarPart> part = QBMainWindowParts::makeBrushBar(QStringLiteral("QBBrushControlController"));
    // The cast gives a second view of the same object, which the unique_ptr keeps alive for the
    // whole test. Commands go in through this interface and are checked on the bar itself.
    auto* commands = dynamic_cast<QBBrushCommandsPart*>(part.get());
    ASSERT_NE(commands, nullptr);
    QBBrushControlController* bar = part->brushControlController();
    ASSERT_NE(bar, nullptr);
    part->loadView();
    commands->setOpacity(40);
    EXPECT_EQ(bar->opacity(), 40);
    EXPECT_EQ(commands->opacity(), 40);
    // The starting value is read and not assumed, so the test holds whether the mask is shown at
    // first or not.
    const bool shown = bar->showMaskEnabled();
    commands->toggleShowMask();
    EXPECT_NE(bar->showMaskEnabled(), shown);
    commands->setEraseMaskEnabled(true);
    EXPECT_TRUE(bar->eraseMaskEnabled() && commands->eraseMaskEnabled());
    commands->setGradientModeActive(true);
    EXPECT_TRUE(bar->gradientModeActive() && commands->gradientModeActive());
    const int size = bar->brushSize();
    commands->increaseRadius();
    EXPECT_GT(bar->brushSize(), size);
}

}  // namespace
}  // namespace action_state_tests
