/*
 * Exercises the serial queue's ordering, its blocking sync, its per-queue values and its lifetime
 * rules. Async work goes to a worker thread while sync work runs on the calling thread, and the
 * two never overlap on one queue. Many tests end with an empty sync as a barrier: once it returns,
 * everything queued earlier has run and its results can be read without a lock.
 */
#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix {
namespace {

TEST(SerialQueue, RunsAsyncWorkInFifoOrderInterleavedWithSync) {
    SerialQueue q("fifo");
    std::vector<int> order;  // touched only on the queue
    for (int i = 0; i < 500; ++i) {
        // Five of the 500 items (50, 150, 250, 350 and 450) go through sync, so the order must
        // hold across both ways of submitting.
        if (i % 100 == 50) q.sync([&order, i] { order.push_back(i); });
        else q.async([&order, i] { order.push_back(i); });
    }
    std::vector<int> seen;
    // Copying on the queue waits for all earlier appends. It also leaves no job that could touch
    // order, which is destroyed before q.
    q.sync([&] { seen = order; });
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, ConcurrentProducersKeepTheirOwnOrder) {
    SerialQueue q("producers");
    std::vector<std::pair<int, int>> log;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&q, &log, p] {
            for (int i = 0; i < 200; ++i) {
                // Values 0, 50, 100 and 150 of each producer use sync, mixing blocked callers with
                // queued work from the other threads.
                if (i % 50 == 0) q.sync([&log, p, i] { log.emplace_back(p, i); });
                else q.async([&log, p, i] { log.emplace_back(p, i); });
            }
        });
    }
    for (auto& t : producers) t.join();
    std::vector<int> next(4, 0);
    q.sync([&] {
        ASSERT_EQ(log.size(), 800u);
        // Producers may interleave freely, but next[p] is the value expected from producer p, so a
        // swapped, lost or repeated entry within one producer fails.
        for (auto [p, i] : log) EXPECT_EQ(i, next[p]++);
    });
}

TEST(SerialQueue, SyncWaitsForWorkQueuedBeforeItAndRunsOnTheCallersThread) {
    SerialQueue q("waits");
    std::atomic<bool> gate{false};
    bool earlierDone = false;  // written on the worker, read inside sync
    std::thread::id workerThread;
    q.async([&] {
        while (!gate.load()) std::this_thread::yield();
        workerThread = std::this_thread::get_id();
        earlierDone = true;
    });
    // The test thread is about to block in sync, so another thread has to open the gate. The 30 ms
    // delay gives the sync time to queue up behind the held job.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.store(true);
    });
    bool sawEarlier = false;
    std::thread::id syncThread;
    SerialQueue* currentInside = nullptr;
    bool isCurrentInside = false;
    q.sync([&] {
        sawEarlier = earlierDone;
        syncThread = std::this_thread::get_id();
        currentInside = SerialQueue::current();
        isCurrentInside = q.isCurrent();
    });
    opener.join();
    EXPECT_TRUE(sawEarlier);
    EXPECT_EQ(syncThread, std::this_thread::get_id());
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_EQ(currentInside, &q);
    EXPECT_TRUE(isCurrentInside);
    // Being current lasts only as long as the sync call; afterwards this thread is on no queue
    // again.
    EXPECT_EQ(SerialQueue::current(), nullptr);
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, SyncHoldsTheQueueUntilItsWorkReturns) {
    SerialQueue q("held");
    std::atomic<bool> syncRunning{false};
    std::atomic<bool> laterRanDuringSync{false};
    std::atomic<bool> syncFinished{false};
    q.sync([&] {
        syncRunning = true;
        std::thread other([&] {
            q.async([&] { laterRanDuringSync = !syncFinished.load(); });
        });
        // Joining makes sure the async job is queued while the sync still holds the queue. The
        // sleep that follows gives a worker that ignored the hold time to run it and see
        // syncFinished still false.
        other.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        syncFinished = true;
    });
    q.sync([] {});
    EXPECT_TRUE(syncRunning);
    EXPECT_FALSE(laterRanDuringSync);
}

TEST(SerialQueue, ExceptionFromSyncReachesCallerAndReleasesQueue) {
    SerialQueue q("throws");
    EXPECT_THROW(q.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The throw must undo the current-queue mark as well as free the queue; the async and sync
    // below would hang if it stayed held.
    EXPECT_EQ(SerialQueue::current(), nullptr);
    std::atomic<bool> ran{false};
    q.async([&] { ran = true; });
    q.sync([] {});
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, SpecificAnswersForTheInnermostQueue) {
    // The address serves as the key, so the value stored here does not matter.
    static const char kKey = 0;
    int outerValue = 1;
    SerialQueue outer("outer");
    SerialQueue inner("inner");
    outer.setSpecific(&kKey, &outerValue);
    EXPECT_EQ(outer.queueSpecific(&kKey), &outerValue);
    EXPECT_EQ(inner.queueSpecific(&kKey), nullptr);
    EXPECT_EQ(SerialQueue::getSpecific(&kKey), nullptr);

    void* onOuter = nullptr;
    // Starts as a non-null marker, so the null check below proves that the inner block ran and
    // stored null.
    void* onInnerFromOuter = reinterpret_cast<void*>(1);
    void* backOnOuter = nullptr;
    void* onWorker = nullptr;
    outer.sync([&] {
        onOuter = SerialQueue::getSpecific(&kKey);
        // While inner is current, the lookup must not fall through to outer, even though this
        // thread still holds outer. Once inner's sync returns, outer answers again.
        inner.sync([&] { onInnerFromOuter = SerialQueue::getSpecific(&kKey); });
        backOnOuter = SerialQueue::getSpecific(&kKey);
    });
    outer.async([&] { onWorker = SerialQueue::getSpecific(&kKey); });
    outer.sync([] {});
    EXPECT_EQ(onOuter, &outerValue);
    EXPECT_EQ(onInnerFromOuter, nullptr);
    EXPECT_EQ(backOnOuter, &outerValue);
    EXPECT_EQ(onWorker, &outerValue);
}

TEST(SerialQueue, DestructionRunsQueuedWorkFirst) {
    // Declared outside the scope so that it is still alive while q's destructor runs the remaining
    // jobs.
    std::atomic<int> ran{0};
    {
        SerialQueue q("drain");
        for (int i = 0; i < 100; ++i) q.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, CanBeDestroyedByItsOwnWork) {
    auto* q = new SerialQueue("self-destroy");
    std::atomic<bool> done{false};
    // Holding the queue here keeps the worker from deleting q before the second async call has
    // been made on it.
    q->sync([&] {
        // Both wait until this sync lets go; the second runs after the deletion.
        q->async([q] { delete q; });
        q->async([&] { done = true; });
    });
    // With the queue gone there is nothing left to sync on, so the flag is polled for at least two
    // seconds before giving up.
    for (int i = 0; i < 2000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done.load());
}

TEST(SerialQueue, CanBeDestroyedInsideItsOwnSync) {
    auto* q = new SerialQueue("sync-destroy");
    std::atomic<bool> done{false};
    q->async([] {});
    q->sync([&] {
        // Cannot start while this sync holds the queue, so it is still waiting when q is deleted
        // on the next line and has to run all the same.
        q->async([&] { done = true; });
        delete q;
    });
    for (int i = 0; i < 2000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done.load());
}

TEST(SerialQueueDeathTest, SyncOntoTheQueueItselfAbortsWithAMessage) {
    // The threadsafe style starts the test program afresh for the child. A plain fork would copy
    // only the calling thread, which does not suit code with worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SerialQueue q("selfsync");
    EXPECT_DEATH(q.sync([&] { q.sync([] {}); }), "sync onto queue \"selfsync\" from code already running on it");
    // Here the nested sync is made on the worker thread. The sleep keeps the child alive until the
    // worker aborts; a statement that simply finished would fail the test.
    EXPECT_DEATH(
        {
            SerialQueue other("other");
            other.async([&] { other.sync([] {}); });
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        "queue \"other\" from code already running on it would deadlock");
}

TEST(SerialQueueDeathTest, PlainSyncOntoImageProcessingQueueFromItAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The helper puts the calling thread on the queue, so a plain sync from inside it must abort,
    // where a nested helper call would run inline.
    EXPECT_DEATH(runSynchronouslyOnImageProcessingQueue([] { imageProcessingQueue().sync([] {}); }),
                 "\"lcq\" from code already running on it");
}

}  // namespace
}  // namespace umbrix
