// The colour-filter and split-toning swatch rows on a real layer: a click is
// one undo step, the pushed swatches follow the values, the row is rebuilt
// only for a new list, and the swatch images are drawn as designed.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <memory>

#include "AnyPreset.h"
#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "effects/colorfilter/QBChannelsEffect.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBGroup.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/splittoning/QBSplitToningPreset.h"
#include "imaging/QBImage.h"
#include "ui/common/QBButton.h"
#include "ui/panels/cells/QBColorFilterPresetsCell.h"
#include "ui/panels/cells/QBSplitToningPresetsCell.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Returns the first match in effect order. A missing parameter and one of another type both give
// null from the cast, so the search simply goes on to the next effect; null at the end means that
// the group has no such strip.
std::shared_ptr<QBCustomCellParameter> stripOf(const QBGroupRef& group, const char* identifier) {
    for (const auto& e : group->effects())
        if (auto p = std::dynamic_pointer_cast<QBCustomCellParameter>(e->parameterWithIdentifier(identifier)))
            return p;
    return nullptr;
}

// A layer on the chart with one swatch group switched on and its row made
// by the configurator, in a shown window.
struct SwatchRow {
    LayerOnChart stack;
    QBGroupRef group;
    std::shared_ptr<QBCustomCellParameter> strip;
    QWidget window;
    QBCellConfigurator configurator;
    // Stays null when the group, the strip or the cell could not be had, so each test asserts it
    // before using the helpers below. Once parented, the cell belongs to the window.
    QBColorFilterPresetsCell* cell = nullptr;

    SwatchRow(const char* groupId, const char* stripId) {
        group = stack.group(groupId);
        if (!group) return;
        // Swatches react only while their group is enabled. The change is settled and forgotten
        // just below, so it does not count among the undo steps that a test measures.
        group->setEnabled(true);
        strip = stripOf(group, stripId);
        stack.settleAndForget();
        if (!strip) return;
        window.resize(320, 80);
        // One cast serves both kinds of row, because the split-toning cell derives from the
        // colour-filter one. Another cell type would give null.
        cell = qobject_cast<QBColorFilterPresetsCell*>(configurator.makeCellForItem(QBOutlineItem(strip), group));
        if (!cell) return;
        cell->setParent(&window);
        cell->move(0, 10);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        uitest::settle();
    }
    // The index is not checked; callers pass one that lies within the row.
    std::shared_ptr<QBColorFilterPreset> preset(int i) const { return cell->presets()[std::size_t(i)]; }
    // Runs the loop after the click, so queued updates of the pushed state have arrived when the
    // caller looks.
    void click(int i) {
        QTest::mouseClick(cell->buttons()[i], Qt::LeftButton);
        uitest::settle();
    }
    // Works the match out from the effect's present values, independently of what the buttons
    // show. Each identifier in the list must name a parameter of the effect, as the lookup result
    // is used directly.
    bool matches(int i) const {
        const auto p = preset(i);
        // Without this, a preset with no values would pass the loop below untouched and count as
        // matching.
        if (p->parametersWithValues().empty()) return false;
        for (const auto& [id, v] : p->parametersWithValues())
            if (p->effect()->parameterWithIdentifier(id)->value() != float(v)) return false;
        return true;
    }
    // What the buttons show, in row order. It has the same shape as the list of matches below, so
    // comparing the two covers every swatch, including those that should be up.
    std::vector<bool> pushed() const {
        std::vector<bool> out;
        for (QBButton* b : cell->buttons()) out.push_back(b->isPushed());
        return out;
    }
    // What the buttons ought to show according to the values.
    std::vector<bool> matching() const {
        std::vector<bool> out;
        for (int i = 0; i < cell->buttons().size(); ++i) out.push_back(matches(i));
        return out;
    }
};

struct RowKind {
    const char* group;
    const char* strip;
    int swatch;  // the one clicked
};

// Two swatches from each group, so both cell classes are covered and no check rests on one
// particular position in the row.
const RowKind kRows[] = {
    {"QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier, 1},
    {"QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier, 5},
    {"QBSplitToningGroup", QBSplitToningEffect::kPresetStripIdentifier, 2},
    {"QBSplitToningGroup", QBSplitToningEffect::kPresetStripIdentifier, 7},
};

}  // namespace

// A click does two things, writing the swatch's values and clearing the layer's active preset, and
// both must land in a single undo step. The pushed state is derived from the parameters, so it
// must also follow slider moves and undo, not just clicks.
TEST(QBColorFilterPresetsCell, AClickWritesEveryValueAsOneStepAndPushesExactlyTheMatchingSwatches) {
    for (const RowKind& kind : kRows) {
        SCOPED_TRACE(std::string(kind.group) + " swatch " + std::to_string(kind.swatch));
        SwatchRow row(kind.group, kind.strip);
        ASSERT_TRUE(row.cell);
        // A stand-alone preset is made active first, so that the click has something to clear.
        auto preset = std::make_shared<AnyPreset>();
        QBLayerCoordinator::activateLayer(row.stack.layer);
        QBLayerCoordinator::activatePreset(preset);
        row.stack.settleAndForget();
        // If the swatch already matched, the click would write nothing and the checks after it
        // would prove little.
        ASSERT_FALSE(row.matches(kind.swatch));

        row.click(kind.swatch);
        EXPECT_TRUE(row.matches(kind.swatch)) << "every value of the swatch written";
        EXPECT_EQ(row.stack.undo.undoCount(), 1u) << "values and the cleared preset are one step";
        EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
        // All swatches are compared, not just the clicked one: two with equal values must both be
        // down, and the rest up.
        EXPECT_EQ(row.pushed(), row.matching());
        EXPECT_TRUE(row.pushed()[std::size_t(kind.swatch)]);

        // A slider move on one of its parameters lets it up; undo pushes it again.
        const auto& [id, v] = row.preset(kind.swatch)->parametersWithValues().front();
        const auto moved = row.preset(kind.swatch)->effect()->parameterWithIdentifier(id);
        // Matching compares exact values, so moving a single parameter is enough: a swatch value
        // of 40 would become 43 and the button goes up.
        moved->setUndoableValue(float(v) + 3.0f);
        uitest::settle();
        EXPECT_FALSE(row.pushed()[std::size_t(kind.swatch)]);
        EXPECT_EQ(row.pushed(), row.matching());
        // This takes back the slider move alone. The click's step stays applied, so the swatch's
        // values are complete again.
        row.stack.undo.undo();
        uitest::settle();
        EXPECT_TRUE(row.pushed()[std::size_t(kind.swatch)]);

        // Clicking the matching swatch again writes no value but still clears
        // the preset (recorded for the layer without applying it).
        QBLayerCoordinator::restorePresets({{row.stack.layer->layerID(), preset}});
        // Forgetting the history here makes the later count of one belong to the second click
        // alone.
        row.stack.settleAndForget();
        ASSERT_EQ(QBLayerCoordinator::activePreset(), preset);
        int valueChanges = 0;
        // The tokens keep the observers registered until the end of this round. They are declared
        // after the counter that the callbacks refer to, so they are released before it goes.
        std::vector<umbrix::ObserverToken> tokens;
        for (const auto& p : row.cell->observingParams())
            tokens.push_back(p->observe("value", [&](std::string_view, umbrix::PropertyNotifier::Phase phase) {
                // The notifier reports more than one phase; counting just the one after the change
                // keeps one write from being counted twice.
                if (phase == umbrix::PropertyNotifier::Phase::Did) ++valueChanges;
            }));
        row.click(kind.swatch);
        EXPECT_EQ(valueChanges, 0) << "no parameter changed, so none recorded an undo";
        EXPECT_EQ(QBLayerCoordinator::activePreset(), nullptr);
        EXPECT_EQ(row.stack.undo.undoCount(), 1u) << "the cleared preset alone";
        EXPECT_TRUE(row.pushed()[std::size_t(kind.swatch)]) << "a click on a pushed swatch keeps it pushed";
    }
}

// The cell observes the swatch presets and the effect's parameters. Observer counts are taken
// before the cell exists and must be exactly the same after its item is removed, which would
// expose an observation left over from either of the two calls that set the item.
TEST(QBColorFilterPresetsCell, TheSameListKeepsTheButtonsAndNoItemEndsEveryObservation) {
    LayerOnChart stack;
    const auto strip = stripOf(stack.group("QBColorFilterGroup"), QBChannelsEffect::kPresetStripIdentifier);
    ASSERT_TRUE(strip);
    const auto values = strip->values();
    ASSERT_TRUE(values && !values->empty());
    std::vector<std::size_t> presetCounts;
    for (const auto& v : *values) presetCounts.push_back(v.as<QBColorFilterPreset>()->observerCount());
    // The first swatch's effect is used for the whole row; the check on the observed parameters
    // below confirms that they are this effect's, in the same order.
    const auto effect = values->front().as<QBColorFilterPreset>()->effect();
    std::vector<std::size_t> parameterCounts;
    for (const auto& p : effect->parameters()) parameterCounts.push_back(p->observerCount());

    QBColorFilterPresetsCell cell;
    cell.setItem(QBParameterRef(strip));
    ASSERT_EQ(cell.buttons().size(), qsizetype(values->size()));
    EXPECT_EQ(cell.observingParams(), effect->parameters());
    const QList<QBButton*> before = cell.buttons();
    // Setting the same item again must not build new widgets. The comparison below is by pointer,
    // so equal-looking replacements would fail.
    cell.setItem(QBParameterRef(strip));
    EXPECT_EQ(cell.buttons(), before) << "the same item with the same swatches keeps its buttons";
    // Still above the starting count after the second call, so keeping the buttons did not cost
    // the row its observation of the presets.
    EXPECT_GT((*values)[0].as<QBColorFilterPreset>()->observerCount(), presetCounts[0]);

    cell.setItem(QBParameterRef());
    EXPECT_TRUE(cell.buttons().isEmpty());
    // The cell's own list could be empty while the widgets lived on as children, so the child tree
    // is searched as well.
    EXPECT_TRUE(cell.findChildren<QBButton*>().isEmpty()) << "the buttons left the cell";
    EXPECT_TRUE(cell.observingParams().empty());
    for (std::size_t i = 0; i < values->size(); ++i)
        EXPECT_EQ((*values)[i].as<QBColorFilterPreset>()->observerCount(), presetCounts[i]) << "preset " << i;
    for (std::size_t i = 0; i < effect->parameters().size(); ++i)
        EXPECT_EQ(effect->parameters()[i]->observerCount(), parameterCounts[i]) << "parameter " << i;
    cell.selectCorrespondingPreset();  // without an item: nothing
}

// Swatch i starts at left + i * (width + gap): 35, 74, 113 for the colour filter and 25, 56, 87
// for split toning. The row's extent has to agree with the buttons' real positions and fit in the
// cell.
TEST(QBColorFilterPresetsCell, RowsSpanTheirDesignedExtent) {
    LayerOnChart stack;
    struct Case {
        const char* group;
        const char* strip;
        double left, top, width, height, gap;
    };
    const Case cases[] = {
        {"QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier, 35, 0, 31, 24, 8},
        {"QBSplitToningGroup", QBSplitToningEffect::kPresetStripIdentifier, 25, 10, 28, 22, 3},
    };
    QBCellConfigurator configurator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // This cell is never given a parent, so the test holds it and deletes it at the end of
        // each round.
        std::unique_ptr<QBCellView> made(configurator.makeCellForItem(
            QBOutlineItem(QBParameterRef(stripOf(stack.group(c.group), c.strip))), stack.group(c.group)));
        auto* cell = qobject_cast<QBColorFilterPresetsCell*>(made.get());
        ASSERT_TRUE(cell);
        const int n = int(cell->buttons().size());
        ASSERT_GT(n, 1);
        for (int i = 0; i < n; ++i) {
            const QRect g = cell->buttons()[i]->geometry();
            EXPECT_EQ(g, QRect(int(c.left + i * (c.width + c.gap)), int(c.top), int(c.width), int(c.height)))
                << "swatch " << i << " hangs from the top edge";
        }
        // There is one gap fewer than there are swatches. Two colour-filter swatches give 35 + 2 *
        // 31 + 8 = 105, which is also where the second one ends: 74 + 31.
        const double extent = c.left + n * c.width + (n - 1) * c.gap;
        // QRect's right edge is the last pixel inside the rectangle, hence the added one.
        EXPECT_EQ(cell->buttons().back()->geometry().right() + 1, int(extent));
        EXPECT_EQ(QBColorFilterPresetsCell::rowExtent(cell->geometry(), n), extent);
        EXPECT_LE(extent, cell->width());
    }
}

TEST(QBColorFilterPresetsCell, SwatchImagesHaveTheFrameTheFillAndTheTwoLines) {
    const QColor fill(100, 150, 200);
    // The same colour as the fill above, with its channels scaled from 0–255 to 0–1, so drawn
    // pixels can be compared with it directly.
    const QBColor model{100 / 255.0f, 150 / 255.0f, 200 / 255.0f, 1};
    auto colour = QBColorFilterPreset::presetWithColor(model, nullptr, {});
    // Both ends of the gradient are the same colour, which makes the fill flat and lets one set of
    // probes serve both cells. No effect or values are needed to draw.
    auto toning = QBSplitToningPreset::presetWithGradientColors({model, model}, nullptr, {});
    QBColorFilterPresetsCell colourCell;
    QBSplitToningPresetsCell toningCell;
    struct Case {
        const QBColorFilterPresetsCell* cell;
        const QBColorFilterPreset* preset;
        int w, h;
        double topAlpha;  // white over the fill's first row
    };
    const Case cases[] = {{&colourCell, colour.get(), 31, 24, 0.36}, {&toningCell, toning.get(), 28, 22, 0.2}};
    // One step of difference per channel is allowed for rounding in the drawing; alpha is compared
    // too, so a half-transparent pixel does not pass.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
    };
    // Blends white (1) or black (0) over the fill at the given alpha. For the red channel of 100,
    // white at 0.36 gives 100 + 155 * 0.36 = 155.8, so 156, and black at 0.36 gives 64.
    auto over = [&](double white, double alpha) {
        auto mix = [&](int c) { return int(std::lround(c + (white * 255 - c) * alpha)); };
        return QColor(mix(fill.red()), mix(fill.green()), mix(fill.blue()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // At ratio 2 a 31 by 24 swatch has 62 by 48 pixels. The probes use the same unscaled
        // coordinates for both ratios, so the design must look the same at either.
        for (qreal ratio : {1.0, 2.0}) {
            const QImage pushed = c.cell->imageForPreset(*c.preset, true, ratio);
            const QImage normal = c.cell->imageForPreset(*c.preset, false, ratio);
            ASSERT_EQ(pushed.size(), QSize(int(c.w * ratio), int(c.h * ratio)));
            EXPECT_TRUE(near(uitest::probe(pushed, 0, 0), QColor(251, 206, 106)));
            EXPECT_EQ(uitest::probe(normal, 0, 0).alpha(), 0) << "no highlight unless pushed";
            for (const QImage* image : {&pushed, &normal}) {
                // Two in from the top left, and its mirror point: with a width of 31 the last
                // column is 30, and 31 - 3 = 28 is two in from it. Pushed and normal images share
                // this black frame.
                EXPECT_TRUE(near(uitest::probe(*image, 2, 2), Qt::black));
                EXPECT_TRUE(near(uitest::probe(*image, c.w - 3, c.h - 3), Qt::black));
                EXPECT_TRUE(near(uitest::probe(*image, c.w / 2, c.h / 2), fill));
                EXPECT_TRUE(near(uitest::probe(*image, c.w / 2, 3), over(1.0, c.topAlpha)))
                    << uitest::probe(*image, c.w / 2, 3).name().toStdString();
                // The mirror of row 3, the fill's last row: 24 - 4 = 20 for the taller swatch. The
                // dark line has the same strength in both kinds, whereas the light one above
                // differs.
                EXPECT_TRUE(near(uitest::probe(*image, c.w / 2, c.h - 4), over(0.0, 0.36)))
                    << uitest::probe(*image, c.w / 2, c.h - 4).name().toStdString();
            }
        }
    }
    // The gradient runs from its first colour at the top left to the last at
    // the bottom right.
    auto twoTone = QBSplitToningPreset::presetWithGradientColors({{1, 0, 0, 1}, {0, 0, 1, 1}}, nullptr, {});
    const QImage g = toningCell.imageForPreset(*twoTone, false);
    // The points mirror each other in the 28 by 22 image, (4, 5) and (23, 16). They lie a little
    // inside the corners, where the colours are already slightly mixed, so the bounds below are
    // loose.
    const QColor topLeft = uitest::probe(g, 4, 5), bottomRight = uitest::probe(g, 28 - 5, 22 - 6);
    EXPECT_GT(topLeft.red(), 200);
    EXPECT_LT(topLeft.blue(), 55);
    EXPECT_GT(bottomRight.blue(), 200);
    EXPECT_LT(bottomRight.red(), 55);
}

// A swatch needs both switches on, so of the four combinations only the first leaves the buttons
// usable.
TEST(QBColorFilterPresetsCell, SwatchesAreEnabledOnlyWhileTheParameterAndThePanelAre) {
    SwatchRow row("QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier);
    ASSERT_TRUE(row.cell);
    for (bool group : {true, false})
        for (bool panel : {true, false}) {
            SCOPED_TRACE(std::to_string(group) + "/" + std::to_string(panel));
            row.group->setEnabled(group);
            row.configurator.setCellsEnabled(panel);
            uitest::settle();
            // Confirms that switching the group reached the strip's parameter, since the buttons
            // are expected to follow that.
            ASSERT_EQ(row.strip->enabled(), group);
            for (QBButton* b : row.cell->buttons()) EXPECT_EQ(b->isUsable(), group && panel);
        }
    // A disabled swatch ignores clicks.
    row.stack.settleAndForget();
    // The loops end with group and panel both off, which is the state the click below meets.
    const auto before = row.matching();
    row.click(3);
    EXPECT_EQ(row.matching(), before);
    EXPECT_FALSE(row.stack.undo.canUndo());
}

TEST(QBColorFilterPresetsCell, AnEntryNamingNoParameterIsSkippedAndTheRestApplied) {
    SwatchRow row("QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier);
    ASSERT_TRUE(row.cell);
    const auto effect = row.preset(0)->effect();
    // The unknown name comes first, so an apply that stopped at it would leave the red value
    // unwritten.
    auto odd = QBColorFilterPreset::presetWithColor(
        {1, 0, 0, 1}, effect, {{"NoSuchParameter", 50}, {std::string(QBChannelsEffect::kClassName) + "_Red", 40}});
    auto strip = QBCustomCellParameter::parameterWithCellClass(QBChannelsEffect::kPresetCellClass,
                                                               QBValueList{umbrix::archive::Object(odd)});
    // This strip is built by hand, so the test enables it itself; otherwise the swatch would
    // ignore the click.
    strip->setEnabled(true);
    row.cell->setItem(QBParameterRef(strip));
    ASSERT_EQ(row.cell->buttons().size(), 1);
    row.stack.settleAndForget();
    row.click(0);
    EXPECT_EQ(effect->parameterWithIdentifier(std::string(QBChannelsEffect::kClassName) + "_Red")->value(), 40.0f);
    // The skipped entry adds no step of its own.
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    EXPECT_FALSE(row.cell->buttons()[0]->isPushed()) << "a preset naming a missing parameter never matches";
}

TEST(QBColorFilterPresetsCell, ASwatchClickRerendersThePreviewAndUndoBringsThePixelsBack) {
    SwatchRow row("QBColorFilterGroup", QBChannelsEffect::kPresetStripIdentifier);
    ASSERT_TRUE(row.cell);
    row.stack.showWhole(200);
    row.stack.settleAndForget();
    // Taken once the view is set and settled, so any later difference in the pixels comes from the
    // swatch and not from a render still on its way.
    const auto before = row.stack.preview();
    ASSERT_TRUE(before);
    row.click(1);
    EXPECT_EQ(row.stack.undo.undoCount(), 1u);
    const auto after = row.stack.preview();
    ASSERT_TRUE(after);
    EXPECT_FALSE(samePixels(before, after)) << "the swatch changes the picture";
    row.stack.undo.undo();
    uitest::settle();
    // Comparing pixels rather than values shows that the undo also reached the renderer.
    EXPECT_TRUE(samePixels(before, row.stack.preview())) << "one undo brings the earlier pixels back";
}
