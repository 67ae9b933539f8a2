/*
 * Spreads numbered slices over helper threads and hands the results back in slice order. Each
 * helper opens a cloned connection, joins the shared snapshot, then claims indexes from a common
 * counter and stores each result or exception in that slice's slot. The caller empties the slots
 * in sequence, and each slot it empties lets the helpers start one more. One mutex guards counters
 * and slots, and one condition variable signals every change.
 */
#include "server/SliceCrew.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace sdx::server {

namespace {

constexpr auto kStopCheck = std::chrono::milliseconds(20);

} // namespace

SliceCrew::SliceCrew(const QSqlDatabase& main, db::Engine engine, const QString& token, int helpers,
                     int slices, int ahead, RunSlice run)
    : slices_(slices), ahead_(std::max(1, ahead)), run_(std::move(run)),
      done_(std::size_t(std::max(0, slices))) {
    const QString mainName = main.connectionName();
    for (int i = 0; i < helpers; ++i) helpers_.push_back(std::make_unique<Helper>());
    for (int i = 0; i < helpers; ++i) {
        Helper& helper = *helpers_[std::size_t(i)];
        helper.thread = std::thread([this, &helper, i, mainName, engine, token] {
            help(helper, i, mainName, engine, token);
        });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reported_ == helpers; });
}

SliceCrew::~SliceCrew() {
    abandon();
    for (auto& helper : helpers_) helper->thread.join();
}

// The flag is set under the mutex so that a helper about to wait cannot miss the wake-up.
void SliceCrew::abandon() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // PostgreSQL needs to be told; SQLite's statements see the flag.
    for (auto& helper : helpers_) {
        // Held across the cancel so that the helper cannot detach, which frees the cancel handle,
        // in the middle of it.
        std::lock_guard lock(helper->interruptMutex);
        if (helper->attached) helper->interrupt.interrupt();
    }
}

void SliceCrew::help(Helper& helper, int number, const QString& mainName, db::Engine engine,
                     const QString& token) {
    const QString name = QStringLiteral("%1-slice-%2").arg(mainName).arg(number);
    {
        // The inner scope destroys this handle and the snapshot before removeDatabase, which Qt
        // requires to run with no copies of the connection left.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, name);
        std::optional<JoinedSnapshot> snapshot;
        bool joined = false;
        try {
            if (db.open()) {
                routeDatabaseNotices(db);
                snapshot.emplace(db, engine, token);
                joined = true;
            }
        } catch (const std::exception&) {
            // This helper drops out; the others, or the caller alone, do the work.
        }
        if (joined) {
            std::lock_guard lock(helper.interruptMutex);
            helper.interrupt.attach(db, stop_);
            helper.attached = true;
        }
        {
            std::lock_guard lock(mutex_);
            ++reported_;
            if (joined) ++joined_;
        }
        changed_.notify_all();

        while (joined) {
            int index = 0;
            {
                std::unique_lock lock(mutex_);
                // With ahead_ 2 and taken_ 0, slices 0 and 1 may start; slice 2 waits until the
                // caller takes slice 0.
                changed_.wait(lock,
                              [&] { return stop_ || next_ >= slices_ || next_ < taken_ + ahead_; });
                if (stop_ || next_ >= slices_) break;
                // Indexes go out in ascending order, so every slice below a failed one is already
                // claimed and the caller still reaches the error.
                index = next_++;
            }
            Done done;
            try {
                done.output = run_(db, index);
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            const bool failed = bool(done.error);
            {
                std::lock_guard lock(mutex_);
                done_[std::size_t(index)] = std::move(done);
            }
            changed_.notify_all();
            // A failed connection takes no more slices; the caller stops at this one.
            if (failed) break;
        }
        {
            std::lock_guard lock(helper.interruptMutex);
            helper.interrupt.detach();
            helper.attached = false;
        }
        // The rollback needs the connection still open.
        snapshot.reset();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

std::unique_ptr<SliceOutput> SliceCrew::take(const std::function<void()>& checkStop) {
    std::unique_lock lock(mutex_);
    // The reference survives the unlocking below because done_ keeps its size after construction.
    Done& done = done_[std::size_t(taken_)];
    while (!done.ready) {
        if (changed_.wait_for(lock, kStopCheck, [&] { return done.ready; })) break;
        // Released so that helpers can store results meanwhile; if checkStop throws, taken_ has
        // not moved.
        lock.unlock();
        if (checkStop) checkStop();
        lock.lock();
    }
    Done taken = std::move(done);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    if (taken.error) std::rethrow_exception(taken.error);
    return std::move(taken.output);
}

} // namespace sdx::server
