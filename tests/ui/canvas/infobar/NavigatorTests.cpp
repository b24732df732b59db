// The zoom navigator: slider range, dragging the outline with its clamps,
// turned thumbnails, the outline's pixels, and its place over the canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "platform/foundation/Settings.h"
#include "ui/canvas/navigator/QBZoomView.h"
#include "ui/canvas/navigator/QBZoomViewController.h"
#include "ui/canvas/navigator/QBZoomViewControllerDelegate.h"
#include "ui/common/QBButton.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/support/UiTestSupport.h"

namespace navtest {

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

// The left button is named as the changed one even for moves; what the view sees as held comes
// from the last argument.
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Keeps the delegate calls in order, so a test can also show that a change made from code was not
// reported.
struct Recorder : QBZoomViewControllerDelegate {
    std::vector<Point> moves;
    std::vector<double> scales;
    void zoomViewControllerDidMoveRegionBy(QBZoomViewController*, Point offset) override { moves.push_back(offset); }
    void zoomViewControllerDidChangeScale(QBZoomViewController*, double scale) override { scales.push_back(scale); }
};

// One flat, opaque colour, so any pixel that differs from (90, 90, 90) was drawn over the
// thumbnail.
QImage grey(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    return image;
}

TEST(Navigator, ScaleRangeInPercentAndEqualScaleLeavesTheSlider) {
    QBZoomViewController nav;
    Recorder recorder;
    nav.setDelegate(&recorder);
    nav.view();
    // Scales are factors here and percent on the slider: 0.25 becomes 25, 3.0 becomes 300, and the
    // third argument sets the current value to 100.
    nav.setMinScale(0.25, 3.0, 1.0);
    // The children are found by object name, so the names checked in this test have to stay as
    // they are.
    QBSlider* slider = nav.view()->findChild<QBSlider*>(QStringLiteral("scaleSlider"));
    ASSERT_EQ(slider, nav.scaleSlider());
    EXPECT_EQ(slider->minValue(), 25);
    EXPECT_EQ(slider->maxValue(), 300);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_FALSE(slider->showsPlusSign());
    EXPECT_FALSE(slider->showsNotch());
    for (const char* name : {"closeButton", "zoomView", "percentLabel"})
        EXPECT_TRUE(nav.view()->findChild<QWidget*>(QString::fromLatin1(name))) << name;

    // Puts the slider out of step with the stored scale of 1.0. That it still reads 50 after the
    // next call shows that setScale compares with the stored scale and not with the slider.
    slider->setValue(50);
    nav.setScale(1.0);  // the stored scale: the slider is not touched
    EXPECT_EQ(slider->value(), 50);
    nav.setScale(1.5);
    EXPECT_EQ(slider->value(), 150);
    EXPECT_TRUE(recorder.scales.empty());
    // The slider's own change is the one path that reaches the delegate: 150 on the slider is
    // reported as 1.5.
    nav.scaleSliderValueDidChange(slider);
    EXPECT_EQ(recorder.scales, std::vector<double>({1.5}));
}

// A 200 x 150 view over a 2000 x 1000 picture: s = 0.1, the thumbnail
// letterboxed at (0, 25, 200, 100) bottom-up.
struct DragFixture {
    QWidget window;
    QBZoomView* view = nullptr;
    std::vector<Point> reports;

    DragFixture() {
        window.resize(300, 200);
        view = new QBZoomView(&window);
        view->setGeometry(10, 10, 200, 150);
        // Bounds and widget have the same size, so one bounds point is one widget point and only
        // the y direction differs.
        view->setBoundsSize(Size{200, 150});
        view->callback = [this](Point p) { reports.push_back(p); };
        // The thumbnail's own 400 x 200 is independent of the picture size, which sets the scale:
        // 200 / 2000 = 0.1, so 100 points high with (150 - 100) / 2 = 25 left above and below.
        view->setImage(grey(400, 200), Size{2000, 1000});
    }
    // Test points are given bottom-up like the bounds, while mouse events need top-down widget
    // positions.
    QPointF at(double x, double y) const { return view->widgetPointForBoundsPoint(Point{x, y}); }
};

TEST(Navigator, FirstThumbnailCoversTheWholePictureAndOutsideClicksDoNothing) {
    DragFixture f;
    EXPECT_EQ(f.view->realRegion(), Rect(0, 0, 2000, 1000));
    EXPECT_EQ(f.view->imageRect(), Rect(0, 25, 200, 100));
    f.view->setRealRegion(Rect(500, 300, 500, 300));
    // The region is drawn from x = 50, so x = 20 is on the thumbnail but outside the outline. The
    // press starts no drag, and the move after it must have no effect even with the button held.
    send(f.view, QEvent::MouseButtonPress, f.at(20, 40), Qt::LeftButton);
    EXPECT_FALSE(f.view->isMouseDragInProgress());
    send(f.view, QEvent::MouseMove, f.at(120, 90), Qt::LeftButton);
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.view->realRegion(), Rect(500, 300, 500, 300));
}

TEST(Navigator, DraggingTheOutlineReportsPixelsAndStopsAtEveryEdge) {
    DragFixture f;
    f.view->setRealRegion(Rect(500, 300, 500, 300));
    // The outline is drawn at (50, 55) + (50 x 30) in the bounds.
    const Point start{75, 25 + 45};
    send(f.view, QEvent::MouseButtonPress, f.at(start.x, start.y), Qt::LeftButton);
    ASSERT_TRUE(f.view->isMouseDragInProgress());
    send(f.view, QEvent::MouseMove, f.at(start.x + 10, start.y), Qt::LeftButton);
    ASSERT_EQ(f.reports.size(), 1u);
    // Ten points at a scale of 0.1 are 100 picture pixels. The report has the opposite sign of the
    // region's own move, which goes from 500 to 600.
    EXPECT_NEAR(f.reports[0].x, -100, 1e-9);
    EXPECT_NEAR(f.reports[0].y, 0, 1e-9);
    // Reports from the canvas wait until the drag ends.
    f.view->setRealRegion(Rect(0, 0, 10, 10));
    EXPECT_EQ(f.view->realRegion().minX(), 600);

    // (pointer offset from the start) -> region origin in pixels.
    const struct {
        // Offsets count from the press, so a step held at an edge does not affect the next: after
        // x = 1500, an offset of 0 is back at 500. The origin can reach 2000 - 500 = 1500 across
        // and 1000 - 300 = 700 up.
        double dx, dy, x, y;
    } cases[] = {{-500, 0, 0, 300}, {500, 0, 1500, 300}, {0, -500, 500, 0}, {0, 500, 500, 700}};
    for (const auto& k : cases) {
        send(f.view, QEvent::MouseMove, f.at(start.x + k.dx, start.y + k.dy), Qt::LeftButton);
        EXPECT_NEAR(f.view->realRegion().minX(), k.x, 1e-9) << k.dx << " " << k.dy;
        EXPECT_NEAR(f.view->realRegion().minY(), k.y, 1e-9) << k.dx << " " << k.dy;
        // At an edge the region stops; it is not made smaller to fit.
        EXPECT_NEAR(f.view->realRegion().width(), 500, 1e-9);
    }
    send(f.view, QEvent::MouseButtonRelease, f.at(start.x, start.y), Qt::NoButton);
    EXPECT_FALSE(f.view->isMouseDragInProgress());
    // With the drag over, the same call that was ignored above takes effect.
    f.view->setRealRegion(Rect(0, 0, 10, 10));
    EXPECT_EQ(f.view->realRegion(), Rect(0, 0, 10, 10));
}

TEST(Navigator, OutlineIsWhiteWithAGreyInnerLine) {
    DragFixture f;
    f.view->setRealRegion(Rect(500, 300, 500, 300));
    // 500 x 0.1 = 50 across, 25 + 300 x 0.1 = 55 up with the letterbox margin, and 50 x 30 in
    // size.
    EXPECT_EQ(f.view->outlineRect(), Rect(50, 55, 50, 30));
    const QImage shot = uitest::renderWidget(*f.view, 1.0);
    // Top-down: the outline's top-left pixel is at (50, 150 - 55 - 30).
    const int left = 50, top = 65, right = 99, bottom = 94;
    for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}, {75, top}, {left, 80}})
        EXPECT_EQ(uitest::probe(shot, x, y), QColor(Qt::white)) << x << "," << y;
    const QColor inner(77, 77, 77);  // 0.3
    for (auto [x, y] : {std::pair{left + 1, top + 1}, {right - 1, bottom - 1}, {75, top + 1}})
        EXPECT_EQ(uitest::probe(shot, x, y), inner) << x << "," << y;
    EXPECT_EQ(uitest::probe(shot, 75, 80), QColor(90, 90, 90));  // inside: the thumbnail
    // Just outside the outline the thumbnail is untouched, so the white line is drawn inward from
    // the outline's edge.
    EXPECT_EQ(uitest::probe(shot, left - 1, 80), QColor(90, 90, 90));
}

TEST(Navigator, TurnedThumbnailSwapsItsFrameAboutTheCentreAndMapsThePointerBack) {
    QBZoomViewController nav;
    nav.view();
    // Taken before any orientation is set; each turned frame is compared with it, and the last
    // check returns to it exactly.
    const Rect base = nav.zoomViewFrame();
    auto centre = [](const Rect& r) { return Point{r.minX() + r.width() / 2, r.minY() + r.height() / 2}; };
    nav.setOrientation(8);
    EXPECT_EQ(nav.zoomViewFrame().size, (Size{base.height(), base.width()}));
    EXPECT_EQ(centre(nav.zoomViewFrame()), centre(base));
    // Degrees count counter-clockwise, so the 270 of orientation 6 below is a quarter turn
    // clockwise.
    EXPECT_EQ(nav.zoomView()->rotation(), 90);
    // Set straight from 8 without passing through 1. Exchanging the sides of the current frame
    // again would bring back the unturned shape, so the frame has to be derived from the base.
    nav.setOrientation(6);  // back and forth: still exchanged once
    EXPECT_EQ(nav.zoomViewFrame().size, (Size{base.height(), base.width()}));
    EXPECT_EQ(centre(nav.zoomViewFrame()), centre(base));
    EXPECT_EQ(nav.zoomView()->rotation(), 270);
    // On screen the turned view fills the panel's thumbnail slot.
    EXPECT_EQ(nav.zoomView()->size(), QSize(int(base.width()), int(base.height())));
    // A point of the bounds maps to the screen and back.
    QBZoomView* v = nav.zoomView();
    const Point p{30, 50};
    const Point back = v->boundsPointForWidgetPoint(v->widgetPointForBoundsPoint(p));
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
    // Orientation 6 turns clockwise on screen: the bounds' top-left corner
    // (0, BH bottom-up) shows at the widget's top right.
    const QPointF corner = v->widgetPointForBoundsPoint(Point{0, v->boundsSize().height});
    EXPECT_NEAR(corner.x(), v->width(), 1e-9);
    EXPECT_NEAR(corner.y(), 0, 1e-9);
    nav.setOrientation(1);
    EXPECT_EQ(nav.zoomViewFrame(), base);
}

TEST(Navigator, PlacementDefaultsRoundTripsAndRejectsBadStoredPositions) {
    const Size canvas{1000, 600}, panel{220, 200};
    // (stored text) -> origin, bottom-up.
    const struct {
        // Stored positions are fractions of the canvas: {0.2, 0.1} gives (200, 60). Values outside
        // are limited so the panel fits: {0.9, 0.95} would be (900, 570) and becomes (1000 - 220,
        // 600 - 200). Text that does not parse to two finite numbers gives the default: 10 % of
        // the width, and 90 % of the height less the panel, 540 - 200 = 340.
        const char* stored;
        Point origin;
    } cases[] = {
        {"", {100, 340}},           {"{nan, 5}", {100, 340}}, {"{0.5, inf}", {100, 340}},
        {"garbage", {100, 340}},    {"{0.2, 0.1}", {200, 60}}, {"{0.9, 0.95}", {780, 400}},
        {"{-0.5, -1}", {0, 0}},     {"{1e400, 0}", {100, 340}},
    };
    for (const auto& k : cases) {
        const Point o = QBZoomViewController::originForShowing(QString::fromLatin1(k.stored), canvas, panel);
        EXPECT_EQ(o, k.origin) << k.stored;
    }
    // 0.3 has no exact binary form, so the text needs enough digits to give back the identical
    // double.
    EXPECT_EQ(QBZoomViewController::parsePosition(QBZoomViewController::positionString(Point{0.125, 0.3})),
              (Point{0.125, 0.3}));
    // A resize keeps the centre at the same relative place, inside.
    EXPECT_EQ(QBZoomViewController::originAfterResize(Point{100, 340}, panel, canvas, Size{500, 300}),
              (Point{0, 100}));
}

TEST(Navigator, HidingStoresThePlaceAndShowingPutsItBack) {
    // The test program keeps its settings in a private folder.
    auto& settings = umbrix::Settings::standard();
    // The settings object is shared, so a position left by an earlier test or run would replace
    // the default expected first.
    settings.remove(QBZoomPreviewPositionKey);
    QWidget canvas;
    canvas.resize(1000, 600);
    QBZoomViewController nav;
    nav.showInCanvas(&canvas);
    EXPECT_EQ(nav.view()->parentWidget(), &canvas);
    EXPECT_EQ(nav.view()->geometry(), QRect(100, 60, 220, 200));  // 10 % in, top at 90 % (bottom-up)
    // Top-down widget coordinates: the panel's lower edge is 600 - 100 - 200 = 300 above the
    // canvas bottom, which gives the stored 0.4 and 0.5.
    nav.view()->move(400, 100);
    nav.hideFromCanvas(&canvas);
    // Hiding takes the panel out of the canvas altogether, so the canvas no longer owns it and the
    // controller can show it again.
    EXPECT_EQ(nav.view()->parentWidget(), nullptr);
    EXPECT_EQ(settings.stringValue(QBZoomPreviewPositionKey), "{0.40000000000000002, 0.5}");
    nav.showInCanvas(&canvas);
    EXPECT_EQ(nav.view()->geometry(), QRect(400, 100, 220, 200));
    nav.hideFromCanvas(&canvas);
    // A damaged setting must lead back to the default place and not to a panel outside the canvas.
    settings.set(QBZoomPreviewPositionKey, std::string("{nan, 5}"));
    nav.showInCanvas(&canvas);
    EXPECT_EQ(nav.view()->geometry(), QRect(100, 60, 220, 200));
    nav.hideFromCanvas(&canvas);
}

TEST(Navigator, CloseCallsBackOnTheNextTurn) {
    QBZoomViewController nav;
    int closes = 0;
    nav.closeCallback = [&] { ++closes; };
    nav.view();
    nav.close();
    // close() only schedules the callback, so nothing has run yet when it returns. The call comes
    // from the event loop that the wait below keeps turning.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(uitest::waitUntil([&] { return closes == 1; }));
}

}  // namespace navtest
