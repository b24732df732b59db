#pragma once
// What an outline asks of its controller: the items level by level, which of
// them open, the row view of an item and its height.
#include "ui/panels/outline/QBCellConfigurator.h"

class QBOutlineViewDataSource {
public:
    virtual ~QBOutlineViewDataSource() = default;
    // `item` empty (monostate): the root.
    virtual int numberOfChildrenOfItem(const QBOutlineItem& item) = 0;
    virtual QBOutlineItem childOfItem(int index, const QBOutlineItem& item) = 0;
    virtual bool isItemExpandable(const QBOutlineItem& item) = 0;
    // A new view for the row (the outline owns it), or null for an empty row.
    virtual QBCellView* viewForItem(const QBOutlineItem& item, const QBOutlineItem& parent) = 0;
    virtual double heightOfRowByItem(const QBOutlineItem& item, const QBOutlineItem& parent) = 0;
};
