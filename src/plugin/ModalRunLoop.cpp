/*
 * Runs nested modal sessions on one thread by repeating a single turn: run posted work, or else
 * sleep in poll until a timer is due, a watched descriptor is ready or post() signals the eventfd,
 * then run due timers and ready watches. Callbacks may add or cancel entries and start or abort
 * sessions, so a turn collects ids first and looks each one up again before its call. The mutex
 * guards just the posted list; timers, watches and sessions belong to the loop's thread.
 */
#include "plugin/ModalRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace umbrix::plugin {

ModalRunLoop::ModalRunLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ModalRunLoop::~ModalRunLoop() {
    if (wake_ >= 0) ::close(wake_);
}

ModalRunLoop& ModalRunLoop::shared() {
    static ModalRunLoop loop;
    return loop;
}

ModalRunLoop::Id ModalRunLoop::addTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
    // Timers and watches share one counter that starts at 1, so callers can keep 0 for "none".
    const Id id = nextId_++;
    timers_.emplace(id, Timer{std::chrono::steady_clock::now() + delay, std::move(fn)});
    return id;
}

void ModalRunLoop::cancelTimer(Id id) { timers_.erase(id); }

ModalRunLoop::Id ModalRunLoop::watchReadable(int fd, std::function<void()> fn) {
    const Id id = nextId_++;
    watches_.emplace(id, Watch{fd, std::move(fn)});
    return id;
}

void ModalRunLoop::unwatch(Id id) { watches_.erase(id); }

void ModalRunLoop::post(std::function<void()> fn) {
    {
        // Queued before the signal below, so the turn that wakes up finds the work.
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(fn));
    }
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

void ModalRunLoop::runModal(FilterWindow* window) {
    sessions_.push_back(Session{window});
    // An index, not a reference: a nested runModal grows the vector and may move its elements.
    const std::size_t level = sessions_.size() - 1;
    while (!sessions_[level].aborted) turn();
    sessions_.pop_back();
}

void ModalRunLoop::abortModal() {
    // Sessions already aborted but still unwinding are skipped, so a second call reaches the one
    // below.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (!it->aborted) {
            it->aborted = true;
            return;
        }
}

FilterWindow* ModalRunLoop::currentModalWindow() const {
    return sessions_.empty() ? nullptr : sessions_.back().window;
}

void ModalRunLoop::turn() {
    // Work posted from other threads first.
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(postMutex_);
        posted.swap(posted_);
    }
    if (!posted.empty()) {
        for (auto& fn : posted) fn();
        // Back to runModal before any sleep, since the posted work may have aborted the session.
        return;
    }

    const auto now = std::chrono::steady_clock::now();
    int timeout = -1;
    for (const auto& [id, t] : timers_) {
        // Rounded up so poll does not wake early and spin: 0.4 ms left gives 1, not 0. A timer
        // further off than a minute just costs an extra turn.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
        const int ms = int(std::clamp<long long>(left, 0, 60'000));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    std::vector<pollfd> fds;
    std::vector<Id> ids;
    fds.push_back(pollfd{wake_, POLLIN, 0});
    for (const auto& [id, w] : watches_) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        ids.push_back(id);
    }
    const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && (fds[0].revents & POLLIN)) {
        // Reading resets the counter; otherwise poll would return at once on every later turn.
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
    }
    // Due timers, in the order they fall due; each may change the lists.
    const auto after = std::chrono::steady_clock::now();
    std::vector<std::pair<std::chrono::steady_clock::time_point, Id>> due;
    for (const auto& [id, t] : timers_)
        if (t.due <= after) due.emplace_back(t.due, id);
    // Timers due at the same instant run in the order they were added, by id.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        // An earlier callback in this loop may have cancelled this timer.
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;
        std::function<void()> fn = std::move(it->second.fn);
        // Erased before the call, so a nested session started by the callback cannot fire it
        // again.
        timers_.erase(it);
        fn();
    }
    if (n <= 0) return;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Offset by one because fds[0] is the eventfd.
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it = watches_.find(ids[i]);
        if (it == watches_.end()) continue;
        std::function<void()> fn = it->second.fn;  // may unwatch itself
        fn();
    }
}

}  // namespace umbrix::plugin
