#pragma once
// Small helpers shared by the benchmark programs.
#include <chrono>

namespace umbrix::bench {

// Wall-clock seconds one call of f takes.
template <typename F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace umbrix::bench
