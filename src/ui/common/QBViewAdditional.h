#pragma once
// Stacking order of a view tree.
//
// `fixZPositionsForViews(views, z)` numbers the views and their subviews in
// depth-first order (a view before its subviews, earlier siblings with their
// whole subtrees before later siblings) starting at z + 1, and answers one
// more than the last number given. Views without a layer get no number but
// their subviews are still numbered. `fixSublayersPositions(view)` gives a
// view with a layer z 1 and numbers its subviews from 2.
//
// For widgets, the stacking order is the order of the children: `fixZPosition`
// re-stacks a widget's children in that order and records each widget's
// number in its "zPosition" property.
#include <optional>
#include <vector>

class QWidget;

struct QBViewNode {
    bool hasLayer = true;
    std::optional<double> zPosition;
    std::vector<QBViewNode> subviews;
};

class QBViewAdditional {
public:
    static long fixZPositionsForViews(std::vector<QBViewNode>& views, unsigned long z);
    static void fixSublayersPositions(QBViewNode& view);

    static void fixZPosition(QWidget* view);
    // The tree of a widget's visible and hidden child widgets, in stacking order.
    static QBViewNode treeOf(const QWidget* view);
};
