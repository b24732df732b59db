/*
 * Turns one outline item into a row widget. makeCellForItem looks at which alternative the variant
 * holds, passes groups to makeHeader and parameters to makeParameterCell, and builds a tab
 * container's row in place. Every row made here is bound to the one flag in enabledState_, so
 * setCellsEnabled reaches them all. The header actions and target are handed over while a header
 * is being made, and their setters don't touch headers that already exist, so set them before the
 * rows are built.
 */
#include "ui/panels/outline/QBCellConfigurator.h"

#include <QGuiApplication>
#include <cmath>
#include <typeinfo>

#include "document/QBLayerCoordinator.h"
#include "effects/final/QBFinalGroup.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/cells/QBCompositeCell.h"
#include "ui/panels/cells/QBCurrentLayerCell.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/outline/QBEnabledStateController.h"
#include "ui/panels/outline/QBParametersContainer.h"

namespace {

QString titleOf(const QBParameter& p) {
    // Null without a name: an untitled rule.
    return p.name() ? QString::fromStdString(*p.name()) : QString();
}

}  // namespace

// The switch is created once and never replaced, so cells made at different times observe the same
// object.
QBCellConfigurator::QBCellConfigurator(QObject* parent)
    : QObject(parent), enabledState_(std::make_shared<QBEnabledStateController>()) {}

QBCellConfigurator::~QBCellConfigurator() = default;

bool QBCellConfigurator::cellsEnabled() const { return enabledState_->content(); }
void QBCellConfigurator::setCellsEnabled(bool enabled) { enabledState_->setContent(enabled); }

// "enabled2" is a key of its own, which leaves "enabled" free for the flag of the group or
// parameter. Headers don't come through here: they bind the switch to "enabled" itself.
void QBCellConfigurator::bindPanelSwitch(QBCellView* cell) {
    cell->bind(QStringLiteral("enabled2"), enabledState_, "content", &QBEnabledStateController::content);
}

// Accepts null. The bindings go first, so none is left when the item becomes empty. The cell
// itself is not deleted.
void QBCellConfigurator::cleanCellBindings(QBCellView* cell) {
    if (!cell) return;
    cell->unbindAllExposedBindings();
    cell->setItem(QBCellItem());
}

QBCellView* QBCellConfigurator::makeCellForItem(const QBOutlineItem& item, const std::shared_ptr<QBGroup>& parent) {
    // The right alternative can still hold a null pointer, so each branch tests that too. An empty
    // item matches no branch and reaches the last return.
    if (const auto* group = std::get_if<std::shared_ptr<QBGroup>>(&item)) return *group ? makeHeader(*group) : nullptr;
    if (const auto* container = std::get_if<std::shared_ptr<QBParametersContainer>>(&item)) {
        if (!*container) return nullptr;
        // The width is read at this moment and is 0 until setCompositeCellWidth has been called.
        auto* cell = new QBCompositeCell(*container, parent, compositeCellWidth_, false, this);
        if (parent) cell->bind(QStringLiteral("enabled"), parent, "enabled", &QBGroup::enabled);
        bindPanelSwitch(cell);
        // The strip keeps its vertical centre and half its height.
        const umbrix::Rect f = cell->tabViewFrame();
        // A strip 25 high at y 10 becomes floor(12.5) = 12 high and moves down by floor(13 / 2) =
        // 6, to y 16.
        const double h = std::floor(f.height() / 2);
        cell->setTabViewFrame(umbrix::Rect(kTabStripX, f.minY() + std::floor((f.height() - h) / 2), kTabStripWidth, h));
        return cell;
    }
    if (const auto* parameter = std::get_if<std::shared_ptr<QBParameter>>(&item))
        return *parameter ? makeParameterCell(*parameter, parent) : nullptr;
    return nullptr;
}

QBCellView* QBCellConfigurator::makeHeader(const std::shared_ptr<QBGroup>& group) {
    QBOutlineHeaderView* header = nullptr;
    // The final group's header gets an icon and no "checked" binding; the other headers tie
    // "checked" to the group's enabled flag.
    if (std::dynamic_pointer_cast<QBFinalGroup>(group)) {
        auto* withIcon = QBOutlineHeaderWithIcon::cell();
        if (!withIcon) return nullptr;
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        withIcon->setIconImage(QBImageStore::named(QStringLiteral("layers_icon"), ratio));
        header = withIcon;
    } else {
        header = QBOutlineHeaderView::cell();
        if (!header) return nullptr;
        header->bind(QStringLiteral("checked"), group, "enabled", &QBGroup::enabled);
    }
    // A header's enabled state is the panel-wide switch.
    header->bind(QStringLiteral("enabled"), enabledState_, "content", &QBEnabledStateController::content);
    header->setItem(group);
    // Expanded state and title are read once, not bound, so later changes in the group don't
    // arrive through this method.
    header->setExpanded(group->expanded());
    header->setTitle(QString::fromStdString(group->name()));
    header->setRightItemAction(rightItemAction_);
    header->setLeftItemAction(leftItemAction_);
    header->setResetAction(resetItemAction_);
    header->setTarget(itemTarget_);
    return header;
}

QBCellView* QBCellConfigurator::makeParameterCell(const std::shared_ptr<QBParameter>& parameter,
                                                  const std::shared_ptr<QBGroup>& parent) {
    // The exact dynamic class decides. An object of a further derived class matches none of these
    // tests and ends up as a slider.
    const std::type_info& kind = typeid(*parameter);
    if (kind == typeid(QBPicWithTitleSeparatorParameter) || kind == typeid(QBSepparatorParameter)) {
        QBSepparatorCellView* cell = nullptr;
        if (kind == typeid(QBPicWithTitleSeparatorParameter)) {
            auto* pic = QBPicWithTitleSeparatorCellView::cell();
            if (pic)
                pic->setPictogramImageName(QString::fromStdString(
                    static_cast<const QBPicWithTitleSeparatorParameter&>(*parameter).pictogramImageName()));
            cell = pic;
        } else {
            cell = QBSepparatorCellView::cell();
        }
        if (!cell) return nullptr;
        // A separator follows its group's flag, while custom cells and sliders below follow the
        // parameter's own.
        if (parent) cell->bind(QStringLiteral("enabled"), parent, "enabled", &QBGroup::enabled);
        bindPanelSwitch(cell);
        cell->setTitle(titleOf(*parameter));
        return cell;
    }
    if (kind == typeid(QBCustomCellParameter)) {
        const auto& custom = static_cast<const QBCustomCellParameter&>(*parameter);
        // A class without a factory yet makes no cell.
        QBCellView* cell = QBCellView::cell(QString::fromStdString(custom.cellClass().value_or(std::string())));
        if (!cell) return nullptr;
        cell->bind(QStringLiteral("enabled"), parameter, "enabled", &QBParameter::enabled);
        bindPanelSwitch(cell);
        cell->setItem(parameter);
        if (auto* layerCell = dynamic_cast<QBCurrentLayerCell*>(cell))
            layerCell->setCurrentLayer(QBLayerCoordinator::activeLayer());
        return cell;
    }
    auto* slider = QBSliderCellView::cell();
    if (!slider) return nullptr;
    slider->bind(QStringLiteral("enabled"), parameter, "enabled", &QBParameter::enabled);
    bindPanelSwitch(slider);
    slider->setItem(parameter);
    // Only the group's last parameter keeps its slider at the row's top.
    const bool last = parent && !parent->parameters().empty() && parent->parameters().back() == parameter;
    // Of three parameters, the first two get true and the third false. Without a parent no
    // parameter counts as last, so the slider gets true.
    slider->setBottomCell(!last);
    return slider;
}
