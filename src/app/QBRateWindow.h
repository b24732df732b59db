#pragma once
// The review prompt of the shell: never shown.
#include "ui/common/QBSRateWindow.h"

class QBRateWindow : public QBSRateWindow {
    Q_OBJECT
public:
    using QBSRateWindow::QBSRateWindow;
    // Shows nothing; answers false.
    static bool runWindowIfNeeded() { return false; }
};
