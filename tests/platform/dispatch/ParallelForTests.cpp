/*
 * Counts how often each index or row is visited by the parallel loops, using one atomic counter
 * per item because the bodies may run on several threads at once. The loops must have finished all
 * their work when they return, since the counters are read straight afterwards.
 */
#include "platform/dispatch/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dispatch/SerialQueue.h"

namespace umbrix {
namespace {

TEST(ParallelFor, VisitsEveryIndexExactlyOnce) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{10000}}) {
        // One extra counter sits past the end: it catches a visit to index n and keeps the array
        // non-empty when n is 0.
        auto hits = std::make_unique<std::atomic<int>[]>(n + 1);
        parallelFor(n, [&](std::size_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1) << "n=" << n << " i=" << i;
        EXPECT_EQ(hits[n].load(), 0);
    }
}

TEST(ParallelForRows, CoversTheRowsWithContiguousBlocks) {
    struct Case {
        int begin, end, grain;
    };
    // Besides ordinary ranges, these cover an empty range, a reversed one (5 to 3, which counts as
    // no rows), a grain larger than the range and a grain of 0.
    for (const Case c : {Case{0, 0, 1}, Case{5, 3, 1}, Case{0, 1, 1}, Case{3, 1003, 1}, Case{0, 4096, 64},
                         Case{10, 20, 100}, Case{0, 50, 0}}) {
        const int n = c.end > c.begin ? c.end - c.begin : 0;
        auto hits = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(n) + 1);
        std::atomic<int> badBlocks{0};
        parallelForRows(
            c.begin, c.end,
            [&](int rowBegin, int rowEnd) {
                // An empty block counts as bad too, so for an empty or reversed range any call at
                // all is a failure.
                if (rowBegin < c.begin || rowEnd > c.end || rowBegin >= rowEnd) badBlocks.fetch_add(1);
                for (int y = rowBegin; y < rowEnd; ++y) hits[y - c.begin].fetch_add(1, std::memory_order_relaxed);
            },
            c.grain);
        EXPECT_EQ(badBlocks.load(), 0) << c.begin << ".." << c.end;
        for (int i = 0; i < n; ++i) EXPECT_EQ(hits[i].load(), 1) << c.begin << ".." << c.end << " row " << i;
    }
}

TEST(ParallelFor, WorksFromInsideASerialQueue) {
    SerialQueue q("rows");
    std::atomic<long> sum{0};
    q.async([&] { parallelForRows(0, 1000, [&](int b, int e) { for (int y = b; y < e; ++y) sum += y; }); });
    q.sync([&] { parallelFor(1000, [&](std::size_t i) { sum += static_cast<long>(i); }); });
    // Each loop adds 0 to 999, which is 999 * 1000 / 2 = 499500. The sync runs after the async
    // job, so both sums are in by now.
    EXPECT_EQ(sum.load(), 2L * 499500L);
}

}  // namespace
}  // namespace umbrix
