#pragma once
// The global queue: a small pool of threads of its own for long jobs (image
// loading, export render, luminosity render). It is kept apart from oneTBB, so
// a job that blocks in `sync` on a serial queue never holds a TBB worker that
// the pixel loops need.
#include <functional>

namespace umbrix {

class GlobalQueue {
public:
    enum class Priority { Default, High };

    // Queues `fn` and returns at once; jobs start in order but run
    // concurrently. Priority is accepted and ignored. An exception escaping
    // `fn` terminates the process.
    static void async(std::function<void()> fn);
    static void async(Priority priority, std::function<void()> fn);

    // Blocks until every job queued so far (and every job they queue) has
    // finished. For tests and orderly shutdown; never call it from a job.
    static void waitUntilIdle();

    // Like waitUntilIdle, but gives up after `milliseconds`; true when idle.
    // Programs call it before they tear down, so no job is still running
    // while the libraries it uses are finalised.
    static bool waitUntilIdleFor(int milliseconds);

    // Number of threads in the pool.
    static unsigned threadCount();
};

}  // namespace umbrix
