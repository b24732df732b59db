#pragma once
// A main queue driven by hand, for tests and the command-line driver.
// The thread that constructs it is its main thread.
//
// One call of `runOnce()` is one turn: it runs the tasks that were waiting when
// it was called (tasks they post wait for the next turn), then the end-of-turn
// callbacks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/MainQueue.h"

namespace umbrix {

class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void post(std::function<void()> fn) override;
    bool isMainThread() const override;
    void atEndOfTurn(std::function<void()> fn) override;

    // Runs one turn; answers the number of posted tasks it ran.
    std::size_t runOnce();

    // Runs turns until `pred()` holds (checked before the first turn and after
    // each), waiting for posts when there is nothing to run. Answers false when
    // `timeout` passes first.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    // Number of posted tasks waiting.
    std::size_t pending() const;

private:
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::function<void()>> endOfTurn_;
};

}  // namespace umbrix
