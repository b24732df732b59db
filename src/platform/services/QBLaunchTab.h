#pragma once
// The launch tab of other applications: nothing is offered, so these do nothing.
class QBLaunchTab {
public:
    static void start() {}
    static void showLaunchTabWindow(const void* /*sender*/) {}
};
