#pragma once
// The interface's overall look: the Fusion style with the dark palette of the
// panels, and Roboto as the application font.
class QBAppearance {
public:
    static void apply();
};
