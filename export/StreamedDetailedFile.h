#pragma once
// The detailed return file written while the analytic rows still arrive: set on the analytic
// data set as its RowObserver for the server's call, it builds the detailed lines of every
// batch of rows as it is decoded and writes them to the file's temporary name in the
// destination folder, so that the disk works during the call. The text writer then closes the
// file, and it takes its name with the summary file, as when it is written after the call
// (ReturnFileWriter::write).
//
// The lines are built on threads of the stream's own, each batch decoded once more from its
// text into a data set of the same fields by the same loader and written by the same
// formatter as the writer's: the bytes are the writer's, and the decoding of the answer does
// not wait for the lines (when the builders fall behind, it builds a batch itself). A thread
// writes the built batches in order; the decoding waits only for a disk that falls behind. The file
// is in the data set's index order only while the rows arrive in that order: the first row that
// comes before the one ahead of it ends the stream, whose file is removed at once, and the writer
// builds the whole file after the call as usual. So does a row that cannot be written, which the
// writer then reports in its own words. A write that fails ends the stream too, and that failure is
// the run's. Nothing of the stream is left in the folder once it ends or the object goes.

#include "export/ReturnFileWriter.h"

#include "framework/DataSet.h"
#include "framework/RowBatchObserver.h"

#include <QDate>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sdx {

class PendingSave;

class StreamedDetailedFile final : public RowBatchObserver {
public:
    // The file of a run into `folder` (taken as it is) for the period [start, end].
    StreamedDetailedFile(QString folder, const QDate& start, const QDate& end,
                         ReturnFileWriter::Durability durability);
    ~StreamedDetailedFile() override;
    StreamedDetailedFile(const StreamedDetailedFile&) = delete;
    StreamedDetailedFile& operator=(const StreamedDetailedFile&) = delete;

    void restart() noexcept override;
    void fields(const TDataSet& data, std::string_view json) noexcept override;
    void rows(const TDataSet& data, std::size_t first, std::size_t last,
              std::string_view json) noexcept override;

    // Waits until every batch told so far is in the file, or the stream has ended; whether it
    // still follows the rows (none came out of order, none failed).
    bool following();
    // The lines in the file so far.
    std::size_t linesWritten();

    // For the writer, after the call: whether the stream holds the lines of `data` (the loaded
    // analytic data set) for this run, every row of it having come in its index order. Waits
    // for the batches still being built or written. Raises the failure of a write that ended
    // the stream.
    bool holds(const TDataSet& data, const QDate& start, const QDate& end, const QString& folder,
               ReturnFileWriter::Durability durability);
    // After holds(): closes the file (flushed to disk when durable) and returns it, not yet
    // under its name. The stream is spent. Raises FileSaveError.
    std::unique_ptr<PendingSave> complete();

private:
    enum class State { Following, GivenUp, Failed };
    struct Batch;
    struct Builder;
    struct Declared {
        QString name;
        TFieldType type;
        int size;
    };

    void start(const TDataSet& data, std::string_view json);
    // From any thread: the stream ends in `state`; its threads leave their work.
    void end(State state, std::exception_ptr failure = nullptr) noexcept;
    // From the decoding or the caller's thread: joins the threads; with `discard`, the file
    // goes too.
    void stopThreads() noexcept;
    void discard() noexcept;
    void giveUp() noexcept;
    // Waits until the batches told are in the file or the stream ended; whether it follows.
    bool drained();
    Batch* takeWaiting(); // with the mutex held
    void build() noexcept;
    void write() noexcept;

    const QString folder_;
    const QDate start_;
    const QDate end_;
    const bool durable_;

    // Touched by the decoding thread (or, outside a call, the caller's) alone.
    std::unique_ptr<TIndexOrder> order_;
    std::unique_ptr<Builder> helper_; // for the batches the decoding builds itself
    std::size_t received_ = 0;        // rows told so far
    bool started_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Following;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Batch>> batches_; // in file order, until written
    std::vector<std::unique_ptr<Batch>> spares_; // written, for later batches
    std::size_t written_ = 0;                    // lines in the file
    std::string fieldsJson_;
    QString name_;
    std::vector<Declared> declared_; // the data set's own fields, for the builders' data sets
    std::unique_ptr<PendingSave> save_;
    std::vector<std::thread> threads_;
};

} // namespace sdx
