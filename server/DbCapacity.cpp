/*
 * Keeps two counts under one mutex, connections lent against a fixed cap and calls running;
 * callers must pair take with give and callStarted with callEnded.
 */
#include "server/DbCapacity.h"

#include <algorithm>

namespace sdx::server {

DbCapacity::DbCapacity(int maxConnections) : max_(std::max(1, maxConnections)) {}

int DbCapacity::take(int wanted, int atLeast) {
    std::lock_guard lock(mutex_);
    // With max_ 10 and 8 in use, take(4, 1) grants 2; take(4, 3) grants 0 and reserves nothing.
    const int granted = std::min(wanted, max_ - inUse_);
    if (granted <= 0 || granted < atLeast) return 0;
    inUse_ += granted;
    return granted;
}

void DbCapacity::give(int count) {
    std::lock_guard lock(mutex_);
    inUse_ -= count;
}

int DbCapacity::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

void DbCapacity::callStarted() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void DbCapacity::callEnded() {
    std::lock_guard lock(mutex_);
    --running_;
}

int DbCapacity::runningCalls() const {
    std::lock_guard lock(mutex_);
    return running_;
}

} // namespace sdx::server
