/*
 * Runs jobs on a fixed set of detached threads that share one locked deque. A push adds the job
 * and wakes a worker, which takes the oldest job and runs it with the lock released. One counter
 * covers queued and running jobs, and the waiting calls sleep until it reaches zero.
 */
#include "platform/dispatch/GlobalQueue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace umbrix {

namespace {

constexpr unsigned kPoolThreads = 4;

class Pool {
public:
    Pool() {
        for (unsigned i = 0; i < kPoolThreads; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }

    void push(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(fn));
            // Counted under the same lock as the push. A job that queues another raises the count
            // before its own is taken off, so waiters don't see a false zero in between.
            ++outstanding_;
        }
        jobCv_.notify_one();
    }

    void waitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        idleCv_.wait(lock, [&] { return outstanding_ == 0; });
    }

    bool waitUntilIdleFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return idleCv_.wait_for(lock, limit, [&] { return outstanding_ == 0; });
    }

private:
    void work() {
        pthread_setname_np(pthread_self(), "umbrix-global");
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            jobCv_.wait(lock, [&] { return !jobs_.empty(); });
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            // Destroys the captures before the job counts as finished, and without the lock, so
            // their destructors may queue work.
            fn = nullptr;
            lock.lock();
            if (--outstanding_ == 0) idleCv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable jobCv_;
    std::condition_variable idleCv_;
    std::deque<std::function<void()>> jobs_;
    std::size_t outstanding_ = 0;  // queued plus running
};

// The pool lives until the process ends (its threads never stop).
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

}  // namespace

void GlobalQueue::async(std::function<void()> fn) { pool().push(std::move(fn)); }

void GlobalQueue::async(Priority, std::function<void()> fn) { pool().push(std::move(fn)); }

void GlobalQueue::waitUntilIdle() { pool().waitUntilIdle(); }

bool GlobalQueue::waitUntilIdleFor(int milliseconds) {
    // A negative limit becomes 0, which just tests whether the pool is idle now.
    return pool().waitUntilIdleFor(std::chrono::milliseconds(std::max(0, milliseconds)));
}

unsigned GlobalQueue::threadCount() { return kPoolThreads; }

}  // namespace umbrix
