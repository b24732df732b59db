/*
 * Turns the active layer's effect groups into outline rows and carries out what the user does on
 * their headers. Nothing is built until outlineView() is first called; after that, layer
 * notifications lead to reloadOutlineView, which refreshes groups_ and the tab containers before
 * it has the outline reload through the data source functions. Header clicks come in through the
 * configurator's action names and end in setItemExpanded, which changes the row and the group's
 * own flag together. The animation flag and the queue of waiting clicks belong to the file, not to
 * one controller, so all controllers share them on the main thread.
 */
#include "ui/panels/outline/QBAdjustController.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <deque>
#include <typeinfo>

#include "document/QBLayer.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBNotificationNames.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAlertPresenter.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBText.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBOutlineView.h"
#include "ui/panels/outline/QBParametersContainer.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"

namespace {

// One expansion at a time for every outline; header clicks that arrive
// while one runs wait here, in order.
bool animating = false;
std::deque<std::function<void()>>& waitingClicks() {
    static std::deque<std::function<void()>> clicks;
    return clicks;
}

// The flag has to fall before the clicks run, or each of them would only queue itself again with
// no timer left to wake it. With clicks A, B and C waiting and animation on, A starts and raises
// the flag, B and C go back into the queue in that order, and A's timer calls this again.
void expansionEnded() {
    animating = false;
    // Each waiting click starts an expansion of its own; the rest wait again.
    std::deque<std::function<void()>> clicks;
    // The queue is emptied into a local one because a click that has to wait again appends to
    // waitingClicks() during the loop, which must not change the container being walked.
    clicks.swap(waitingClicks());
    for (auto& click : clicks) click();
}

}  // namespace

QBAdjustController::QBAdjustController(QObject* parent) : QObject(parent) {
    auto& center = umbrix::NotificationCenter::defaultCenter();
    // A notification can be delivered on another thread, while the rows may only be touched on the
    // controller's. The queued call has the controller as its context, so Qt drops it if the
    // controller is destroyed before it runs.
    const auto handler = [this](const umbrix::Notification&) {
        if (QThread::currentThread() == thread()) layerChanged();
        else QMetaObject::invokeMethod(this, [this] { layerChanged(); }, Qt::QueuedConnection);
    };
    observers_.push_back(center.addObserver(QBLayerControllerNewImageIsSetNotification, nullptr, handler));
    observers_.push_back(center.addObserver(QBActiveLayerDidChangeNotification, nullptr, handler));
}

QBAdjustController::~QBAdjustController() {
    observers_.clear();
    // The pointer is null when the outline was never made or when its parent widget has already
    // deleted it. When it is set, loadView has run, so the configurator exists too.
    if (outlineView_) {
        outlineView_->setDataSource(nullptr);
        for (QBCellView* cell : outlineView_->allCells()) cellConfigurator_->cleanCellBindings(cell);
        if (!outlineView_->parent()) delete outlineView_.data();
    }
}

QBOutlineView* QBAdjustController::outlineView() {
    if (!loaded_) loadView();
    return outlineView_;
}

void QBAdjustController::loadView() {
    // This is never set back. If the outline is later deleted by its parent, outlineView() answers
    // null and does not build a second one.
    loaded_ = true;
    auto* outline = new QBOutlineView;
    outline->setObjectName(QStringLiteral("QBAdjustOutline"));
    outline->resize(kOutlineWidth, 600);
    outlineView_ = outline;
    outline->setDataSource(this);
    cellConfigurator_ = new QBCellConfigurator(this);
    cellConfigurator_->setCompositeCellWidth(outline->width());
    cellConfigurator_->setCellsEnabled(true);
    // These strings name the Q_INVOKABLE methods of this class, so renaming one of the methods
    // means changing its string here as well. The configurator has to be set up before
    // reloadOutlineView below, since viewForItem makes every cell through it.
    cellConfigurator_->setLeftItemAction("groupExpansionChangedAction");
    cellConfigurator_->setRightItemAction("groupActivityChanged");
    cellConfigurator_->setResetItemAction("resetGroupParameters");
    cellConfigurator_->setItemTarget(this);
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    setupGroupsWithArray(layer ? layer->groups() : std::vector<QBGroupRef>{});
    reloadOutlineView();
    outline->setBecomeFirstResponderOnMouseOver(true);
    // The handlers hold no reference to the controller.
    QPointer<QBAdjustController> self(this);
    outline->setMouseMovedHandler([self](const QPoint& point) {
        if (self) self->showResetButtonOnGroupWithMouseLocation(point);
    });
    outline->setMouseExitHandler([self](const QPoint&) {
        if (self) self->hideResetButtonInAllGroups();
    });
}

// Before the outline is loaded there is nothing to refresh, and loadView reads the active layer
// itself, so an earlier change is not lost.
void QBAdjustController::layerChanged() {
    if (loaded_) reloadOutlineView();
}

// ---- Rebuilding ----

void QBAdjustController::setupGroupsWithArray(const std::vector<QBGroupRef>& groups) {
    // The argument must not be groups_ itself, for instance through groups(): this line would
    // empty it before the loop reads it.
    groups_.clear();
    for (const QBGroupRef& group : groups)
        if (group && !isGroupHidden(group->name())) groups_.push_back(group);
}

void QBAdjustController::hideGroupWithName(const std::string& name) {
    // Groups are hidden by name, not by object, so the name stays hidden when another layer with a
    // group of that name becomes active. It is also remembered when no outline exists yet.
    hiddenGroups_.insert(name);
    reloadOutlineView();
}

void QBAdjustController::showGroupWithName(const std::string& name) {
    hiddenGroups_.erase(name);
    reloadOutlineView();
}

void QBAdjustController::reloadOutlineView() {
    if (!outlineView_) return;
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    setupGroupsWithArray(layer ? layer->groups() : std::vector<QBGroupRef>{});
    if (groups_.empty()) return;

    // The new containers are collected apart and put in place before reloadData, because
    // childOfItem looks up a tabbed group's row in tabContainers_ by the group's name.
    std::map<std::string, std::shared_ptr<QBParametersContainer>> containers;
    for (const QBGroupRef& group : groups_) {
        if (!group->hasTabs()) continue;
        QPointer<QBAdjustController> self(this);
        containers[group->name()] = std::make_shared<QBParametersContainer>(
            group->parameters(), this,
            [self](QBParametersContainer* container) {
                if (self) self->tabContainerHeightChanged(container);
            },
            false);
    }
    tabContainers_ = std::move(containers);

    // Retired rows let go of their models before they go (closed groups' rows too).
    for (QBCellView* cell : outlineView_->allCells()) cellConfigurator_->cleanCellBindings(cell);
    outlineView_->reloadData();

    // With groups A, B and C, B is opened and the validation then closes A and C; a lone group is
    // opened itself. Closing goes through setItemExpanded, so the groups' own flags follow the
    // rows.
    if (singleViewMode()) {
        const QBGroupRef& open = groups_.size() >= 2 ? groups_[1] : groups_[0];
        setItemExpanded(open, true);
        validateSingleModeState(open);
    } else {
        outlineView_->expandAll();
        // The open state is kept in three places: the outline's row, the group's flag and the
        // header cell. This loop sets the flag, and the pass over the cells after it sets the
        // headers.
        for (const QBGroupRef& group : groups_) setItemExpanded(group, true);
        enumerateOutlineViewCells([](QBCellView* cell) {
            // qobject_cast answers null for a null pointer as well as for another class, so rows
            // without a view and parameter rows are both skipped.
            if (auto* header = qobject_cast<QBOutlineHeaderView*>(cell)) header->setExpanded(true);
        });
    }
    // A new header shows its reset button; here only the one under the
    // pointer does, from the pointer's next move.
    hideResetButtonInAllGroups();
}

void QBAdjustController::enumerateOutlineViewCells(const std::function<void(QBCellView*)>& block) const {
    if (!outlineView_) return;
    for (int row = 0; row < outlineView_->numberOfRows(); ++row) block(outlineView_->viewAtRow(row));
}

// ---- Data source ----

int QBAdjustController::numberOfChildrenOfItem(const QBOutlineItem& item) {
    // The empty item stands for the invisible root, whose children are the visible groups.
    if (std::holds_alternative<std::monostate>(item)) return int(groups_.size());
    if (const auto* group = std::get_if<QBGroupRef>(&item)) {
        if (!*group) return 0;
        // A group with tabs and 12 parameters reports one child, its container; without tabs it
        // reports 12. childOfItem has to make the same distinction, or counts and children would
        // not match.
        return (*group)->hasTabs() ? 1 : int((*group)->parameters().size());
    }
    return 0;
}

QBOutlineItem QBAdjustController::childOfItem(int index, const QBOutlineItem& item) {
    if (index < 0) return {};
    if (std::holds_alternative<std::monostate>(item))
        return size_t(index) < groups_.size() ? QBOutlineItem(groups_[size_t(index)]) : QBOutlineItem();
    const auto* group = std::get_if<QBGroupRef>(&item);
    if (!group || !*group) return {};
    if ((*group)->hasTabs()) {
        const auto found = tabContainers_.find((*group)->name());
        // The index plays no part here, as a tabbed group has only the one child. A group without
        // a container yields the empty item.
        return found != tabContainers_.end() ? QBOutlineItem(found->second) : QBOutlineItem();
    }
    const auto& parameters = (*group)->parameters();
    return size_t(index) < parameters.size() ? QBOutlineItem(parameters[size_t(index)]) : QBOutlineItem();
}

bool QBAdjustController::isItemExpandable(const QBOutlineItem& item) {
    return std::holds_alternative<QBGroupRef>(item);
}

QBCellView* QBAdjustController::viewForItem(const QBOutlineItem& item, const QBOutlineItem& parent) {
    const auto* group = std::get_if<QBGroupRef>(&parent);
    return cellConfigurator_->makeCellForItem(item, group ? *group : nullptr);
}

double QBAdjustController::heightOfRowByItem(const QBOutlineItem& item, const QBOutlineItem& parent) {
    const auto* group = std::get_if<QBGroupRef>(&parent);
    return heightOfRow(item, group ? *group : nullptr);
}

double QBAdjustController::heightOfRow(const QBOutlineItem& item, const QBGroupRef& parent) {
    if (const auto* group = std::get_if<QBGroupRef>(&item)) {
        if (std::dynamic_pointer_cast<QBFinalGroup>(*group)) return QBOutlineHeaderWithIcon::cellHeight();
        return QBOutlineHeaderView::cellHeight();
    }
    if (const auto* container = std::get_if<std::shared_ptr<QBParametersContainer>>(&item))
        return *container ? (*container)->currentHeight() : 0.0;
    const auto* parameter = std::get_if<QBParameterRef>(&item);
    if (!parameter || !*parameter) return 0.0;
    const QBParameterRef& p = *parameter;
    // typeid compares the exact class, so a class derived from one of the two separators does not
    // match them and goes on to the later cases. The custom cell test uses dynamic_cast and does
    // accept derived classes.
    const std::type_info& kind = typeid(*p);
    // The last row is found by pointer identity with the group's final parameter. Without a parent
    // it is false, and no edge offset is added either.
    const bool isLast = parent && !parent->parameters().empty() && parent->parameters().back() == p;
    double height = 0;
    if (kind == typeid(QBPicWithTitleSeparatorParameter)) {
        height = QBPicWithTitleSeparatorCellView::cellHeight();
    } else if (kind == typeid(QBSepparatorParameter)) {
        height = QBSepparatorCellView::cellHeight();
    } else if (const auto* custom = dynamic_cast<const QBCustomCellParameter*>(p.get())) {
        // Exactly the cell class's height, wherever the row stands.
        return QBCellView::cellHeight(QString::fromStdString(custom->cellClass().value_or(std::string())));
    } else {
        height = QBSliderCellView::cellHeightIfCellIsBottom(isLast);
    }
    // The first row gets 11 more and the last one 3 less. A group's only parameter is both, so its
    // row ends up 8 higher than the cell height chosen above.
    if (parent) {
        const auto& list = parent->parameters();
        if (!list.empty() && list.front() == p) height += kQBSliderViewTopEdgeOffset;
        if (isLast) height += kQBSliderViewBottomEdgeOffset;
    }
    return height;
}

// ---- Opening and closing ----

bool QBAdjustController::singleViewMode() {
    // The setting is read afresh on each call and is off when nothing is stored, so all
    // controllers follow the same mode without keeping a copy.
    return umbrix::Settings::standard().boolValue(kSingleViewModeKey, false);
}

bool QBAdjustController::isAnimating() { return animating; }

void QBAdjustController::setSingleViewMode(bool on) {
    // Fewer than two visible groups: only the setting changes.
    if (groups_.size() < 2) {
        umbrix::Settings::standard().set(kSingleViewModeKey, on);
        return;
    }
    setSingleViewMode(on, groups_[1]);
}

void QBAdjustController::setSingleViewMode(bool on, const QBGroupRef& group) {
    // The setting has to be stored first, since validateSingleModeState does nothing while the
    // mode is off. Switching on closes the other groups but does not open the given one; switching
    // off leaves the rows as they are.
    umbrix::Settings::standard().set(kSingleViewModeKey, on);
    if (on) validateSingleModeState(group);
}

void QBAdjustController::validateSingleModeState(const QBGroupRef& group) {
    if (!singleViewMode() || !outlineView_) return;
    // The row count is read again on each pass because closing a group can shorten the table. A
    // header's own index does not move when the rows beneath it go, so walking downwards skips no
    // header. A null group matches none, so every group is closed.
    for (int row = 0; row < outlineView_->numberOfRows(); ++row) {
        const QBOutlineItem item = outlineView_->itemAtRow(row);
        const auto* other = std::get_if<QBGroupRef>(&item);
        if (other && *other && *other != group) setItemExpanded(*other, false);
    }
}

void QBAdjustController::setItemExpanded(const QBGroupRef& group, bool expanded) {
    if (!group) return;
    if (outlineView_) {
        const bool animated = !singleViewMode();
        if (expanded) outlineView_->expandItem(QBOutlineItem(group), animated);
        else outlineView_->collapseItem(QBOutlineItem(group), animated);
    }
    // The group's flag is set even when there is no outline to change.
    group->setExpanded(expanded);
}

QBGroupRef QBAdjustController::groupOf(QBCellView* sender) const { return sender ? sender->itemGroup() : nullptr; }

void QBAdjustController::groupExpansionChangedAction(QBCellView* sender) {
    auto* header = qobject_cast<QBOutlineHeaderView*>(sender);
    if (!header) return;
    const QBGroupRef group = groupOf(header);
    // The click takes effect under the old mode and the mode switches afterwards, so an Alt-click
    // that turns single-view on still animates its own group while the others close at once. If an
    // expansion is running, only the opening or closing waits; the mode switches immediately.
    groupExpantionChanged(header);
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (outlineView_) modifiers |= outlineView_->currentEventModifiers();
    if (modifiers & Qt::AltModifier) {
        if (groups_.size() < 2) umbrix::Settings::standard().set(kSingleViewModeKey, !singleViewMode());
        else setSingleViewMode(!singleViewMode(), group);
    }
}

void QBAdjustController::groupExpantionChanged(QBOutlineHeaderView* header) {
    if (!header) return;
    if (animating) {
        // Carried out when the running expansion ends.
        QPointer<QBAdjustController> self(this);
        QPointer<QBOutlineHeaderView> later(header);
        // A rebuild or the end of the controller may delete either object while the click waits,
        // and the click is then dropped. The header's state is read when the click finally runs,
        // not when it arrived.
        waitingClicks().push_back([self, later] {
            if (self && later) self->groupExpantionChanged(later);
        });
        return;
    }
    // In single-view mode rows change without animation, so the flag stays down, no timer is
    // started and following clicks need not wait.
    if (!singleViewMode()) animating = true;
    const QBGroupRef group = groupOf(header);
    setItemExpanded(group, header->expanded());
    validateSingleModeState(group);
    // The flag can only be up here if this call raised it, as a running expansion returned above.
    // The timer hangs on the application rather than on this controller, because the shared flag
    // must fall even if the controller is deleted meanwhile; otherwise headers in every outline
    // would wait forever.
    if (animating) QTimer::singleShot(QBAnimations::duration(kExpansionMs), qApp, [] { expansionEnded(); });
}

void QBAdjustController::tabContainerHeightChanged(QBParametersContainer*) {
    // The outline has to ask for its heights again, and heightOfRow then answers the container's
    // current height.
    if (outlineView_) outlineView_->noteHeightOfRowsChanged();
}

// ---- Header and panel actions ----

void QBAdjustController::groupActivityChanged(QBCellView* sender) {
    auto* header = qobject_cast<QBOutlineHeaderView*>(sender);
    const QBGroupRef group = groupOf(header);
    // This also covers a sender that is not a header: the cast gives null, groupOf passes that on,
    // and header is not used below.
    if (!group) return;
    group->setEnabled(header->checked());
    // After a change by hand the settings no longer stand for the chosen preset, so none stays
    // active. A reset does the same, but only when resetParametersToDefault answers true.
    QBLayerCoordinator::activatePreset(nullptr);
}

void QBAdjustController::resetGroupParameters(QBCellView* sender) {
    const QBGroupRef group = groupOf(sender);
    if (group && group->resetParametersToDefault()) QBLayerCoordinator::activatePreset(nullptr);
}

void QBAdjustController::reset() {
    QBLayerCoordinator::resetActiveParameters();
    if (const QBLayerRef layer = QBLayerCoordinator::activeLayer()) layer->setBlendMode(0, true);
}

void QBAdjustController::addToPresets() {
    const QBPresetParameters parameters = QBLayerCoordinator::preparePresetParameters();
    QWidget* window = outlineView_ ? outlineView_->window() : nullptr;
    if (parameters.empty()) {
        QBAlertPresenter::presentError(
            window, QBText::localized(QStringLiteral("No parameters are changed"), QStringLiteral("No parameters are changed")));
        return;
    }
    // The window may be closed while the name sheet is open, in which case this turns null. The
    // parameters are captured by value, so the preset holds the settings as they were when the
    // sheet was opened.
    QPointer<QWidget> sheetWindow(window);
    QBPresetCreationPanel::runPanelForWindow(
        window, QBText::localized(QStringLiteral("Enter preset name:"), QStringLiteral("Enter preset name:")),
        QStringLiteral("Untitled"), QBText::localized(QStringLiteral("Add")),
        [parameters, sheetWindow](bool cancelled, const QString& name) {
            if (cancelled) return;
            QBPresetError error;
            const QBPresetRef preset =
                QBPresetCreationPanel::presetManager().createPresetWithName(name.toStdString(), parameters, &error);
            if (!preset) {
                QBAlertPresenter::presentError(sheetWindow, QString::fromStdString(error.message));
                return;
            }
            QBLayerCoordinator::activatePreset(preset);
        });
}

void QBAdjustController::setAllGroupsEnabled(bool enabled) {
    // No group's own enabled flag is set here, so lifting the switch needs no record of which
    // groups were on.
    if (enabled == allGroupsEnabled_) return;
    allGroupsEnabled_ = enabled;
    if (cellConfigurator_) cellConfigurator_->setCellsEnabled(enabled);
    if (outlineView_) outlineView_->setScrollingEnabled(enabled);
}

// ---- Reset buttons ----

void QBAdjustController::hideResetButtonInAllGroups() {
    enumerateOutlineViewCells([](QBCellView* cell) {
        if (auto* header = qobject_cast<QBOutlineHeaderView*>(cell)) header->setResetButtonHidden(true);
    });
}

void QBAdjustController::showResetButtonOnGroupWithMouseLocation(const QPoint& point) {
    // Hiding all of them first leaves at most one reset button visible, and none when the point is
    // over no row.
    hideResetButtonInAllGroups();
    if (QBOutlineHeaderView* header = headerViewForGroupWithMouseLocation(point)) header->setResetButtonHidden(false);
}

QBOutlineHeaderView* QBAdjustController::headerViewForGroupWithMouseLocation(const QPoint& point) const {
    if (!outlineView_) return nullptr;
    const int row = outlineView_->rowAtPoint(point);
    if (row < 0) return nullptr;
    const QBOutlineItem item = outlineView_->itemAtRow(row);
    // Over a parameter row or a tabbed row the header is that of the parent group, so the reset
    // button stays visible across the whole open group.
    const int headerRow =
        std::holds_alternative<QBGroupRef>(item) ? row : outlineView_->rowForItem(outlineView_->parentForItem(item));
    return qobject_cast<QBOutlineHeaderView*>(outlineView_->viewAtRow(headerRow));
}
