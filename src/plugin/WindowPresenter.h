#pragma once
// Shows the plug-in's windows and alerts.
#include <string>

#include "plugin/FilterWindow.h"

namespace umbrix::plugin {

// An informational alert with one button.
struct AlertBox {
    std::string title;
    std::string message;
    std::string button;
};

// Shows the plug-in's windows and alerts.
class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // The window comes to the front as the key window.
    virtual void orderFront(FilterWindow& window) = 0;
    // A control's text changed.
    virtual void update(FilterWindow& window) = 0;
    virtual void orderOut(FilterWindow& window) = 0;
    // A modal alert; returns once it is dismissed.
    virtual void alert(const AlertBox& box) = 0;
};

// Without a window system of its own, the plug-in writes its windows' texts
// and alerts on the host's standard error and in the log.
class TextWindowPresenter final : public WindowPresenter {
public:
    void orderFront(FilterWindow& window) override;
    void update(FilterWindow& window) override;
    void orderOut(FilterWindow& window) override;
    void alert(const AlertBox& box) override;
};

}  // namespace umbrix::plugin
