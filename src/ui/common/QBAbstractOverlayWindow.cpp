/*
 * Runs an overlay from creation to deletion inside one blocking call. showInWindow makes it
 * through a registered factory, dims and centres over the parent, and waits in ModalSession;
 * close() runs the completion and ends that loop, after which showInWindow cleans up. The factory
 * table and the shown overlay are shared by the whole process.
 */
#include "ui/common/QBAbstractOverlayWindow.h"

#include <QCloseEvent>
#include <QHash>
#include <QPointer>
#include <cmath>

#include "ui/common/ModalSession.h"
#include "ui/common/QBAbstractDimmWindow.h"

namespace {
// A static inside the function is built on first use, so factories can be registered even during
// static initialisation.
QHash<QString, QBAbstractOverlayWindow::Factory>& overlayFactories() {
    static QHash<QString, QBAbstractOverlayWindow::Factory> factories;
    return factories;
}
QPointer<QBAbstractOverlayWindow>& shownOverlay() {
    static QPointer<QBAbstractOverlayWindow> window;
    return window;
}
}  // namespace

QBAbstractOverlayWindow::QBAbstractOverlayWindow(QWidget* parent) : QBTopBarLessWindow(parent) {}

void QBAbstractOverlayWindow::registerWindowFactory(const QString& className, Factory factory) {
    if (factory) overlayFactories().insert(className, std::move(factory));
    else overlayFactories().remove(className);
}

bool QBAbstractOverlayWindow::hasWindowFactory(const QString& className) {
    return overlayFactories().contains(className);
}

QBAbstractOverlayWindow* QBAbstractOverlayWindow::shown() { return shownOverlay(); }

QPoint QBAbstractOverlayWindow::centredOrigin(const QRect& parent, const QSize& size) {
    // lround takes halves away from zero: a difference of 101 gives 51 and one of -5 gives -3, so
    // an overlay larger than its parent starts outside it.
    const auto half = [](int d) { return static_cast<int>(std::lround(d / 2.0)); };
    return {parent.x() + half(parent.width() - size.width()), parent.y() + half(parent.height() - size.height())};
}

void QBAbstractOverlayWindow::showInWindow(const QString& className, QWidget* parent, Completion completion) {
    const auto it = overlayFactories().constFind(className);
    // Returning here drops the completion without calling it.
    if (it == overlayFactories().constEnd() || !*it) return;
    QPointer<QBAbstractOverlayWindow> overlay = (*it)();
    if (!overlay) return;
    overlay->setCompletionBlock(std::move(completion));
    // The parent may be destroyed while the loop runs; the guarded pointer then reads null and the
    // undimming is skipped.
    QPointer<QWidget> owner = parent;
    auto* dimm = qobject_cast<QBAbstractDimmWindow*>(parent);
    if (dimm) dimm->setDimmed(true, true);
    if (parent) {
        // The size has to be settled before the move, since the centring is worked out from it.
        overlay->adjustSize();
        overlay->move(centredOrigin(parent->geometry(), overlay->size()));
    }
    // Kept so that an overlay opened from another one hands shown() back to it when it ends.
    QPointer<QBAbstractOverlayWindow> previous = shownOverlay();
    shownOverlay() = overlay;
    ModalSession::runModal(overlay);
    shownOverlay() = previous;
    if (owner) {
        if (auto* d = qobject_cast<QBAbstractDimmWindow*>(owner.data())) d->setDimmed(false, true);
        owner->activateWindow();
    }
    delete overlay.data();
}

void QBAbstractOverlayWindow::close(QObject* /*sender*/) {
    // Stops the recursion when the completion itself calls close().
    if (closing_) return;
    closing_ = true;
    if (completion_) completion_();
    // Tested after the completion, which may already have ended this loop; another stop would then
    // hit an outer one.
    if (ModalSession::currentModalWindow() == this) ModalSession::stopModal(0);
    closing_ = false;
}

void QBAbstractOverlayWindow::closeEvent(QCloseEvent* e) {
    // A close from the window manager ends the overlay like its close control;
    // the window itself is hidden by the end of the modal loop.
    if (ModalSession::currentModalWindow() == this) {
        e->ignore();
        close(static_cast<QObject*>(nullptr));
        return;
    }
    QBTopBarLessWindow::closeEvent(e);
}
