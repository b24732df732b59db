#include "platform/dispatch/SerialQueue.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace umbrix {

namespace {

struct SyncTicket {
    std::condition_variable granted_cv;
    bool granted = false;
};

}  // namespace

struct SerialQueue::State {
    struct Item {
        std::function<void()> fn;
        SyncTicket* ticket = nullptr;
    };

    std::string label;
    std::atomic<SerialQueue*> owner{nullptr};

    std::mutex mutex;
    std::condition_variable worker_cv;
    std::deque<Item> items;
    bool running = false;  // the worker is running an item
    bool held = false;     // a `sync` caller holds the queue
    bool stopping = false;
    std::thread worker;

    mutable std::mutex specifics_mutex;
    std::vector<std::pair<const void*, void*>> specifics;

    void* specific(const void* key) const {
        std::lock_guard<std::mutex> lock(specifics_mutex);
        for (const auto& [k, v] : specifics)
            if (k == key) return v;
        return nullptr;
    }
};

namespace {

// The queues the calling code runs on, innermost last.
thread_local std::vector<SerialQueue::State*> tls_queue_stack;

struct QueueScope {
    explicit QueueScope(SerialQueue::State* s) { tls_queue_stack.push_back(s); }
    ~QueueScope() { tls_queue_stack.pop_back(); }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;
};

void workerMain(std::shared_ptr<SerialQueue::State> state) {
    {
        // Thread names are limited to 15 characters.
        std::string name = state->label.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->worker_cv.wait(lock, [&] {
            if (state->held) return false;
            return !state->items.empty() || state->stopping;
        });
        if (state->items.empty()) break;  // stopping, nothing left
        SerialQueue::State::Item item = std::move(state->items.front());
        state->items.pop_front();
        if (item.ticket) {
            // Hand the queue to the waiting `sync` caller; the loop then waits
            // until it lets go.
            state->held = true;
            item.ticket->granted = true;
            item.ticket->granted_cv.notify_one();
            continue;
        }
        state->running = true;
        lock.unlock();
        {
            QueueScope scope(state.get());
            item.fn();
            item.fn = nullptr;  // release captures before the queue moves on
        }
        lock.lock();
        state->running = false;
    }
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->owner.store(this);
    state_->worker = std::thread(workerMain, state_);
}

SerialQueue::~SerialQueue() {
    state_->owner.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->worker_cv.notify_all();
    if (std::this_thread::get_id() == state_->worker.get_id() || isCurrent()) {
        // Destroyed by its own work (on the worker or inside `sync`): the
        // worker runs what is left and ends on its own, keeping the state
        // alive through its reference.
        state_->worker.detach();
        return;
    }
    state_->worker.join();
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->items.push_back({std::move(fn), nullptr});
    state_->worker_cv.notify_all();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    // The work may destroy this queue (its worker then ends on its own); keep
    // the state alive until the queue has been let go.
    const std::shared_ptr<State> keep = state_;
    State* s = keep.get();
    for (State* q : tls_queue_stack) {
        if (q == s) {
            std::fprintf(stderr,
                         "umbrix::SerialQueue: sync onto queue \"%s\" from code already running on "
                         "it would deadlock; aborting\n",
                         s->label.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (!s->held && !s->running && s->items.empty()) {
            s->held = true;  // idle: take the queue at once
        } else {
            SyncTicket ticket;
            s->items.push_back({nullptr, &ticket});
            s->worker_cv.notify_all();
            ticket.granted_cv.wait(lock, [&] { return ticket.granted; });
        }
    }
    struct Release {
        State* s;
        ~Release() {
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->held = false;
            }
            s->worker_cv.notify_all();
        }
    } release{s};
    QueueScope scope(s);
    fn();
}

bool SerialQueue::isCurrent() const {
    for (State* q : tls_queue_stack)
        if (q == state_.get()) return true;
    return false;
}

void SerialQueue::setSpecific(const void* key, void* value) {
    std::lock_guard<std::mutex> lock(state_->specifics_mutex);
    for (auto& entry : state_->specifics) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    state_->specifics.emplace_back(key, value);
}

void* SerialQueue::queueSpecific(const void* key) const { return state_->specific(key); }

void* SerialQueue::getSpecific(const void* key) {
    if (tls_queue_stack.empty()) return nullptr;
    return tls_queue_stack.back()->specific(key);
}

SerialQueue* SerialQueue::current() {
    if (tls_queue_stack.empty()) return nullptr;
    return tls_queue_stack.back()->owner.load();
}

}  // namespace umbrix
