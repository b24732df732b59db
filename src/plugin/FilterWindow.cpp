/*
 * Looks up controls by tag in the window's tree and runs button actions, searching afresh at each
 * press.
 */
#include "plugin/FilterWindow.h"

namespace umbrix::plugin {

namespace {

// The result points into a subviews vector and goes stale once that vector changes. The view
// passed in is not itself tested.
WindowControl* findTag(WindowControl& view, int tag) {
    for (WindowControl& sub : view.subviews) {
        if (sub.tag == tag) return &sub;
        if (WindowControl* found = findTag(sub, tag)) return found;
    }
    return nullptr;
}

}  // namespace

WindowControl* FilterWindow::controlWithTag(int tag) { return findTag(contentView, tag); }

bool FilterWindow::press(int tag) {
    WindowControl* control = controlWithTag(tag);
    if (!control || control->kind != WindowControl::Kind::Button || !control->action) return false;
    // The action may change the window's controls: run a copy.
    std::function<void()> action = control->action;
    action();
    return true;
}

}  // namespace umbrix::plugin
