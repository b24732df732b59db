// Slider rows on a real layer of a real picture: a drag is one undo step that
// clears the layer's preset at its first step, the preview follows, and undo
// brings back value, preset and pixels together.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <memory>

#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBPresetSource.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/tone/QBContrastEffect.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// A preset held in memory: the Tone group's contrast at 25.
class ContrastPreset : public QBPresetSource {
public:
    // Writes 25 to a copy of the layer's contrast parameter, so the parameter taken from the layer
    // is not the object changed here.
    explicit ContrastPreset(const QBLayer& model) {
        auto stored = model.parameterWithIdentifier(QBContrastEffect::contrastIdentifier())->copy();
        stored->setValue(25);
        auto p = std::make_shared<QBPresetParameters>();
        (*p)["QBBasicTuneGroup"][QBContrastEffect::contrastIdentifier()] = stored;
        // Members see the map only through a pointer to const, so it has to be filled through `p`
        // before this assignment.
        parameters_ = p;
    }
    std::shared_ptr<const QBPresetParameters> parameters() const override { return parameters_; }
    double amount() const override { return 100; }
    bool deleted() const override { return false; }

private:
    std::shared_ptr<const QBPresetParameters> parameters_;
};

// The slider row of one parameter, made as the outline makes it, in a shown window.
struct RowWindow {
    // Owns the row once it is reparented. Declared first, it is destroyed after the configurator
    // that made the row.
    QWidget window;
    QBCellConfigurator configurator;
    QBSliderCellView* row = nullptr;

    RowWindow(const QBParameterRef& parameter, const QBGroupRef& group) {
        window.resize(320, 60);
        window.move(80, 80);
        row = qobject_cast<QBSliderCellView*>(configurator.makeCellForItem(QBOutlineItem(parameter), group));
        // A failed cast leaves `row` null and the window hidden, so the tests assert `row` before
        // they wait for exposure or call view().
        if (!row) return;
        row->setParent(&window);
        row->move(10, 10);
        // Shown last: a child added before its window is shown becomes visible together with it.
        window.show();
    }
    QBSliderView* view() const { return row->slider()->sliderView(); }
    // QTest's mouse calls take whole points, so the centre is rounded. It is read afresh at each
    // call and follows the thumb, which is why the tests keep the starting point in a variable.
    QPoint thumb() const { return view()->thumbFrame().center().toPoint(); }
    // The whole-point move of the thumb that shows `value` (the first found).
    int dxFor(double value) const {
        const QRectF wf = view()->workFrame();
        const QRectF t = view()->thumbFrame();
        const double mn = row->slider()->minValue(), mx = row->slider()->maxValue();
        // Scanning from the left returns the leftmost offset that fits. The 0 returned when none
        // fits is caught by the tests, which require a move of more than four points.
        for (int dx = -300; dx <= 300; ++dx) {
            // The value is read at the thumb's centre. On a 100-point track running from -100 to
            // 100, a centre 70 points in gives -100 + 200 * 0.7 = 40.
            const double c = t.x() + dx + t.width() * 0.5;
            if (std::round(mn + (mx - mn) * (c - wf.x()) / wf.width()) == value) return dx;
        }
        return 0;
    }
};

}  // namespace

TEST(QBSliderRowOnALayer, ADragIsOneUndoStepThatClearsThePresetAndUndoRestoresValuePresetAndPixels) {
    LayerOnChart stack;
    stack.showWhole(240);
    const QBGroupRef tone = stack.group("QBBasicTuneGroup");
    const QBParameterRef exposure = stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    ASSERT_TRUE(tone && exposure);
    auto preset = std::make_shared<ContrastPreset>(*stack.layer);
    QBLayerCoordinator::activatePreset(preset);
    ASSERT_EQ(QBLayerCoordinator::activePreset(), preset);
    // Comes after the preset is activated, so that the undo count of 1 and the empty stack after
    // one undo, both checked below, concern the drag alone.
    stack.settleAndForget();
    // Taken with the preset active and the exposure at 0. Both later pixel comparisons use it as
    // their reference.
    const auto before = stack.preview();
    ASSERT_TRUE(before);

    RowWindow w(exposure, tone);
    ASSERT_TRUE(w.row);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    EXPECT_EQ(w.row->slider()->label(), QStringLiteral("Standard"));
    EXPECT_EQ(w.row->slider()->value(), 0.0);
    // The observer appends to this vector by reference, so it must outlive the token declared
    // after it.
    std::vector<bool> modifying;
    auto token = exposure->observe("modifying", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        // Counting only the Did phase gives one entry for each time the property is set, also when
        // it is set to the value it already had.
        if (phase == umbrix::PropertyNotifier::Phase::Did) modifying.push_back(exposure->modifying());
    });

    const QPoint start = w.thumb();
    const int dx = w.dxFor(40);
    // Besides catching a 0 from dxFor, this keeps the integer division honest: the smallest
    // accepted dx, 5, still makes the first step 5 / 3 = 1 point long.
    ASSERT_GT(dx, 4);
    QTest::mousePress(w.view(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(exposure->modifying());
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset) << "a press alone changes nothing";
    QTest::mouseMove(w.view(), start + QPoint(dx / 3, 0));
    EXPECT_GT(exposure->value(), 0.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr) << "cleared at the first drag step";
    // With the last move this makes two continuing steps after the first. Neither may open an undo
    // step of its own, which the count of 1 below confirms.
    QTest::mouseMove(w.view(), start + QPoint(2 * dx / 3, 0));
    QTest::mouseMove(w.view(), start + QPoint(dx, 0));
    EXPECT_TRUE(exposure->modifying());
    // Released exactly where the last move ended, so the release itself brings no further change
    // of value.
    QTest::mouseRelease(w.view(), Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
    uitest::settle();
    EXPECT_EQ(exposure->value(), 40.0f);
    EXPECT_FALSE(exposure->modifying());
    // Press (state 1) and first step (state 2) switch it on; the release
    // (state 4) off; the continuing steps leave it.
    EXPECT_EQ(modifying, (std::vector<bool>{true, true, false})) << "on from press to release";
    EXPECT_EQ(stack.undo.undoCount(), 1u);

    const auto dragged = stack.preview();
    ASSERT_TRUE(dragged);
    // Without this difference the bit-for-bit comparison after the undo would prove nothing, as it
    // would also pass if the drag had never reached the pixels.
    EXPECT_FALSE(samePixels(before, dragged)) << "the preview shows the new exposure";

    // A single undo has to bring back both value and preset. Were the clearing recorded as a step
    // of its own, the count would be 2 and something would remain to undo.
    stack.undo.undo();
    EXPECT_EQ(exposure->value(), 0.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset) << "the preset comes back with the value";
    EXPECT_FALSE(stack.undo.canUndo());
    // The test never writes to the slider here, so the value can only have arrived from the
    // parameter through the row.
    EXPECT_EQ(w.row->slider()->value(), 0.0) << "the slider follows the undo";
    const auto undone = stack.preview();
    EXPECT_TRUE(samePixels(before, undone)) << "after undo the preview equals the first, bit for bit";
}

// The counterpart of the exposure test: same preset, same kind of drag, but the parameter belongs
// to the layer itself, so the preset must survive both the drag and the undo.
TEST(QBSliderRowOnALayer, DraggingTheLayerOpacityIsUndoableAndKeepsThePreset) {
    LayerOnChart stack;
    stack.showWhole(120);
    const QBGroupRef final = stack.group("QBFinalGroup");
    const QBParameterRef opacity = stack.layer->parameterWithIdentifier(QBFinalEffect::opacityIdentifier());
    ASSERT_TRUE(final && opacity);
    auto preset = std::make_shared<ContrastPreset>(*stack.layer);
    QBLayerCoordinator::activatePreset(preset);
    stack.settleAndForget();

    RowWindow w(opacity, final);
    ASSERT_TRUE(w.row);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    EXPECT_TRUE(w.row->bottomCell()) << "the custom cell, not the opacity, is the group's last parameter";
    const QPoint start = w.thumb();
    const int dx = w.dxFor(60);
    // Opacity starts at 100, so 60 lies to the left and the move is negative. Staying below -4
    // also leaves the half-way step at least two points long.
    ASSERT_LT(dx, -4);
    QTest::mousePress(w.view(), Qt::LeftButton, Qt::NoModifier, start);
    // Two moves cover both a first and a continuing drag step, yet they must add up to one undo
    // step.
    QTest::mouseMove(w.view(), start + QPoint(dx / 2, 0));
    QTest::mouseMove(w.view(), start + QPoint(dx, 0));
    QTest::mouseRelease(w.view(), Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
    uitest::settle();
    EXPECT_EQ(opacity->value(), 60.0f);
    // The layer's own accessor has to report the same number as the parameter that the row writes
    // to.
    EXPECT_EQ(stack.layer->opacity(), 60.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset) << "the layer's own opacity leaves the preset";
    EXPECT_EQ(stack.undo.undoCount(), 1u);
    stack.undo.undo();
    EXPECT_EQ(opacity->value(), 100.0f);
    EXPECT_EQ(QBLayerCoordinator::activePreset(), preset);
}
