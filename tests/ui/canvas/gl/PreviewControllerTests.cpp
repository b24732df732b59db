// The preview controller on a real layer stack: binding, compare layouts,
// turned frames, previews made stale by a region change, and pixel probes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QOpenGLContext>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/support/UiTestSupport.h"

namespace {

using umbrix::Rect;

// White with a black square whose lower-left corner is at 3/4, 1/4 of a
// 240 x 160 picture (y from the top), so a misplaced or mirrored copy shows.
std::shared_ptr<QBImage> featurePicture() {
    const int w = 240, h = 160;
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) {
            // The dark pixels fill columns 170 to 199 and rows 20 to 49, so their middle is near
            // 185, 35. That is off centre on both axes, and the pixel probes below compare against
            // 185 / 240 and 35 / 160.
            const bool feature = x >= 170 && x < 200 && y >= 20 && y < 50;
            const float v = feature ? 0.0f : 1.0f;
            // The first float of a pixel stays 1 for black and white alike; the shade is in the
            // other three, which is why later checks read index 1 and not 0.
            p[0] = 1.0f;
            p[1] = p[2] = p[3] = v;
        }
    return image;
}

// Members are destroyed in reverse order, so the fixture's hold on the stack ends before the
// controller goes. TearDown runs earlier still, while both exist.
struct PreviewController : ::testing::Test {
    QBPreviewController preview;
    std::shared_ptr<QBLayerController> stack;

    void SetUp() override {
        // The coordinator is shared by the whole process, so an active layer left by an earlier
        // test would otherwise reach into this one. It is reset before the new stack is made.
        QBLayerCoordinator::resetSharedCoordinator();
        stack = QBLayerController::create();
    }
    void TearDown() override { QBLayerCoordinator::resetSharedCoordinator(); }

    // The picture in the stack, its first layer active (so renders answer), bound.
    void bindWithImage() {
        // Picture and active layer are in place before the controller sees the stack. Tests of
        // what happens when the picture arrives after binding must call setLayerController
        // themselves.
        stack->setImage(featurePicture());
        QBLayerCoordinator::activateLayer(stack->layers().front());
        preview.setLayerController(stack);
    }

    // The default size is odd in both directions on purpose of the layout table, which relies on
    // how the halves of 801 and 601 are rounded.
    QWidget* show(QSize size = QSize(801, 601)) {
        QWidget* w = preview.view();
        w->resize(size);
        w->move(0, 0);
        w->show();
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a widget.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
};

// Widget geometry counts y downwards from the parent's top, the expected layout rectangles count
// it upwards from the bottom. In a parent 601 high, a widget at y 301 with height 300 gives 601 -
// 301 - 300 = 0, the bottom edge.
Rect widgetRectAsCanvas(QWidget* w, double parentHeight) {
    const QRect g = w->geometry();
    return Rect(g.x(), parentHeight - g.y() - g.height(), g.width(), g.height());
}

TEST_F(PreviewController, BindingHidesViewsUntilAnImageAndRebindingChangesNothing) {
    show();
    // The stack is still empty here, so both views have to stay hidden even though the area around
    // them is on screen.
    preview.setLayerController(stack);
    EXPECT_FALSE(preview.mainImageView()->isVisible());
    EXPECT_FALSE(preview.compareImageView()->isVisible());

    stack->setImage(featurePicture());
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->isVisible(); }));
    preview.setMode(QBPreviewController::SideBySide);
    EXPECT_TRUE(preview.compareImageView()->isVisible());
    // The main view must already hold a picture before the rebind, or the later check that its
    // contents survive would prove nothing.
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.mainImageView()->hasContents(); }));

    // Taken once the views have settled. Binding the same stack again must neither add observers
    // nor start a new region generation, as either would show up against these two numbers.
    const std::size_t observers = umbrix::NotificationCenter::defaultCenter().observerCount();
    const quint64 generation = preview.regionGeneration();
    preview.setLayerController(stack);
    EXPECT_EQ(umbrix::NotificationCenter::defaultCenter().observerCount(), observers);
    EXPECT_EQ(preview.regionGeneration(), generation);
    EXPECT_TRUE(preview.mainImageView()->hasContents());
    EXPECT_TRUE(preview.mainImageView()->isVisible());

    // Unbinding stops every observation of the stack.
    preview.setLayerController(nullptr);
    // The count covers the whole process, so it is compared with the earlier snapshot: unbinding
    // takes away exactly five registrations. A new observation of the stack in the controller
    // changes this number.
    EXPECT_EQ(umbrix::NotificationCenter::defaultCenter().observerCount(), observers - 5);
}

// The main window binds before its canvas area is laid out: the picture
// fits the area once it is shown.
TEST_F(PreviewController, BindingBeforeTheAreaIsShownFitsItOnceShown) {
    // Binding comes before show() here, the reverse of most tests in this fixture, so the first
    // fit cannot rely on the final size of the area.
    bindWithImage();
    show();
    QBImageView* main = preview.mainImageView();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->hasContents(); }, 20000));
    uitest::settle();
    EXPECT_TRUE(main->isFit());
    const Rect f = main->zoomModel().layer().frame();
    // 240 x 160 in 801 x 601: the width rules.
    EXPECT_GT(f.width(), 600);
}

TEST_F(PreviewController, LayoutTableWithQuarterTurnsSwapsFramesAboutTheirCentres) {
    QWidget* w = show();
    bindWithImage();
    const double h = w->height();
    struct Case {
        signed char mode;
        Rect main, compare, separator;
    };
    // Two points go to the separator and each half is rounded up: (801 - 2) / 2 = 399.5 becomes
    // 400, and (601 - 2) / 2 = 299.5 becomes 300. The second pane therefore ends one point past
    // the area, at 802 or 602. The main view is on the right in mode 1 and at the bottom in mode
    // 2.
    const Case cases[] = {
        {0, Rect(0, 0, 801, 601), Rect(0, 0, 801, 601), Rect()},
        {1, Rect(402, 0, 400, 601), Rect(0, 0, 400, 601), Rect(400, 0, 2, 601)},
        {2, Rect(0, 0, 801, 300), Rect(0, 302, 801, 300), Rect(0, 300, 801, 2)},
    };
    for (int orientation : {1, 6, 8}) {
        stack->setOrientation(orientation);
        // The new orientation may reach the view only after events have run, and the frame sizes
        // checked below depend on it.
        uitest::waitUntil([&] {
            return preview.mainImageView()->frameCenterRotation() ==
                   QBPreviewController::rotationForOrientation(orientation);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " mode " << int(c.mode));
            preview.setMode(c.mode);
            EXPECT_EQ(widgetRectAsCanvas(preview.mainImageView(), h), c.main);
            // In mode 0 the geometry of the compare view and separator is not compared, but the
            // compare view's frame is still checked below and must cover the full area.
            if (c.mode != 0) {
                EXPECT_EQ(widgetRectAsCanvas(preview.compareImageView(), h), c.compare);
                EXPECT_EQ(widgetRectAsCanvas(preview.separatorView(), h), c.separator);
                EXPECT_TRUE(preview.separatorView()->isVisible());
            } else {
                EXPECT_FALSE(preview.separatorView()->isVisible());
                EXPECT_FALSE(preview.afterLabel()->isVisible());
            }
            for (auto [view, r] : {std::pair{preview.mainImageView(), c.main},
                                   std::pair{preview.compareImageView(), c.compare}}) {
                // A quarter turn swaps the frame's sides and keeps its centre. For the main view
                // in mode 1 the centre is 602, 300.5; turned, the frame is 601 x 400 and starts at
                // 301.5, 100.5. The widget's own geometry does not change.
                const Rect f = preview.frameOfImageView(view);
                // Orientations 6 and 8 are both quarter turns, in opposite directions, so one swap
                // of width and height covers them.
                const bool turned = orientation != 1;
                EXPECT_EQ(f.width(), turned ? r.height() : r.width());
                EXPECT_EQ(f.height(), turned ? r.width() : r.height());
                EXPECT_DOUBLE_EQ(f.minX() + f.width() / 2, r.minX() + r.width() / 2);
                EXPECT_DOUBLE_EQ(f.minY() + f.height() / 2, r.minY() + r.height() / 2);
            }
        }
    }
}

TEST_F(PreviewController, LastCompareModeKeepsTheLastNonZeroModeLeftAndModesFadeIn) {
    show();
    EXPECT_EQ(preview.lastCompareMode(), 1);
    // The value is written when a compare mode is left, not when it is entered: going from 0 to 2
    // keeps the starting 1, going back to 0 stores 2, and the later step from 0 to 1 leaves that 2
    // alone.
    preview.setMode(2);
    EXPECT_EQ(preview.lastCompareMode(), 1);
    preview.setMode(0);
    EXPECT_EQ(preview.lastCompareMode(), 2);
    // Checked before any events run, because the fade starts at 0 inside setMode and then climbs
    // with time.
    EXPECT_EQ(preview.fadeOpacity(), 0.0);
    EXPECT_TRUE(uitest::waitUntil([&] { return preview.fadeOpacity() == 1.0; }));
    preview.setMode(1);
    EXPECT_EQ(preview.lastCompareMode(), 2);
}

TEST_F(PreviewController, StateAnswerRequestedBeforeARegionRequestIsDropped) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    // The first preview after binding has to land before the view is cleared below, so that it is
    // not taken for one of the answers under test.
    ASSERT_TRUE(uitest::waitUntil([&] { return main->isPreviewShown(); }, 60000));

    // Alone, a state answer reaches the main view.
    main->setPreviewImage(nullptr);
    preview.stateChanged();
    // The view was cleared just before the call, so any image found here came from an answer that
    // arrived since.
    ASSERT_TRUE(uitest::waitUntil([&] { return main->previewImage() != nullptr; }, 60000));

    // Followed by a region request, it is dropped and the region answer comes.
    main->setPreviewImage(nullptr);
    preview.stateChanged();
    std::shared_ptr<QBImage> regionAnswer;
    // The region answer goes to this callback, not into the view. That separates the two answers:
    // if the view's preview becomes non-null, the state answer got through.
    preview.imageViewGenerateNewPreview(main, [&](std::shared_ptr<QBImage> image) { regionAnswer = image; });
    ASSERT_TRUE(uitest::waitUntil([&] { return regionAnswer != nullptr; }, 60000));
    // The condition never holds, so this just runs the event loop for the full time and gives a
    // late state answer its chance to arrive.
    uitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(main->previewImage(), nullptr);
    // Dropping an answer must not leave its request waiting in the stack.
    EXPECT_EQ(stack->waitingRequestCount(), 0u);
}

TEST_F(PreviewController, GeneratedImagesWithoutThumbnailChangeNothing) {
    show();
    bindWithImage();
    auto thumb = QBImage::createWithSize(4, 4);
    preview.thumbChanged(thumb);
    EXPECT_EQ(preview.thumbnail(), thumb);
    // The size comes from the 240 x 160 picture in the stack, not from the 4 x 4 thumbnail handed
    // in.
    EXPECT_EQ(preview.thumbnailOriginalSize().width, 240);
    // Posted by hand with the stack as sender, while the stack has made no thumbnail to go with
    // it. The one set above must stay, and the comparison is by pointer, so an equal copy would
    // fail too.
    umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerDidGenerateImagesNotification, stack.get());
    uitest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(preview.thumbnail(), thumb);
}

// The centre of the black square relative to the picture as shown (the
// bounding box of its white pixels), y from the top.
QPointF featureCentre(const QImage& frame) {
    // The first pass finds the box around the bright pixels and the second averages the dark ones
    // inside it, so the result does not depend on scale or position in the view. The surroundings
    // must not be brighter than 200, or they would widen the box. A frame with no bright pixels
    // leaves x1 at -1 and returns -1, -1.
    int x0 = frame.width(), y0 = frame.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 200) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                                                y1 = std::max(y1, y);
    if (x1 <= x0 || y1 <= y0) return {-1, -1};
    // Dark pixels count only within the box, so a dark backdrop around the picture does not pull
    // the average outwards.
    double sx = 0, sy = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (qGray(frame.pixel(x, y)) < 50) sx += x, sy += y, ++n;
    if (n == 0) return {-1, -1};
    // Both ends of the box are inside it, hence the + 1. At 1:1 the box is 0 to 239 and the dark
    // columns average 184.5, giving 184.5 / 240 = 0.769, well within 0.02 of the 185 / 240 the
    // probes expect.
    return {(sx / n - x0) / (x1 - x0 + 1), (sy / n - y0) / (y1 - y0 + 1)};
}

TEST_F(PreviewController, PixelProbesOfTheCompareLayouts) {
    QWidget* w = show();
    bindWithImage();
    for (signed char mode : {1, 2}) {
        SCOPED_TRACE(int(mode));
        preview.setMode(mode);
        QBImageView* main = preview.mainImageView();
        QBImageView* compare = preview.compareImageView();
        QPointF a, b;
        // The two views may get their pictures at different times, so they are grabbed together
        // until they agree. Testing for x above 0 rules out the -1 that means no square was found;
        // two empty views would otherwise agree at once.
        const bool same = uitest::waitUntil(
            [&] {
                a = featureCentre(main->grabFramebuffer().convertToFormat(QImage::Format_RGB32));
                b = featureCentre(compare->grabFramebuffer().convertToFormat(QImage::Format_RGB32));
                return a.x() > 0 && b.x() > 0 && std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
            },
            20000);
        EXPECT_TRUE(same) << a.x() << "," << a.y() << " vs " << b.x() << "," << b.y();
        // Where it is in the picture: x 185 / 240, y 35 / 160 from the top.
        EXPECT_NEAR(a.x(), 185.0 / 240, 0.02);
        EXPECT_NEAR(a.y(), 35.0 / 160, 0.02);

        // Grabbing the whole area takes in the separator and label as well, and their geometry,
        // being relative to the parent, can index the shot directly.
        const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect sep = preview.separatorView()->geometry();
        const QColor c = shot.pixelColor(sep.center());
        EXPECT_NEAR(c.red(), 226, 2);
        EXPECT_NEAR(c.green(), 183, 2);
        EXPECT_NEAR(c.blue(), 95, 2);

        // "After" sits in the top-right corner of the main view, or just
        // under the separator, and draws white text.
        const QRect after = preview.afterLabel()->geometry();
        EXPECT_TRUE(main->geometry().contains(after));
        // QRect::right() is the last column inside the rectangle, so the two edges compare without
        // correction. The label stops two points short of the view's edge in mode 1 and is flush
        // with it in mode 2.
        EXPECT_EQ(after.right(), main->geometry().right() - (mode == 1 ? 2 : 0));
        // The white picture does not reach this corner: fitted to 400 x 601 it is at most about
        // 267 high, and fitted to 801 x 300 at most 450 wide, centred in both. Bright pixels in
        // the label's rectangle are therefore its text.
        int white = 0;
        for (int y = after.top(); y <= after.bottom(); ++y)
            for (int x = after.left(); x <= after.right(); ++x) white += qGray(shot.pixel(x, y)) > 240;
        EXPECT_GT(white, 10);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tools and callbacks

void sendMouse(QWidget* view, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The button argument is the one that changed, so moves pass NoButton; buttons are those held
    // after the event, so a release passes none. sendEvent delivers before it returns, which lets
    // the event live on the stack and the caller check results at once.
    QMouseEvent e(type, p, view->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &e);
}

// Where a canvas point of the main view's picture is, in widget points.
QPointF pictureCentre(QBImageView* view) {
    // The frame is in the view's own space, and space() turns its middle into the widget points
    // that mouse events need. It has to be asked again after a zoom or a resize.
    const Rect f = view->zoomModel().layer().frame();
    return view->space().toWidget({f.minX() + f.width() / 2, f.minY() + f.height() / 2});
}

TEST_F(PreviewController, ActionStateTable) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    std::vector<bool> handle;
    preview.gradientHandleHook = [&](bool shown) { handle.push_back(shown); };
    preview.setMode(QBPreviewController::TopAndBottom);
    // Zoomed away from the fit first, so that the gradient state's return to the fit is a visible
    // change.
    main->setScale(2.0);
    ASSERT_FALSE(main->isFit());

    // handleCalls is the whole list of hook calls so far, not those of one step. Repeating {true,
    // false} in the later rows says that the hook was not called again.
    struct Step {
        signed char state;
        QBImageViewMode viewMode;
        bool navigation;
        signed char compareMode;
        std::vector<bool> handleCalls;
    };
    // From compare mode 2: the gradient state leaves it with the fade; crop
    // after it keeps navigation off; none gives it back; unknown values
    // change nothing.
    const Step steps[] = {
        {3, QBImageViewModeView, false, 0, {true}},
        {4, QBImageViewModeCrop, false, 0, {true, false}},
        {0, QBImageViewModeView, true, 0, {true, false}},
        {1, QBImageViewModeDraw, true, 0, {true, false}},
        {2, QBImageViewModeDraw, true, 0, {true, false}},
        {9, QBImageViewModeDraw, true, 0, {true, false}},
    };
    // The steps share one controller and each starts from the state the row before left, so their
    // order is part of the test.
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.state));
        preview.setActionState(s.state);
        // The value 9 is stored as given, although the view mode, navigation and hook calls stay
        // as state 2 left them.
        EXPECT_EQ(preview.actionState(), s.state);
        EXPECT_EQ(main->mode(), s.viewMode);
        EXPECT_EQ(main->navigationEnabled(), s.navigation);
        EXPECT_EQ(preview.mode(), s.compareMode);
        // Entering state 3 leaves mode 2, which stores the 2. The later steps start from mode 0
        // and so do not overwrite it.
        EXPECT_EQ(preview.lastCompareMode(), 2);
        EXPECT_EQ(handle, s.handleCalls);
        if (s.state == 3) {
            EXPECT_TRUE(main->isFit());
            EXPECT_EQ(preview.fadeOpacity(), 0.0);
            EXPECT_FALSE(preview.compareImageView()->isVisible());
        }
    }

    // Crop from a compare layout leaves it too.
    preview.setActionState(0);
    preview.setMode(QBPreviewController::SideBySide);
    // Leaving side by side stores 1 over the 2 from the table and starts the fade again from 0.
    preview.setActionState(4);
    EXPECT_EQ(preview.mode(), 0);
    EXPECT_EQ(preview.lastCompareMode(), 1);
    EXPECT_EQ(preview.fadeOpacity(), 0.0);
}

TEST_F(PreviewController, ZoomCommandsAreIgnoredInTheGradientState) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    std::vector<int> reported;
    preview.zoomCallback = [&](int percent) { reported.push_back(percent); };
    preview.setZoom(250);
    EXPECT_DOUBLE_EQ(main->zoomModel().scale(), 2.5);
    ASSERT_FALSE(reported.empty());
    // Only the last report is compared, as one zoom may report more than once on the way.
    EXPECT_EQ(reported.back(), 250);

    preview.setActionState(QBPreviewController::ActionGradient);
    // Read after the state change, since entering the gradient state fits the picture and discards
    // the 2.5 set above.
    const double fitted = main->zoomModel().scale();
    ASSERT_TRUE(main->isFit());
    const std::function<void()> commands[] = {[&] { preview.setZoom(300); }, [&] { preview.zoomIn(); },
                                              [&] { preview.zoomOut(); }, [&] { preview.actualSize(); },
                                              [&] { preview.fitToScreen(); },
                                              // The navigator's scale and pan.
                                              [&] { preview.zoomViewControllerDidChangeScale(nullptr, 2.0); },
                                              [&] { preview.zoomViewControllerDidMoveRegionBy(nullptr, {30, 20}); }};
    // A pan changes neither the scale nor, perhaps, the fit flag, so the layer's position is
    // watched as well. It is compared exactly: an ignored command must not touch it even by
    // rounding.
    const umbrix::Point position = main->zoomModel().layer().position;
    for (const auto& command : commands) {
        command();
        EXPECT_EQ(main->zoomModel().scale(), fitted);
        EXPECT_TRUE(main->isFit());
        EXPECT_EQ(main->zoomModel().layer().position, position);
    }

    preview.setActionState(QBPreviewController::ActionNone);
    // The same commands work again outside the gradient state, which shows that the state was what
    // held them back.
    preview.actualSize();
    EXPECT_DOUBLE_EQ(main->zoomModel().scale(), 1.0);
    preview.zoomIn();
    EXPECT_GT(main->zoomModel().scale(), 1.0);
    preview.fitToScreen();
    EXPECT_TRUE(main->isFit());
}

TEST_F(PreviewController, DrawingCallbacksCarryTheirArgumentsExactly) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();

    // Without blocks: the arrow and no radius.
    EXPECT_EQ(preview.cursorForDrawingInImageView(main).shape(), Qt::ArrowCursor);
    EXPECT_EQ(preview.brushRadiusForDrawingInImageView(main), 0.0);
    preview.cursorCallback = [] { return QCursor(Qt::PointingHandCursor); };
    preview.radiusRequestCallback = [] { return 12.5; };
    EXPECT_EQ(preview.cursorForDrawingInImageView(main).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(preview.brushRadiusForDrawingInImageView(main), 12.5);

    struct Call {
        int phase;
        double x, y, scale, pressure;
    };
    std::vector<Call> calls;
    preview.drawCallback = [&](int phase, double x, double y, double scale, double pressure) {
        calls.push_back({phase, x, y, scale, pressure});
    };
    preview.setActionState(QBPreviewController::ActionBrush);
    // Widget y runs downwards, so the second point is 20 to the right of the first and 10 above
    // it.
    const QPointF a = pictureCentre(main), b = a + QPointF(20, -10);
    sendMouse(main, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    sendMouse(main, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    sendMouse(main, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);

    // An ASSERT, because the loop below indexes four entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(calls.size(), 4u);
    const umbrix::Point ra = main->relativePointForPosition(a, true), rb = main->relativePointForPosition(b, true);
    // The press makes two calls, a start (phase 0) and a first point; the move adds one point, and
    // the release ends the stroke (phase 2) without adding another. Start and end carry no
    // position, scale 1 and pressure 0, while mouse points have pressure 1.
    const Call expected[] = {{0, 0, 0, 1.0, 0.0},
                             {1, ra.x, ra.y, main->currentScale(), 1.0},
                             {1, rb.x, rb.y, main->currentScale(), 1.0},
                             {2, 0, 0, 1.0, 0.0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].phase, expected[i].phase);
        EXPECT_DOUBLE_EQ(calls[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(calls[i].y, expected[i].y);
        EXPECT_DOUBLE_EQ(calls[i].scale, expected[i].scale);
        EXPECT_DOUBLE_EQ(calls[i].pressure, expected[i].pressure);
    }
    // The centre of the picture is its middle; points are per image pixel.
    EXPECT_NEAR(calls[1].x, 0.5, 0.01);
    EXPECT_NEAR(calls[1].y, 0.5, 0.01);
    // Fitted by width, the picture shows at no more than 801 / 240, about 3.34 points for each of
    // its pixels.
    EXPECT_LT(calls[1].scale, 4.0);
}

TEST_F(PreviewController, ClicksReachTheirCallbacks) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();

    std::vector<bool> rightClicks;
    preview.backgroundClickCallback = [&](QMouseEvent* e, bool inside) {
        EXPECT_EQ(e->button(), Qt::RightButton);
        rightClicks.push_back(inside);
    };
    QTest::mouseClick(main, Qt::RightButton, {}, pictureCentre(main).toPoint());
    // Fitted to 801 wide the picture is about 534 high, which leaves some 33 points above it, so
    // row 3 is outside.
    QTest::mouseClick(main, Qt::RightButton, {}, QPoint(3, 3));  // the band above the fitted picture
    EXPECT_EQ(rightClicks, (std::vector<bool>{true, false}));

    // A point pick: crosshair until the click, then the context and the point.
    auto context = std::make_shared<int>(7);
    // The context travels as shared_ptr<void>, so the controller need not know its type. The later
    // comparison is by pointer: the very same object has to come back.
    std::shared_ptr<void> received;
    // Starts outside the 0 to 1 range of relative points, so a callback that never ran cannot pass
    // for a pick.
    umbrix::Point point{-1, -1};
    preview.actionClickCallback = [&](const std::shared_ptr<void>& c, umbrix::Point p) {
        received = c;
        point = p;
    };
    preview.pickCenter(context);
    EXPECT_EQ(main->cursorForCurrentState().shape(), Qt::CrossCursor);
    QTest::mouseClick(main, Qt::LeftButton, {}, pictureCentre(main).toPoint());
    EXPECT_EQ(received, context);
    EXPECT_NEAR(point.x, 0.5, 0.01);
    EXPECT_NEAR(point.y, 0.5, 0.01);
    // A pick lasts for one click and is then used up.
    EXPECT_FALSE(main->isActionClickPending());

    // Crops the view reports pass on as they are.
    auto crop = QBCropDescription::descriptionForImageSize({240, 160});
    crop->setRotation(0.25);
    double rotation = 0;
    preview.cropCallback = [&](const QBCropDescription& d) { rotation = d.rotation(); };
    // Called directly, as the view would do it. The 0.25 is exact in binary and is passed on
    // without arithmetic, so plain equality holds.
    preview.imageViewDidModifyCropDescription(main, *crop);
    EXPECT_EQ(rotation, 0.25);
}

TEST_F(PreviewController, MoveModeActsOnTheMainView) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    preview.setMoveModeEnabled(true);
    EXPECT_EQ(main->mode(), QBImageViewModeMove);
    EXPECT_TRUE(preview.isMoveModeEnabled());
    preview.setMoveModeEnabled(false);
    EXPECT_EQ(main->mode(), QBImageViewModeView);
    EXPECT_FALSE(preview.isMoveModeEnabled());
}

// Records which view asks for the unprocessed cut.
struct RecordingPreviewController : QBPreviewController {
    std::vector<QBImageView*> asked;
    std::shared_ptr<QBImage> originalPreviewImageForImageView(QBImageView* view) override {
        asked.push_back(view);
        return QBPreviewController::originalPreviewImageForImageView(view);
    }
};

// Not built on the fixture, whose controller is the plain class; hence the coordinator resets at
// both ends.
TEST(PreviewControllerQuickCompare, ActsOnTheMainViewAloneAndOnTheCompareViewInLayouts) {
    QBLayerCoordinator::resetSharedCoordinator();
    RecordingPreviewController preview;
    auto stack = QBLayerController::create();
    stack->setImage(featurePicture());
    QBLayerCoordinator::activateLayer(stack->layers().front());
    QWidget* w = preview.view();
    w->resize(801, 601);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    preview.setLayerController(stack);
    // Quick compare shows the unprocessed cut, so there has to be one before it is switched on.
    ASSERT_TRUE(uitest::waitUntil([&] { return stack->cutImage() != nullptr; }, 60000));

    QBImageView* main = preview.mainImageView();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->isPreviewShown(); }, 60000));
    const std::shared_ptr<QBImage> processed = main->previewImage();
    for (signed char mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        preview.setMode(mode);
        QBImageView* target = mode == 0 ? main : preview.compareImageView();
        // Cleared after the mode change, so the list holds just what switching on quick compare
        // asks for: one request, from one view.
        preview.asked.clear();
        preview.setQuickPreviewEnabled(true);
        EXPECT_EQ(preview.asked, std::vector<QBImageView*>{target});
        if (mode == 0) {
            // The cut shows while the processed preview stays held, and comes back.
            EXPECT_TRUE(main->isPreviewShown());
            EXPECT_EQ(main->previewImage(), processed);
        }
        preview.setQuickPreviewEnabled(false);
        if (mode == 0) {
            EXPECT_EQ(main->previewImage(), processed);
            EXPECT_TRUE(main->isPreviewShown());
        }
    }
    // Unbound while both objects are alive. The stack is declared after the controller and would
    // otherwise be the first of the two to go.
    preview.setLayerController(nullptr);
    QBLayerCoordinator::resetSharedCoordinator();
}

// Quick compare reads the cut image while the processing queue replaces it
// for each new region: every copy is one whole cut, never a mix.
TEST_F(PreviewController, QuickCompareCopiesAreWholeWhileRegionsChange) {
    auto image = QBImage::createWithSize(200, 100);
    float* p = image->data();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x, p += 4) {
            // One flat value on each side of column 100. The regions below cover columns 0 to 79
            // and 120 to 199, so they stay 20 columns clear of the edge and each cut has a single
            // value throughout.
            const float v = x < 100 ? 0.25f : 0.75f;
            p[0] = 1.0f;
            p[1] = p[2] = p[3] = v;
        }
    stack->setImage(image);
    preview.view();
    preview.setLayerController(stack);
    // The two cuts differ in size as well as value: 80 x 100 becomes 48 x 60 or 40 x 50. The width
    // of a copy thus tells which region it claims to be, and its pixels must then bear that out.
    const struct {
        Rect rect;
        umbrix::Size fit;
        float value;
    } regions[] = {{Rect(0, 0, 80, 100), {48, 60}, 0.25f}, {Rect(120, 0, 80, 100), {40, 50}, 0.75f}};
    // The views ask for no regions of their own meanwhile.
    preview.setActionState(QBPreviewController::ActionCrop);
    // One copy, checked whole: one region's cut throughout. Its width.
    const auto readWhole = [&] {
        // Holding the pointer keeps these pixels alive through the check, even if the queue puts a
        // new cut in place meanwhile.
        const std::shared_ptr<QBImage> copy = preview.originalPreviewImageForImageView(preview.mainImageView());
        // No cut yet. Zero matches neither width, so the caller goes on reading.
        if (!copy) return 0;
        const int w = copy->imageWidth();
        EXPECT_TRUE(w == 48 || w == 40) << w;
        const float expected = (w == 48 ? regions[0] : regions[1]).value;
        const float* q = copy->data();
        for (int i = 0; i < w * copy->imageHeight(); ++i)
            if (std::fabs(q[4 * i + 1] - expected) > 0.02f) {
                // Stops at the first wrong pixel, as a mixed copy could otherwise add thousands of
                // failures.
                ADD_FAILURE() << "pixel " << i << " of a " << w << " wide copy is " << q[4 * i + 1];
                break;
            }
        return w;
    };
    for (int round = 0; round < 100; ++round) {
        // Alternating regions make every round a real change, so a copy left from the round before
        // has the wrong width and is told apart.
        const auto& r = regions[round % 2];
        stack->setProcessRect(r.rect, r.fit);
        // Reads while the queue cuts (as many as happen to fall in the cut),
        bool current = false;
        // The count bounds the loop in case the new cut is slow to appear, and a failure ends it
        // at once.
        for (int reads = 0; reads < 2000 && !current && !::testing::Test::HasFailure(); ++reads)
            current = readWhole() == int(r.fit.width);
        // and once the queue is done, the copy is this round's cut.
        runSynchronouslyOnImageProcessingQueue([] {});
        // Now the width must match exactly; the reads above also accepted the previous round's
        // cut.
        ASSERT_EQ(readWhole(), int(r.fit.width)) << "round " << round;
    }
}

TEST_F(PreviewController, TheModeFadeIsDrawn) {
    show();
    bindWithImage();
    QBImageView* main = preview.mainImageView();
    ASSERT_TRUE(uitest::waitUntil([&] { return main->hasContents(); }, 20000));
    preview.setMode(QBPreviewController::SideBySide);
    // No events may run between setMode and the grab below, or the fade would move on and the
    // picture would begin to show.
    ASSERT_EQ(preview.fadeOpacity(), 0.0);
    // At the start of the fade only the backdrop shows.
    const QColor backdrop = preview.view()->palette().color(QPalette::Window);
    const QImage first = main->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int other = 0;
    // Every seventh pixel each way is enough to find a picture, and keeps the number of slow
    // pixelColor calls low.
    for (int y = 0; y < first.height(); y += 7)
        for (int x = 0; x < first.width(); x += 7) other += first.pixelColor(x, y) != backdrop;
    EXPECT_EQ(other, 0);
    // At its end the picture is back.
    ASSERT_TRUE(uitest::waitUntil([&] { return preview.fadeOpacity() == 1.0; }));
    EXPECT_EQ(main->drawnOpacity(), 1.0);
    const QImage last = main->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // featureCentre answers -1 when it finds no picture, so a positive x means that both the white
    // and the square are drawn.
    EXPECT_GT(featureCentre(last).x(), 0);
}

TEST(PreviewControllerGradient, ValuesMapToTheUncroppedPicture) {
    using V = QBPreviewController::GradientValues;
    const V shown{0.3, 0.2, 0.5, 0.25};
    EXPECT_EQ(QBPreviewController::gradientValuesInUncroppedImage(shown, nullptr), shown);
    auto identity = QBCropDescription::descriptionForImageSize({400, 300});
    // Compared exactly: with no crop, or one that changes nothing, the values must come back
    // untouched and not merely close.
    EXPECT_EQ(QBPreviewController::gradientValuesInUncroppedImage(shown, identity.get()), shown);

    struct Case {
        Rect crop;
        double theta;
        V shown, expected;
    };
    const double quarter = std::acos(-1.0) / 2;
    // Positions run over size - 1 and heights over the full size. In the first case x is 100 + 0.5
    // * 200 = 200 of 399, and y is 50 + 0.5 * 100 = 100 of 299. In the second the point 300, 100
    // lies 99.5, -0.5 from the centre; a quarter turn makes that 0.5, 99.5, which is the point
    // 201, 200.
    const Case cases[] = {
        // A plain crop: positions move into the crop, the height shrinks.
        {Rect(100, 50, 201, 101), 0, {0.3, 0.2, 0.5, 0.5}, {0.3, 0.2 * 101 / 300, 200.0 / 399, 100.0 / 299}},
        // Turned a quarter about the crop's centre (200.5, 100.5): the right
        // edge's middle lands above the centre; the tilt loses the turn.
        {Rect(100, 50, 201, 101), quarter, {0.3, 0.2, 1.0, 0.5}, {0.3 - quarter, 0.2 * 101 / 300, 201.0 / 399, 200.0 / 299}},
        // Corners of a turned whole-picture crop fall beyond the picture on
        // one axis: clamped to its edge there.
        {Rect(0, 0, 400, 300), 0.5, {0.0, 0.1, 1.0, 0.0},
         {-0.5, 0.1, 1.0, (150 + 199 * std::sin(0.5) - 150 * std::cos(0.5)) / 299}},
        {Rect(0, 0, 400, 300), 0.5, {0.0, 0.1, 0.0, 1.0},
         {-0.5, 0.1, 0.0, (150 - 200 * std::sin(0.5) + 149 * std::cos(0.5)) / 299}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.crop.minX() << " " << c.theta << " " << c.shown.x);
        auto crop = QBCropDescription::descriptionForImageSize({400, 300});
        crop->setCropRect(c.crop);
        crop->setRotation(c.theta);
        const V v = QBPreviewController::gradientValuesInUncroppedImage(c.shown, crop.get());
        EXPECT_NEAR(v.tilt, c.expected.tilt, 1e-9);
        EXPECT_NEAR(v.height, c.expected.height, 1e-9);
        EXPECT_NEAR(v.x, c.expected.x, 1e-9);
        EXPECT_NEAR(v.y, c.expected.y, 1e-9);
    }
}

TEST_F(PreviewController, GradientTiltRoundTripsForAnyCropRotation) {
    show();
    bindWithImage();
    for (double rotation : {0.0, 0.1, -0.7, 1.4}) {
        auto crop = QBCropDescription::descriptionForImageSize({240, 160});
        crop->setRotation(rotation);
        preview.setCropDescription(*crop);
        // The view keeps the crop's turn (as an angle of a full turn).
        EXPECT_NEAR(std::remainder(preview.gradientTiltCorrection() - rotation, 2 * std::acos(-1.0)), 0.0, 1e-9);
        // Setting adds the crop's turn and reading takes it off again. With a rotation of 0.1 the
        // handle stands at 0.45, up to full turns, and 0.35 is read back.
        preview.setGradientTiltInRadians(0.35);
        EXPECT_NEAR(preview.gradientTiltInRadians(), 0.35, 1e-12);
    }
    // Reports map through the stack's crop only when it is not the identity.
    std::vector<double> tilts;
    preview.setGradientCallback([&](double tilt, double, double, double) { tilts.push_back(tilt); });
    preview.setGradientCallback({});  // refused: the installed block stays
    // The loop set its crops on the preview and not on the stack, whose crop is still the
    // identity, so the tilt of 0.5 arrives unchanged.
    preview.reportGradient({0.5, 0.1, 0.5, 0.5});
    EXPECT_EQ(tilts, std::vector<double>{0.5});
}
