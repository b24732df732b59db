#pragma once
// The engine's main queue on the Qt event loop.
//
// `post` may be called from any thread: the task runs on the interface thread
// as a posted event of its own, so always in a later turn than the one that
// posted it. `atEndOfTurn` callbacks run when the turn now running ends:
// UmbrixApplication ends a turn when an outermost event delivery returns and
// when an event loop is about to wait.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/MainQueue.h"

class QtMainQueue final : public QObject, public umbrix::MainQueue {
    Q_OBJECT
public:
    // Made on the interface thread, which becomes the queue's main thread.
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> fn) override;
    bool isMainThread() const override;
    void atEndOfTurn(std::function<void()> fn) override;

    // Runs the end-of-turn callbacks (also those they register) now.
    void endTurn();
    // Number of posted tasks not run yet.
    std::size_t pending() const;

protected:
    bool event(QEvent* e) override;

private:
    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::function<void()>> endOfTurn_;
    bool endingTurn_ = false;
};
