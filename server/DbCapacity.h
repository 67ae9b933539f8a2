#pragma once
// What the server's database work may take at once: a budget of connections shared by the
// workers, the spares that stand in for them and the slices of large months, and how many
// calls run now. A part that cannot get a connection does without (a slice is not run in
// parallel, a spare is not started), so that no call fails for lack of a connection the
// server itself took: the database never sees more than the budget from this process.

#include <mutex>

namespace sdx::server {

class DbCapacity {
public:
    // At least one connection.
    explicit DbCapacity(int maxConnections);

    int maxConnections() const { return max_; }
    // Up to `wanted` connections (none when fewer than `atLeast` are free); how many were
    // taken. Each must be given back once its connection is closed.
    int take(int wanted, int atLeast = 1);
    void give(int count);
    int inUse() const;

    // Calls running on the pool now, for deciding how many cores a call may spread over.
    void callStarted();
    void callEnded();
    int runningCalls() const;

private:
    int max_;
    mutable std::mutex mutex_;
    int inUse_ = 0;
    int running_ = 0;
};

// Connections taken from a budget for the life of the object; none without a budget.
class TakenConnections {
public:
    TakenConnections(DbCapacity* capacity, int wanted, int atLeast = 1)
        : capacity_(capacity), count_(capacity ? capacity->take(wanted, atLeast) : wanted) {}
    ~TakenConnections() {
        if (capacity_) capacity_->give(count_);
    }
    TakenConnections(const TakenConnections&) = delete;
    TakenConnections& operator=(const TakenConnections&) = delete;

    int count() const { return count_; }

private:
    DbCapacity* capacity_;
    int count_;
};

// The default of --max-db-connections, the one figure to size a database's connections by:
// every worker's own, one spare per worker, the list thread's and two large months in slices
// at once.
constexpr int defaultMaxDbConnections(int workers, int sliceConnections) {
    return 2 * workers + 1 + 2 * sliceConnections;
}

// The fewest --max-db-connections: the workers' and the list thread's own.
constexpr int fewestDbConnections(int workers) { return workers + 1; }

} // namespace sdx::server
