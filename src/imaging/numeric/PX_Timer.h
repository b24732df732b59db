#pragma once
// A stopwatch: startTimer and stopTimer mark the current time; the elapsed
// time is that from the last start to the last stop. Before stopTimer (or
// with a stop but no start) every reading is 0.
#include <chrono>
#include <optional>

class PX_Timer {
public:
    using Clock = std::chrono::steady_clock;

    void startTimer() { start_ = Clock::now(); }
    void stopTimer() { end_ = Clock::now(); }

    double timeElapsedInSeconds() const;
    double timeElapsedInMilliseconds() const { return timeElapsedInSeconds() * 1000.0; }
    double timeElapsedInMinutes() const { return timeElapsedInSeconds() / 60.0; }

    // For tests: set the two marks directly.
    void setMarks(std::optional<Clock::time_point> start, std::optional<Clock::time_point> end) {
        start_ = start;
        end_ = end;
    }

private:
    std::optional<Clock::time_point> start_;
    std::optional<Clock::time_point> end_;
};
