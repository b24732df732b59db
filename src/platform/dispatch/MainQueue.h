#pragma once
// The main queue: the hand-off to the thread that owns the interface.
//
// `post(fn)` may be called from any thread; `fn` runs on the main thread in a
// LATER turn of the main loop than the one running when it was posted (never
// inline, even when posted from the main thread).
//
// `atEndOfTurn(fn)` (main thread only) runs `fn` once when the turn now
// running ends, after its work and before the next turn; this is what closes
// the undo manager's implicit per-turn group. A callback registered outside any
// turn runs at the end of the next turn.
//
// The process installs its main queue once with `MainQueue::setCurrent`:
// the application installs the Qt implementation (it comes with the interface
// and lives outside the engine, which never links Qt); tests and the command
// line install a ManualMainQueue. A Qt implementation posts with a queued
// invocation on the application object and runs the end-of-turn callbacks
// when the event loop is about to wait or after each posted task's turn.
#include <functional>

namespace umbrix {

class MainQueue {
public:
    virtual ~MainQueue();

    virtual void post(std::function<void()> fn) = 0;
    virtual bool isMainThread() const = 0;
    virtual void atEndOfTurn(std::function<void()> fn) = 0;

    // The process's main queue, or null when none is installed.
    static MainQueue* current();
    // Installs `queue` (may be null to uninstall); the caller keeps ownership
    // and must uninstall it before destroying it. Answers the previous one.
    static MainQueue* setCurrent(MainQueue* queue);
};

// Posts `fn` to the installed main queue; aborts with a message when none is
// installed (a setup fault: the work would be lost silently otherwise).
void postToMainQueue(std::function<void()> fn);

// True on the installed main queue's thread; false when none is installed.
bool isMainThread();

// Installs a main queue for the lifetime of this object and restores the
// previous one afterwards.
class ScopedMainQueue {
public:
    explicit ScopedMainQueue(MainQueue& queue) : previous_(MainQueue::setCurrent(&queue)) {}
    ~ScopedMainQueue() { MainQueue::setCurrent(previous_); }
    ScopedMainQueue(const ScopedMainQueue&) = delete;
    ScopedMainQueue& operator=(const ScopedMainQueue&) = delete;

private:
    MainQueue* previous_;
};

}  // namespace umbrix
