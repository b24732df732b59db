#pragma once
// The event loop the plug-in's windows run on while the host waits: one-shot
// timers, descriptors to watch and nested modal sessions, each ended by
// abortModal. It stands in for the host's application object, which has no
// shared form on this platform; everything runs on the host's main thread,
// except post(), which any thread may call.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace umbrix::plugin {

class FilterWindow;

class ModalRunLoop {
public:
    using Id = int;

    ModalRunLoop();
    ~ModalRunLoop();
    ModalRunLoop(const ModalRunLoop&) = delete;
    ModalRunLoop& operator=(const ModalRunLoop&) = delete;

    // The loop of the plug-in's windows.
    static ModalRunLoop& shared();

    // Runs `fn` once, `delay` from now, while a modal session runs.
    Id addTimer(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancelTimer(Id id);
    // Runs `fn` each time `fd` polls readable (or hung up) until unwatched.
    Id watchReadable(int fd, std::function<void()> fn);
    void unwatch(Id id);
    // Runs `fn` on the loop's next turn; safe from any thread.
    void post(std::function<void()> fn);

    // Runs a modal session for `window` until it is aborted; sessions nest.
    void runModal(FilterWindow* window);
    // Ends the innermost session that has not been aborted yet: two calls
    // from inside a nested session end it and the one below.
    void abortModal();
    // The window of the innermost running session, or null.
    FilterWindow* currentModalWindow() const;
    int sessionCount() const { return int(sessions_.size()); }

private:
    struct Session {
        FilterWindow* window;
        bool aborted = false;
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fn;
    };
    struct Watch {
        int fd;
        std::function<void()> fn;
    };

    void turn();

    Id nextId_ = 1;
    std::map<Id, Timer> timers_;
    std::map<Id, Watch> watches_;
    std::vector<Session> sessions_;
    int wake_ = -1;  // eventfd that post() signals
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace umbrix::plugin
