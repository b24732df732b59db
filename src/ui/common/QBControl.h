#pragma once
// The base of custom controls: a stored enabled flag, and an action (a typed
// callback) sent synchronously with the control as sender.
#include <QWidget>
#include <functional>

class QBControl : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(QBControl*)>;

    explicit QBControl(QWidget* parent = nullptr);

    bool controlEnabled() const { return controlEnabled_; }
    void setControlEnabled(bool on);

    void setAction(Action action) { action_ = std::move(action); }
    // Sends the action now (nothing without one).
    void sendAction();
    // Schedules a redraw.
    void setNeedsDisplay() { update(); }

private:
    bool controlEnabled_ = true;
    Action action_;
};
