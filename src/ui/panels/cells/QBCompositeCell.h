#pragma once
// The row of a group whose parameters are divided into tabs. From the top:
// the group's loose parameters, a separator, the tab strip, and the rows of
// the selected tab. Choosing another tab retires every inner row (through
// the configurator) and makes the new tab's rows; the row's height follows
// the container's `currentHeight`.
//
// Layout is bottom-up (layout coordinates): the selected tab's rows from
// y 10, the strip 7 points above them, then (with loose parameters) an
// untitled separator 4 points above the strip and the loose rows.
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "ui/panels/cells/QBCellView.h"

class QBCategorySelectView;
class QBCellConfigurator;
class QBParametersContainer;

class QBCompositeCell : public QBCellView {
    Q_OBJECT
public:
    // The strip as first made: 50 points high along the row's top.
    static constexpr double kInitialStripHeight = 50.0;

    QBCompositeCell(std::shared_ptr<QBParametersContainer> container, std::shared_ptr<QBGroup> parentItem,
                    double width, bool makeShowAllSection, QBCellConfigurator* cellConfigurator,
                    QWidget* parent = nullptr);
    ~QBCompositeCell() override;

    const std::shared_ptr<QBParametersContainer>& container() const { return container_; }
    const std::shared_ptr<QBGroup>& parentItem() const { return parentItem_; }
    QBCategorySelectView* tabView() const { return tabView_; }
    // The rows shown now, the separator included (bottom first).
    const std::vector<QBCellView*>& cells() const { return cells_; }

    // The strip's frame in layout coordinates (y up).
    umbrix::Rect tabViewFrame() const;
    // Sets the strip's frame, then rebuilds the rows.
    void setTabViewFrame(const umbrix::Rect& frame);

    void buildCellView();
    // The row's own size (its height is the container's current height).
    QSize sizeHint() const override { return size(); }
    // The strip's action.
    void groupChanged(QBCategorySelectView* sender);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void retireCells();
    void addCells(const std::vector<std::shared_ptr<QBParameter>>& parameters, double* y);
    // Places a child by its layout frame.
    void place(QWidget* child, const umbrix::Rect& frame);
    void enabledDidChange();

    std::vector<QBCellView*> cells_;
    std::shared_ptr<QBGroup> parentItem_;
    QBCategorySelectView* tabView_ = nullptr;
    umbrix::Rect tabFrame_;
    std::shared_ptr<QBParametersContainer> container_;
    QPointer<QBCellConfigurator> cellConfigurator_;
};
