// The gradient handle on its own: hover states, drags, reports, the wheel and
// what it draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <vector>

#include "ui/canvas/QBCursors.h"
#include "ui/canvas/gradient/QBGradientControlView.h"
#include "ui/support/UiTestSupport.h"

namespace gradienthandletest {

using umbrix::Point;
constexpr double kPi = 3.141592653589793;

struct Report {
    double tilt, height, x, y;
};

// Counts the wheel events that reach it.
class WheelCounter : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

// A 600 x 400 handle filling its window: its origin starts at (300, 200)
// view points and its band edges 40 points above and below.
struct GradientHandle : ::testing::Test {
    WheelCounter host;
    QBGradientControlView* handle = nullptr;
    std::vector<Report> reports;

    void SetUp() override {
        host.resize(600, 400);
        handle = new QBGradientControlView(&host);
        handle->setGeometry(0, 0, 600, 400);
        handle->setCallback([this](double t, double h, double x, double y) { reports.push_back({t, h, x, y}); });
        host.move(0, 0);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        uitest::settle();
    }

    // Pointer events at view points (y up).
    void send(QEvent::Type type, Point p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF w = handle->widgetPointForViewPoint(p);
        QMouseEvent e(type, w, handle->mapToGlobal(w), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    }
    void hover(Point p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void press(Point p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void drag(Point p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(Point p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void dragFromTo(Point from, Point to) {
        hover(from);
        press(from);
        drag(to);
        release(to);
    }
};

TEST_F(GradientHandle, AFreshHandleReportsItsResetValuesAndResetRestoresThem) {
    handle->sendCallback();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].tilt, 0.0);
    EXPECT_EQ(reports[0].height, 0.1);
    EXPECT_EQ(reports[0].x, 0.5);
    EXPECT_EQ(reports[0].y, 0.5);

    handle->setTilt(7.0);  // kept modulo a full turn
    EXPECT_NEAR(handle->tilt(), 7.0 - 2 * kPi, 1e-12);
    handle->setRelativeOrigin({0.2, 0.9});
    handle->setRelativeHeight(0.3);
    uitest::settle();
    EXPECT_EQ(reports.size(), 1u);  // setters report nothing
    handle->reset();
    EXPECT_EQ(handle->tilt(), 0.0);
    EXPECT_EQ(handle->relativeHeight(), 0.1);
    EXPECT_EQ(handle->relativeOrigin(), (Point{0.5, 0.5}));
}

TEST_F(GradientHandle, HoverStatesAndCursors) {
    struct Case {
        double tilt, height;
        Point p;
        int state;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {0, 0.1, {310, 210}, QBGradientControlView::StateMove, Qt::OpenHandCursor},
        {0, 0.1, {320, 200}, QBGradientControlView::StateRotate, Qt::BitmapCursor},
        {0, 0.1, {100, 250}, QBGradientControlView::StatePlusEdge, Qt::OpenHandCursor},
        {0, 0.1, {500, 152}, QBGradientControlView::StateMinusEdge, Qt::OpenHandCursor},
        {0, 0.1, {100, 100}, QBGradientControlView::StateNone, Qt::ArrowCursor},
        // A narrow band: within reach of the + edge too, the centre line wins.
        {0, 0.02, {100, 208}, QBGradientControlView::StateRotate, Qt::BitmapCursor},
        // Turned a quarter the centre line runs down the view; the + edge lies
        // 40 points to the right of the origin.
        {kPi / 2, 0.1, {300, 60}, QBGradientControlView::StateRotate, Qt::BitmapCursor},
        {kPi / 2, 0.1, {340, 350}, QBGradientControlView::StatePlusEdge, Qt::OpenHandCursor},
        {kPi / 2, 0.1, {500, 200}, QBGradientControlView::StateNone, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tilt << " " << c.height << " (" << c.p.x << ", " << c.p.y << ")");
        handle->reset();
        handle->setTilt(c.tilt);
        handle->setRelativeHeight(c.height);
        hover({0, 0});
        hover(c.p);
        EXPECT_EQ(handle->state(), c.state);
        EXPECT_EQ(handle->cursor().shape(), c.cursor);
    }
    // Outside the bounds: state 0, the cursor left alone.
    handle->reset();
    hover({310, 210});
    hover({700, 210});
    EXPECT_EQ(handle->state(), QBGradientControlView::StateNone);
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    // Leaving the handle forgets what the pointer was over.
    hover({310, 210});
    ASSERT_EQ(handle->state(), QBGradientControlView::StateMove);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(handle, &leave);
    EXPECT_EQ(handle->state(), QBGradientControlView::StateNone);
}

TEST_F(GradientHandle, TheRotationCursorPointsAlongTheLineOnScreenWhateverTheFrameTurn) {
    auto cursorImage = [](const QCursor& c) { return c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32); };
    for (double frameTurn : {0.0, 90.0, 270.0}) {
        SCOPED_TRACE(frameTurn);
        handle->setFrameCenterRotation(frameTurn);
        handle->reset();
        const Point o = handle->originInView();
        hover({o.x + 60, o.y});
        ASSERT_EQ(handle->state(), QBGradientControlView::StateRotate);
        // 2 pi - (atan2(dx, dy) - the frame turn) + pi / 4.
        const double angle = 2 * kPi - (kPi / 2 - frameTurn * kPi / 180) + kPi / 4;
        EXPECT_EQ(cursorImage(handle->cursor()), cursorImage(QBCursors::rotationCursor(angle, handle->devicePixelRatioF())));
    }
}

TEST_F(GradientHandle, TheThumbPinsAtTheEdgeUntilThePointerComesBack) {
    hover({300, 200});
    ASSERT_EQ(handle->state(), QBGradientControlView::StateMove);
    press({300, 200});
    EXPECT_EQ(handle->cursor().shape(), Qt::ClosedHandCursor);
    drag({360, 240});
    EXPECT_NEAR(handle->relativeOrigin().x, 0.6, 1e-12);
    EXPECT_NEAR(handle->relativeOrigin().y, 0.6, 1e-12);
    // Past the right edge the origin reaches it when the pointer is at 600.
    drag({700, 240});
    EXPECT_EQ(handle->relativeOrigin().x, 1.0);
    for (double x : {650.0, 620.0}) {
        drag({x, 240});
        EXPECT_EQ(handle->relativeOrigin().x, 1.0) << x;
    }
    drag({600, 240});
    EXPECT_NEAR(handle->relativeOrigin().x, 1.0, 1e-12);
    drag({590, 240});
    EXPECT_NEAR(handle->relativeOrigin().x, 1.0 - 10.0 / 600, 1e-12);
    release({590, 240});
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(GradientHandle, EdgeDragsKeepTheOtherEdgeAndTurnOverWhenTheyCross) {
    struct Case {
        Point from, to;
        double height, tilt;
        Point origin;
    };
    const Case cases[] = {
        // The + edge 20 points out: the centre moves 10, the - edge stays at 160.
        {{100, 240}, {100, 260}, 0.125, 0, {0.5, 0.525}},
        // The - edge 20 points out (down).
        {{100, 160}, {100, 140}, 0.125, 0, {0.5, 0.475}},
        // The + edge dragged 80 points below the - edge: the height stays
        // positive and the handle turns over; its edges lie at 160 and 120.
        {{100, 240}, {100, 120}, 0.05, kPi, {0.5, 0.35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.y);
        handle->reset();
        dragFromTo(c.from, c.to);
        EXPECT_NEAR(handle->relativeHeight(), c.height, 1e-9);
        EXPECT_NEAR(handle->tilt(), c.tilt, 1e-9);
        EXPECT_NEAR(handle->relativeOrigin().x, c.origin.x, 1e-6);
        EXPECT_NEAR(handle->relativeOrigin().y, c.origin.y, 1e-6);
    }
    // Turned over, the dragged edge is still the + edge, under the pointer.
    hover({100, 120});
    EXPECT_EQ(handle->state(), QBGradientControlView::StatePlusEdge);
}

TEST_F(GradientHandle, ADragAlongTheCentreLineTurnsTheHandle) {
    hover({400, 200});
    ASSERT_EQ(handle->state(), QBGradientControlView::StateRotate);
    press({400, 200});
    drag({300, 300});  // a quarter turn about the origin
    EXPECT_NEAR(handle->tilt(), -kPi / 2, 1e-12);
    EXPECT_EQ(handle->cursor().shape(), Qt::BitmapCursor);
    drag({300, 100});
    EXPECT_NEAR(std::remainder(handle->tilt() - kPi / 2, 2 * kPi), 0.0, 1e-12);
    release({300, 100});
}

TEST_F(GradientHandle, TheReportComesOneTurnAfterTheDragWithTheValuesThenCurrent) {
    hover({300, 200});
    press({300, 200});
    drag({330, 200});
    drag({360, 200});
    release({360, 200});
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(handle->isReportPending());
    handle->setRelativeHeight(0.3);
    uitest::settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].height, 0.3);
    EXPECT_NEAR(reports[0].x, 0.6, 1e-12);
    EXPECT_EQ(reports[0].y, 0.5);

    // A drag over nothing reports nothing.
    reports.clear();
    dragFromTo({100, 100}, {150, 150});
    uitest::settle();
    EXPECT_TRUE(reports.empty());
}

TEST_F(GradientHandle, TheWheelStopsAtTheHandle) {
    const QPointF at = handle->widgetPointForViewPoint({200, 200});
    QWheelEvent wheel(at, handle->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(handle, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(host.wheels, 0);
}

TEST_F(GradientHandle, ADisabledCursorFreezesStateAndCursor) {
    hover({310, 210});
    ASSERT_EQ(handle->state(), QBGradientControlView::StateMove);
    handle->setCursorDisabled(true);
    hover({100, 100});
    hover({100, 240});
    EXPECT_EQ(handle->state(), QBGradientControlView::StateMove);
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    handle->setCursorDisabled(false);
    hover({100, 100});
    EXPECT_EQ(handle->state(), QBGradientControlView::StateNone);
    EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);
}

// The handle drawn over a plain grey.
QImage drawn(QBGradientControlView* handle) {
    QImage image(handle->size(), QImage::Format_RGB32);
    image.fill(QColor(100, 100, 100));
    handle->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The brightest grey within one pixel of a view point.
int brightestNear(const QImage& image, QPointF widgetPoint) {
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q(int(std::floor(widgetPoint.x())) + dx, int(std::floor(widgetPoint.y())) + dy);
            if (image.rect().contains(q)) best = std::max(best, qGray(image.pixel(q)));
        }
    return best;
}

TEST_F(GradientHandle, PixelProbesOfTheLinesAndTheThumb) {
    for (double tilt : {0.0, kPi / 4}) {
        SCOPED_TRACE(tilt);
        handle->reset();
        handle->setTilt(tilt);
        const QImage image = drawn(handle);
        const double H = 400;
        // Along each line, and halfway between the lines nothing is drawn.
        for (double t : {-250.0, -120.0, 120.0, 250.0}) {
            for (double y : {200.0, 200 + H * 0.1, 200 - H * 0.1}) {
                const QPointF on = handle->widgetPointForViewPoint(handle->handleToView({300 + t, y}));
                if (!image.rect().adjusted(2, 2, -2, -2).contains(on.toPoint())) continue;
                EXPECT_GT(brightestNear(image, on), 170) << t << " " << y;
            }
            const QPointF between = handle->widgetPointForViewPoint(handle->handleToView({300 + t, 220}));
            if (image.rect().contains(between.toPoint()))
                EXPECT_EQ(qGray(image.pixel(between.toPoint())), 100) << t;
        }
        // The thumb: centred on the origin and upright whatever the tilt: its
        // top arrow straight above the origin, nothing on the up-right diagonal.
        EXPECT_LT(qGray(image.pixel(300, 200)), 60);
        EXPECT_GT(qGray(image.pixel(300, 190)), 200);
        EXPECT_GT(qGray(image.pixel(310, 200)), 200);
        EXPECT_EQ(qGray(image.pixel(309, 191)), 100);
    }
}

}  // namespace gradienthandletest
