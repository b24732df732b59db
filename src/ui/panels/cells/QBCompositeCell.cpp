/*
 * Stacks the selected tab's rows, the tab strip and the loose rows into one cell, and rebuilds the
 * stack when the tab or the strip's frame changes. buildCellView retires the old cells, takes the
 * height from the container, then carries one running y upwards through addCells. The container
 * holds the selected tab, so groupChanged stores the index there before it rebuilds. tabFrame_
 * keeps the strip in bottom-up coordinates; place converts it with the current height, which
 * therefore has to be settled first.
 */
#include "ui/panels/cells/QBCompositeCell.h"

#include <QResizeEvent>

#include "effects/model/QBGroup.h"
#include "effects/model/QBSepparatorParameter.h"
#include "ui/common/QBCoordinates.h"
#include "ui/panels/outline/QBCellConfigurator.h"
#include "ui/panels/outline/QBParametersContainer.h"
#include "ui/panels/views/QBCategorySelectView.h"

QBCompositeCell::QBCompositeCell(std::shared_ptr<QBParametersContainer> container,
                                 std::shared_ptr<QBGroup> parentItem, double width, bool /*makeShowAllSection*/,
                                 QBCellConfigurator* cellConfigurator, QWidget* parent)
    : QBCellView(parent),
      parentItem_(std::move(parentItem)),
      container_(std::move(container)),
      cellConfigurator_(cellConfigurator) {
    const double height = container_ ? container_->currentHeight() : kInitialStripHeight;
    resize(int(width), int(height));
    connect(this, &QBCellView::enabledChanged, this, &QBCompositeCell::enabledDidChange);

    tabView_ = new QBCategorySelectView(this);
    tabView_->setLeftBackImageName(QStringLiteral("luminance_tab"));
    tabView_->setLeftSelBackImageName(QStringLiteral("luminance_tab_on"));
    tabView_->setRightBackImageName(QStringLiteral("saturation_tab"));
    tabView_->setRightSelBackImageName(QStringLiteral("saturation_tab_on"));
    if (container_) {
        tabView_->setNames(container_->tabNames());
        tabView_->setSelectedSegmentIndex(container_->selectedTabIndex());
    }
    // Set after the names and the selection, so that filling the strip cannot reach groupChanged
    // during construction.
    tabView_->setTarget(this, &QBCompositeCell::groupChanged);
    tabFrame_ = umbrix::Rect(0, height - kInitialStripHeight, width, kInitialStripHeight);
    place(tabView_, tabFrame_);
    buildCellView();
}

// Undoes the bindings and detaches the cells before QWidget deletes its remaining children.
QBCompositeCell::~QBCompositeCell() { retireCells(); }

umbrix::Rect QBCompositeCell::tabViewFrame() const { return tabView_ ? tabFrame_ : umbrix::Rect(); }

// With a container only the frame's x, width and height last: buildCellView derives y again from
// the rows below the strip.
void QBCompositeCell::setTabViewFrame(const umbrix::Rect& frame) {
    tabFrame_ = frame;
    place(tabView_, tabFrame_);
    buildCellView();
}

void QBCompositeCell::place(QWidget* child, const umbrix::Rect& frame) {
    child->setGeometry(QBCoordinates::toWidgetRect(frame, height()));
}

void QBCompositeCell::retireCells() {
    for (QBCellView* cell : cells_) {
        // The QPointer is null once the configurator is destroyed; the cell then drops its
        // bindings and item itself.
        if (cellConfigurator_) cellConfigurator_->cleanCellBindings(cell);
        else {
            cell->unbindAllExposedBindings();
            cell->setItem(QBCellItem());
        }
        cell->hide();
        cell->setParent(nullptr);
        cell->deleteLater();
    }
    cells_.clear();
}

void QBCompositeCell::buildCellView() {
    retireCells();
    if (!container_) return;
    const double wanted = container_->currentHeight();
    // Compared as an int because resize keeps whole pixels: a wanted height of 120.5 would
    // otherwise differ from 120 at every rebuild.
    if (height() != int(wanted)) {
        // Children keep their distance to the top: the strip's layout frame
        // moves with the height.
        tabFrame_.origin.y += wanted - height();
        // resize can run resizeEvent at once, which places the strip from tabFrame_, so y is moved
        // before it.
        resize(width(), int(wanted));
        updateGeometry();
    }
    double y = QBParametersContainer::kBottomEdgeOffset + 13;
    addCells(container_->currentTabParameters(), &y);
    tabFrame_.origin.y = y + 7;
    place(tabView_, tabFrame_);
    tabView_->setEnabled(enabled());
    y += tabFrame_.height();
    if (container_->hasLooseRows() && cellConfigurator_) {
        const auto rule = QBSepparatorParameter::parameterWithName(std::nullopt, false);
        if (QBCellView* separator = cellConfigurator_->makeCellForItem(QBOutlineItem(QBParameterRef(rule)), parentItem_)) {
            separator->setParent(this);
            place(separator, umbrix::Rect(separator->x(), y + 4, width(), separator->height()));
            y += separator->height();
            separator->show();
            cells_.push_back(separator);
        }
        addCells(container_->loseParameters(), &y);
    }
    // The strip above the rows it names.
    tabView_->raise();
}

// Advances *y past each cell made, so the caller goes on where the rows end. From y 10, parameters
// A (30 high) and B (20 high) put B at 10 and A at 30, and leave y at 60.
void QBCompositeCell::addCells(const std::vector<std::shared_ptr<QBParameter>>& parameters, double* y) {
    if (!cellConfigurator_) return;
    // Bottom up: the list's first parameter ends on top.
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) {
        QBCellView* cell = cellConfigurator_->makeCellForItem(QBOutlineItem(*it), parentItem_);
        if (!cell) continue;
        cell->setParent(this);
        place(cell, umbrix::Rect(cell->x(), *y, width(), cell->height()));
        *y += cell->height();
        // Qt hides a widget when its parent changes, so it has to be shown again.
        cell->show();
        cells_.push_back(cell);
    }
}

void QBCompositeCell::groupChanged(QBCategorySelectView* sender) {
    if (!sender || !container_) return;
    container_->setSelectedTabIndex(sender->selectedSegmentIndex());
    buildCellView();
}

void QBCompositeCell::enabledDidChange() {
    if (tabView_) tabView_->setEnabled(enabled());
}

void QBCompositeCell::resizeEvent(QResizeEvent* e) {
    // Everything follows the width; layout frames keep their distance to the
    // top when the height changes.
    const int dw = e->size().width() - e->oldSize().width();
    // A first resize event has an invalid old size of -1 by -1; without the test a width of 290
    // would count as a growth of 291.
    if (e->oldSize().isValid() && dw != 0) {
        tabFrame_.size.width += dw;
        for (QBCellView* cell : cells_) cell->resize(cell->width() + dw, cell->height());
    }
    if (tabView_) tabView_->setGeometry(QBCoordinates::toWidgetRect(tabFrame_, height()));
}
