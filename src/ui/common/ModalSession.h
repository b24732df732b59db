#pragma once
// Application-modal windows run in nested event loops, one on top of the
// other. runModal shows the window application-modal and returns when the
// top loop is ended by stopModal (with its code) or abortModal (kAborted).
// A loop told to stop no longer counts as running (nor its window as the
// modal one), even before its exec returns. Main thread only.
#include <QPointer>
#include <QWidget>

class ModalSession {
public:
    static constexpr int kStopped = -1000;
    static constexpr int kAborted = -1001;

    ModalSession() = delete;

    // Shows `window` application-modal, runs a loop until it is stopped or
    // aborted, hides the window again and answers the code.
    static int runModal(QWidget* window);
    // Ends the innermost running loop with `code`; nothing while none runs.
    static void stopModal(int code = kStopped);
    // Ends the innermost running loop with kAborted; nothing while none runs.
    static void abortModal();
    // The window of the top loop; null while none runs.
    static QWidget* currentModalWindow();
    static bool isRunning();
    static int depth();
};
