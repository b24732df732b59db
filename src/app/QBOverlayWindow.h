#pragma once
// The shell's overlay windows: a dark, rounded frameless window shown
// modally over its darkened parent (see QBAbstractOverlayWindow).
#include "ui/common/QBAbstractOverlayWindow.h"

class QBOverlayWindow : public QBAbstractOverlayWindow {
    Q_OBJECT
public:
    explicit QBOverlayWindow(QWidget* parent = nullptr);
    // Registers the factories of the shell's overlays (the acknowledgements
    // and the tips); later calls change nothing.
    static void registerWindows();
};
