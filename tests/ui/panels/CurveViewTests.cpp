// The tone-curve editor on its own, in its bottom-up coordinates: knots and
// adjusters, the move rules, power remapping, release removal, the disabled
// state and the drawing fallbacks. Pointer input goes through real widget
// events at (x, height - y).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/QBToneCurve.h"
#include "imaging/SplineCurve.h"
#include "ui/panels/controls/QBCurveView.h"
#include "ui/support/UiTestSupport.h"

namespace {

using umbrix::Point;
constexpr int kNone = QBCurveView::kNotFound;

// An editor in a shown window that counts its actions.
struct Editor {
    QWidget window;
    QBCurveView* view = nullptr;
    int actions = 0;

    Editor() {
        window.resize(200, 200);
        view = new QBCurveView(&window);
        view->move(10, 5);
        view->setAction([this](QBControl*) { ++actions; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint at(double x, double y) const { return view->toWidgetPoint(QPointF(x, y)).toPoint(); }
    void press(double x, double y) { QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    void move(double x, double y) { QTest::mouseMove(view, at(x, y)); }
    void release(double x, double y) { QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    // The second click of a double click, as the window system delivers it.
    void doubleClick(double x, double y) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(at(x, y)), view->mapToGlobal(QPointF(at(x, y))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
        release(x, y);
    }
    // The view position of knot i.
    QPointF knotAt(int i) const {
        const Point k = view->knots()[std::size_t(i)];
        return QBCurveView::convertRelativePoint(k, QBCurveView::curveBounds());
    }
};

std::vector<Point> fourKnots() { return {{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 1}}; }

}  // namespace

TEST(QBCurveView, AFreshViewHasTheDefaultPairNeutralPowerAndAdjustersAtTheStripsEndsAndMiddle) {
    QBCurveView view;
    EXPECT_EQ(view.knots(), (std::vector<Point>{{0, 0}, {1, 1}}));
    EXPECT_EQ(view.power(), 0.5);
    EXPECT_EQ(view.activeKnotIndex(), kNone);
    EXPECT_EQ(view.activeAdjusterIndex(), kNone);
    EXPECT_EQ(view.lastCreatedKnotIndex(), kNone);
    EXPECT_EQ(view.curveTable()->numElements(), 1000);
    const double centres[3] = {9, 90, 171};
    for (int i = 0; i < 3; ++i) {
        // With the 9-point images: (centre - 4, 3, 9, 14).
        const QRectF r = view.rectForAdjusterIndex(i);
        EXPECT_EQ(r, QRectF(centres[i] - 4, 3, 9, 14)) << i;
    }
    QBCurveView::ImageNames none{QString(), QString(), QString(), QString(), QString(), QString()};
    view.setImageNames(none);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view.rectForAdjusterIndex(i), QRectF(centres[i] - 3, 3, 7, 14)) << i;
    EXPECT_EQ(view.adjusterImageAtIndex(3), QString());
}

TEST(QBCurveView, ConversionsRoundHalvesAwayAndHitSquaresIncludeOnlyTheirLowerLeftEdges) {
    const QRectF area = QBCurveView::curveBounds();
    EXPECT_EQ(QBCurveView::convertRelativePoint({0.5, 0.5}, area), QPointF(9 + 81, 22 + 79));  // 80.5 -> 81
    EXPECT_EQ(QBCurveView::convertPoint(QPointF(170, 180), area).x, 1.0);
    EXPECT_EQ(QBCurveView::convertPoint(QPointF(0, 22), area).x, -9.0 / 161.0) << "not clamped";
    QBCurveView view;
    view.setKnots({{0, 0}, {0.5, 0.5}, {1, 1}});
    const struct {
        QPointF p;
        int knot;
    } cases[] = {
        {{90 - 8, 101 - 8}, 1}, {{90 + 8, 101 + 8}, 1}, {{90 + 9, 101}, kNone}, {{90, 101 + 9}, kNone},
        {{90 - 9, 101}, kNone}, {{1, 14}, 0},           {{170, 180}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(view.knotIndexAtPoint(c.p), c.knot) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(view.adjusterIndexAtPoint(QPointF(90, 10)), 1);
    EXPECT_EQ(view.adjusterIndexAtPoint(QPointF(50, 10)), kNone);
}

TEST(QBCurveView, PressesAddKnotsOnlyInsideTheAreaAndAlwaysSendOneAction) {
    Editor e;
    // An empty-area press adds the knot where it was pressed and starts dragging it.
    e.press(50, 140);
    EXPECT_EQ(e.view->activeKnotIndex(), 1);
    EXPECT_EQ(e.view->lastCreatedKnotIndex(), 1);
    EXPECT_EQ(e.view->knots()[1].x, 41.0 / 161.0);
    EXPECT_EQ(e.view->knots()[1].y, 118.0 / 158.0);
    EXPECT_EQ(e.actions, 1);
    e.release(50, 140);
    EXPECT_EQ(e.actions, 1) << "a release sends nothing";
    EXPECT_EQ(e.view->activeKnotIndex(), kNone);

    // Ten knots: nothing is added, one action is still sent.
    std::vector<Point> ten{{0, 0}};
    for (int i = 1; i <= 8; ++i) ten.push_back({i * 0.1, i * 0.1});
    ten.push_back({1, 1});
    e.view->setKnots(ten);
    e.actions = 0;
    e.press(100, 60);
    e.release(100, 60);
    EXPECT_EQ(e.view->knots().size(), 10u);
    EXPECT_EQ(e.actions, 1);

    // The strip between two adjusters: no knot, nothing selected.
    e.view->setKnots({{0, 0}, {1, 1}});
    e.actions = 0;
    e.press(50, 10);
    EXPECT_EQ(e.view->knots().size(), 2u);
    EXPECT_EQ(e.view->activeKnotIndex(), kNone);
    EXPECT_EQ(e.view->activeAdjusterIndex(), kNone);
    EXPECT_EQ(e.actions, 1);
    e.release(50, 10);
}

TEST(QBCurveView, AnInnerKnotKeepsOutOfItsNeighboursBandAndReSortsWhenItPassesThem) {
    QBCurveView view;
    // q.x of the knot at 0.6 is 9 + round(96.6) = 106.
    const struct {
        double x;
        bool taken;
    } band[] = {{106 - 5.0, false}, {106 + 5.9, false}, {106 + 6.0, true}, {106 - 5.1, true}};
    for (const auto& c : band) {
        view.setKnots(fourKnots());
        view.setActiveKnotIndex(1);
        view.moveActiveKnotToPoint(QPointF(c.x, 100));
        const bool moved = view.knots() != fourKnots();
        EXPECT_EQ(moved, c.taken) << c.x;
    }
    // Passing both inner neighbours in one step: the knot takes the farthest slot.
    view.setKnots({{0, 0}, {0.2, 0.2}, {0.4, 0.4}, {0.6, 0.6}, {1, 1}});
    view.setActiveKnotIndex(1);
    view.moveActiveKnotToPoint(QPointF(9 + 0.75 * 161, 60));
    EXPECT_EQ(view.activeKnotIndex(), 3);
    const auto& k = view.knots();
    for (std::size_t i = 1; i < k.size(); ++i) EXPECT_LT(k[i - 1].x, k[i].x);
    EXPECT_EQ(k[3], (Point{(0.75 * 161 + 9 - 9) / 161, 38.0 / 158.0}));
    // Passing an end knot is refused, both ways.
    for (double x : {9 + 0.9 * 161, 9 + 0.05 * 161}) {
        view.setKnots({{0.1, 0}, {0.5, 0.5}, {0.8, 1}});
        view.setActiveKnotIndex(1);
        view.moveActiveKnotToPoint(QPointF(x, 60));
        EXPECT_EQ(view.knots()[1], (Point{0.5, 0.5})) << x;
    }
}

TEST(QBCurveView, MovingTheBlackPointRescalesInnerKnotsAndStopsShortOfThePowerPoint) {
    QBCurveView view;
    const std::vector<Point> start{{0, 0}, {0.25, 0.5}, {0.5, 0.6}, {1, 1}};
    view.setKnots(start);
    view.setActiveKnotIndex(0);
    // Clamped into the area: x 41, y 23 (the bottom edge is 22).
    view.moveActiveKnotToPoint(QPointF(41, 0));
    const Point first{32.0 / 161.0, 1.0 / 158.0};
    EXPECT_EQ(view.knots().front(), first);
    for (int i = 1; i <= 2; ++i) {
        const Point o = start[std::size_t(i)];
        EXPECT_NEAR(view.knots()[std::size_t(i)].x, first.x + o.x * (1 - first.x), 1e-12);
        EXPECT_NEAR(view.knots()[std::size_t(i)].y, first.y + o.y * (1 - first.y), 1e-12);
    }
    // Over nearly flat ends an inner knot would be thrown out of the square: it stops at its edge.
    view.setKnots({{0, 0.5}, {0.5, 1}, {1, 0.6}});
    view.setActiveKnotIndex(0);
    view.moveActiveKnotToPoint(QPointF(9, 0));
    EXPECT_EQ(view.knots()[1].y, 1.0);
    // Power 0.5, white point at 1: the black point must stay below 0.84.
    view.setKnots({{0, 0}, {1, 1}});
    view.setActiveKnotIndex(0);
    view.moveActiveKnotToPoint(QPointF(144, 23));  // 135/161 = 0.8385
    EXPECT_EQ(view.knots().front().x, 135.0 / 161.0);
    view.moveActiveKnotToPoint(QPointF(145, 23));  // 136/161 = 0.8447: refused
    EXPECT_EQ(view.knots().front().x, 135.0 / 161.0);
}

TEST(QBCurveView, AdjusterDragsStopOneStepInsideAndDoubleClicksResetExactly) {
    Editor e;
    e.view->setKnots({{0, 0}, {0.5, 0.5}, {1, 1}});
    // Drag the black-point adjuster far left: the knot's clamp keeps it off (0, 0).
    e.press(9, 10);
    EXPECT_EQ(e.view->activeAdjusterIndex(), 0);
    e.move(2, 10);
    e.move(0, 10);
    e.release(0, 10);
    EXPECT_EQ(e.view->knots().front(), (Point{1.0 / 161.0, 1.0 / 158.0}));
    EXPECT_GE(e.view->knots().front().x, 1.0 / 161.0);
    // A double click on the adjuster puts it back at exactly (0, 0), inner knots untouched.
    const Point inner = e.view->knots()[1];
    const double centre = e.view->rectForAdjusterIndex(0).center().x();
    e.press(centre, 10);
    e.release(centre, 10);
    e.doubleClick(centre, 10);
    EXPECT_EQ(e.view->knots().front(), (Point{0, 0}));
    EXPECT_EQ(e.view->knots()[1], inner);

    // The power adjuster: dragged, then double-clicked back to 0.5.
    e.press(90, 10);
    EXPECT_EQ(e.view->activeAdjusterIndex(), 1);
    e.move(60, 10);
    e.release(60, 10);
    EXPECT_NEAR(e.view->power(), (51.0 / 161.0), 1e-12);
    const double p = e.view->rectForAdjusterIndex(1).center().x();
    e.press(p, 10);
    e.release(p, 10);
    e.doubleClick(p, 10);
    EXPECT_EQ(e.view->power(), 0.5);
}

TEST(QBCurveView, SetPowerRemapsInnerKnotsByTheWarpAndSendsNoAction) {
    QBCurveView view;
    int actions = 0;
    view.setAction([&](QBControl*) { ++actions; });
    const std::vector<Point> start{{0.1, 0.1}, {0.3, 0.5}, {0.6, 0.7}, {0.9, 0.9}};
    view.setKnots(start);
    view.setPower(0.3);
    const double a = 0.1, b = 0.9, gOld = QBToneCurvePowerFunction(0.5), gNew = QBToneCurvePowerFunction(0.3);
    for (std::size_t i = 1; i <= 2; ++i) {
        const double expected = a + (b - a) * std::pow(std::pow((start[i].x - a) / (b - a), 1 / gOld), gNew);
        EXPECT_NEAR(view.knots()[i].x, expected, 1e-12);
        EXPECT_EQ(view.knots()[i].y, start[i].y);
    }
    EXPECT_EQ(view.knots().front(), start.front());
    EXPECT_EQ(view.knots().back(), start.back());
    EXPECT_EQ(view.power(), 0.3);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(view.toneCurve()->power(), 0.3) << "the cached curve follows";
}

TEST(QBCurveView, AReleaseFarOutsideRemovesOnlyAnOlderInnerKnot) {
    const struct {
        const char* what;
        QPointF press;  // where the gesture starts
        double releaseY;
        std::size_t knotsAfter;
    } cases[] = {
        {"inner knot, 16 points below", {90, 101}, 22 - 16, 2},
        {"inner knot, 14 points below", {90, 101}, 22 - 14, 3},
        {"inner knot, far above", {90, 101}, 181 + 40, 2},
        {"knot made by this press", {50, 140}, 22 - 40, 4},
        {"white point", {170, 180}, 181 + 40, 3},
    };
    for (const auto& c : cases) {
        Editor e;
        e.view->setKnots({{0, 0}, {0.5, 0.5}, {1, 1}});
        e.press(c.press.x(), c.press.y());
        e.move(c.press.x(), (c.press.y() + c.releaseY) / 2);
        e.move(c.press.x(), c.releaseY);
        e.release(c.press.x(), c.releaseY);
        EXPECT_EQ(e.view->knots().size(), c.knotsAfter) << c.what;
        EXPECT_EQ(e.view->knots().front(), (Point{0, 0})) << c.what;
        EXPECT_FALSE(e.view->isDragging());
        EXPECT_EQ(e.view->activeKnotIndex(), kNone);
        EXPECT_EQ(e.view->lastCreatedKnotIndex(), kNone);
    }
}

TEST(QBCurveView, ADisabledViewTakesNoPointerEvents) {
    Editor e;
    e.view->setControlEnabled(false);
    e.press(50, 140);
    e.move(60, 150);
    e.release(60, 150);
    e.doubleClick(90, 10);
    EXPECT_EQ(e.view->knots().size(), 2u);
    EXPECT_EQ(e.actions, 0);
    EXPECT_FALSE(e.view->isDragging());
    e.view->setControlEnabled(true);
    e.press(50, 140);
    e.release(50, 140);
    EXPECT_EQ(e.view->knots().size(), 3u);
}

TEST(QBCurveView, DrawsItsImagesAndTheFallbacksWithoutThem) {
    QBCurveView view;
    view.resize(QBCurveView::kMinimumWidth, QBCurveView::kMinimumHeight);
    view.setKnots({{0, 0}, {0.5, 0.5}, {1, 1}});
    view.setCurveColor(QColor(0, 255, 0));
    const double h = view.height();
    // Probes in view points (bottom-up): the inner knot's centre, the
    // inside of each adjuster marker.
    const QPointF knot(89.5, 101), black(9, 8), grey(90, 8), white(171, 8);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage drawn = uitest::renderWidget(view, ratio);
        EXPECT_EQ(uitest::probe(drawn, knot.x(), h - knot.y()), QColor(Qt::white)) << "the dot image";
        // The plate is dark and opaque everywhere it is not covered.
        const QColor plate = uitest::probe(drawn, 100, h - 150);
        EXPECT_EQ(plate.alpha(), 255);
        EXPECT_LT(plate.red(), 60);
    }
    QBCurveView::ImageNames none{QString(), QString(), QString(), QString(), QString(), QString()};
    view.setImageNames(none);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage drawn = uitest::renderWidget(view, ratio);
        EXPECT_EQ(uitest::probe(drawn, knot.x(), h - knot.y()), QColor(Qt::red)) << ratio;
        EXPECT_EQ(uitest::probe(drawn, black.x(), h - black.y()), QColor(0, 0, 0)) << ratio;
        EXPECT_EQ(uitest::probe(drawn, grey.x(), h - grey.y()), QColor(64, 64, 64)) << ratio;
        EXPECT_EQ(uitest::probe(drawn, white.x(), h - white.y()), QColor(255, 255, 255)) << ratio;
        // The triangle's grey above the marker (y 13..17): the pixel row 14..15.
        EXPECT_EQ(uitest::probe(drawn, 90, h - 15), QColor(128, 128, 128)) << ratio;
        // The curve passes through column 50 in the line colour.
        int greens = 0;
        for (int y = 0; y < int(h); ++y) {
            const QColor c = uitest::probe(drawn, 50, y);
            if (c.green() > 120 && c.red() < 60 && c.blue() < 60) ++greens;
        }
        EXPECT_GE(greens, 1) << ratio;
    }
}

TEST(QBCurveView, EmptyOrNarrowSpansNeitherRemapNorMoveThePower) {
    QBCurveView view;
    // End points on one x: a new power leaves the knots as they are.
    view.setKnots({{0.5, 0}, {0.5, 0.3}, {0.5, 1}});
    view.setPower(0.2);
    EXPECT_EQ(view.knots(), (std::vector<Point>{{0.5, 0}, {0.5, 0.3}, {0.5, 1}}));
    EXPECT_EQ(view.power(), 0.2);
    // A span under 0.16 has no room for the power point between its margins.
    view.setKnots({{0.45, 0}, {0.55, 1}});
    view.setPower(0.5);
    for (double x : {0.0, 90.0, 200.0}) {
        view.setActiveAdjusterIndex(1);
        view.moveActiveAdjusterToPointX(x);
        EXPECT_EQ(view.power(), 0.5) << x;
    }
    // Non-finite powers are not taken.
    view.setPower(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(view.power(), 0.5);
}
