#pragma once
// The switch for the interface's animations. Tests turn them off, so that
// every animated change takes effect at once.
class QBAnimations {
public:
    static bool enabled();
    static void setEnabled(bool on);
    // `ms` while animations are on, 0 otherwise.
    static int duration(int ms) { return enabled() ? ms : 0; }
};
