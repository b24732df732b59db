#pragma once
// Shows one popover at a time beside an anchor view.
//
// `showPopoverView` puts the view in a frameless popup next to the anchor and
// runs the close handler exactly once when that popup closes: by a click
// outside it, by Escape, by `dismissPopover`, or because another popover is
// shown (which closes this one first). The view is borrowed: when the popover
// closes it is hidden and handed back without a parent; the caller keeps
// owning it.
//
// Position codes: 0 below the anchor, 1 above it, 2 left of it, 3 right of
// it (horizontally or vertically centred on the anchor, `offset` points away
// from it); the popover is kept on the anchor's screen.
//
// Observable (PropertyNotifier): "popoverIsPresented".
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

#include "platform/foundation/PropertyNotifier.h"

class QBPopoverWindow;

class QBPopoverManager final : public QObject, public umbrix::PropertyNotifier {
    Q_OBJECT
public:
    enum Position { Below = 0, Above = 1, Left = 2, Right = 3 };

    static QBPopoverManager& sharedManager();

    void showPopoverView(QWidget* view, QWidget* anchor, int position, double offset,
                         std::function<void()> closeHandler);
    void dismissPopover();
    bool popoverIsPresented() const { return window_ != nullptr; }
    // The popup now shown (null when none).
    QWidget* popoverWindow() const;

    // Where a popup of `size` goes beside `anchor` (both in global
    // coordinates), before it is kept on the screen.
    static QRect popoverFrame(const QRect& anchor, const QSize& size, int position, double offset);

private:
    QBPopoverManager() = default;
    friend class QBPopoverWindow;
    void popoverDidClose(QBPopoverWindow* window);

    QPointer<QWidget> window_;
    QPointer<QWidget> view_;
    std::function<void()> closeHandler_;
};
