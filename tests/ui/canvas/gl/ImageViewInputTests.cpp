// The image view's pointer, wheel, gesture, pen and key input, driven by
// hand-built events, and the preview request that follows region changes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>
#include <cmath>

#include "CanvasFixture.h"

namespace imageviewinputtests {

using namespace canvastest;

// Every event of these tests goes straight to the view.
struct Input {
    // Held by reference, so the view must outlive this helper. Every method below runs its event
    // to the end before returning, and a test can check the view's state on the next line.
    QBImageView& view;

    QPointF at(Point canvasPoint) const { return view.space().toWidget(canvasPoint); }
    // Worked out from the layer's current frame at every call. After a pan or zoom it gives the
    // new place, so a test that needs a fixed point has to keep the returned value.
    QPointF centre() const {
        const Rect f = view.zoomModel().layer().frame();
        return at({f.minX() + f.width() / 2, f.minY() + f.height() / 2});
    }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = {}) {
        // The event lives on the stack because sendEvent delivers it at once and does not take
        // ownership; postEvent would need one from the heap.
        QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, mods);
        QCoreApplication::sendEvent(&view, &e);
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
        // The button goes in twice: as the one that changed and as the set now held, which for a
        // press already contains it.
        mouse(QEvent::MouseButtonPress, p, b, b, mods);
    }
    // A move has no changed button. The left button in the held set is what makes it a drag
    // instead of a hover.
    void drag(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    // The held set no longer contains the released button. This is fixed to the left button, so it
    // does not pair with a press made with another one.
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void click(QPointF p) {
        press(p);
        release(p);
    }
    void doubleClick(QPointF p) {
        // The view gets a whole click first, then a second press, and the double-click event while
        // that press is still down. The last release closes it, so no button stays held for the
        // next step.
        click(p);
        press(p);
        mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        release(p);
    }
    // Returns whether the view took the event (it is then not passed on).
    bool wheel(QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase, Qt::KeyboardModifiers mods = {}) {
        const QPointF p = centre();
        QWheelEvent e(p, view.mapToGlobal(p), pixelDelta, angleDelta, Qt::NoButton, mods, phase, false);
        // Qt events start out accepted. Without clearing the flag, an event that the view had left
        // alone would also return true.
        e.setAccepted(false);
        QCoreApplication::sendEvent(&view, &e);
        return e.isAccepted();
    }
    void gesture(Qt::NativeGestureType type, double value) {
        const QPointF p = centre();
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, p, p, view.mapToGlobal(p), value,
                              QPointF());
        QCoreApplication::sendEvent(&view, &e);
    }
    void pen(QEvent::Type type, QPointF p, double pressure) {
        // Static because the tablet event keeps a pointer to its device. One object serves every
        // call and outlives the events.
        static const QPointingDevice stylus(QStringLiteral("stylus"), 42, QInputDevice::DeviceType::Stylus,
                                            QPointingDevice::PointerType::Pen,
                                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                                            1, 3);
        // Same rule as for the mouse: a move changes no button, and a release names the left
        // button while the held set is already empty.
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, &stylus, p, view.mapToGlobal(p), pressure, 0, 0, 0, 0, 0, {}, button, buttons);
        QCoreApplication::sendEvent(&view, &e);
    }
    void key(QEvent::Type type, bool autoRepeat = false) {
        QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QCoreApplication::sendEvent(&view, &e);
    }
    // Back to no wheel gesture without moving anything.
    void endGestures() {
        // State 2 is a zoom and ends with the touches; state 1 is a pan and ends with a wheel
        // event that has no phase. The zero deltas matter there, since a phaseless event with a
        // real delta is a wheel notch and zooms.
        if (view.movingState() == 2) gesture(Qt::EndNativeGesture, 0);
        if (view.movingState() == 1) wheel({}, {}, Qt::NoScrollPhase);
    }
};

// Where the picture's centre shows in the widget.
QPointF shownCentre(QBImageView& view) {
    const Rect f = view.zoomModel().layer().frame();
    return view.space().toWidget({f.minX() + f.width() / 2, f.minY() + f.height() / 2});
}

}  // namespace imageviewinputtests

using namespace imageviewinputtests;

TEST(ImageViewInput, WheelAndPinchTable) {
    Canvas canvas(bordered(600, 400), 1, QSize(400, 300));
    QBImageView& view = canvas.view();
    Input in{view};
    const QPoint none;
    struct Step {
        QPoint pixel, angle;
        Qt::ScrollPhase phase;
        Qt::KeyboardModifiers mods;
    };
    // The factor is relative to the scale right before the measured step, so zooming done by the
    // setup events does not count. In the momentum case the setup zooms, and the step itself is
    // expected to give 1.0. The state is movingState() afterwards: 0 none, 1 pan, 2 zoom.
    struct Case {
        const char* name;
        std::vector<Step> before;  // events that set the state up
        Step step;                 // the event measured
        double factor;             // the scale change it makes
        bool pans;
        int state;
    };
    // Both notches are measured from scale 1.0 and are not inverses: up gives 1.2 and down 0.8,
    // not 1/1.2. Alt matters while the fingers move; momentum with Alt neither zooms nor pans. The
    // last event of a pan still moves the picture by its own 5 points before the state clears.
    const Case cases[] = {
        {"notch up", {}, {none, {0, 120}, Qt::NoScrollPhase, {}}, 1.2, false, 0},
        {"notch down", {}, {none, {0, -120}, Qt::NoScrollPhase, {}}, 0.8, false, 0},
        {"trackpad pans", {}, {{10, -6}, none, Qt::ScrollUpdate, {}}, 1.0, true, 1},
        {"trackpad with Alt zooms", {}, {{0, 4}, none, Qt::ScrollUpdate, Qt::AltModifier}, 1.2, false, 2},
        {"momentum never zooms",
         {{{0, 4}, none, Qt::ScrollUpdate, Qt::AltModifier}},
         {{0, 4}, none, Qt::ScrollMomentum, Qt::AltModifier},
         1.0,
         false,
         2},
        {"Alt let go while zooming pans",
         {{{0, 4}, none, Qt::ScrollUpdate, Qt::AltModifier}},
         {{8, 0}, none, Qt::ScrollUpdate, {}},
         1.0,
         true,
         1},
        {"end of a trackpad pan", {{{5, 0}, none, Qt::ScrollUpdate, {}}}, {{5, 0}, none, Qt::ScrollEnd, {}}, 1.0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one view, so zoom and gesture state carry over; the momentum case, for
        // one, leaves state 2 behind. Both are reset before the setup events run.
        view.setScale(1.0);
        in.endGestures();
        ASSERT_EQ(view.movingState(), 0);
        for (const Step& s : c.before) in.wheel(s.pixel, s.angle, s.phase, s.mods);
        // Scale and position are read after the setup events, so the checks below see the effect
        // of the measured step alone.
        const double scale = view.currentScale();
        const Point position = view.zoomModel().layer().position;
        // Acceptance is expected even where the step changes nothing, as with momentum; otherwise
        // Qt could offer the event to a parent widget.
        EXPECT_TRUE(in.wheel(c.step.pixel, c.step.angle, c.step.phase, c.step.mods));
        EXPECT_NEAR(view.currentScale() / scale, c.factor, 1e-6);
        if (c.pans) {
            // Pixel deltas have y down and the layer has y up, hence the minus for y. The delta
            // {10, -6} moves the layer by +10 in x and +6 in y.
            const Point d{double(c.step.pixel.x()), double(c.step.pixel.y())};
            EXPECT_DOUBLE_EQ(view.zoomModel().layer().position.x, position.x + d.x);
            EXPECT_DOUBLE_EQ(view.zoomModel().layer().position.y, position.y - d.y);
        } else if (c.factor == 1.0) {
            // A zoom may shift the layer as well, so an unchanged position is demanded just for
            // steps that neither zoom nor pan.
            EXPECT_EQ(view.zoomModel().layer().position, position);
        }
        EXPECT_EQ(view.movingState(), c.state);
    }

    // Navigation off: the view takes the event and does nothing with it.
    in.endGestures();
    view.setNavigationEnabled(false);
    // Also the base for the pinch checks further down, which works because nothing in between may
    // change the scale.
    const double scale = view.currentScale();
    EXPECT_TRUE(in.wheel(none, {0, 120}, Qt::NoScrollPhase));
    EXPECT_TRUE(in.wheel({10, 10}, none, Qt::ScrollUpdate));
    EXPECT_EQ(view.currentScale(), scale);
    EXPECT_EQ(view.movingState(), 0);
    view.setNavigationEnabled(true);

    // A pinch below 0.01 only marks the zoom gesture; a larger one zooms;
    // the end of the touches clears it; a scroll without Alt then pans.
    in.gesture(Qt::ZoomNativeGesture, 0.005);
    EXPECT_EQ(view.currentScale(), scale);
    EXPECT_EQ(view.movingState(), 2);
    // The pinch value is added to 1, so 0.1 gives a factor of 1.1. The earlier 0.005 is not saved
    // up: with it the result would be about 1.105 and fail the tolerance.
    in.gesture(Qt::ZoomNativeGesture, 0.1);
    EXPECT_NEAR(view.currentScale() / scale, 1.1, 1e-6);
    const Point position = view.zoomModel().layer().position;
    // No end of the touches comes before this scroll: the pan has to take over directly from the
    // zoom state.
    in.wheel({6, 0}, none, Qt::ScrollUpdate);
    EXPECT_EQ(view.movingState(), 1);
    EXPECT_DOUBLE_EQ(view.zoomModel().layer().position.x, position.x + 6);
    in.endGestures();
    // This small pinch puts the view in state 2 without zooming. Without it the state would
    // already be 0 and the check after the end gesture would prove nothing.
    in.gesture(Qt::ZoomNativeGesture, 0.005);
    in.gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(view.movingState(), 0);
}

// The shift is measured in widget coordinates, so the same numbers are expected at every turn.
// That holds only if the view turns the pointer's delta into the layer's own axes before moving
// it.
TEST(ImageViewInput, DraggedPictureFollowsThePointerAtEveryTurn) {
    Canvas canvas(bordered(800, 800), 1, QSize(400, 400));
    QBImageView& view = canvas.view();
    Input in{view};
    auto& delegate = canvas.delegate();
    int announced = 0;
    QObject::connect(&view, &QBImageView::regionDidChange, [&] { ++announced; });
    for (double rotation : {0.0, 90.0, 180.0, 270.0}) {
        SCOPED_TRACE(rotation);
        view.setFrameCenterRotation(rotation);
        view.setScale(1.0);
        const QPointF before = shownCentre(view);
        const QPointF start(200, 200);
        // Read after the turn and the scale are set, because those calls can change the region and
        // announce it too.
        const int announcedBefore = announced;
        in.press(start);
        EXPECT_TRUE(view.isDragging());
        // Two moves, so that the view has to work from the previous position. Adding the distance
        // from the press each time would give 15 + 30 = 45 in x instead of 30.
        in.drag(start + QPointF(15, 0));
        in.drag(start + QPointF(30, -10));
        // During the drag the delegate hears where the region is, but the
        // region change (and its preview request) waits for the mouse-up.
        EXPECT_EQ(announced, announcedBefore);
        EXPECT_EQ(delegate.lastRegion(), view.visibleRegion());
        const QPointF after = shownCentre(view);
        EXPECT_NEAR(after.x() - before.x(), 30, 1e-9);
        EXPECT_NEAR(after.y() - before.y(), -10, 1e-9);
        // Released where the last move ended, so the mouse-up adds no movement and its one effect
        // here is the single announcement.
        in.release(start + QPointF(30, -10));
        EXPECT_FALSE(view.isDragging());
        EXPECT_EQ(announced, announcedBefore + 1);
    }
    view.setFrameCenterRotation(0);
    EXPECT_EQ(view.adjustedDeltaForDeltaPoint({3, 5}), Point(3, 5));
    view.setFrameCenterRotation(90);
    // A quarter turn maps (x, y) to (-y, x), so (3, 5) becomes (-5, 3). A wrong sign here would
    // make the picture run away from the pointer in the drags above.
    EXPECT_EQ(view.adjustedDeltaForDeltaPoint({3, 5}), Point(-5, 3));
}

TEST(ImageViewInput, StrokesClicksAndDoubleClicks) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    Input in{view};
    auto& delegate = canvas.delegate();
    using Events = std::vector<std::string>;
    const Rect f = view.frameForOverlayer();
    // Fixed positions, good as long as nothing pans or zooms. The far corner is canvas point (2,
    // 2), bottom-left and outside the picture.
    const QPointF centre = in.centre();
    const QPointF farCorner = in.at({2, 2});

    // Draw mode: begin, one point per event, end; a mouse paints at pressure 1.
    view.setMode(QBImageViewModeDraw);
    // The press yields both "begin" and the first point, the move yields the second, and the
    // release yields just "end". That makes two points from three events.
    in.press(centre);
    in.drag(centre + QPointF(10, 0));
    in.release(centre + QPointF(10, 0));
    EXPECT_EQ(delegate.events(), (Events{"begin", "point", "point", "end"}));
    ASSERT_EQ(delegate.points().size(), 2u);
    EXPECT_NEAR(delegate.points()[0].point.x, 0.5, 0.01);
    EXPECT_NEAR(delegate.points()[0].point.y, 0.5, 0.01);
    EXPECT_GT(delegate.points()[1].point.x, delegate.points()[0].point.x);
    EXPECT_EQ(delegate.points()[0].pressure, 1.0);
    // A pen paints at its own pressure.
    delegate.clearEvents();
    in.pen(QEvent::TabletPress, centre, 0.5);
    in.pen(QEvent::TabletMove, centre + QPointF(4, 4), 0.25);
    // The release has pressure 0 and must not become a third point, which would end the stroke
    // with an empty dab.
    in.pen(QEvent::TabletRelease, centre + QPointF(4, 4), 0);
    EXPECT_EQ(delegate.events(), (Events{"begin", "point", "point", "end"}));
    // Two and not four: clearing the delegate's events empties its points as well, so index 0 is
    // the first point since the last clear.
    ASSERT_EQ(delegate.points().size(), 2u);
    EXPECT_FLOAT_EQ(float(delegate.points()[0].pressure), 0.5f);
    EXPECT_FLOAT_EQ(float(delegate.points()[1].pressure), 0.25f);
    // After the pen lifts the factor is 1.0, not the 0.25 of the last point or the 0 of the
    // release.
    EXPECT_EQ(view.pressureFactor(), 1.0);
    // A press outside the action rectangle starts no stroke; the mouse-up still ends one.
    delegate.clearEvents();
    in.press(farCorner);
    EXPECT_FALSE(view.isDragging());
    in.release(farCorner);
    // A delegate therefore has to cope with an "end" that had no "begin".
    EXPECT_EQ(delegate.events(), (Events{"end"}));
    view.setMode(QBImageViewModeView);

    // An action click outside the picture stays armed; inside it reports 0..1 once.
    delegate.clearEvents();
    view.prepareForActionClick(QCursor(Qt::PointingHandCursor), std::make_shared<int>(7));
    in.click(farCorner);
    EXPECT_TRUE(view.isActionClickPending());
    EXPECT_TRUE(delegate.events().empty());
    // Canvas y goes up, so three quarters of the height is measured from the bottom and is
    // reported as 0.75, not 0.25.
    in.click(in.at({f.minX() + f.width() / 4, f.minY() + f.height() * 0.75}));
    EXPECT_FALSE(view.isActionClickPending());
    ASSERT_EQ(delegate.events(), (Events{"action"}));
    EXPECT_NEAR(delegate.points()[0].point.x, 0.25, 0.01);
    EXPECT_NEAR(delegate.points()[0].point.y, 0.75, 0.01);
    // The action is used up by now, so this click in view mode adds no event and the count stays
    // at 1.
    in.click(centre);
    EXPECT_EQ(delegate.events().size(), 1u);

    // Right click and Control-click, inside and outside; none in crop mode.
    delegate.clearEvents();
    // The report comes at the press; no right-button release is sent. For the Control-click below,
    // the release must add nothing, which is why three presses give exactly three events.
    in.press(centre, {}, Qt::RightButton);
    in.press(farCorner, {}, Qt::RightButton);
    in.press(centre, Qt::ControlModifier);
    in.release(centre);
    EXPECT_EQ(delegate.events(), (Events{"right-inside", "right-outside", "right-inside"}));
    EXPECT_FALSE(view.isDragging());
    view.setMode(QBImageViewModeCrop);
    delegate.clearEvents();
    in.press(centre, Qt::ControlModifier);
    in.press(centre, {}, Qt::RightButton);
    EXPECT_TRUE(delegate.events().empty());
    view.setMode(QBImageViewModeView);

    // A double click goes from fit to 100 % and back.
    ASSERT_TRUE(view.isFit());
    in.doubleClick(centre);
    // 100 % means that currentScale() times contentsScale() is 1, so currentScale() alone can
    // differ from 1 here.
    EXPECT_DOUBLE_EQ(view.currentScale() * view.contentsScale(), 1.0);
    EXPECT_FALSE(view.isFit());
    // The centre is asked for again because the first double click changed the zoom and may have
    // moved the picture.
    in.doubleClick(in.centre());
    EXPECT_TRUE(view.isFit());
}

TEST(ImageViewInput, SpaceBarMovesWhileHeld) {
    Canvas canvas(bordered(600, 400));
    QBImageView& view = canvas.view();
    Input in{view};
    auto& delegate = canvas.delegate();
    const QPointF centre = in.centre();

    // Over another place of the screen the space bar does nothing.
    view.setMode(QBImageViewModeDraw);
    // A key event carries no position, so the pointer has to be placed before the key is sent.
    Canvas::pointAt(view, {-500, -500});
    in.key(QEvent::KeyPress);
    EXPECT_EQ(view.mode(), QBImageViewModeDraw);

    Canvas::pointAt(view, view.space().fromWidget(centre));
    in.key(QEvent::KeyPress);
    EXPECT_EQ(view.mode(), QBImageViewModeMove);
    EXPECT_TRUE(view.isMoveEnabledBySpacebar());
    in.key(QEvent::KeyPress, true);  // held: repeats change nothing
    // A held key can produce releases marked as repeats. Taking one for the real release would
    // drop out of move mode while the key is still down.
    in.key(QEvent::KeyRelease, true);
    EXPECT_EQ(view.mode(), QBImageViewModeMove);
    int announced = delegate.regionUpdates();
    in.key(QEvent::KeyRelease);
    EXPECT_EQ(view.mode(), QBImageViewModeDraw);
    // Leaving move mode reports the region once, although nothing was dragged.
    EXPECT_EQ(delegate.regionUpdates(), announced + 1);

    // Released during a drag: move mode lasts until the mouse-up.
    delegate.clearEvents();
    in.key(QEvent::KeyPress);
    in.press(centre);
    in.drag(centre + QPointF(5, 5));
    // The flag and the mode part here: the flag falls with the key, while the mode waits for the
    // mouse-up so that the drag does not turn into a stroke halfway.
    in.key(QEvent::KeyRelease);
    EXPECT_EQ(view.mode(), QBImageViewModeMove);
    EXPECT_FALSE(view.isMoveEnabledBySpacebar());
    announced = delegate.regionUpdates();
    in.release(centre + QPointF(5, 5));
    EXPECT_EQ(view.mode(), QBImageViewModeDraw);
    // Ending the drag and leaving move mode coincide in this release, yet the region is reported
    // once, not twice.
    EXPECT_EQ(delegate.regionUpdates(), announced + 1);
    EXPECT_TRUE(delegate.events().empty());  // a pan, not a stroke

    // Held through the mouse-up: still moving until the key goes up.
    in.key(QEvent::KeyPress);
    in.press(centre);
    in.release(centre);
    // The mirror case: the mouse-up ends the drag but not the mode, because the key is still down.
    EXPECT_EQ(view.mode(), QBImageViewModeMove);
    in.key(QEvent::KeyRelease);
    EXPECT_EQ(view.mode(), QBImageViewModeDraw);
}

TEST(ImageViewInput, PreviewRequestFollowsTheLastRegionChange) {
    Canvas canvas(bordered(600, 400), 1, QSize(400, 300));
    QBImageView& view = canvas.view();
    Input in{view};
    auto& delegate = canvas.delegate();
    ASSERT_TRUE(canvas.waitShown(view));
    view.setScale(1.0);
    // The zoom asks for a preview of its own. Waiting until it is shown keeps that request out of
    // the count taken next.
    ASSERT_TRUE(canvas.waitShown(view));

    // Ten pans in a row: one request, no earlier than 200 ms after the last.
    const int requests = delegate.previewRequests();
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        // The deltas alternate between -3 and 3 and add up to zero. The request is still expected,
        // so it depends on the region having changed, not on where it ends up.
        in.wheel({i % 2 ? 3 : -3, 0}, {}, Qt::ScrollUpdate);
        // Restarted after each pan, so the time checked below runs from the last one.
        sinceLast.start();
    }
    EXPECT_FALSE(view.isPreviewShown());
    EXPECT_EQ(delegate.previewRequests(), requests);
    ASSERT_TRUE(uitest::waitUntil([&] { return delegate.previewRequests() > requests; }));
    EXPECT_GE(sinceLast.elapsed(), 200);
    ASSERT_TRUE(uitest::waitUntil([&] { return view.isPreviewShown(); }));
    // Gives a surplus request time to arrive; without the wait the exact count could pass too
    // early.
    uitest::settle();
    EXPECT_EQ(delegate.previewRequests(), requests + 1);

    // What a preview arriving does, per mode, with and without a drag.
    struct Case {
        QBImageViewMode mode;
        bool drag;
        bool held, shown;
    };
    // A drag in view or move mode pans, and a preview arriving meanwhile is dropped. In draw mode
    // a drag is a stroke that leaves the region where it is, so the preview is kept and shown.
    const Case cases[] = {
        {QBImageViewModeView, false, true, true}, {QBImageViewModeView, true, false, false},
        {QBImageViewModeMove, false, true, false}, {QBImageViewModeMove, true, false, false},
        {QBImageViewModeDraw, false, true, true},  {QBImageViewModeDraw, true, true, true},
        {QBImageViewModeCrop, false, true, false},
    };
    const auto preview = delegate.previewFor(&view);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.drag ? " dragging" : ""));
        // The mode comes first and the old preview is cleared after it, so whatever is held later
        // can come only from this case's own preview.
        view.setMode(c.mode);
        view.setPreviewImage(nullptr);
        // A press is enough to count as dragging; no move is needed. The assertion below guards
        // this, since without a drag the case would test the wrong row.
        if (c.drag) in.press(in.centre());
        ASSERT_EQ(view.isDragging(), c.drag);
        view.setPreviewImage(preview);
        EXPECT_EQ(view.previewImage() != nullptr, c.held);
        EXPECT_EQ(view.isPreviewShown(), c.shown);
        // The drag ends before the mode changes, so the next case starts with no button down.
        if (c.drag) in.release(in.centre());
        view.setMode(QBImageViewModeView);
    }
    // Crop mode asks for no preview at all.
    view.setMode(QBImageViewModeCrop);
    // Lets requests still due from the mode switches above arrive before the count is read.
    uitest::settle();
    const int inCrop = delegate.previewRequests();
    view.zoomIn();
    // Longer than the 200 ms delay tested above, so a request caused by the zoom would have been
    // counted by now.
    QTest::qWait(300);
    EXPECT_EQ(delegate.previewRequests(), inCrop);
    view.setMode(QBImageViewModeView);
}
