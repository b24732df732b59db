#pragma once
// A serial work queue: one dedicated worker thread runs the work handed to
// `async` strictly in the order it was queued.
//
// `sync` runs its work on the CALLING thread, after everything queued before
// it has finished and while the queue is held (the worker waits), so code that
// must stay on the main thread (undo registration, main-thread checks) can run
// "on" a queue. During that work the thread's current-queue marker names this
// queue, exactly as for work run by the worker.
//
// Calling `sync` onto a queue that the calling code already runs on (directly
// or through nested `sync` calls) would deadlock; it aborts the process with a
// message naming the queue instead.
//
// Queue-specific values: `setSpecific(key, value)` attaches a value to the
// queue; the static `getSpecific(key)` answers the value of the innermost queue
// the calling code runs on (null when it runs on no queue or that queue has no
// value for the key). Outer queues of nested `sync` calls are not consulted.
#include <functional>
#include <memory>
#include <string>

namespace umbrix {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the work still queued, then stops the worker. Destroying a queue
    // from its own worker is allowed (the worker finishes on its own).
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Queues `fn` and returns at once. An exception escaping `fn` terminates
    // the process.
    void async(std::function<void()> fn);

    // Runs `fn` on the calling thread once everything queued before has run,
    // holding the queue until it returns. Exceptions from `fn` reach the caller
    // (the queue is released first).
    void sync(const std::function<void()>& fn);

    // True when the calling code runs on this queue (innermost or an outer
    // queue of a nested `sync`).
    bool isCurrent() const;

    // Queue-specific values. Keys are addresses; values are not owned.
    void setSpecific(const void* key, void* value);
    void* queueSpecific(const void* key) const;
    static void* getSpecific(const void* key);

    // The innermost queue the calling code runs on, or null.
    static SerialQueue* current();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace umbrix
