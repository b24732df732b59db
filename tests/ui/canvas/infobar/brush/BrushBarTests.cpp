// The brush and gradient tool bar: brush steps, what reaches the active mask,
// cursors and their notification, layer changes, the gradient angle and
// opacity, a new image, modes and layout.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

#include "BrushTestSupport.h"
#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/infobar/QBInfoBarSizeControlView.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "ui/common/QBButton.h"
#include "ui/support/UiTestSupport.h"

namespace brushtest {

namespace {

// Keeps every (code, value) pair the bar sends, in order, so a test can check count, order and
// payload. The installed callback captures this object's address, so the recorder must stay in
// place for as long as the bar may send.
struct Calls {
    std::vector<std::pair<int, double>> sent;
    void install(QBBrushControlController& bar) {
        bar.callback = [this](int code, double value) { sent.emplace_back(code, value); };
    }
};

}  // namespace

// Size is held to 10..400 and Softness to 0..100. A fractional sum loses its fraction and is not
// rounded: 250 + 0.9 = 250.9 gives 250.
TEST(BrushBar, StepsClampInSinglePrecisionAndTruncate) {
    QBBrushControlController bar;
    const struct {
        bool size;
        int start;
        double delta;
        int expected;
    } cases[] = {{true, 395, 12, 400}, {true, 15, -12, 10}, {true, 250, 12, 262}, {true, 250, 0.9, 250},
                 {false, 95, 10, 100}, {false, 5, -10, 0}, {false, 50, 10, 60}};
    // Each row sets its own start value first, so a row doesn't depend on the result of the one
    // before it.
    for (const auto& c : cases) {
        if (c.size) {
            bar.setBrushSize(c.start);
            bar.changeRadiusBy(c.delta);
            EXPECT_EQ(bar.brushSize(), c.expected) << c.start << " + " << c.delta;
        } else {
            bar.setSoftness(c.start);
            bar.changeSoftnessBy(c.delta);
            EXPECT_EQ(bar.softness(), c.expected) << c.start << " + " << c.delta;
        }
    }
    bar.setBrushSize(395);
    bar.increaseRadius();
    EXPECT_EQ(bar.brushSize(), 400);
    bar.setSoftness(95);
    // 95 stops at 100. The step down then counts from the clamped 100 and gives 90; counting from
    // an unclamped 105 would give 95.
    bar.increaseSoftness();
    EXPECT_EQ(bar.softness(), 100);
    bar.decreaseSoftness();
    EXPECT_EQ(bar.softness(), 90);
}

TEST(BrushBar, EveryBrushControlChangeShowsTheDefaultPictureAndReachesTheMask) {
    Stack s;
    QBBrushControlController bar;
    QWidget window;
    window.resize(QBBrushControlController::kWidth, QBBrushControlController::kHeight);
    // The controls need a shown window around them, because the scrub below is made of mouse
    // events at real title positions.
    bar.view()->setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto mask = QBLayerCoordinator::activeLayer()->mask();
    ASSERT_TRUE(mask);
    for (QBInfoBarSizeControlView* c : {bar.radiusControl(), bar.opacityControl(), bar.softnessControl()}) {
        // Put back on each round, so every one of the three controls has to bring br_preset_8 back
        // by itself.
        bar.setBrushImage(QStringLiteral("br_preset_3"));
        // Made after the image is set and anew for each control, so the count covers this scrub
        // alone.
        CursorPosts posts;
        // A real scrub of the control's title, 5 points to the left.
        const QPointF start = QRectF(c->titleLabel()->geometry()).center();
        send(c, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        send(c, QEvent::MouseMove, start - QPointF(5, 0), Qt::NoButton, Qt::LeftButton);
        send(c, QEvent::MouseButtonRelease, start - QPointF(5, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(bar.brushImageName(), QStringLiteral("br_preset_8")) << c->title().toStdString();
        // At least one, not exactly one: a single scrub may change the value more than once.
        EXPECT_GE(posts.count, 1);
    }
    EXPECT_EQ(bar.brushSize(), 245);
    EXPECT_EQ(bar.opacity(), 95);
    EXPECT_EQ(bar.softness(), 45);
    // Size is a diameter and the mask stores a radius, so 245 becomes 122.5 with the half kept.
    // The two percentages below become fractions, 95 to 0.95 and 45 to 0.45.
    EXPECT_EQ(mask->brushRadius(), 122.5);
    EXPECT_DOUBLE_EQ(mask->opacity(), 0.95);
    EXPECT_DOUBLE_EQ(mask->softness(), 0.45);
    // Pen flags reach the mask too.
    bar.setPenAdjustOpacity(true);
    bar.setPenAdjustRadius(true);
    EXPECT_TRUE(mask->penAdjustOpacity());
    EXPECT_TRUE(mask->penAdjustRadius());
    // The window is declared after the bar, so it is destroyed first, and a QWidget deletes its
    // children. Detaching the view keeps it out of that deletion.
    bar.view()->setParent(nullptr);
}

TEST(BrushBar, CursorNotificationsAndTheBrushCursor) {
    QBBrushControlController bar;
    {
        // No active layer: no cursor, and the notification still goes out.
        QBLayerCoordinator::resetSharedCoordinator();
        CursorPosts posts;
        EXPECT_FALSE(bar.currentBrushCursorInAdjustMode(false));
        bar.setBrushSize(100);
        EXPECT_EQ(posts.count, 1);
    }
    // The bar is older than this stack, so the checks below also show that it works with a layer
    // that became active after it was built.
    Stack s;
    const auto mask = QBLayerCoordinator::activeLayer()->mask();
    // Counting starts once the stack is set up, so posts from the activation are not included.
    CursorPosts posts;
    // Option is already up, so nothing is posted. Only a change of state posts: down gives 1, a
    // repeated down stays at 1, up gives 2, and erase mode gives 3.
    bar.setOptionKeyPressed(false);
    EXPECT_EQ(posts.count, 0);
    bar.setOptionKeyPressed(true);
    EXPECT_EQ(posts.count, 1);
    bar.setOptionKeyPressed(true);
    EXPECT_EQ(posts.count, 1);
    bar.setOptionKeyPressed(false);
    EXPECT_EQ(posts.count, 2);
    bar.setEraseMaskEnabled(true);
    EXPECT_EQ(posts.count, 3);
    EXPECT_TRUE(mask->eraseMode());

    bar.setBrushSize(40);
    const std::optional<QCursor> cursor = bar.currentBrushCursorInAdjustMode(false);
    ASSERT_TRUE(cursor);
    // Compared in device-independent points, so the check holds on a high-density display too. The
    // hot spot is the centre, 40 / 2 = 20.
    EXPECT_EQ(cursor->pixmap().deviceIndependentSize(), QSizeF(40, 40));
    EXPECT_EQ(cursor->hotSpot(), QPoint(20, 20));
    // The Size control drags with the brush cursor, Opacity with the arrows.
    EXPECT_EQ(bar.radiusControl()->slidingCursor().pixmap().deviceIndependentSize(), QSizeF(40, 40));
    EXPECT_EQ(bar.opacityControl()->slidingCursor().shape(), Qt::SizeHorCursor);
    // A radius of 0 has no cursor.
    mask->setBrushRadius(0);
    // The radius was written to the mask directly, not through the bar's Size, so the cursor has
    // to take the mask's radius into account.
    EXPECT_FALSE(bar.currentBrushCursorInAdjustMode(false));
}

// Option and erase mode cancel each other out: the minus shows when exactly one of them is on, the
// plus when neither or both are.
TEST(BrushBar, OptionFlipsTheEraseLookOfTheCursor) {
    Stack s;
    QBBrushControlController bar;
    bar.setBrushSize(40);
    // The vertical bar of the mark (y-up 18, below the horizontal one): dark
    // in the plus sign, not in the minus.
    auto verticalBarDark = [&] {
        // The optional is read without a check, so callers need an active layer and a radius above
        // 0. toImage() works in device pixels, hence the scaling. In a 40-point image, 18 up from
        // the bottom is row 40 - 1 - 18 = 21 from the top.
        const QImage image = bar.currentBrushCursorInAdjustMode(false)->pixmap().toImage();
        const QColor c = image.pixelColor(int(20 * image.devicePixelRatio()), int(21 * image.devicePixelRatio()));
        // The alpha test matters: a fully transparent black pixel has lightness 0 and would
        // otherwise pass as dark.
        return c.alpha() > 150 && c.lightness() < 100;
    };
    EXPECT_TRUE(verticalBarDark());
    bar.setOptionKeyPressed(true);
    EXPECT_FALSE(verticalBarDark());
    // Option is still held here, so this is the state with both on. Releasing it below leaves
    // erase mode alone.
    bar.setEraseMaskEnabled(true);
    EXPECT_TRUE(verticalBarDark());
    bar.setOptionKeyPressed(false);
    EXPECT_FALSE(verticalBarDark());
}

TEST(BrushBar, LayerChangesCarryTheBarAndAFirstActivationReadsTheMask) {
    Stack s(300, 200, false);
    const QBLayerRef a = s.stack->layers().front();
    const QBLayerRef b = s.stack->addLayerAboveLayer(a);
    ASSERT_TRUE(b);
    QBBrushControlController bar;
    // Written before any activation in this test, so the bar has values of A to pick up: radius 40
    // shows as Size 80, 0.3 as 30 and 0.2 as 20.
    a->mask()->setBrushRadius(40);
    a->mask()->setOpacity(0.3);
    a->mask()->setSoftness(0.2);
    // The first activation shows A's own values.
    QBLayerCoordinator::activateLayer(a);
    EXPECT_EQ(bar.brushSize(), 80);
    EXPECT_EQ(bar.opacity(), 30);
    EXPECT_EQ(bar.softness(), 20);

    bar.setBrushSize(120);
    bar.setOpacity(70);
    bar.setSoftness(10);
    bar.setEraseMaskEnabled(true);
    bar.setPenAdjustOpacity(true);
    bar.setPenAdjustRadius(true);
    // A marker value. Were the bar to read B's mask, Size would become 10; instead the bar's 120
    // overwrites it with radius 60.
    b->mask()->setBrushRadius(5);
    QBLayerCoordinator::activateLayer(b);
    const auto m = b->mask();
    EXPECT_EQ(m->brushRadius(), 60);
    EXPECT_DOUBLE_EQ(m->opacity(), 0.7);
    EXPECT_DOUBLE_EQ(m->softness(), 0.1);
    EXPECT_TRUE(m->eraseMode());
    EXPECT_TRUE(m->penAdjustOpacity());
    EXPECT_TRUE(m->penAdjustRadius());
    // And back: the bar still holds its own values.
    a->mask()->setBrushRadius(3);
    // A had its turn as first activation, so its radius of 3 is not read back as Size 6. The bar
    // writes 60 over it.
    QBLayerCoordinator::activateLayer(a);
    EXPECT_EQ(bar.brushSize(), 120);
    EXPECT_EQ(a->mask()->brushRadius(), 60);
}

TEST(BrushBar, AngleAndTiltFollowTheCropRotation) {
    QBBrushControlController bar;
    Calls calls;
    calls.install(bar);
    // The rows follow tilt = angle - 180 degrees - correction. For the last one, 90 - 180 - 45 =
    // -135 degrees, which is -0.75 pi.
    const struct {
        double correction;
        int angle;
        double tilt;
    } cases[] = {{0, 180, 0}, {std::numbers::pi / 2, 270, 0}, {0, 270, std::numbers::pi / 2},
                 {std::numbers::pi / 4, 90, -0.75 * std::numbers::pi}};
    for (const auto& c : cases) {
        // A stale tilt can't pass for the expected one, least of all in the rows that expect 0.
        bar.setTiltInRadians(1.234);  // something else first
        calls.sent.clear();
        bar.setAngleCorrection(c.correction);
        bar.angleControlView()->setValue(c.angle);
        // Setting the control's value doesn't stand in for a user's change, so the handler is
        // called by hand.
        bar.angleChanged(bar.angleControlView());
        EXPECT_NEAR(bar.tiltInRadians(), c.tilt, 1e-12) << c.angle;
        // Code 2 goes out one main-queue turn later, with the tilt read then.
        EXPECT_TRUE(calls.sent.empty());
        uitest::settle();
        ASSERT_EQ(calls.sent.size(), 1u);
        EXPECT_EQ(calls.sent[0].first, QBBrushControlController::CallbackAngle);
        EXPECT_NEAR(calls.sent[0].second, c.tilt, 1e-12);
    }

    // Rotation pi/2 and a stored tilt of 1: a tilt of 0 shows 270.
    calls.sent.clear();
    // The reverse direction: control = tilt + correction + 180, here 0 + 90 + 180 = 270. Storing 1
    // first makes the 0 a real change, since an equal tilt is skipped.
    bar.setAngleCorrection(std::numbers::pi / 2);
    bar.setTiltInRadians(1);
    bar.setTiltInRadians(0);
    EXPECT_EQ(bar.angleControlView()->value(), 270);
    // The same tilt again leaves the control alone.
    bar.angleControlView()->setValue(33);
    bar.setTiltInRadians(0);
    EXPECT_EQ(bar.angleControlView()->value(), 33);
    // Folded once into [0, 360]; the stored tilt modulo 2 pi.
    bar.setAngleCorrection(0);
    // -270 + 180 = -90, and one turn added gives 270. Below, 450 + 180 = 630, and one turn taken
    // off gives 270 again.
    bar.setTiltInRadians(-1.5 * std::numbers::pi);
    EXPECT_EQ(bar.angleControlView()->value(), 270);
    bar.setTiltInRadians(2.5 * std::numbers::pi);
    EXPECT_NEAR(bar.tiltInRadians(), 0.5 * std::numbers::pi, 1e-12);
    EXPECT_EQ(bar.angleControlView()->value(), 270);
    // Only the Angle control's own change reports.
    uitest::settle();
    EXPECT_TRUE(calls.sent.empty());
}

TEST(BrushBar, GradientOpacityApplyAndCancel) {
    QBBrushControlController bar;
    Calls calls;
    calls.install(bar);
    EXPECT_EQ(bar.gradientOpacity(), 1.0);
    // The opacity is already 1.0, and an unchanged value isn't reported. For the same reason the
    // two calls with 0.25 below send one pair only.
    bar.setGradientOpacity(1.0);
    EXPECT_TRUE(calls.sent.empty());
    bar.setGradientOpacity(0.25);
    bar.setGradientOpacity(0.25);
    ASSERT_EQ(calls.sent.size(), 1u);
    EXPECT_EQ(calls.sent[0], std::make_pair(3, 0.25));
    // The control is not moved by it.
    EXPECT_EQ(bar.gradientOpacityControlView()->value(), 100);
    bar.gradientOpacityControlView()->setValue(40);
    // The control works in percent and the callback in fractions, so 40 goes out as 0.4.
    bar.valueChanged(bar.gradientOpacityControlView());
    EXPECT_EQ(calls.sent.back(), std::make_pair(3, 0.4));
    bar.setGradientModeActive(true);
    QTest::mouseClick(bar.applyButton(), Qt::LeftButton);
    // Apply is code 1 and Cancel code 0; both carry a value of 0.
    EXPECT_EQ(calls.sent.back(), std::make_pair(1, 0.0));
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(calls.sent.back(), std::make_pair(0, 0.0));
    // The four are 0.25, 0.4, Apply and Cancel. Entering gradient mode sent nothing.
    EXPECT_EQ(calls.sent.size(), 4u);
    // Without a block nothing is sent (and nothing breaks).
    bar.callback = nullptr;
    bar.apply();
}

TEST(BrushBar, ANewImageResetsTheGradientControlsOnly) {
    Stack s;
    QBBrushControlController bar;
    bar.setTiltInRadians(0.5);
    bar.setGradientOpacity(0.3);
    // The controls are moved directly, away from their reset positions of 180 and 100, so a
    // missing reset would show.
    bar.angleControlView()->setValue(20);
    bar.gradientOpacityControlView()->setValue(10);
    bar.setBrushSize(300);
    const auto mask = QBLayerCoordinator::activeLayer()->mask();
    // Replaces the radius of 150 that Size 300 stands for. The bar can therefore only show 60
    // later by reading the mask again.
    mask->setBrushRadius(30);
    mask->setSoftness(0.25);
    mask->setOpacity(0.5);
    s.stack->setImage(plainPicture(300, 200));
    uitest::settle();
    EXPECT_EQ(bar.angleControlView()->value(), 180);
    EXPECT_EQ(bar.gradientOpacityControlView()->value(), 100);
    // Only the controls go back to their defaults. The stored opacity and tilt keep their values,
    // so control and stored value differ after a new image.
    EXPECT_EQ(bar.gradientOpacity(), 0.3);
    EXPECT_EQ(bar.tiltInRadians(), 0.5);
    // The brush controls show the active mask.
    EXPECT_EQ(bar.brushSize(), 60);
    EXPECT_EQ(bar.softness(), 25);
    EXPECT_EQ(bar.opacity(), 50);
}

TEST(BrushBar, ModesMaskCommandsAndIdleSliders) {
    Stack s;
    QBBrushControlController bar;
    bar.setLayerController(s.stack);
    // No pop-up slider made yet: idle, not a crash.
    EXPECT_FALSE(bar.isAdjusting());

    EXPECT_FALSE(bar.gradientModeActive());
    EXPECT_FALSE(bar.brushView()->isHidden());
    EXPECT_TRUE(bar.gradientView()->isHidden());
    bar.setGradientModeActive(true);
    EXPECT_TRUE(bar.gradientModeActive());
    EXPECT_TRUE(bar.brushView()->isHidden());
    EXPECT_TRUE(bar.zoomView()->isHidden());
    // The commands that change the mask are off in gradient mode, while Show Mask, which only
    // changes the display, stays available.
    for (QBButton* b : {bar.clearButton(), bar.invertButton(), bar.fillButton(), bar.fillLuminanceButton()})
        EXPECT_FALSE(b->buttonEnabled());
    EXPECT_TRUE(bar.showMaskButton()->buttonEnabled());
    bar.setGradientModeActive(false);
    EXPECT_TRUE(bar.clearButton()->buttonEnabled());
    EXPECT_FALSE(bar.zoomView()->isHidden());

    // Commands act on the active mask: fill, invert (to empty), clear.
    const auto mask = QBLayerCoordinator::activeLayer()->mask();
    QTest::mouseClick(bar.fillButton(), Qt::LeftButton);
    EXPECT_EQ(mask->data()[0], 255);
    QTest::mouseClick(bar.invertButton(), Qt::LeftButton);
    EXPECT_EQ(mask->data()[0], 0);
    // The mask is empty after the invert above, so it is filled first; otherwise clearing it would
    // show no change.
    bar.fillMask();
    bar.clearMask();
    EXPECT_EQ(mask->data()[0], 0);
    bar.invertMask();
    EXPECT_EQ(mask->data()[0], 255);

    // Show Mask, by the button and by the menu command.
    QTest::mouseClick(bar.showMaskButton(), Qt::LeftButton);
    EXPECT_TRUE(bar.showMaskEnabled());
    EXPECT_TRUE(s.stack->showMask());
    // The menu command has to move the button as well as the stack's flag, or the two would
    // disagree after mixed use.
    bar.toggleShowMask();
    EXPECT_FALSE(bar.showMaskButton()->isPushed());
    EXPECT_FALSE(s.stack->showMask());
}

TEST(BrushBar, LayoutAbutsTheControlsAndKeepsTheMiddleViewOffTheBrushGroup) {
    QBBrushControlController bar;
    QWidget* v = bar.view();
    EXPECT_EQ(v->size(), QSize(QBBrushControlController::kWidth, QBBrushControlController::kHeight));
    // Brush group right-aligned; Softness ends 10 points before its edge and
    // Opacity and Size abut to its left.
    EXPECT_EQ(bar.brushView()->geometry().right() + 1, v->width());
    const QRect soft = bar.softnessControl()->geometry(), opac = bar.opacityControl()->geometry(),
                size = bar.radiusControl()->geometry();
    EXPECT_EQ(soft.right() + 1, bar.brushView()->width() - 10);
    EXPECT_EQ(opac.right() + 1, soft.left());
    EXPECT_EQ(size.right() + 1, opac.left());
    // Gradient controls left of Apply's group with 15 and 5 points between.
    bar.setGradientModeActive(true);
    EXPECT_EQ(bar.gradientOpacityControlView()->geometry().right() + 1 + 15, bar.cancelButton()->x());
    EXPECT_EQ(bar.angleControlView()->geometry().right() + 1 + 5, bar.gradientOpacityControlView()->x());
    bar.setGradientModeActive(false);
    // Zoom centred.
    EXPECT_LE(std::abs(bar.zoomView()->geometry().center().x() - v->width() / 2), 1);

    // A narrow middle view is centred; a wide one is pushed left of the brush group.
    auto* narrow = new QWidget;
    narrow->resize(100, 20);
    bar.setMiddleView(narrow);
    EXPECT_EQ(narrow->parentWidget(), v);
    EXPECT_EQ(narrow->x(), (v->width() - 100) / 2);
    auto* wide = new QWidget;
    wide->resize(900, 20);
    bar.setMiddleView(wide);
    EXPECT_EQ(narrow->parentWidget(), nullptr);
    delete narrow;
    EXPECT_EQ(wide->geometry().right() + 1, bar.brushView()->x());
    // After a resize everything follows.
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    v->resize(1500, 36);
    EXPECT_EQ(bar.brushView()->geometry().right() + 1, 1500);
    EXPECT_EQ(wide->geometry().right() + 1, bar.brushView()->x());
}

TEST(BrushBar, ZoomControlReportsRoundedPercents) {
    QBBrushControlController bar;
    std::vector<int> zooms;
    bar.zoomSwitchCallback = [&](int p) { zooms.push_back(p); };
    bar.setMinZoom(10, 800);
    // Zoom is rounded, 66.6 to 67, where brush steps truncate. Setting it from code doesn't call
    // back; only the control's own change does, so the canvas can update the bar without an echo.
    bar.setZoom(66.6);
    EXPECT_EQ(bar.zoom(), 67);
    EXPECT_TRUE(zooms.empty());
    bar.zoomView()->setValue(150);
    bar.zoomChanged(bar.zoomView());
    EXPECT_EQ(zooms, std::vector<int>{150});
}

}  // namespace brushtest
