/*
 * Posted tasks and end-of-turn callbacks collect in two containers behind one mutex, and the
 * constructing thread drains them turn by turn. `post` also wakes a `runUntil` that is waiting for
 * work. Caller-supplied functions are called with the mutex released, so they can post or register
 * more.
 */
#include "platform/dispatch/ManualMainQueue.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace umbrix {

namespace {
void requireMainThread(const ManualMainQueue& q, const char* what) {
    if (!q.isMainThread()) {
        std::fprintf(stderr, "umbrix::ManualMainQueue::%s called off its main thread; aborting\n", what);
        std::fflush(stderr);
        std::abort();
    }
}
}  // namespace

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    posted_.notify_all();
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void ManualMainQueue::atEndOfTurn(std::function<void()> fn) {
    requireMainThread(*this, "atEndOfTurn");
    std::lock_guard<std::mutex> lock(mutex_);
    endOfTurn_.push_back(std::move(fn));
}

std::size_t ManualMainQueue::runOnce() {
    requireMainThread(*this, "runOnce");
    std::deque<std::function<void()>> turn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the whole batch at once: if the first of two tasks posts a third, this turn counts
        // 2 and the third stays in `tasks_`.
        turn.swap(tasks_);
    }
    const std::size_t count = turn.size();
    while (!turn.empty()) {
        std::function<void()> fn = std::move(turn.front());
        turn.pop_front();
        fn();
    }
    // Repeats because a callback may register another, which still belongs to this turn.
    for (;;) {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callbacks.swap(endOfTurn_);
        }
        if (callbacks.empty()) break;
        for (auto& fn : callbacks) fn();
    }
    return count;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    requireMainThread(*this, "runUntil");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (runOnce() > 0) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        // Testing `tasks_` under the lock catches a post that arrived after `runOnce` returned,
        // and ignores spurious wakeups.
        if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) {
            // `pred` may call `pending` or `post`, which lock this non-recursive mutex.
            lock.unlock();
            return pred();
        }
    }
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

}  // namespace umbrix
