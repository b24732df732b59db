/*
 * Places a popup window beside an anchor and tracks the single one that is open. Showing closes
 * the current popup, wraps the view in a new window, fits its frame to the screen and records it
 * before it appears. Every close comes back through popoverDidClose(), called from the window's
 * hide event, which clears the record, releases the view and runs the stored handler.
 */
#include "ui/common/QBPopoverManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "ui/common/QBPopoverWindow.h"

QBPopoverManager& QBPopoverManager::sharedManager() {
    static QBPopoverManager* manager = new QBPopoverManager();  // lives as long as the process
    return *manager;
}

QWidget* QBPopoverManager::popoverWindow() const { return window_.data(); }

// Adds width or height to left or top, since QRect::right() and bottom() lie one pixel short. A
// 40x20 anchor at (100, 50), size 60x30, Below, offset 4 gives x = 100 + (40 - 60) / 2 = 90 and y
// = 74.
QRect QBPopoverManager::popoverFrame(const QRect& anchor, const QSize& size, int position, double offset) {
    const int off = int(std::lround(offset));
    const int cx = anchor.left() + (anchor.width() - size.width()) / 2;
    const int cy = anchor.top() + (anchor.height() - size.height()) / 2;
    switch (position) {
        case Above: return QRect(QPoint(cx, anchor.top() - off - size.height()), size);
        case Left: return QRect(QPoint(anchor.left() - off - size.width(), cy), size);
        case Right: return QRect(QPoint(anchor.left() + anchor.width() + off, cy), size);
        case Below:
        default: return QRect(QPoint(cx, anchor.top() + anchor.height() + off), size);
    }
}

void QBPopoverManager::showPopoverView(QWidget* view, QWidget* anchor, int position, double offset,
                                       std::function<void()> closeHandler) {
    if (!view) return;
    dismissPopover();  // one at a time: the shown one closes first, with its handler

    auto* window = new QBPopoverWindow(view);
    QRect anchorRect;
    if (anchor) anchorRect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QRect frame = popoverFrame(anchorRect, window->sizeHint().expandedTo(window->size()), position, offset);
    QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect avail = screen->availableGeometry();
        // The inner max keeps the upper bound from falling under the lower one, which std::clamp
        // forbids; an oversized popup aligns with the left or top edge.
        frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height() + 1)));
    }
    window->setGeometry(frame);

    willChange("popoverIsPresented");
    window_ = window;
    view_ = view;
    closeHandler_ = std::move(closeHandler);
    didChange("popoverIsPresented");
    window->show();
}

void QBPopoverManager::dismissPopover() {
    if (window_) window_->close();
}

// The view is unparented before the window is deleted, or it would be destroyed with it. Deletion
// is deferred because the window is still inside its hide event. The handler runs last, on cleared
// state, so it may show another popover.
void QBPopoverManager::popoverDidClose(QBPopoverWindow* window) {
    if (!window || window != window_.data()) return;
    std::function<void()> handler = std::move(closeHandler_);
    closeHandler_ = nullptr;
    willChange("popoverIsPresented");
    window_ = nullptr;
    didChange("popoverIsPresented");
    if (view_) {
        view_->hide();
        view_->setParent(nullptr);
    }
    view_ = nullptr;
    window->deleteLater();
    if (handler) handler();
}
