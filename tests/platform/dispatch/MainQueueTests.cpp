/*
 * Drives a main queue by hand on the test thread, then checks the process-wide main queue and the
 * shared worker pool. Posted work stays put until runOnce or runUntil is called, so each test
 * decides when a turn happens. Jobs capture test locals by reference, so the pool tests wait for
 * idle before those locals go out of scope.
 */
#include "platform/dispatch/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/SerialQueue.h"

namespace umbrix {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainQueue, PostsRunInALaterTurnThanTheCurrentOne) {
    ManualMainQueue main;
    std::vector<std::string> log;
    main.post([&] {
        log.push_back("a");
        // Posted while a turn is running, so it belongs to the next one: the first runOnce returns
        // 2 for a and b and leaves one pending, and the second returns 1 for c.
        main.post([&] { log.push_back("c"); });
    });
    main.post([&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty());  // posting never runs inline

    EXPECT_EQ(main.runOnce(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(main.pending(), 1u);

    EXPECT_EQ(main.runOnce(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(main.runOnce(), 0u);
}

TEST(ManualMainQueue, EndOfTurnCallbacksRunAfterTheTurnsWork) {
    ManualMainQueue main;
    std::vector<std::string> log;
    main.post([&] {
        log.push_back("task1");
        // Registered by the first task, yet it has to wait for task2, which was already queued for
        // the same turn.
        main.atEndOfTurn([&] { log.push_back("end"); });
    });
    main.post([&] { log.push_back("task2"); });
    main.runOnce();
    EXPECT_EQ(log, (std::vector<std::string>{"task1", "task2", "end"}));
    main.runOnce();
    EXPECT_EQ(log.size(), 3u);  // runs once only
}

TEST(ManualMainQueue, RunUntilWaitsForPostsFromOtherThreadsAndTimesOut) {
    ManualMainQueue main;
    EXPECT_TRUE(main.isMainThread());
    // Starts as true so that the later check passes only if the worker really ran and stored
    // false.
    std::atomic<bool> workerSawMain{true};
    // A plain bool is enough: the posted callback writes it inside runUntil, on the same thread
    // that evaluates the predicate.
    bool delivered = false;
    SerialQueue q("worker");
    q.async([&] {
        std::this_thread::sleep_for(10ms);
        workerSawMain = main.isMainThread();
        main.post([&] { delivered = main.isMainThread(); });
    });
    EXPECT_TRUE(main.runUntil([&] { return delivered; }, 10s));
    EXPECT_FALSE(workerSawMain);

    // The predicate can never hold, so this measures the timeout path: runUntil must return false
    // and not before the full 50 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(main.runUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(MainQueue, InstalledQueueIsReachableAndRestored) {
    EXPECT_EQ(MainQueue::current(), nullptr);
    EXPECT_FALSE(isMainThread());
    ManualMainQueue main;
    {
        // The inner scope ends the installation before main is destroyed, and current() must then
        // be null again.
        ScopedMainQueue installed(main);
        EXPECT_EQ(MainQueue::current(), &main);
        EXPECT_TRUE(isMainThread());
        bool ran = false;
        postToMainQueue([&] { ran = true; });
        main.runOnce();
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(MainQueue::current(), nullptr);
}

TEST(MainQueueDeathTest, PostingWithoutAnInstalledQueueAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(postToMainQueue([] {}), "no main queue is installed");
}

TEST(GlobalQueue, RunsJobsConcurrentlyOffTheCallingThread) {
    // With a single worker the first job would spin alone until its 10 s deadline, so the test
    // stops here instead.
    ASSERT_GE(GlobalQueue::threadCount(), 2u);
    std::atomic<int> arrived{0};
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 2; ++i) {
        GlobalQueue::async(i == 0 ? GlobalQueue::Priority::High : GlobalQueue::Priority::Default, [&] {
            if (std::this_thread::get_id() == caller) offCaller = false;
            arrived.fetch_add(1);
            // Each job waits for the other: only concurrent jobs get past this.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        });
    }
    // Both jobs hold references to arrived, offCaller and caller, so the test may not go on to
    // return before they end.
    GlobalQueue::waitUntilIdle();
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_TRUE(offCaller);
}

TEST(GlobalQueue, JobBlockedInSyncDoesNotStopOtherJobs) {
    SerialQueue q("blocked");
    std::atomic<bool> release{false};
    std::atomic<bool> otherRan{false};
    q.async([&] {
        while (!release.load()) std::this_thread::yield();
    });
    // This job blocks behind the spinning work on q, and only the next job can release that work.
    // If a blocked job kept the other from getting a thread, waitUntilIdle would never return.
    GlobalQueue::async([&] { q.sync([] {}); });
    GlobalQueue::async([&] {
        otherRan = true;
        release = true;
    });
    GlobalQueue::waitUntilIdle();
    EXPECT_TRUE(otherRan);
}

TEST(GlobalQueue, BoundedWaitGivesUpOnARunningJobAndSeesItFinish) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    GlobalQueue::async([&] {
        while (!release.load()) std::this_thread::yield();
        finished = true;
    });
    // The job cannot end before release is set below, so this wait has to run out whether the job
    // is still queued or already spinning.
    EXPECT_FALSE(GlobalQueue::waitUntilIdleFor(20)) << "a running job keeps the queue busy";
    release = true;
    EXPECT_TRUE(GlobalQueue::waitUntilIdleFor(10000));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(GlobalQueue::waitUntilIdleFor(0)) << "an idle queue answers at once";
}

}  // namespace
}  // namespace umbrix
