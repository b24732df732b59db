/*
 * Keeps a two-level tree of row widgets and places them by hand in a scrolled document widget.
 * reloadData reads the root items; a root's children are read when it is first opened, into a
 * section widget that clips them, and openFraction (0 to 1) sets how much of that section shows.
 * Reloading, opening, closing, new heights and viewport resizes all end in layoutRows. The row
 * queries go by the expanded flag, which flips at once, even while the animation is still running.
 */
#include "ui/panels/outline/QBOutlineView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVariantAnimation>
#include <cmath>

#include "ui/common/QBAnimations.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/views/QBScroller.h"

namespace {

// Swallows the scroll keys in one window while its outline cannot scroll.
class ScrollKeySwallower final : public QObject {
public:
    // Installed on the application, the filter sees key presses before the widgets they are meant
    // for. The outline is its parent and deletes it at the latest with itself.
    ScrollKeySwallower(QBOutlineView* outline) : QObject(outline), outline_(outline) {
        qApp->installEventFilter(this);
    }
    ~ScrollKeySwallower() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter also sees key events sent to objects that aren't widgets,
        // such as native windows. They pass, which keeps the cast to QWidget below valid.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        if (!QBOutlineView::isScrollKey(static_cast<QKeyEvent*>(event)->key())) return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != outline_->window() || QBOutlineView::isTextInput(widget)) return false;
        return true;
    }

private:
    QBOutlineView* outline_;
};

// Rows are rounded one by one, and layoutRows and rectOfRow add up the same rounded values, so
// they agree. Two rows of 20.5 take 21 each, 42 together, not 41.
int points(double height) { return int(std::lround(height)); }

}  // namespace

QBOutlineView::QBOutlineView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setStyle(QBScroller::shared());
    // The scroll bar handles its own input, so switching scrolling off has to stop events there as
    // well; see eventFilter.
    verticalScrollBar()->installEventFilter(this);
    // layoutRows alone sizes the document: as wide as the viewport, as high as the rows.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Makes Qt send HoverMove without a pressed button, which viewportEvent turns into mouse-moved
    // calls.
    viewport()->setAttribute(Qt::WA_Hover);
    document_ = new QWidget;
    document_->setObjectName(QStringLiteral("QBOutlineDocument"));
    setWidget(document_);
    // The scroll area makes its widget fill itself when it takes it; the
    // panel's background is drawn behind the rows instead.
    document_->setAutoFillBackground(false);
    document_->resize(viewport()->width(), 1);
}

QBOutlineView::~QBOutlineView() = default;

// ---- Items and rows ----

void QBOutlineView::reloadData() {
    for (Root& root : roots_) {
        if (root.animation) root.animation->stop();
        retire(root.header.view);
        for (Row& child : root.children) retire(child.view);
        // Deleting a section also deletes the child views inside it. They were queued for deletion
        // just above, and Qt drops such a request once its object is gone.
        if (root.section) {
            root.section->hide();
            root.section->deleteLater();
        }
    }
    roots_.clear();
    if (!dataSource_) {
        layoutRows();
        return;
    }
    const int count = dataSource_->numberOfChildrenOfItem(QBOutlineItem());
    // A negative count gives an empty list, and the loop below doesn't run either.
    roots_.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Root& root = roots_[size_t(i)];
        root.header.item = dataSource_->childOfItem(i, QBOutlineItem());
        root.expandable = dataSource_->isItemExpandable(root.header.item);
        adopt(root.header, document_, QBOutlineItem());
    }
    layoutRows();
}

// Needs a data source; both callers check for one. A null view keeps its height, so the row takes
// up space with nothing in it.
void QBOutlineView::adopt(Row& row, QWidget* parent, const QBOutlineItem& parentItem) {
    row.height = dataSource_->heightOfRowByItem(row.item, parentItem);
    QBCellView* view = dataSource_->viewForItem(row.item, parentItem);
    row.view = view;
    if (!view) return;
    view->setParent(parent);
    view->installEventFilter(this);
    // setParent hides a widget, so it must be shown again. A child row still appears only when its
    // section does.
    view->show();
}

// Runs once per root between reloads. Closing keeps the children, so opening again reuses their
// views.
void QBOutlineView::readChildren(Root& root) {
    if (root.childrenRead || !dataSource_) return;
    root.childrenRead = true;
    root.section = new QWidget(document_);
    root.section->setObjectName(QStringLiteral("QBOutlineSection"));
    root.section->hide();
    const int count = dataSource_->numberOfChildrenOfItem(root.header.item);
    root.children.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Row& child = root.children[size_t(i)];
        child.item = dataSource_->childOfItem(i, root.header.item);
        adopt(child, root.section, root.header.item);
    }
}

// deleteLater instead of delete, because a reload may be started from an event handler of the very
// view being retired. The filter goes now, so the view's remaining events no longer reach the
// outline.
void QBOutlineView::retire(QBCellView* view) {
    if (!view) return;
    view->removeEventFilter(this);
    view->hide();
    view->deleteLater();
}

// Items are equal when they hold the same alternative and the same pointer; contents aren't
// compared. The result points into roots_ and is valid only until the next reloadData.
QBOutlineView::Root* QBOutlineView::rootOf(const QBOutlineItem& item) {
    for (Root& root : roots_)
        if (root.header.item == item) return &root;
    return nullptr;
}

const QBOutlineView::Root* QBOutlineView::rootOf(const QBOutlineItem& item) const {
    for (const Root& root : roots_)
        if (root.header.item == item) return &root;
    return nullptr;
}

// A root that is closing counts as one row from the start, though its section is still shrinking.
// Three roots, one of them open with four children, give 7.
int QBOutlineView::numberOfRows() const {
    int rows = 0;
    for (const Root& root : roots_) rows += 1 + (root.expanded ? int(root.children.size()) : 0);
    return rows;
}

// Uses up the index while walking. With A open on two children and B closed, row 3 loses one for
// A's header and two for its children, reaches 0 and returns B.
QBOutlineItem QBOutlineView::itemAtRow(int row) const {
    if (row < 0) return {};
    for (const Root& root : roots_) {
        if (row == 0) return root.header.item;
        --row;
        if (!root.expanded) continue;
        if (row < int(root.children.size())) return root.children[size_t(row)].item;
        row -= int(root.children.size());
    }
    return {};
}

int QBOutlineView::rowForItem(const QBOutlineItem& item) const {
    // An empty item means the outline's root level, which has no row, so it must not match a row
    // whose item happens to be empty.
    if (std::holds_alternative<std::monostate>(item)) return -1;
    int row = 0;
    for (const Root& root : roots_) {
        if (root.header.item == item) return row;
        ++row;
        if (!root.expanded) continue;
        for (const Row& child : root.children) {
            if (child.item == item) return row;
            ++row;
        }
    }
    return -1;
}

// Closed roots are searched too, unlike in rowForItem. An unknown item gives the same empty result
// as a root item.
QBOutlineItem QBOutlineView::parentForItem(const QBOutlineItem& item) const {
    for (const Root& root : roots_)
        for (const Row& child : root.children)
            if (child.item == item) return root.header.item;
    return {};
}

QBCellView* QBOutlineView::viewAtRow(int row) const {
    if (row < 0) return nullptr;
    for (const Root& root : roots_) {
        if (row == 0) return root.header.view;
        --row;
        if (!root.expanded) continue;
        if (row < int(root.children.size())) return root.children[size_t(row)].view;
        row -= int(root.children.size());
    }
    return nullptr;
}

// Repeats the sums of layoutRows without reading the widgets. With a header of 30 and children of
// 20 and 20 half open, the next root starts at 30 + 20 = 50. A child's rectangle has its full
// height even while the section clips it.
QRect QBOutlineView::rectOfRow(int row) const {
    if (row < 0) return {};
    const int width = document_->width();
    int y = 0;
    for (const Root& root : roots_) {
        const int h = points(root.header.height);
        if (row == 0) return QRect(0, y, width, h);
        --row;
        y += h;
        int shown = 0, cy = 0;
        for (const Row& child : root.children) cy += points(child.height);
        shown = points(cy * root.openFraction);
        if (root.expanded) {
            if (row < int(root.children.size())) {
                int top = y;
                for (int i = 0; i < row; ++i) top += points(root.children[size_t(i)].height);
                return QRect(0, top, width, points(root.children[size_t(row)].height));
            }
            row -= int(root.children.size());
        }
        // Added for a closing root as well: its children no longer count as rows, but what still
        // shows of them pushes the roots below down.
        y += shown;
    }
    return {};
}

int QBOutlineView::rowAtPoint(const QPoint& point) const {
    const int rows = numberOfRows();
    for (int row = 0; row < rows; ++row) {
        const QRect r = rectOfRow(row);
        // QRect's bottom is top + height - 1, so the inclusive test doesn't make neighbouring rows
        // share a line, and a row of height 0 is never hit.
        if (point.y() >= r.top() && point.y() <= r.bottom() && point.x() >= 0 && point.x() < document_->width())
            return row;
    }
    return -1;
}

std::vector<QBCellView*> QBOutlineView::allCells() const {
    std::vector<QBCellView*> cells;
    for (const Root& root : roots_) {
        if (root.header.view) cells.push_back(root.header.view);
        for (const Row& child : root.children)
            if (child.view) cells.push_back(child.view);
    }
    return cells;
}

// ---- Opening and closing ----

bool QBOutlineView::isExpandable(const QBOutlineItem& item) const {
    // Children aren't roots, so they are reported as not expandable.
    const Root* root = rootOf(item);
    return root && root->expandable;
}

bool QBOutlineView::isItemExpanded(const QBOutlineItem& item) const {
    const Root* root = rootOf(item);
    return root && root->expanded;
}

void QBOutlineView::expandItem(const QBOutlineItem& item, bool animated) {
    if (Root* root = rootOf(item)) setExpanded(*root, true, animated);
}

void QBOutlineView::collapseItem(const QBOutlineItem& item, bool animated) {
    if (Root* root = rootOf(item)) setExpanded(*root, false, animated);
}

void QBOutlineView::expandAll() {
    for (Root& root : roots_) setExpanded(root, true, false);
}

// The flag changes at once and openFraction follows, directly or by animation. Turning back midway
// starts from the current fraction: closing at 0.4 runs from 0.4 to 0 over the full duration.
// Children are read first, since the layout needs their heights.
void QBOutlineView::setExpanded(Root& root, bool expanded, bool animated) {
    if (!root.expandable) return;
    if (expanded) readChildren(root);
    root.expanded = expanded;
    const double target = expanded ? 1.0 : 0.0;
    // A running animation deletes itself when stopped.
    if (root.animation) root.animation->stop();
    const int duration = animated ? QBAnimations::duration(kExpansionMs) : 0;
    if (duration <= 0 || root.openFraction == target) {
        root.openFraction = target;
        layoutRows();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(root.openFraction);
    animation->setEndValue(target);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::Linear);
    // The callbacks keep the item and look the root up on each call. reloadData rebuilds roots_,
    // and a captured reference to a Root would dangle.
    const QBOutlineItem item = root.header.item;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, item](const QVariant& value) {
        if (Root* r = rootOf(item)) {
            r->openFraction = value.toDouble();
            layoutRows();
        }
    });
    // Sets the exact target, because setExpanded compares openFraction with == to see whether
    // there is anything to animate.
    connect(animation, &QVariantAnimation::finished, this, [this, item, target] {
        if (Root* r = rootOf(item)) {
            r->openFraction = target;
            layoutRows();
        }
    });
    root.animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBOutlineView::noteHeightOfRowsChanged() {
    if (!dataSource_) return;
    for (Root& root : roots_) {
        root.header.height = dataSource_->heightOfRowByItem(root.header.item, QBOutlineItem());
        // Covers only children already read; adopt asks for the heights of the others when their
        // root opens.
        for (Row& child : root.children) child.height = dataSource_->heightOfRowByItem(child.item, root.header.item);
    }
    layoutRows();
}

// Sections are placed in document coordinates, child rows in their section's, starting at 0. A
// shrinking section therefore cuts rows off from the bottom without moving them.
void QBOutlineView::layoutRows() {
    const int width = viewport()->width();
    int y = 0;
    for (Root& root : roots_) {
        const int h = points(root.header.height);
        if (root.header.view) root.header.view->setGeometry(0, y, width, h);
        y += h;
        if (!root.section) continue;
        int cy = 0;
        for (Row& child : root.children) {
            const int ch = points(child.height);
            if (child.view) child.view->setGeometry(0, cy, width, ch);
            cy += ch;
        }
        // Children of 20 and 30 at a fraction of 0.5 show 25 of 50: the first whole and the top 5
        // of the second.
        const int shown = points(cy * root.openFraction);
        root.section->setGeometry(0, y, width, shown);
        root.section->setVisible(shown > 0);
        y += shown;
    }
    document_->resize(width, std::max(y, 1));
}

// ---- Scrolling, keys and pointer ----

bool QBOutlineView::isScrollKey(int key) {
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool QBOutlineView::isTextInput(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

void QBOutlineView::setScrollingEnabled(bool enabled) {
    if (enabled == scrollingEnabled_) return;
    scrollingEnabled_ = enabled;
    if (!enabled) {
        // The early return above keeps a second swallower from being made. Its existence is also
        // what swallowsScrollKeys reports.
        keySwallower_ = new ScrollKeySwallower(this);
    } else {
        delete keySwallower_;
        keySwallower_ = nullptr;
    }
}

void QBOutlineView::setBecomeFirstResponderOnMouseOver(bool on) {
    if (on == becomeFirstResponderOnMouseOver_) return;
    becomeFirstResponderOnMouseOver_ = on;
    // The pointer may already be inside, and then no Enter event would follow.
    if (on && viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()))) pointerEntered();
}

void QBOutlineView::pointerEntered() {
    if (!becomeFirstResponderOnMouseOver_ || visibleRegion().isEmpty()) return;
    // Typing in this window goes on.
    if (isTextInput(window()->focusWidget())) return;
    setFocus(Qt::MouseFocusReason);
}

QPoint QBOutlineView::pointerInDocument() const { return document_->mapFromGlobal(QCursor::pos()); }

bool QBOutlineView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        // Rows span the viewport, whose width also changes when the scroll bar comes or goes.
        layoutRows();
        break;
    case QEvent::Enter:
        pointerEntered();
        break;
    case QEvent::HoverMove:
        if (mouseMovedHandler_)
            // The global position: a hover event's own position is given in
            // the window's coordinates, not the viewport's.
            mouseMovedHandler_(document_->mapFromGlobal(static_cast<QHoverEvent*>(event)->globalPosition().toPoint()));
        break;
    case QEvent::Leave:
        // A Leave event carries no position, so the cursor is asked.
        if (mouseExitHandler_) mouseExitHandler_(pointerInDocument());
        break;
    case QEvent::Wheel:
        if (!scrollingEnabled_) {
            // Accepting the wheel also keeps it from scrolling an enclosing widget.
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

void QBOutlineView::keyPressEvent(QKeyEvent* event) {
    if (!scrollingEnabled_) {
        // Ignored, the key goes on to the parent widget. The scroll keys don't get this far, as
        // the application filter takes them first.
        event->ignore();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void QBOutlineView::wheelEvent(QWheelEvent* event) {
    if (!scrollingEnabled_) {
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

bool QBOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar()) {
        // Only input is held back; painting and other events still reach the bar. MouseMove is
        // included so that a drag begun earlier stops too.
        if (scrollingEnabled_) return false;
        switch (event->type()) {
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
            return true;
        default:
            return false;
        }
    }
    // Only recorded for currentEventModifiers; the row still gets the press.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        pressModifiers_ = static_cast<QMouseEvent*>(event)->modifiers();
    // QScrollArea watches its own widget through this filter, so other events must go on to it.
    return QScrollArea::eventFilter(watched, event);
}
