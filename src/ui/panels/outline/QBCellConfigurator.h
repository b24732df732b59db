#pragma once
// The factory of the adjustment outline's rows: for a group, a tab container
// or a parameter it makes the matching cell by class name, binds its enabled
// state (the item's own flag and the panel-wide switch), gives it the item
// and wires the header actions. The tabbed row asks it for the rows inside
// its tabs, and hands every row it retires back to `cleanCellBindings`.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>
#include <variant>

class QBCellView;
class QBGroup;
class QBParameter;
class QBParametersContainer;
class QBEnabledStateController;

// What the outline shows in one row.
using QBOutlineItem = std::variant<std::monostate, std::shared_ptr<QBGroup>, std::shared_ptr<QBParametersContainer>,
                                   std::shared_ptr<QBParameter>>;

class QBCellConfigurator : public QObject {
    Q_OBJECT
public:
    // The tab strip inside a tabbed row.
    static constexpr double kTabStripX = 18.0;
    static constexpr double kTabStripWidth = 253.0;

    explicit QBCellConfigurator(QObject* parent = nullptr);
    ~QBCellConfigurator() override;

    // A new cell for the item, or null (nothing to show, or a cell class
    // without a factory). `parent` is the group the item belongs to.
    QBCellView* makeCellForItem(const QBOutlineItem& item, const std::shared_ptr<QBGroup>& parent);
    // Removes the cell's bindings and clears its item.
    void cleanCellBindings(QBCellView* cell);

    bool cellsEnabled() const;
    void setCellsEnabled(bool enabled);
    const std::shared_ptr<QBEnabledStateController>& enabledStateController() const { return enabledState_; }

    double compositeCellWidth() const { return compositeCellWidth_; }
    void setCompositeCellWidth(double width) { compositeCellWidth_ = width; }
    QByteArray resetItemAction() const { return resetItemAction_; }
    void setResetItemAction(const QByteArray& action) { resetItemAction_ = action; }
    QByteArray rightItemAction() const { return rightItemAction_; }
    void setRightItemAction(const QByteArray& action) { rightItemAction_ = action; }
    QByteArray leftItemAction() const { return leftItemAction_; }
    void setLeftItemAction(const QByteArray& action) { leftItemAction_ = action; }
    QObject* itemTarget() const { return itemTarget_; }
    void setItemTarget(QObject* target) { itemTarget_ = target; }

private:
    QBCellView* makeHeader(const std::shared_ptr<QBGroup>& group);
    QBCellView* makeParameterCell(const std::shared_ptr<QBParameter>& parameter,
                                  const std::shared_ptr<QBGroup>& parent);
    void bindPanelSwitch(QBCellView* cell);

    double compositeCellWidth_ = 0;
    QByteArray resetItemAction_, rightItemAction_, leftItemAction_;
    QPointer<QObject> itemTarget_;
    std::shared_ptr<QBEnabledStateController> enabledState_;
};
