/*
 * Keeps one process-wide pointer to the installed main queue and forwards posted work to it. The
 * pointer is atomic, so threads may look it up while another installs a queue, but it doesn't own
 * the queue.
 */
#include "platform/dispatch/MainQueue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace umbrix {

namespace {
std::atomic<MainQueue*> gMainQueue{nullptr};
}  // namespace

MainQueue::~MainQueue() {
    // A queue destroyed while installed must not be reached afterwards.
    MainQueue* self = this;
    // Clears the pointer only if it still names this queue; one installed since then stays.
    gMainQueue.compare_exchange_strong(self, nullptr);
}

MainQueue* MainQueue::current() { return gMainQueue.load(std::memory_order_acquire); }

MainQueue* MainQueue::setCurrent(MainQueue* queue) { return gMainQueue.exchange(queue, std::memory_order_acq_rel); }

void postToMainQueue(std::function<void()> fn) {
    MainQueue* q = MainQueue::current();
    if (!q) {
        std::fprintf(stderr, "umbrix: work posted to the main queue, but no main queue is installed; aborting\n");
        std::fflush(stderr);
        std::abort();
    }
    q->post(std::move(fn));
}

bool isMainThread() {
    MainQueue* q = MainQueue::current();
    return q && q->isMainThread();
}

}  // namespace umbrix
