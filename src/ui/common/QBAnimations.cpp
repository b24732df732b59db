/*
 * Keeps one process-wide flag in an atomic; its relaxed accesses order no other memory.
 */
#include "ui/common/QBAnimations.h"

#include <atomic>

namespace {
std::atomic<bool> gAnimationsOn{true};
}

bool QBAnimations::enabled() { return gAnimationsOn.load(std::memory_order_relaxed); }

void QBAnimations::setEnabled(bool on) { gAnimationsOn.store(on, std::memory_order_relaxed); }
