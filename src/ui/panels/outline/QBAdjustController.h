#pragma once
// The adjustment outline's controller: every effect group of the active
// layer as a header row, and under each open header one row per parameter
// (a slider row, a separator, the custom cell a parameter names) or, for a
// group with tabs, the one tabbed row. The cells come from the configurator.
//
// It rebuilds the rows when the active layer changes, when a layer stack
// gets a new picture and when a group is hidden or shown; every rebuild
// opens all groups, or in single-view mode only the second one. A header
// click opens or closes its group over 0.25 s; a click on a header while an
// expansion runs is carried out after it. An Alt-click switches single-view
// mode (one open group at a time, stored in the setting "QBSingleViewMode").
//
// It also carries out the header actions (switch a group on or off, reset
// it), the reset of the whole layer, the creation of a preset from the
// current settings (through the name sheet, into the user's presets) and the
// panel-wide switch that disables every cell and the scrolling. Main thread
// only.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/outline/QBOutlineViewDataSource.h"

class QBGroup;
class QBOutlineHeaderView;
class QBOutlineView;

class QBAdjustController : public QObject, public QBOutlineViewDataSource {
    Q_OBJECT
public:
    // Added to a group's first row and to its last.
    static constexpr double kQBSliderViewTopEdgeOffset = 11.0;
    static constexpr double kQBSliderViewBottomEdgeOffset = -3.0;
    static constexpr const char* kSingleViewModeKey = "QBSingleViewMode";
    static constexpr int kExpansionMs = 250;
    // The outline's width as the side panel shows it.
    static constexpr int kOutlineWidth = 290;

    explicit QBAdjustController(QObject* parent = nullptr);
    ~QBAdjustController() override;

    // The outline, made with its rows on first use. The caller places it;
    // while it has no parent the controller deletes it.
    QBOutlineView* outlineView();
    bool isViewLoaded() const { return loaded_; }

    void reloadOutlineView();
    // `groups` becomes the given groups that are not hidden, in order.
    void setupGroupsWithArray(const std::vector<std::shared_ptr<QBGroup>>& groups);
    void hideGroupWithName(const std::string& name);
    void showGroupWithName(const std::string& name);
    bool isGroupHidden(const std::string& name) const { return hiddenGroups_.count(name) > 0; }

    // ---- Single-view mode ----
    static bool singleViewMode();
    // With the second visible group (the mode is only stored with fewer than two).
    void setSingleViewMode(bool on);
    void setSingleViewMode(bool on, const std::shared_ptr<QBGroup>& group);
    // In single-view mode: closes every group but `group`.
    void validateSingleModeState(const std::shared_ptr<QBGroup>& group);
    // Opens or closes the group's row (animated outside single-view mode)
    // and sets the group's "expanded".
    void setItemExpanded(const std::shared_ptr<QBGroup>& group, bool expanded);
    // Whether an expansion runs now (shared by every outline).
    static bool isAnimating();

    // ---- Actions ----
    // Header actions (the configurator installs them with this target).
    Q_INVOKABLE void groupExpansionChangedAction(QBCellView* sender);
    Q_INVOKABLE void groupActivityChanged(QBCellView* sender);
    Q_INVOKABLE void resetGroupParameters(QBCellView* sender);
    void groupExpantionChanged(QBOutlineHeaderView* header);
    // A tabbed row's height changed with its tab.
    void tabContainerHeightChanged(QBParametersContainer* container);
    // Every parameter of the active layer and its blend mode back to the
    // defaults, as one undo step; no preset afterwards.
    void reset();
    // Saves the active layer's changed settings as a new user preset, asking
    // for its name; "No parameters are changed" when there is nothing to save.
    void addToPresets();

    bool allGroupsEnabled() const { return allGroupsEnabled_; }
    void setAllGroupsEnabled(bool enabled);

    // ---- Reset buttons under the pointer (points in the outline's document) ----
    void showResetButtonOnGroupWithMouseLocation(const QPoint& point);
    void hideResetButtonInAllGroups();
    QBOutlineHeaderView* headerViewForGroupWithMouseLocation(const QPoint& point) const;

    // Calls `block` with each row's existing view (null for a row without one).
    void enumerateOutlineViewCells(const std::function<void(QBCellView*)>& block) const;

    const std::vector<std::shared_ptr<QBGroup>>& groups() const { return groups_; }
    const std::set<std::string>& hiddenGroups() const { return hiddenGroups_; }
    QBCellConfigurator* cellConfigurator() const { return cellConfigurator_; }
    const std::map<std::string, std::shared_ptr<QBParametersContainer>>& tabContainers() const {
        return tabContainers_;
    }

    // The row height of an item whose group is `parent` (none for a group).
    static double heightOfRow(const QBOutlineItem& item, const std::shared_ptr<QBGroup>& parent);

    // ---- Data source ----
    int numberOfChildrenOfItem(const QBOutlineItem& item) override;
    QBOutlineItem childOfItem(int index, const QBOutlineItem& item) override;
    bool isItemExpandable(const QBOutlineItem& item) override;
    QBCellView* viewForItem(const QBOutlineItem& item, const QBOutlineItem& parent) override;
    double heightOfRowByItem(const QBOutlineItem& item, const QBOutlineItem& parent) override;

private:
    void loadView();
    void layerChanged();
    std::shared_ptr<QBGroup> groupOf(QBCellView* sender) const;

    QPointer<QBOutlineView> outlineView_;
    QBCellConfigurator* cellConfigurator_ = nullptr;
    std::map<std::string, std::shared_ptr<QBParametersContainer>> tabContainers_;
    bool allGroupsEnabled_ = true;
    bool loaded_ = false;
    std::vector<std::shared_ptr<QBGroup>> groups_;
    std::set<std::string> hiddenGroups_;
    std::vector<umbrix::ObserverToken> observers_;
};
