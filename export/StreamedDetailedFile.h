#pragma once
// The detailed return file written while the analytic rows still arrive: set on the analytic
// data set as its RowObserver for the server's call, it builds the detailed lines of the rows
// as they are decoded and writes them, block by block, to the file's temporary name in the
// destination folder, so that the disk works during the call. The text writer then builds the
// few lines left, and the file takes its name with the summary file, as when it is written
// after the call (ReturnFileWriter::write).
//
// The file is in the data set's index order only while the rows arrive in that order: the
// first row that comes before the one ahead of it ends the stream, whose file is removed at
// once, and the writer builds the whole file after the call as usual. So does any row that
// cannot be written, which the writer then reports in its own words. A write that fails ends
// the stream too, and that failure is the run's. Nothing of the stream is left in the folder
// once the object goes.

#include "export/ReturnFileWriter.h"
#include "export/ReturnLines.h"

#include "framework/RowBatchObserver.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace sdx {

class BlockWriter;
class PendingSave;
class TIndexOrder;

class StreamedDetailedFile final : public RowBatchObserver {
public:
    // The file of a run into `folder` (taken as it is) for the period [start, end].
    StreamedDetailedFile(QString folder, const QDate& start, const QDate& end,
                         ReturnFileWriter::Durability durability,
                         std::size_t blockBytes = ReturnFileWriter::kBlockBytes);
    ~StreamedDetailedFile() override;
    StreamedDetailedFile(const StreamedDetailedFile&) = delete;
    StreamedDetailedFile& operator=(const StreamedDetailedFile&) = delete;

    void restart() noexcept override;
    void fields(const TDataSet& data) noexcept override;
    void rows(const TDataSet& data, std::size_t first, std::size_t last) noexcept override;

    // Whether the stream still follows the rows (none came out of order, none failed).
    bool following() const { return state_ == State::Following; }
    // The lines built so far, and those of them handed to the file.
    std::size_t linesBuilt() const { return built_; }
    std::size_t linesWritten() const { return written_; }

    // For the writer, after the call: whether the stream holds the first lines of `data` (the
    // loaded analytic data set) for this run, every row of it having come in its index order.
    // Raises the failure of a write that ended the stream.
    bool holds(const TDataSet& data, const QDate& start, const QDate& end, const QString& folder,
               ReturnFileWriter::Durability durability) const;
    // Builds the lines [linesBuilt(), rows) through `build` (into `out`, lines first to last),
    // writes them, and closes the file (flushed to disk when durable); returns it, not yet
    // under its name. The stream is spent. Raises the build's failure, or FileSaveError.
    using BuildLines = std::function<void(char* out, std::size_t first, std::size_t last)>;
    std::unique_ptr<PendingSave> complete(std::size_t rows, const BuildLines& build);

private:
    enum class State { Following, GivenUp, Failed };

    void release() noexcept;
    void giveUp() noexcept;
    // Builds lines up to `rows` into the blocks, handing each full block to the file.
    void append(std::size_t rows, const BuildLines& build);
    void writeBlock();

    const QString folder_;
    const QDate start_;
    const QDate end_;
    const bool durable_;
    const std::size_t blockBytes_;
    const std::size_t lineBytes_;
    const std::size_t blockRows_;
    const std::size_t batchRows_; // lines built at once while following
    State state_ = State::Following;
    std::exception_ptr failure_;
    std::size_t received_ = 0; // rows told so far
    std::size_t built_ = 0;
    std::size_t written_ = 0;
    std::size_t inBlock_ = 0; // lines in the block being filled
    std::vector<ReturnLineFormatter> lines_;
    std::unique_ptr<TIndexOrder> order_;
    std::unique_ptr<PendingSave> save_;
    std::unique_ptr<BlockWriter> blocks_; // after save_: goes first, ending its write
};

} // namespace sdx
