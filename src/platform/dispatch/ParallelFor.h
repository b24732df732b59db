#pragma once
// Concurrent loops over oneTBB for pixel work. Both block until every
// iteration has run and may be called from any thread, including a serial
// queue's worker or a thread inside `sync`.
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace umbrix {

// Calls fn(i) for every i in [0, n), in no particular order.
template <class Fn>
void parallelFor(std::size_t n, Fn&& fn) {
    if (n == 0) return;
    if (n == 1) {
        fn(std::size_t{0});
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                      [&fn](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
                      });
}

// Splits the rows [begin, end) into contiguous blocks and calls
// fn(rowBegin, rowEnd) once per block, so the inner loop over a block's rows
// stays a plain loop the compiler can vectorise. `grain` is the smallest block
// worth handing to another thread.
template <class Fn>
void parallelForRows(int begin, int end, Fn&& fn, int grain = 1) {
    if (end <= begin) return;
    if (grain < 1) grain = 1;
    if (end - begin <= grain) {
        fn(begin, end);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, static_cast<std::size_t>(grain)),
                      [&fn](const tbb::blocked_range<int>& r) { fn(r.begin(), r.end()); });
}

}  // namespace umbrix
