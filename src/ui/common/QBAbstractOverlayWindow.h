#pragma once
// A modal window shown centred over a darkened parent window.
//
// showInWindow makes the overlay from the factory registered under its class
// name (a class without one returns at once, dimming nothing), darkens the
// parent when it is a dim window, centres the overlay on the parent (half the
// difference of the sizes, rounded to the nearest integer, halves away from
// zero), runs it as the application's modal window through ModalSession and
// returns when that loop has ended: then the parent is undimmed (animated),
// made active again, and the overlay is deleted.
//
// close(sender), the action of the overlay's close control, runs the
// completion first (so it sees the parent still darkened) and then stops the
// modal loop with code 0. Closing the window from the window manager does
// the same.
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

#include "ui/common/QBTopBarLessWindow.h"

class QBAbstractOverlayWindow : public QBTopBarLessWindow {
    Q_OBJECT
public:
    using Completion = std::function<void()>;
    using Factory = std::function<QBAbstractOverlayWindow*()>;

    explicit QBAbstractOverlayWindow(QWidget* parent = nullptr);

    // Registers (or replaces; null removes) the factory of an overlay class.
    static void registerWindowFactory(const QString& className, Factory factory);
    static bool hasWindowFactory(const QString& className);

    static void showInWindow(const QString& className, QWidget* parent, Completion completion = {});
    template <class T>
    static void showInWindow(QWidget* parent, Completion completion = {}) {
        showInWindow(QString::fromLatin1(T::staticMetaObject.className()), parent, std::move(completion));
    }
    // The overlay that showInWindow is running now; null when none.
    static QBAbstractOverlayWindow* shown();

    // Where an overlay of `size` goes over a parent at `parent`.
    static QPoint centredOrigin(const QRect& parent, const QSize& size);

    const Completion& completionBlock() const { return completion_; }
    void setCompletionBlock(Completion completion) { completion_ = std::move(completion); }

    using QWidget::close;
    void close(QObject* sender);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    Completion completion_;
    bool closing_ = false;
};
