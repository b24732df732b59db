/*
 * Turns the gap between the two marks into fractional seconds.
 */
#include "imaging/numeric/PX_Timer.h"

double PX_Timer::timeElapsedInSeconds() const {
    if (!start_ || !end_) return 0.0;
    return std::chrono::duration<double>(*end_ - *start_).count();
}
