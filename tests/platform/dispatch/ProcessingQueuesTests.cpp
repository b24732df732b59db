/*
 * Checks the two shared processing queues and the helper that runs work on the image queue from
 * any thread. The helper must run its work inline when the caller is already on that queue, and
 * otherwise wait its turn behind earlier jobs. The queues outlive each test, so a test has to
 * drain the jobs that refer to its locals before it returns.
 */
#include "platform/dispatch/ProcessingQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace umbrix {
namespace {

TEST(ProcessingQueues, AreMadeOnceWithTheirLabelsAndKey) {
    // std::launch::async puts the eight calls on threads of their own, so they can overlap; every
    // one must get the same address.
    std::vector<std::future<SerialQueue*>> firsts;
    for (int i = 0; i < 8; ++i)
        firsts.push_back(std::async(std::launch::async, [] { return &imageProcessingQueue(); }));
    std::set<SerialQueue*> seen;
    for (auto& f : firsts) seen.insert(f.get());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), &imageProcessingQueue());
    EXPECT_EQ(&previewGenerationQueue(), &previewGenerationQueue());
    EXPECT_NE(&previewGenerationQueue(), &imageProcessingQueue());
    EXPECT_EQ(imageProcessingQueue().label(), "lcq");
    EXPECT_EQ(previewGenerationQueue().label(), "pcq");

    // The key is the address of the constant, which also holds it.
    EXPECT_EQ(QBImageProcessingQueueKey, static_cast<const void*>(&QBImageProcessingQueueKey));
    // Only the image queue carries a value under this key, which is what sets it apart from the
    // preview queue.
    EXPECT_NE(imageProcessingQueue().queueSpecific(QBImageProcessingQueueKey), nullptr);
    EXPECT_EQ(previewGenerationQueue().queueSpecific(QBImageProcessingQueueKey), nullptr);
    EXPECT_FALSE(isOnImageProcessingQueue());
}

TEST(ProcessingQueues, RunSynchronouslyRunsInlineFromInsideTheQueue) {
    // Hold a later job back so that a real `sync` from inside would have to
    // wait for it (and for the running job itself): inline is the only way
    // this finishes.
    std::promise<void> finished;
    std::atomic<bool> innerRan{false};
    std::atomic<bool> innerSameThread{false};
    std::atomic<bool> laterRanFirst{false};
    imageProcessingQueue().async([&] {
        // Queued before the inline call but unable to start until the outer job ends. If it ran
        // first it would find innerRan still false and set laterRanFirst.
        imageProcessingQueue().async([&] { laterRanFirst = !innerRan.load(); });
        const auto outerThread = std::this_thread::get_id();
        runSynchronouslyOnImageProcessingQueue([&] {
            innerSameThread = std::this_thread::get_id() == outerThread;
            // Stores the queue check instead of plain true, so one flag proves both that the block
            // ran and that it was seen as being on the queue.
            innerRan = isOnImageProcessingQueue();
        });
        finished.set_value();
    });
    finished.get_future().wait();
    // finished is set before the outer job has returned and before the later job runs. This empty
    // call waits for both, so laterRanFirst is final and no job still refers to the locals.
    runSynchronouslyOnImageProcessingQueue([] {});
    EXPECT_TRUE(innerRan);
    EXPECT_TRUE(innerSameThread);
    EXPECT_FALSE(laterRanFirst);
}

TEST(ProcessingQueues, RunSynchronouslyFromOutsideRunsAfterQueuedWorkOnTheCaller) {
    // Needs no lock: the async jobs and the synchronous block take turns on one queue, and the
    // vector is read only after the last of them.
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) imageProcessingQueue().async([&order, i] { order.push_back(i); });
    std::thread::id ranOn;
    bool onQueue = false;
    runSynchronouslyOnImageProcessingQueue([&] {
        order.push_back(10);
        ranOn = std::this_thread::get_id();
        onQueue = isOnImageProcessingQueue();
        // Nested calls stay inline.
        runSynchronouslyOnImageProcessingQueue([&] { order.push_back(11); });
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(onQueue);
    ASSERT_EQ(order.size(), 12u);
    // The ten async jobs give 0 to 9, the outer block adds 10 and the nested one 11, so each value
    // equals its position.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace umbrix
