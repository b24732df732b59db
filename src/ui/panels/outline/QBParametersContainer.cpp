/*
 * Splits a flat parameter list into named tabs and loose rows, and works out how high the row
 * showing them is. The constructor splits once; after that only the selected index changes, and
 * the parameter lists and currentHeight are derived from it on each call.
 */
#include "ui/panels/outline/QBParametersContainer.h"

#include <QObject>
#include <optional>
#include <typeinfo>

#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/common/QBText.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"

// A plain separator ends the running tab, and one that represents a named tab starts the next. The
// list a, [tab X], b, c, [plain], d gives X = {b, c} and loose {a, d}.
QBParametersContainer::QBParametersContainer(ParameterList parameters, QObject* target, Action action,
                                             bool showAllSection)
    : allParameters_(std::move(parameters)), target_(target), action_(std::move(action)) {
    std::optional<QString> current;
    for (const auto& p : allParameters_) {
        if (!p) continue;
        // Only the plain separator class divides tabs; a pictogram separator
        // is a row like any other.
        if (typeid(*p) == typeid(QBSepparatorParameter)) {
            const auto& separator = static_cast<const QBSepparatorParameter&>(*p);
            current.reset();
            if (separator.representsTab() && separator.name()) {
                current = QString::fromStdString(*separator.name());
                tabNames_.push_back(*current);
            }
            continue;
        }
        if (current)
            tabParameters_[*current].push_back(p);
        else
            loseParameters_.push_back(p);
    }
    if (showAllSection) {
        tabNames_.push_back(allSectionName());
        // The complete list, including the separators that the loop above left out.
        tabParameters_[allSectionName()] = allParameters_;
    }
}

QString QBParametersContainer::allSectionName() {
    return QBText::localized(QStringLiteral("    All    "), QStringLiteral("    All    "));
}

// The "All" tab already contains the loose parameters, so returning them here would show them
// twice.
QBParametersContainer::ParameterList QBParametersContainer::loseParameters() const {
    if (selectedTabIndex_ >= 0 && selectedTabIndex_ < tabNames_.size() &&
        tabNames_[selectedTabIndex_] == allSectionName())
        return {};
    return loseParameters_;
}

QBParametersContainer::ParameterList QBParametersContainer::currentTabParameters() const {
    // A group whose tabs all lack names has no tab to show.
    if (selectedTabIndex_ < 0 || selectedTabIndex_ >= tabNames_.size()) return {};
    auto it = tabParameters_.find(tabNames_[selectedTabIndex_]);
    return it == tabParameters_.end() ? ParameterList{} : it->second;
}

double QBParametersContainer::rowsHeight(const ParameterList& parameters) const {
    double h = 0;
    for (const auto& p : parameters) {
        if (!p || !makesRow(*p)) continue;
        // The cast also matches derived separators, so a pictogram separator gets the separator
        // height, though it doesn't divide tabs.
        h += dynamic_cast<const QBSepparatorParameter*>(p.get()) ? QBSepparatorCellView::cellHeight()
                                                                  : QBSliderCellView::cellHeight();
    }
    return h;
}

bool QBParametersContainer::makesRow(const QBParameter& parameter) {
    // A custom cell whose class has no factory yet gets no cell.
    if (const auto* custom = dynamic_cast<const QBCustomCellParameter*>(&parameter))
        return QBCellView::hasCellClass(QString::fromStdString(custom->cellClass().value_or(std::string())));
    return true;
}

bool QBParametersContainer::hasLooseRows() const {
    for (const auto& p : loseParameters())
        if (p && makesRow(*p)) return true;
    return false;
}

double QBParametersContainer::currentHeight() const {
    double h = kStripHeight + rowsHeight(currentTabParameters());
    // The extra separator height is added once for the whole loose block, and only if a loose
    // parameter makes a row.
    if (hasLooseRows()) h += rowsHeight(loseParameters()) + QBSepparatorCellView::cellHeight();
    return h + kBottomEdgeOffset;
}

// The old height must be read before the index changes. The action runs after both announcements,
// so it sees the new state, and only if the height differs. An index out of range is accepted and
// shows no tab rows.
void QBParametersContainer::setSelectedTabIndex(int index) {
    if (index == selectedTabIndex_) return;
    const double before = currentHeight();
    willChange("currentHeight");
    willChange("selectedTabIndex");
    selectedTabIndex_ = index;
    didChange("selectedTabIndex");
    didChange("currentHeight");
    if (currentHeight() != before && target_ && action_) action_(this);
}
