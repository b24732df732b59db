// The tab model of a tabbed group: splitting the list, heights, and changing tabs.
#include <gtest/gtest.h>

#include <QObject>

#include "TestParameters.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBParameter.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBParametersContainer.h"

namespace {

using List = QBParametersContainer::ParameterList;

using testparams::rule;
using testparams::tab;
using testparams::value;

// A parameter without a name appears as "-", so it still takes its place in the compared list.
QStringList namesOf(const List& list) {
    QStringList out;
    for (const auto& p : list) out << QString::fromStdString(p->name().value_or("-"));
    return out;
}

// Row heights come from the cell classes, so the expected sums follow a change in the design.
const double kSlider = QBSliderCellView::kDesignHeight;
const double kRule = QBSepparatorCellView::kCellHeight;

}  // namespace

TEST(QBParametersContainer, SplitsTheListAtTabSeparators) {
    struct Case {
        const char* name;
        List list;
        QStringList tabs;
        std::vector<QStringList> tabContents;
        QStringList loose;
    };
    const auto A = value("A"), B = value("B"), C = value("C"), D = value("D"), E = value("E");
    // Though a separator by type, the pictogram neither starts nor closes a tab.
    const auto pic = QBPicWithTitleSeparatorParameter::parameterWithName(std::string("P"), "exposure_icon");
    // In the first case A comes before any tab and is loose. L takes B and C until S begins, S
    // takes D, and the plain rule closes S, so E is loose again. Loose rows from both ends keep
    // their list order.
    const std::vector<Case> cases = {
        {"two tabs, a closing separator", {A, tab("L"), B, C, tab("S"), D, rule(), E}, {"L", "S"}, {{"B", "C"}, {"D"}},
         {"A", "E"}},
        {"an unnamed tab leaves what follows loose", {A, tab(nullptr), B, tab("L"), C}, {"L"}, {{"C"}}, {"A", "B"}},
        {"a pictogram separator is a row of its tab", {tab("L"), pic, B}, {"L"}, {{"P", "B"}}, {}},
        {"only unnamed tabs: no tabs at all", {tab(nullptr), A, tab(nullptr), B}, {}, {}, {"A", "B"}},
        {"nothing", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        QBParametersContainer container(c.list);
        EXPECT_EQ(container.tabNames(), c.tabs) << c.name;
        // Asserted before the loop, which uses the same index for the names and the expected
        // contents.
        ASSERT_EQ(container.tabParameters().size(), c.tabContents.size()) << c.name;
        for (int i = 0; i < c.tabs.size(); ++i)
            EXPECT_EQ(namesOf(container.tabParameters().at(c.tabs[i])), c.tabContents[size_t(i)]) << c.name;
        EXPECT_EQ(namesOf(container.loseParameters()), c.loose) << c.name;
        EXPECT_EQ(container.selectedTabIndex(), 0);
        // The full list keeps its separators: the first case has five values, two tabs and a rule,
        // so eight entries.
        EXPECT_EQ(container.allParameters().size(), c.list.size());
        // Without tabs there is no current tab to index.
        if (c.tabs.isEmpty()) EXPECT_TRUE(container.currentTabParameters().empty()) << c.name;
    }
}

// Each sum starts from the fixed 50 - 3 and adds the rows of the current tab, then the loose rows
// and one separator if there are any.
TEST(QBParametersContainer, CurrentHeightCountsTheTabAndTheLooseRowsWithTheirSeparator) {
    const auto A = value("A"), B = value("B"), C = value("C"), D = value("D");
    const auto pic = QBPicWithTitleSeparatorParameter::parameterWithName(std::string("P"), "exposure_icon");
    // No loose rows: 50 − 3 and the tab's rows, no separator.
    QBParametersContainer tight(List{tab("L"), B, pic, C});
    // The pictogram counts as a row with the height of a separator cell, between the sliders of B
    // and C.
    EXPECT_EQ(tight.currentHeight(), 50 - 3 + kSlider + kRule + kSlider);
    // Loose rows: their heights and one separator row more.
    QBParametersContainer loose(List{A, tab("L"), B, C, rule(), D});
    // B and C are the tab's two sliders, A and D the loose ones. The single kRule is the separator
    // between the two parts; the rule in the list only closes the tab and adds no height.
    EXPECT_EQ(loose.currentHeight(), 50 - 3 + 2 * kSlider + 2 * kSlider + kRule);
    EXPECT_TRUE(loose.hasLooseRows());
    // A custom cell whose class has no factory makes no row, and no separator.
    auto unknown = QBCustomCellParameter::parameterWithCellClass("NoSuchCellClass", std::nullopt, std::string("x"));
    QBParametersContainer custom(List{QBParameterRef(unknown), tab("L"), B});
    EXPECT_FALSE(custom.hasLooseRows());
    EXPECT_EQ(custom.currentHeight(), 50 - 3 + kSlider);
    // Only unnamed tabs: the strip and the loose rows.
    QBParametersContainer none(List{tab(nullptr), A});
    // Without a named tab only A counts, as a loose row, together with its separator.
    EXPECT_EQ(none.currentHeight(), 50 - 3 + kSlider + kRule);
}

TEST(QBParametersContainer, ATabChangeAnnouncesAndTellsTheTargetOnlyWhenTheHeightChanges) {
    const auto A = value("A"), B = value("B"), C = value("C"), D = value("D"), E = value("E");
    QObject target;
    int told = 0;
    // Tabs L and S have two rows each and T has one, so the first switch keeps the height and the
    // second changes it. The last argument leaves out the section for the whole list.
    QBParametersContainer container(List{tab("L"), A, B, tab("S"), C, D, tab("T"), E}, &target,
                                    [&](QBParametersContainer* c) {
                                        // The new index must be in place before the target is
                                        // told, so that it can read the new state.
                                        EXPECT_EQ(c->selectedTabIndex(), 2);
                                        ++told;
                                    },
                                    false);
    std::vector<std::string> announced;
    // Only the Did phase is recorded, so each change is listed once, after it has happened.
    auto token = container.observe("", [&](std::string_view key, umbrix::PropertyNotifier::Phase phase) {
        if (phase == umbrix::PropertyNotifier::Phase::Did) announced.emplace_back(key);
    });
    container.setSelectedTabIndex(1);  // L{A, B} → S{C, D}: same height
    // The height is announced after the index even though its value is the same; only the target's
    // callback depends on a real difference.
    EXPECT_EQ(announced, (std::vector<std::string>{"selectedTabIndex", "currentHeight"}));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(namesOf(container.currentTabParameters()), (QStringList{"C", "D"}));
    announced.clear();
    container.setSelectedTabIndex(1);
    EXPECT_TRUE(announced.empty()) << "an unchanged index does nothing";
    container.setSelectedTabIndex(2);  // T{E}: one row less
    // Going from two rows to one is the first real height change, so this is the first call.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(container.currentHeight(), 50 - 3 + kSlider);
}

TEST(QBParametersContainer, TheAllSectionHoldsTheWholeListAndHidesTheLooseRows) {
    const auto A = value("A"), B = value("B");
    // The final true adds a tab for the whole list after the named ones, so here it has index 1.
    QBParametersContainer container(List{A, tab("L"), B}, nullptr, nullptr, true);
    EXPECT_EQ(QBParametersContainer::allSectionName(), QStringLiteral("    All    "));
    ASSERT_EQ(container.tabNames(), (QStringList{"L", QBParametersContainer::allSectionName()}));
    EXPECT_EQ(namesOf(container.loseParameters()), (QStringList{"A"}));
    container.setSelectedTabIndex(1);
    // The three are A, the tab separator and B.
    EXPECT_EQ(container.currentTabParameters().size(), 3u) << "separators included";
    // A is already in the whole list, so keeping it among the loose rows would show it twice.
    EXPECT_TRUE(container.loseParameters().empty());
}
