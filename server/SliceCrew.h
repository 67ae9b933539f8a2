#pragma once
// Work on one call's data cut in slices, run by helper threads that each have a connection
// of their own inside the call's snapshot, and taken by the call in slice order. A large
// month's statement, stepped and formatted on several connections at once, no longer waits
// for one engine thread.

#include "db/DbTarget.h"
#include "server/Sql.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sdx::server {

// What one slice produced; the caller's own type derives from it.
struct SliceOutput {
    virtual ~SliceOutput() = default;
};

class SliceCrew {
public:
    // Runs slice `index` on a helper's connection, inside the joined snapshot; may throw.
    using RunSlice = std::function<std::unique_ptr<SliceOutput>(QSqlDatabase& db, int index)>;

    // Starts up to `helpers` threads, each with a connection made like `main`'s that joins
    // the snapshot `token` of shareSnapshot; a helper that cannot open or join drops out
    // (helpers() says how many are left, maybe none). Returns once every helper has joined or
    // dropped out, so the caller must hold its snapshot until then and until the last slice
    // was taken. At most `ahead` slices are run past the one the caller takes next, which
    // bounds the memory of slices done and not taken yet.
    SliceCrew(const QSqlDatabase& main, db::Engine engine, const QString& token, int helpers,
              int slices, int ahead, RunSlice run);
    // Stops the slices still running (their statements interrupted) and joins the helpers.
    ~SliceCrew();
    SliceCrew(const SliceCrew&) = delete;
    SliceCrew& operator=(const SliceCrew&) = delete;

    int helpers() const { return joined_; }

    // The next slice in order, once done; rethrows what its run threw. While it waits,
    // `checkStop` runs every few tens of milliseconds (to abandon, it throws). Only with
    // helpers() > 0.
    std::unique_ptr<SliceOutput> take(const std::function<void()>& checkStop);

private:
    struct Done {
        bool ready = false;
        std::unique_ptr<SliceOutput> output;
        std::exception_ptr error;
    };
    struct Helper {
        std::thread thread;
        std::mutex interruptMutex;
        StatementInterrupt interrupt; // attached while the helper's connection is open
        bool attached = false;
    };

    void help(Helper& helper, int number, const QString& mainName, db::Engine engine,
              const QString& token);
    void abandon();

    int slices_;
    int ahead_;
    RunSlice run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Done> done_;
    int next_ = 0;  // the next slice a helper takes
    int taken_ = 0; // the next slice the caller takes
    int reported_ = 0;
    int joined_ = 0;
    std::atomic<bool> stop_ = false; // read by SQLite's progress handler on the helpers
    std::vector<std::unique_ptr<Helper>> helpers_;
};

} // namespace sdx::server
