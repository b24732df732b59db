#pragma once
// The shell the document commands install: the terminal is the main window
// that progress sheets go on; no tool is ever active.
#include "document/QBShellContext.h"

namespace umbrix::cli {

struct ConsoleShell : QBShellContext {
    char window = 0;
    QBWindowHandle mainWindow() override { return &window; }
    bool isCropMode() override { return false; }
    bool isGradientMode() override { return false; }
    void terminate() override {}
};

}  // namespace umbrix::cli
