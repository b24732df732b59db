// The brush popover: presets, sliders, the bar it edits, a new image, and
// the preset pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "BrushTestSupport.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "ui/canvas/brush/QBBrushContextController.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/canvas/brush/QBBrushPresets.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/views/QBDropView.h"
#include "ui/support/UiTestSupport.h"

namespace brushtest {

namespace {

// Ties a bar and a panel together in a shown window. Members are destroyed in reverse order, so
// the window goes first, then the panel, then the bar that the panel was given.
struct Popover {
    QBBrushControlController bar;
    QBBrushContextController panel;
    QWidget window;
    Popover() {
        panel.setBrushController(&bar);
        window.resize(400, 400);
        panel.view()->setParent(&window);
        panel.view()->move(10, 10);
        window.show();
        // An EXPECT, since the ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A QWidget deletes its children, so the panel's view has to leave the window before the
    // window member is destroyed.
    ~Popover() { panel.view()->setParent(nullptr); }
    // Searches the grid for the button carrying preset n, because grid index and preset number
    // differ: preset 11 sits at index 0. A number that isn't in the grid gives null.
    QBButton* preset(int n) {
        for (int i = 0; i < panel.buttons().size(); ++i)
            if (QBBrushContextController::presetNumberForIndex(i) == n) return panel.buttons()[i];
        return nullptr;
    }
    // Checks the bar and the panel's sliders against the same three numbers, so a value that
    // reached just one side fails. The sliders must hold exactly whole values here.
    void expectBar(int size, int softness, int opacity) {
        EXPECT_EQ(bar.brushSize(), size);
        EXPECT_EQ(bar.softness(), softness);
        EXPECT_EQ(bar.opacity(), opacity);
        EXPECT_EQ(panel.sizeSlider()->value(), size);
        EXPECT_EQ(panel.softnessSlider()->value(), softness);
        EXPECT_EQ(panel.opacitySlider()->value(), opacity);
    }
};

}  // namespace

TEST(BrushPopover, GridOrderAndPresetValues) {
    QBBrushContextController panel;
    panel.view();
    ASSERT_EQ(panel.buttons().size(), 15);
    // (index, preset number, size, softness, opacity)
    const struct {
        // Rows hold five presets and the numbering restarts lower with each row: number = 11 - 5 *
        // (index / 5) + index % 5. Index 7 is in row 1, column 2, giving 6 + 2 = 8; index 13 gives
        // 1 + 3 = 4. The row sets the size (270, 150, 75), the column softness and opacity.
        int index, number, size, softness, opacity;
    } cases[] = {{0, 11, 270, 0, 100}, {4, 15, 270, 25, 50}, {7, 8, 150, 75, 100},
                 {13, 4, 75, 0, 50},   {10, 1, 75, 0, 100},  {9, 10, 150, 25, 50}};
    for (const auto& c : cases) {
        EXPECT_EQ(QBBrushContextController::presetNumberForIndex(c.index), c.number) << c.index;
        EXPECT_EQ(QBBrushContextController::presetForIndex(c.index),
                  (QBBrushPresets::Preset{c.size, c.softness, c.opacity}))
            << c.index;
    }
    // Neighbours share a border; row 0 lies at the bottom.
    const QSizeF cell = QBImageStore::sizeOfImageNamed(QStringLiteral("br_cell_on"));
    const QRect first = panel.buttons()[0]->geometry(), second = panel.buttons()[1]->geometry(),
                above = panel.buttons()[5]->geometry();
    EXPECT_EQ(first.size(), cell.toSize());
    // One point less than the cell's width, so the neighbours overlap by exactly their shared
    // border.
    EXPECT_EQ(second.x() - first.x(), int(cell.width()) - 1);
    EXPECT_EQ(first.y() - above.y(), int(cell.height()) - 1);
    // QRect::bottom() is y + height - 1, so a button touching the view's lower edge ends at
    // height() - 1.
    EXPECT_EQ(first.bottom(), panel.buttonsView()->height() - 1);
}

TEST(BrushPopover, PresetsSetTheBarAndStaySelected) {
    // The stack comes before the popover, so an active layer with a mask exists when the presets
    // are clicked.
    Stack s;
    Popover f;
    const auto mask = QBLayerCoordinator::activeLayer()->mask();
    const struct {
        int number, size, softness, opacity;
    } cases[] = {{8, 150, 75, 100}, {4, 75, 0, 50}, {15, 270, 25, 50}};
    for (const auto& c : cases) {
        QTest::mouseClick(f.preset(c.number), Qt::LeftButton);
        f.expectBar(c.size, c.softness, c.opacity);
        EXPECT_EQ(f.panel.selectedPreset(), c.number);
        EXPECT_EQ(f.bar.brushImageName(), QBBrushPresets::imageName(c.number));
        // The mask keeps a radius and the bar a diameter. Dividing by 2.0 matters for size 75,
        // where the radius is 37.5.
        EXPECT_EQ(mask->brushRadius(), c.size / 2.0);
        // Adds up the pushed states; a total of 1 shows that choosing a preset also let go of the
        // previous one.
        int pushed = 0;
        for (QBButton* b : f.panel.buttons()) pushed += b->isPushed();
        EXPECT_EQ(pushed, 1);
    }
    // A click on the selected preset keeps it and changes nothing.
    f.bar.setBrushSize(200);
    // Preset 15 was the last case of the loop and is still selected. Applying it again would bring
    // the size back to 270, so the 200 set directly on the bar shows that the click did nothing.
    QTest::mouseClick(f.preset(15), Qt::LeftButton);
    EXPECT_EQ(f.panel.selectedPreset(), 15);
    EXPECT_EQ(f.bar.brushSize(), 200);
}

TEST(BrushPopover, OpacityKeepsThePresetSizeAndSoftnessReleaseIt) {
    Popover f;
    // Values reach the bar cut to whole numbers.
    const struct {
        // One row for each slider, with the bar's getter as a member pointer. The fractions of
        // 40.7 and 99.9 tell cutting from rounding, which would give 41 and 100.
        QBSlider* slider;
        double value;
        bool keeps;
        int (QBBrushControlController::*read)() const;
        int reached;
    } cases[] = {{f.panel.opacitySlider(), 40.7, true, &QBBrushControlController::opacity, 40},
                 {f.panel.sizeSlider(), 99.9, false, &QBBrushControlController::brushSize, 99},
                 {f.panel.softnessSlider(), 33.3, false, &QBBrushControlController::softness, 33}};
    for (const auto& c : cases) {
        // (A click on 7 while it is selected would change nothing.)
        QTest::mouseClick(f.preset(1), Qt::LeftButton);
        // Going through preset 1 makes this a real change even after the opacity case, which
        // leaves 7 selected.
        QTest::mouseClick(f.preset(7), Qt::LeftButton);
        ASSERT_EQ(f.bar.brushImageName(), QStringLiteral("br_preset_7"));
        c.slider->setValue(c.value);
        c.slider->sendEvent();
        EXPECT_EQ(f.panel.selectedPreset(), c.keeps ? 7 : 0) << c.value;
        // The bar's picture goes back to br_preset_8 in all three cases, also for opacity, where
        // the panel still has 7 selected. Selection and picture are therefore separate states.
        EXPECT_EQ(f.bar.brushImageName(), QStringLiteral("br_preset_8"));
        // The parentheses around the member access are needed, because a call binds tighter than
        // .* does.
        EXPECT_EQ((f.bar.*c.read)(), c.reached);
    }
    // Size drags with the brush cursor, Opacity with the arrows.
    EXPECT_EQ(f.panel.opacitySlider()->slidingCursor().shape(), Qt::SizeHorCursor);
}

TEST(BrushPopover, ANewImageReleasesThePresetAndKeepsTheValues) {
    Stack s;
    Popover f;
    QTest::mouseClick(f.preset(12), Qt::LeftButton);
    ASSERT_EQ(f.panel.selectedPreset(), 12);
    s.stack->setImage(plainPicture(300, 200));
    // Lets the work started by the new image finish before the panel and the bar are read.
    uitest::settle();
    EXPECT_EQ(f.panel.selectedPreset(), 0);
    EXPECT_EQ(f.bar.brushImageName(), QStringLiteral("br_preset_8"));
    // These are the values of preset 12: only the selection was dropped, not the numbers it had
    // set.
    f.expectBar(270, 25, 100);
}

TEST(BrushPopover, ValidationPenSwitchesAdjustingAndTongue) {
    // Without a bar the sliders keep their values.
    QBBrushContextController alone;
    alone.view();
    alone.sizeSlider()->setValue(123);
    alone.validateSliderValues();
    EXPECT_EQ(alone.sizeSlider()->value(), 123);
    EXPECT_FALSE(alone.isAdjusting());

    Popover f;
    f.bar.setBrushSize(77);
    f.bar.setSoftness(12);
    f.bar.setOpacity(34);
    // The bar was changed through its own setters, and this call brings the sliders into line with
    // it. Three different numbers make a mix-up between sliders visible.
    f.panel.validateSliderValues();
    EXPECT_EQ(f.panel.sizeSlider()->value(), 77);
    EXPECT_EQ(f.panel.softnessSlider()->value(), 12);
    EXPECT_EQ(f.panel.opacitySlider()->value(), 34);

    QTest::mouseClick(f.panel.penOpacityButton(), Qt::LeftButton);
    EXPECT_TRUE(f.bar.penAdjustOpacity());
    EXPECT_FALSE(f.bar.penAdjustRadius());
    QTest::mouseClick(f.panel.penRadiusButton(), Qt::LeftButton);
    EXPECT_TRUE(f.bar.penAdjustRadius());
    // This second click must turn opacity off. Had the radius click already cleared it, the click
    // would have turned it on again, so the two switches are shown to be independent.
    QTest::mouseClick(f.panel.penOpacityButton(), Qt::LeftButton);
    EXPECT_FALSE(f.bar.penAdjustOpacity());

    // The bar's pop-up sliders were never opened: idle.
    EXPECT_FALSE(f.bar.isAdjusting());
    EXPECT_FALSE(f.panel.isAdjusting());

    f.panel.setNeedShowsTongue(true);
    EXPECT_EQ(f.panel.dropView()->tonguePositionFlag(), std::uint64_t(QBDropView::TopCenter));
    f.panel.setNeedShowsTongue(false);
    EXPECT_EQ(f.panel.dropView()->tonguePositionFlag(), 0u);
}

TEST(BrushPopover, PresetPicturesFollowTheirPresets) {
    // The pictures are fetched from the image store by name, so they are registered before the
    // first render.
    QBBrushPresets::registerImages();
    auto render = [](int n) { return QBImageStore::render(QBBrushPresets::imageName(n), 1.0); };
    // Counts the pixels with alpha above 10: the dot with its soft edge, without the faintest
    // fringe.
    auto covered = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 10;
        return n;
    };
    // Counts the half-transparent pixels, a measure of the soft edge. It only works for presets at
    // full opacity; at 50 the middle of the dot, with alpha near 128, would be counted as well.
    auto partial = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                n += a > 10 && a < 200;
            }
        return n;
    };
    auto centreAlpha = [](const QImage& image) { return qAlpha(image.pixel(image.width() / 2, image.height() / 2)); };
    // Size: the dot grows from row to row.
    EXPECT_LT(covered(render(1)), covered(render(6)));
    EXPECT_LT(covered(render(6)), covered(render(11)));
    // Opacity: columns 4 and 5 are half as dense in the middle.
    EXPECT_GT(centreAlpha(render(11)), 240);
    // Half opacity is 0.5 * 255 = 127.5, hence about 128.
    EXPECT_NEAR(centreAlpha(render(14)), 128, 8);
    // Softness: a wider soft edge at 75 than at 25, none to speak of at 0.
    EXPECT_GT(partial(render(13)), partial(render(12)));
    // Presets 11, 12 and 13 share a row and so a size, which leaves softness as the cause of the
    // difference.
    EXPECT_GT(partial(render(12)), partial(render(11)));
    // Cells: the pushed one is lighter.
    const QImage off = QBImageStore::render(QStringLiteral("br_cell"), 1.0);
    const QImage on = QBImageStore::render(QStringLiteral("br_cell_on"), 1.0);
    EXPECT_GT(qGray(on.pixel(20, 20)), qGray(off.pixel(20, 20)));
}

}  // namespace brushtest
