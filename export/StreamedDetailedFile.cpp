#include "export/StreamedDetailedFile.h"

#include "export/BlockWriter.h"
#include "export/ReturnFileLayout.h"
#include "export/ReturnFileNames.h"

#include "framework/DataSet.h"
#include "framework/PendingSave.h"

#include <algorithm>

namespace sdx {

namespace {

// Lines built at once while the rows arrive, in parts of at least kRowsPerPart on their own
// threads: enough for the threads to pay, few enough that the decoding, which waits for
// them, goes on after a few milliseconds.
constexpr std::size_t kBatchRows = 16384;
constexpr std::size_t kRowsPerPart = 4096;

const QString kFileName = QStringLiteral("detalhado"); // for messages, as the writer says it

} // namespace

StreamedDetailedFile::StreamedDetailedFile(QString folder, const QDate& start, const QDate& end,
                                           ReturnFileWriter::Durability durability,
                                           std::size_t blockBytes)
    : folder_(std::move(folder)), start_(start), end_(end),
      durable_(durability == ReturnFileWriter::Durability::Durable), blockBytes_(blockBytes),
      lineBytes_(return_layout::kDetailedLineBytes),
      blockRows_(std::max<std::size_t>(1, blockBytes / lineBytes_)),
      batchRows_(std::min(blockRows_, kBatchRows)) {}

StreamedDetailedFile::~StreamedDetailedFile() { release(); }

void StreamedDetailedFile::release() noexcept {
    blocks_.reset(); // ends the write in flight
    save_.reset();   // removes the temporary file
    order_.reset();
    lines_.clear();
}

void StreamedDetailedFile::giveUp() noexcept {
    state_ = State::GivenUp;
    release();
}

void StreamedDetailedFile::restart() noexcept {
    release();
    state_ = State::Following;
    failure_ = nullptr;
    received_ = built_ = written_ = inBlock_ = 0;
}

void StreamedDetailedFile::fields(const TDataSet& data) noexcept {
    if (state_ != State::Following) return;
    try {
        // A missing column or a column of the wrong kind: the writer says so after the call.
        const std::size_t parts = linePartsFor(batchRows_, kRowsPerPart);
        lines_.clear();
        lines_.reserve(parts);
        for (std::size_t p = 0; p < parts; ++p)
            lines_.emplace_back(return_layout::kDetailedFields, data, start_, end_);
        order_ = std::make_unique<TIndexOrder>(data);
    } catch (...) {
        giveUp();
    }
}

void StreamedDetailedFile::rows(const TDataSet& data, std::size_t first,
                                std::size_t last) noexcept {
    if (state_ != State::Following) return;
    if (first != received_ || lines_.empty()) return giveUp();
    // Equal keys keep their arrival order in the index: only a row before its predecessor
    // puts the file's order apart from the data set's.
    if (!order_->empty())
        for (std::size_t row = std::max<std::size_t>(first, 1); row < last; ++row)
            if (order_->less(row, row - 1)) return giveUp();
    received_ = last;
    if (received_ - built_ < batchRows_) return;
    try {
        append(received_, [&](char* out, std::size_t from, std::size_t to) {
            buildLines(out, data, from, to, lines_, {}, kFileName, LineRows::InStorageOrder);
        });
    } catch (const FileSaveError&) {
        // The temporary file could not be made: perhaps the folder is made only after the
        // call; the writer tries again then. A write that failed is the run's failure.
        if (!save_) return giveUp();
        state_ = State::Failed;
        failure_ = std::current_exception();
        release();
    } catch (...) {
        // A row that cannot be written (the writer reports it), or no memory for the blocks.
        giveUp();
    }
}

void StreamedDetailedFile::append(std::size_t rows, const BuildLines& build) {
    if (!blocks_)
        blocks_ = std::make_unique<BlockWriter>(blockRows_ * lineBytes_, true,
                                                [this](const char* data, std::size_t size) {
                                                    save_->write(data, size);
                                                    if (durable_) save_->startWriteBack();
                                                });
    while (built_ < rows) {
        const std::size_t n = std::min(blockRows_ - inBlock_, rows - built_);
        build(blocks_->block() + inBlock_ * lineBytes_, built_, built_ + n);
        built_ += n;
        inBlock_ += n;
        if (inBlock_ == blockRows_) writeBlock();
    }
}

void StreamedDetailedFile::writeBlock() {
    if (!save_) save_ = std::make_unique<PendingSave>(folder_ + kDetailedPrefix + kTextExtension);
    blocks_->write(inBlock_ * lineBytes_);
    written_ = built_;
    inBlock_ = 0;
}

bool StreamedDetailedFile::holds(const TDataSet& data, const QDate& start, const QDate& end,
                                 const QString& folder,
                                 ReturnFileWriter::Durability durability) const {
    if (state_ == State::Failed) std::rethrow_exception(failure_);
    if (state_ != State::Following || lines_.empty()) return false;
    if (folder != folder_ || start != start_ || end != end_ ||
        (durability == ReturnFileWriter::Durability::Durable) != durable_)
        return false;
    const std::size_t rows = data.RecordCount();
    if (received_ != rows) return false;
    for (std::size_t i = 0; i < rows; ++i)
        if (data.storageRow(i) != i) return false;
    return true;
}

std::unique_ptr<PendingSave> StreamedDetailedFile::complete(std::size_t rows,
                                                            const BuildLines& build) {
    append(rows, build);
    if (inBlock_ > 0 || !save_) writeBlock();
    blocks_->finish();
    save_->finish(durable_);
    std::unique_ptr<PendingSave> file = std::move(save_);
    giveUp(); // spent
    return file;
}

} // namespace sdx
