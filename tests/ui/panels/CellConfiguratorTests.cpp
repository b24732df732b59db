// The cell configurator: which cell each item gets, its bindings and set-up,
// the shared enabled state, and retiring a cell.
#include <gtest/gtest.h>

#include <QTest>

#include "CellActionRecorder.h"
#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/panels/cells/QBCompositeCell.h"
#include "ui/panels/cells/QBCurrentLayerCell.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/outline/QBParametersContainer.h"
#include "ui/panels/views/QBCategorySelectView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// A custom cell of the tests' own, which wants the active layer.
class LayerAwareTestCell : public QBCellView, public QBCurrentLayerCell {
public:
    // Stores the layer it is handed, so that the test can compare it with the active one.
    void setCurrentLayer(const std::shared_ptr<QBLayer>& layer) override { currentLayer = layer; }
    std::shared_ptr<QBLayer> currentLayer;
};

QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromLatin1(n);
    return out;
}

}  // namespace

// Sets the configurator up once, builds one cell for each kind of item, then rebuilds single cells
// to look at the values each kind carries beyond its class and bindings.
TEST(QBCellConfigurator, EachItemGetsItsCellBindingsAndSetUp) {
    LayerOnChart stack;
    // The layer is made active before any cell exists, because the custom cell is expected to hold
    // the active layer as soon as it has been made.
    QBLayerCoordinator::activateLayer(stack.layer);
    QBCellConfigurator configurator;
    CellActionRecorder outline;
    // Target, actions and width are set before the cells are made; the header checks below expect
    // to find them in a cell straight from makeCellForItem.
    configurator.setItemTarget(&outline);
    configurator.setLeftItemAction("left");
    configurator.setRightItemAction("right");
    configurator.setResetItemAction("reset");
    configurator.setCompositeCellWidth(290);
    // Custom cells are found by name: this string has to match the one given to
    // parameterWithCellClass below.
    QBCellView::registerCellClass(QStringLiteral("LayerAwareTestCell"), [] { return new LayerAwareTestCell; });

    const QBGroupRef tone = stack.group("QBBasicTuneGroup");
    const QBGroupRef final = stack.group("QBFinalGroup");
    const QBGroupRef colorFilter = stack.group("QBColorFilterGroup");
    ASSERT_TRUE(tone && final && colorFilter);
    // Collapsed beforehand, so that the header's expanded() shows the value was taken from the
    // group.
    tone->setExpanded(false);
    auto pic = QBPicWithTitleSeparatorParameter::parameterWithName(std::string("Exposure"), "exposure_icon");
    auto rule = QBSepparatorParameter::parameterWithName(std::string("Details"), false);
    auto custom = QBCustomCellParameter::parameterWithCellClass("LayerAwareTestCell", std::nullopt, std::string("c"));
    auto container = std::make_shared<QBParametersContainer>(colorFilter->parameters());
    // The parameter at index 1 stands for a slider with others after it. It must not also be the
    // group's last one, or the two bottomCell() checks would contradict each other.
    const QBParameterRef firstSlider = tone->parameters()[1];
    const QBParameterRef lastSlider = tone->parameters().back();

    struct Case {
        const char* name;
        QBOutlineItem item;
        QBGroupRef parent;
        const char* className;
        QStringList bindings;
    };
    // Group rows have no parent, the others name the group they belong to. The bindings are
    // compared as a list, so their order counts too. Only the plain group header has "checked",
    // and neither header has "enabled2": the panel flag is bound in the rows below a header.
    const std::vector<Case> cases = {
        {"group", QBOutlineItem(tone), nullptr, "QBOutlineHeaderView", list({"checked", "enabled", "expanded"})},
        {"layer-properties group", QBOutlineItem(final), nullptr, "QBOutlineHeaderWithIcon",
         list({"enabled", "expanded"})},
        {"tab container", QBOutlineItem(container), colorFilter, "QBCompositeCell", list({"enabled", "enabled2"})},
        {"pictogram separator", QBOutlineItem(QBParameterRef(pic)), tone, "QBPicWithTitleSeparatorCellView",
         list({"enabled", "enabled2"})},
        {"separator", QBOutlineItem(QBParameterRef(rule)), tone, "QBSepparatorCellView", list({"enabled", "enabled2"})},
        {"custom cell", QBOutlineItem(QBParameterRef(custom)), tone, "LayerAwareTestCell",
         list({"enabled", "enabled2"})},
        {"slider", QBOutlineItem(firstSlider), tone, "QBSliderCellView", list({"enabled", "enabled2"})},
    };
    for (const Case& c : cases) {
        // The configurator returns a plain pointer and the caller owns the cell, so each one goes
        // into a unique_ptr.
        std::unique_ptr<QBCellView> cell(configurator.makeCellForItem(c.item, c.parent));
        // Stops the test here on a null cell, because the checks that follow dereference it.
        ASSERT_TRUE(cell) << c.name;
        // The test's own class has no Q_OBJECT, so its meta object would give the name of the base
        // class. dynamic_cast looks at the real C++ type instead.
        if (std::string(c.className) == "LayerAwareTestCell")
            EXPECT_TRUE(dynamic_cast<LayerAwareTestCell*>(cell.get())) << c.name;
        else
            EXPECT_STREQ(cell->metaObject()->className(), c.className) << c.name;
        EXPECT_EQ(cell->exposedBindings(), c.bindings) << c.name;
    }

    // Headers: item, arrow, title and the three actions.
    std::unique_ptr<QBCellView> cell(configurator.makeCellForItem(QBOutlineItem(tone), nullptr));
    auto* header = qobject_cast<QBOutlineHeaderView*>(cell.get());
    // The header refers to the very group it was made for; the pointers are compared, not the
    // contents.
    EXPECT_EQ(header->itemGroup(), tone);
    EXPECT_FALSE(header->expanded());
    EXPECT_EQ(header->title(), QStringLiteral("Tone"));
    EXPECT_EQ(header->leftItemAction(), QByteArray("left"));
    EXPECT_EQ(header->rightItemAction(), QByteArray("right"));
    EXPECT_EQ(header->resetAction(), QByteArray("reset"));
    EXPECT_EQ(header->target(), &outline);
    std::unique_ptr<QBCellView> iconCell(configurator.makeCellForItem(QBOutlineItem(final), nullptr));
    EXPECT_FALSE(qobject_cast<QBOutlineHeaderWithIcon*>(iconCell.get())->iconImage().isNull()) << "layers_icon";

    // Separators: title and pictogram.
    std::unique_ptr<QBCellView> picCell(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(pic)), tone));
    EXPECT_EQ(qobject_cast<QBPicWithTitleSeparatorCellView*>(picCell.get())->title(), QStringLiteral("Exposure"));
    EXPECT_EQ(qobject_cast<QBPicWithTitleSeparatorCellView*>(picCell.get())->pictogramImageName(),
              QStringLiteral("exposure_icon"));
    std::unique_ptr<QBCellView> ruleCell(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(rule)), tone));
    EXPECT_EQ(qobject_cast<QBSepparatorCellView*>(ruleCell.get())->title(), QStringLiteral("Details"));

    // The custom cell: its item and the active layer.
    std::unique_ptr<QBCellView> customCell(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(custom)), tone));
    EXPECT_EQ(customCell->itemParameter(), custom);
    // Without Q_OBJECT qobject_cast cannot tell this class from its base, so a static_cast is
    // used; the loop above has checked the type for the same item.
    EXPECT_EQ(static_cast<LayerAwareTestCell*>(customCell.get())->currentLayer, stack.layer);

    // Sliders: only the group's last parameter is not a bottom cell.
    std::unique_ptr<QBCellView> first(configurator.makeCellForItem(QBOutlineItem(firstSlider), tone));
    std::unique_ptr<QBCellView> last(configurator.makeCellForItem(QBOutlineItem(lastSlider), tone));
    EXPECT_TRUE(qobject_cast<QBSliderCellView*>(first.get())->bottomCell());
    EXPECT_FALSE(qobject_cast<QBSliderCellView*>(last.get())->bottomCell());
    EXPECT_EQ(first->itemParameter(), firstSlider);

    // The tabbed row's strip: x 18, width 253, half of 50 and centred.
    std::unique_ptr<QBCellView> tabbed(configurator.makeCellForItem(QBOutlineItem(container), colorFilter));
    auto* composite = qobject_cast<QBCompositeCell*>(tabbed.get());
    EXPECT_EQ(composite->tabViewFrame().minX(), 18.0);
    EXPECT_EQ(composite->tabViewFrame().width(), 253.0);
    EXPECT_EQ(composite->tabViewFrame().height(), 25.0);
    // The frame is kept in floating point while a widget's geometry is in whole pixels; this
    // checks that the strip itself was really given the width of 253.
    EXPECT_EQ(composite->tabView()->geometry().width(), 253);
}

// The cell is made once and the two flags are changed afterwards, so this tests that the cell
// follows its sources and not just its state when made.
TEST(QBCellConfigurator, CustomCellsAreEnabledOnlyWhenParameterAndPanelAre) {
    QBCellConfigurator configurator;
    QBCellView::registerCellClass(QStringLiteral("PlainTestCell"), [] { return new QBCellView; });
    auto custom = QBCustomCellParameter::parameterWithCellClass("PlainTestCell", std::nullopt, std::string("c"));
    // With no parent group, only the parameter and the panel can decide the state.
    std::unique_ptr<QBCellView> cell(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(custom)), nullptr));
    ASSERT_TRUE(cell);
    struct Case { bool parameter, panel, cell; };
    // The four combinations, then both on again: the last step shows that a cell which was
    // switched off comes back. With the parameter on and the panel off, for example, the cell is
    // off.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}, Case{true, true, true}}) {
        custom->setEnabled(c.parameter);
        configurator.setCellsEnabled(c.panel);
        EXPECT_EQ(configurator.cellsEnabled(), c.panel);
        EXPECT_EQ(cell->enabled(), c.cell) << c.parameter << c.panel;
    }
}

// A separator takes its own half of the state from the group it stands in, so the test switches
// the group and never the separator's parameter.
TEST(QBCellConfigurator, SeparatorsFollowTheirGroupAndThePanel) {
    LayerOnChart stack;
    const QBGroupRef tone = stack.group("QBBasicTuneGroup");
    QBCellConfigurator configurator;
    // A separator may have no name; its enabled state does not depend on one.
    auto rule = QBSepparatorParameter::parameterWithName(std::nullopt, false);
    std::unique_ptr<QBCellView> cell(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(rule)), tone));
    EXPECT_TRUE(cell->enabled());
    tone->setEnabled(false);
    EXPECT_FALSE(cell->enabled());
    // The group goes back on before the panel goes off, so the next false can only come from the
    // panel.
    tone->setEnabled(true);
    configurator.setCellsEnabled(false);
    EXPECT_FALSE(cell->enabled());
}

TEST(QBCellConfigurator, AnUnknownCellClassMakesNoCellAndRetiringACellEndsItsBindings) {
    LayerOnChart stack;
    const QBGroupRef tone = stack.group("QBBasicTuneGroup");
    QBCellConfigurator configurator;
    // Has to exist before the first request, because the warning for an unknown class comes once
    // and a later catcher would miss it.
    uitest::WarningCatcher warnings;
    auto unknown = QBCustomCellParameter::parameterWithCellClass("NoSuchCellClassAtAll", std::nullopt, std::string("u"));
    EXPECT_EQ(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(unknown)), tone), nullptr);
    // The second request fails in the same way but adds no warning, hence the count of 1 below.
    EXPECT_EQ(configurator.makeCellForItem(QBOutlineItem(QBParameterRef(unknown)), tone), nullptr);
    EXPECT_EQ(warnings.count(QStringLiteral("NoSuchCellClassAtAll")), 1);
    // An empty item gives no cell either, even with a valid parent.
    EXPECT_EQ(configurator.makeCellForItem(QBOutlineItem(), tone), nullptr);

    std::unique_ptr<QBCellView> row(configurator.makeCellForItem(QBOutlineItem(tone->parameters()[1]), tone));
    ASSERT_TRUE(row);
    // Cleaning ends the bindings and drops the item but does not delete the cell, which still
    // belongs to the unique_ptr.
    configurator.cleanCellBindings(row.get());
    EXPECT_TRUE(row->exposedBindings().isEmpty());
    EXPECT_EQ(row->itemParameter(), nullptr);
    // The panel goes off after the clean-up. A binding left behind would switch the row off here.
    configurator.setCellsEnabled(false);
    EXPECT_TRUE(row->enabled()) << "a retired cell no longer follows the panel";
}
