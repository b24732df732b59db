// The tone-curve row on a real layer of a real picture: gestures are single
// undo steps that clear the layer's preset, the editor follows every write of
// the parameter, the row dims with its group, and broken stored curves are
// shown mended and never turned into non-finite knots.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBPresetSource.h"
#include "effects/curve/QBCurveEffect.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBImage.h"
#include "ui/panels/cells/QBToneCurveCell.h"
#include "ui/panels/controls/QBCurveView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/support/UiTestSupport.h"

namespace {

using umbrix::Point;

// A preset held in memory (its contents do not matter here).
class EmptyPreset : public QBPresetSource {
public:
    std::shared_ptr<const QBPresetParameters> parameters() const override { return parameters_; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> parameters_ = std::make_shared<QBPresetParameters>();
};

// The curve row of the layer's tone-curve group, made as the outline makes
// it, in a shown window.
struct CurveRow {
    // Owns the cell once setParent() has run. Declared first, it is destroyed last, so the cell
    // goes after the row's other members.
    QWidget window;
    QBCellConfigurator configurator;
    QBGroupRef group;
    std::shared_ptr<QBCurveEffect> effect;
    QBToneCurveCell* cell = nullptr;

    // A step that fails returns with `cell` still null, so a test has to check `row.cell` before
    // it uses editor(), which follows the pointer unchecked. The row holds the layer's own group
    // and effect; the tests declare it after the LayerOnChart so that it is destroyed first.
    explicit CurveRow(const LayerOnChart& stack) : group(stack.group("QBCurveGroup")) {
        if (!group || group->effects().empty()) return;
        effect = std::dynamic_pointer_cast<QBCurveEffect>(group->effects().front());
        if (!effect) return;
        window.resize(320, 220);
        window.move(80, 80);
        cell = qobject_cast<QBToneCurveCell*>(
            configurator.makeCellForItem(QBOutlineItem(QBParameterRef(effect->curveParameter())), group));
        if (!cell) return;
        cell->setParent(&window);
        cell->move(10, 10);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QBCurveView* editor() const { return cell->curveView(); }
    // x and y are in the editor's own coordinates, where y grows upwards, and the result is
    // rounded to a whole widget point. The values expected below put the curve area at x 9 to 170
    // and y 22 to 180, which is 161 by 158 points.
    QPoint at(double x, double y) const { return editor()->toWidgetPoint(QPointF(x, y)).toPoint(); }
    void press(double x, double y) { QTest::mousePress(editor(), Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    void move(double x, double y) { QTest::mouseMove(editor(), at(x, y)); }
    // Only the release lets the event loop turn. Checks made between press() and release()
    // therefore see just what the mouse handlers did directly.
    void release(double x, double y) {
        QTest::mouseRelease(editor(), Qt::LeftButton, Qt::NoModifier, at(x, y));
        uitest::settle();
    }
    // Returns a copy, so a list taken before a gesture can be compared with one taken after it.
    std::vector<Point> storedPoints() const { return effect->toneCurve()->controlPoints(); }
};

// Infinities fail as well as NaN. An empty list passes, so the caller has to check the size
// separately.
bool allFinite(const std::vector<Point>& points) {
    for (const Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

TEST(QBToneCurveCell, AKnotDragIsOneUndoStepAndUndoBringsBackCurveEditorAndPixels) {
    LayerOnChart stack;
    stack.showWhole(200);
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    const std::vector<Point> before{{0, 0}, {0.5, 0.5}, {1, 1}};
    row.effect->setToneCurve(QBToneCurve(before, 0.5), false);
    // The undo counts below are exact, so the setup write must be off the undo stack before the
    // gesture starts.
    stack.settleAndForget();
    EXPECT_EQ(row.editor()->knots(), before) << "the editor follows a write from elsewhere";
    EXPECT_EQ(row.cell->alpha(), 1.0);
    const auto first = stack.preview();
    ASSERT_TRUE(first);

    // Drag the middle knot up by 30 points in three steps.
    row.press(90, 101);
    // Knot 1 at (0.5, 0.5) lies at (89.5, 101) in the editor, so this press is half a point beside
    // it and still takes hold of it.
    EXPECT_EQ(row.editor()->activeKnotIndex(), 1);
    for (int dy : {10, 20, 30}) row.move(90, 101 + dy);
    EXPECT_TRUE(row.editor()->isDragging());
    row.release(90, 131);
    // The knot lands where the pointer is: x = (90 - 9) / 161 and y = (131 - 22) / 158. x is no
    // longer exactly 0.5, because the area is an odd number of points wide and its middle falls
    // between two whole points.
    const std::vector<Point> dragged{{0, 0}, {81.0 / 161.0, 109.0 / 158.0}, {1, 1}};
    EXPECT_EQ(row.storedPoints(), dragged);
    EXPECT_EQ(row.editor()->knots(), dragged);
    EXPECT_EQ(stack.undo.undoCount(), 1u) << "press, drag steps and release are one step";
    const auto shaped = stack.preview();
    ASSERT_TRUE(shaped);
    EXPECT_FALSE(samePixels(first, shaped)) << "the preview shows the new curve";

    stack.undo.undo();
    EXPECT_EQ(row.storedPoints(), before);
    EXPECT_EQ(row.editor()->knots(), before) << "at once, without a turn of the loop";
    EXPECT_FALSE(stack.undo.canUndo());
    // The curve alone could be right while the preview stayed stale, so the picture is compared
    // with the one taken before the drag.
    EXPECT_TRUE(samePixels(first, stack.preview())) << "the earlier pixels, bit for bit";
    stack.undo.redo();
    EXPECT_EQ(row.editor()->knots(), dragged) << "redo reaches the editor at once too";
}

TEST(QBToneCurveCell, AnyPressClearsThePresetAsOneStepEvenWhenItChangesNothing) {
    LayerOnChart stack;
    stack.showWhole(80);
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    auto preset = std::make_shared<EmptyPreset>();
    // Activated before the stack is settled and cleared, so that the only step counted below comes
    // from the press.
    QBLayerCoordinator::activatePreset(preset);
    stack.settleAndForget();
    // The press goes to y 10, under the curve area's lower edge at 22, so it should neither move a
    // knot nor add one.
    const std::vector<Point> before = row.storedPoints();
    // A press on the strip between two adjusters changes nothing.
    row.press(50, 10);
    row.release(50, 10);
    EXPECT_EQ(row.storedPoints(), before);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
    EXPECT_EQ(stack.undo.undoCount(), 1u) << "the unchanged curve is still recorded";
    stack.undo.undo();
    // The same preset object has to come back, not merely an equal one. The step therefore covers
    // the preset together with the curve.
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
    EXPECT_EQ(row.storedPoints(), before);
}

TEST(QBToneCurveCell, AKnotReleasedFarOutsideIsRemovedInAStepOfItsOwn) {
    LayerOnChart stack;
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    const std::vector<Point> before{{0, 0}, {0.5, 0.5}, {1, 1}};
    row.effect->setToneCurve(QBToneCurve(before, 0.5), false);
    stack.settleAndForget();
    row.press(90, 101);
    row.move(90, 40);
    row.move(90, -30);
    // The pointer is at y -30, yet the stored knot stops one point above the area's lower edge, at
    // y 23: (23 - 22) / 158. Its x is still (90 - 9) / 161.
    const std::vector<Point> pinned{{0, 0}, {81.0 / 161.0, 1.0 / 158.0}, {1, 1}};
    EXPECT_EQ(row.storedPoints(), pinned) << "held at the area's edge while the button is down";
    // The button comes up 52 points below the area. The knot stays in the curve through the whole
    // drag and goes only now, which is why the removal is a second step.
    row.release(90, -30);
    EXPECT_EQ(row.storedPoints(), (std::vector<Point>{{0, 0}, {1, 1}}));
    EXPECT_EQ(row.editor()->knots().size(), 2u);
    ASSERT_EQ(stack.undo.undoCount(), 2u) << "the gesture, then the removal";
    // The steps come off in reverse: the first undo returns the knot at its pinned place, the
    // second returns it to where the drag began.
    stack.undo.undo();
    EXPECT_EQ(row.editor()->knots(), pinned);
    stack.undo.undo();
    EXPECT_EQ(row.editor()->knots(), before);
}

TEST(QBToneCurveCell, AGroupSwitchedOffDimsTheRowAndItsEditorIgnoresPresses) {
    LayerOnChart stack;
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    stack.settleAndForget();
    // The row learns of the group's change through the event loop, so the tests settle before they
    // look at it.
    row.group->setEnabled(false);
    uitest::settle();
    EXPECT_EQ(row.cell->alpha(), QBToneCurveCell::kDisabledAlpha);
    EXPECT_FALSE(row.editor()->controlEnabled());
    row.press(50, 140);
    row.release(50, 140);
    // The curve starts with two knots. The same press adds a third once the group is on again, so
    // a count of two shows that it was ignored here.
    EXPECT_EQ(row.storedPoints().size(), 2u);
    EXPECT_EQ(row.editor()->knots().size(), 2u);

    row.group->setEnabled(true);
    uitest::settle();
    EXPECT_EQ(row.cell->alpha(), 1.0);
    // This is curve position (41 / 161, 118 / 158), about (0.25, 0.75), far from the straight line
    // between the two end knots, so the press adds a knot.
    row.press(50, 140);
    row.release(50, 140);
    EXPECT_EQ(row.storedPoints().size(), 3u);

    // The panel-wide switch dims it the same way.
    row.cell->setEnabled2(false);
    // No settle() comes before this check: unlike the group's switch above, this one must take
    // effect within the call.
    EXPECT_EQ(row.cell->alpha(), QBToneCurveCell::kDisabledAlpha);
    EXPECT_FALSE(row.editor()->controlEnabled());
}

TEST(QBToneCurveCell, WithoutAnItemTheEditorShowsTheDefaultPairWithPowerZero) {
    LayerOnChart stack;
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    // Gives the editor three knots first, so that the pair expected below can only come from
    // setItem().
    row.editor()->setKnots({{0, 0}, {0.4, 0.7}, {1, 1}});
    row.cell->setItem(QBCellItem());
    EXPECT_EQ(row.editor()->knots(), (std::vector<Point>{{0, 0}, {1, 1}}));
    EXPECT_EQ(row.editor()->power(), 0.0);
    // Nothing written to the old parameter follows the row any more.
    row.effect->setToneCurve(QBToneCurve({{0, 0}, {0.5, 0.8}, {1, 1}}, 0.5), false);
    EXPECT_EQ(row.editor()->knots().size(), 2u);
}

TEST(QBToneCurveCell, BrokenStoredCurvesAreShownMendedAndEditsWriteOnlyFiniteKnots) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds (0, 0), ten knots from (0.05, 0.08) to (0.5, 0.8), and (1, 1).
    std::vector<Point> twelve{{0, 0}};
    for (int i = 1; i <= 10; ++i) twelve.push_back({i * 0.05, i * 0.08});
    twelve.push_back({1, 1});
    // Too many knots are cut from the middle: the first nine, up to (0.4, 0.64), and the last one
    // stay, which makes ten.
    std::vector<Point> twelveShown(twelve.begin(), twelve.begin() + 9);
    twelveShown.push_back({1, 1});
    // Each row pairs a stored curve with what the editor must show. Knots are sorted by x, a knot
    // with NaN in either coordinate is dropped, and coordinates and power are held to 0..1, so
    // (0.5, 2) becomes (0.5, 1) and power 1.7 becomes 1.0. A NaN power becomes 0.5, and a single
    // knot gives way to the default pair.
    const struct {
        const char* what;
        std::vector<Point> stored;
        double power;
        std::vector<Point> shown;
        double shownPower;
    } cases[] = {
        {"unsorted", {{1, 1}, {0.5, 0.3}, {0, 0}}, 0.5, {{0, 0}, {0.5, 0.3}, {1, 1}}, 0.5},
        {"NaN points and power", {{0, 0}, {nan, 0.5}, {0.5, nan}, {1, 1}}, nan, {{0, 0}, {1, 1}}, 0.5},
        {"equal end x", {{0.5, 0}, {0.5, 1}}, 0.5, {{0.5, 0}, {0.5, 1}}, 0.5},
        {"twelve points", twelve, 0.5, twelveShown, 0.5},
        {"outside 0..1", {{-0.5, -1}, {0.5, 2}, {1.5, 1}}, 1.7, {{0, 0}, {0.5, 1}, {1, 1}}, 1.0},
        {"one point", {{0.3, 0.3}}, 0.5, {{0, 0}, {1, 1}}, 0.5},
        {"narrow span", {{0.45, 0.2}, {0.5, 0.5}, {0.55, 0.8}}, 0.5, {{0.45, 0.2}, {0.5, 0.5}, {0.55, 0.8}}, 0.5},
    };
    LayerOnChart stack;
    CurveRow row(stack);
    ASSERT_TRUE(row.cell);
    for (const auto& c : cases) {
        row.effect->setToneCurve(QBToneCurve(c.stored, c.power), false);
        // Setting the item again after the write takes every broken curve through setItem() too.
        row.cell->setItem(QBParameterRef(row.effect->curveParameter()));
        EXPECT_EQ(row.editor()->knots(), c.shown) << c.what;
        EXPECT_EQ(row.editor()->power(), c.shownPower) << c.what;
        (void)uitest::renderWidget(*row.editor(), 1.0);
        // Every gesture: the power point, both adjusters, an empty-area
        // press, a knot: dragged both ways and released.
        for (QPointF start : {row.editor()->rectForAdjusterIndex(1).center(),
                              row.editor()->rectForAdjusterIndex(0).center(),
                              row.editor()->rectForAdjusterIndex(2).center(), QPointF(60, 120), QPointF(90, 101)}) {
            // The curve is not reset between gestures, so each one starts from whatever the
            // earlier ones left behind. The two moves end on opposite sides of the start, which
            // pushes a knot against its neighbours both ways.
            row.press(start.x(), start.y());
            row.move(start.x() + 40, start.y() + 20);
            row.move(start.x() - 60, start.y() - 10);
            row.release(start.x() - 60, start.y() - 10);
            const std::vector<Point> stored = row.storedPoints();
            EXPECT_TRUE(allFinite(stored)) << c.what << " after a gesture at " << start.x() << "," << start.y();
            EXPECT_TRUE(std::isfinite(row.effect->toneCurve()->power())) << c.what;
            EXPECT_GE(stored.size(), 2u);
            EXPECT_LE(stored.size(), std::size_t(QBCurveView::kMaxKnots));
            // Equal x values are allowed, since the "equal end x" curve stores both its knots at
            // 0.5. Only a step backwards fails.
            for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_LE(stored[i - 1].x, stored[i].x) << c.what;
        }
    }
}
