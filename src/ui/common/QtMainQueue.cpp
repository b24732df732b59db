/*
 * Runs posted tasks one per Qt event and end-of-turn callbacks in batches. One mutex guards both
 * queues and is released before any callback runs, so callbacks may post or register more work.
 * Tasks run in the order they were queued.
 */
#include "ui/common/QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>

namespace {
const QEvent::Type kRunTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

QtMainQueue::QtMainQueue() : mainThread_(std::this_thread::get_id()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> fn) {
    if (!fn) return;
    {
        // The task is queued before its event is posted, so the event can't arrive ahead of it.
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    // One event a task: each task is a turn of its own. postEvent is
    // thread-safe and never delivers inline.
    QCoreApplication::postEvent(this, new QEvent(kRunTaskEvent));
}

bool QtMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void QtMainQueue::atEndOfTurn(std::function<void()> fn) {
    if (!isMainThread()) {
        std::fprintf(stderr, "QtMainQueue::atEndOfTurn called off the interface thread; aborting\n");
        std::fflush(stderr);
        std::abort();
    }
    if (!fn) return;
    std::lock_guard<std::mutex> lock(mutex_);
    endOfTurn_.push_back(std::move(fn));
}

void QtMainQueue::endTurn() {
    if (endingTurn_) return;  // a callback that spins an event loop does not end its own turn again
    endingTurn_ = true;
    for (;;) {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Takes the whole batch in one step. Callbacks registered while it runs land in the
            // emptied vector and are picked up by the next pass, until a pass finds none.
            callbacks.swap(endOfTurn_);
        }
        if (callbacks.empty()) break;
        for (auto& fn : callbacks) fn();
    }
    endingTurn_ = false;
}

std::size_t QtMainQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

bool QtMainQueue::event(QEvent* e) {
    if (e->type() != kRunTaskEvent) return QObject::event(e);
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return true;
        // Removed before it runs, so a task that spins an event loop lets the next event take the
        // next task, and pending() no longer counts this one.
        fn = std::move(tasks_.front());
        tasks_.pop_front();
    }
    fn();
    return true;
}
