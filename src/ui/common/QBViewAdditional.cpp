/*
 * Numbers a view tree for stacking and applies the result to widgets. fixZPosition() copies the
 * widget tree into nodes, numbers the nodes, then walks both trees in step to raise the widgets
 * and store the numbers.
 */
#include "ui/common/QBViewAdditional.h"

#include <QVariant>
#include <QWidget>

long QBViewAdditional::fixZPositionsForViews(std::vector<QBViewNode>& views, unsigned long z) {
    long counter = long(z) + 1;
    for (QBViewNode& view : views) {
        if (view.hasLayer) view.zPosition = double(counter);
        // The recursive call adds one itself. From z = 1, a view gets 2, its only child 3 and its
        // next sibling 4. A view without a layer still uses up a number.
        counter = fixZPositionsForViews(view.subviews, (unsigned long)counter);
    }
    return counter;
}

void QBViewAdditional::fixSublayersPositions(QBViewNode& view) {
    if (!view.hasLayer) return;
    view.zPosition = 1.0;
    fixZPositionsForViews(view.subviews, 1);
}

namespace {

// Child windows are left out because they stack on their own. treeOf() and applyNumbers() both use
// this list, so index i means the same widget in each.
QList<QWidget*> childWidgets(const QWidget* view) {
    QList<QWidget*> out;
    for (QObject* o : view->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

void applyNumbers(QWidget* view, const QBViewNode& node) {
    if (node.zPosition) view->setProperty("zPosition", *node.zPosition);
    // A copy of the child list, so raise() can reorder the parent's children without disturbing
    // the loop.
    const QList<QWidget*> kids = childWidgets(view);
    for (qsizetype i = 0; i < kids.size() && size_t(i) < node.subviews.size(); ++i) {
        kids[i]->raise();  // in order: the children keep their order, the later above the earlier
        applyNumbers(kids[i], node.subviews[size_t(i)]);
    }
}

}  // namespace

QBViewNode QBViewAdditional::treeOf(const QWidget* view) {
    QBViewNode node;
    if (!view) return node;
    for (QWidget* child : childWidgets(view)) node.subviews.push_back(treeOf(child));
    return node;
}

void QBViewAdditional::fixZPosition(QWidget* view) {
    if (!view) return;
    QBViewNode tree = treeOf(view);
    fixSublayersPositions(tree);
    applyNumbers(view, tree);
}
