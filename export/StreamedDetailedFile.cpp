#include "export/StreamedDetailedFile.h"

#include "export/ReturnFileLayout.h"
#include "export/ReturnFileNames.h"
#include "export/ReturnLines.h"

#include "framework/DataPacket.h"
#include "framework/DataSet.h"
#include "framework/PendingSave.h"
#include "framework/UsableCores.h"

#include <QFileInfo>

#include <algorithm>

namespace sdx {

namespace {

// Batches (about 1 MiB of text each) between the decoding and the disk: past them the
// decoding waits for the builders or the disk.
constexpr std::size_t kBatchesInFlight = 16;
// A durable file's write-back is started every so many bytes, so the final fsync waits only
// for the tail.
constexpr std::size_t kWriteBackBytes = std::size_t(16) << 20;
constexpr std::size_t kLineBytes = return_layout::kDetailedLineBytes;

// Building the lines beside the decoding takes a second decoding of every batch, on the cores
// that the reading, the decoding and the disk's thread leave: three builders keep up with the
// decoding.
std::size_t buildersForThisMachine() {
    const auto cores = std::size_t(usableCores());
    return std::clamp<std::size_t>((std::max<std::size_t>(cores, 2) - 2) / 2, 1, 3);
}

// A copy of JSON text with the padding simdjson reads past its end.
void copyPadded(std::string& copy, std::string_view json) {
    copy.reserve(json.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(json);
}
simdjson::padded_string_view padded(const std::string& json) {
    return simdjson::padded_string_view(json.data(), json.size(), json.capacity());
}

} // namespace

// A batch's text and then its lines; a batch written is used again for a later one, so the
// memory of the batches is taken once.
struct StreamedDetailedFile::Batch {
    enum class Step { Waiting, Building, Built };
    std::size_t rows = 0;
    std::string json;
    std::vector<char> lines;
    Step step = Step::Waiting;
};

// What builds lines: a data set of the answer's fields, the loader that decodes a batch's text
// into it once more and the formatter bound to its fields, kept from batch to batch (with what
// the formatter remembers of the texts it converted).
struct StreamedDetailedFile::Builder {
    explicit Builder(const StreamedDetailedFile& stream) : fieldsJson(stream.fieldsJson_) {
        data.Name = stream.name_;
        for (const Declared& d : stream.declared_) data.AddField(d.name, d.type, d.size);
        data.markDeclaredFields();
        loader = std::make_unique<PacketLoader>(data);
        loader->fields(padded(fieldsJson));
        data.markDeclaredFields(); // the packet's fields stay from batch to batch
        lines = std::make_unique<ReturnLineFormatter>(return_layout::kDetailedFields, data,
                                                      stream.start_, stream.end_);
    }
    // Raises Error for a row that cannot be written.
    void build(Batch& batch) {
        loader->reload();
        loader->fields(padded(fieldsJson));
        loader->rows(padded(batch.json));
        if (loader->rowCount() != batch.rows)
            throw Error(QStringLiteral("O lote de linhas não é o decodificado."));
        batch.lines.resize(batch.rows * kLineBytes);
        for (std::size_t i = 0; i < batch.rows; ++i)
            lines->write(batch.lines.data() + i * kLineBytes, i);
    }

    const std::string& fieldsJson;
    TDataSet data;
    std::unique_ptr<PacketLoader> loader;
    std::unique_ptr<ReturnLineFormatter> lines;
};

StreamedDetailedFile::StreamedDetailedFile(QString folder, const QDate& start, const QDate& end,
                                           ReturnFileWriter::Durability durability)
    : folder_(std::move(folder)), start_(start), end_(end),
      durable_(durability == ReturnFileWriter::Durability::Durable) {}

StreamedDetailedFile::~StreamedDetailedFile() { discard(); }

void StreamedDetailedFile::end(State state, std::exception_ptr failure) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Following) {
            state_ = state;
            failure_ = std::move(failure);
        }
        stopping_ = true;
    }
    changed_.notify_all();
}

void StreamedDetailedFile::stopThreads() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    batches_.clear();
    spares_.clear();
}

void StreamedDetailedFile::discard() noexcept {
    stopThreads();
    save_.reset(); // removes the temporary file
}

void StreamedDetailedFile::giveUp() noexcept {
    end(State::GivenUp);
    discard();
}

void StreamedDetailedFile::restart() noexcept {
    discard();
    helper_.reset();
    order_.reset();
    received_ = 0;
    started_ = false;
    std::lock_guard lock(mutex_);
    state_ = State::Following;
    failure_ = nullptr;
    stopping_ = false;
    written_ = 0;
}

void StreamedDetailedFile::fields(const TDataSet& data, std::string_view json) noexcept {
    if (started_) return giveUp();
    try {
        start(data, json);
    } catch (const FileSaveError&) {
        // The folder refuses the file: the run's failure, said when the writer comes to it.
        end(State::Failed, std::current_exception());
        discard();
    } catch (...) {
        // A missing index field, or no folder yet (it may be made only after the call): the
        // writer builds the file after the call.
        giveUp();
    }
}

void StreamedDetailedFile::start(const TDataSet& data, std::string_view json) {
    const std::size_t builders = buildersForThisMachine();
    order_ = std::make_unique<TIndexOrder>(data);
    copyPadded(fieldsJson_, json);
    name_ = data.Name;
    declared_.clear();
    for (std::size_t i = 0; i < data.declaredFieldCount(); ++i) {
        const TField& f = *data.Fields()[i];
        declared_.push_back({f.FieldName, f.DataType, f.Size});
    }
    if (!QFileInfo(folder_).isDir())
        throw Error(QStringLiteral("A pasta de destino ainda não existe."));
    save_ = std::make_unique<PendingSave>(folder_ + kDetailedPrefix + kTextExtension);
    started_ = true;
    threads_.emplace_back([this] { write(); });
    for (std::size_t i = 0; i < builders; ++i) threads_.emplace_back([this] { build(); });
}

void StreamedDetailedFile::rows(const TDataSet& /*data: order_ reads its index fields*/,
                                std::size_t first, std::size_t last,
                                std::string_view json) noexcept {
    bool following;
    {
        std::lock_guard lock(mutex_);
        following = state_ == State::Following;
    }
    if (!following || !started_ || first != received_) return giveUp();
    // Equal keys keep their arrival order in the index: only a row before its predecessor
    // puts the file's order apart from the data set's.
    if (!order_->empty())
        for (std::size_t row = std::max<std::size_t>(first, 1); row < last; ++row)
            if (order_->less(row, row - 1)) return giveUp();
    received_ = last;
    try {
        std::unique_ptr<Batch> batch;
        {
            std::lock_guard lock(mutex_);
            if (!spares_.empty()) {
                batch = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        if (!batch) batch = std::make_unique<Batch>();
        batch->rows = last - first;
        batch->step = Batch::Step::Waiting;
        copyPadded(batch->json, json);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (state_ != State::Following) {
                lock.unlock();
                return giveUp();
            }
            if (batches_.size() < kBatchesInFlight) break;
            // The builders are behind (a busy machine): rather than wait, the decoding builds
            // a batch itself; it waits only when every batch waits for the disk.
            Batch* waiting = takeWaiting();
            if (!waiting) {
                changed_.wait(lock);
                continue;
            }
            lock.unlock();
            if (!helper_) helper_ = std::make_unique<Builder>(*this);
            helper_->build(*waiting);
            lock.lock();
            waiting->step = Batch::Step::Built;
            changed_.notify_all();
        }
        batches_.push_back(std::move(batch));
    } catch (...) {
        return giveUp(); // no memory for the batch, or a row that cannot be written
    }
    changed_.notify_all();
}

StreamedDetailedFile::Batch* StreamedDetailedFile::takeWaiting() {
    for (const auto& b : batches_)
        if (b->step == Batch::Step::Waiting) {
            b->step = Batch::Step::Building;
            return b.get();
        }
    return nullptr;
}

// A builder's thread: takes the first batch that waits and builds its lines, while the
// batches before and after it are built by the others.
void StreamedDetailedFile::build() noexcept {
    try {
        Builder builder(*this);
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || (batch = takeWaiting()); });
                if (stopping_) return;
            }
            builder.build(*batch);
            {
                std::lock_guard lock(mutex_);
                batch->step = Batch::Step::Built;
            }
            changed_.notify_all();
        }
    } catch (...) {
        // A row that cannot be written: the writer says so after the call.
        end(State::GivenUp);
    }
}

// The disk's thread: the built batches, in file order.
void StreamedDetailedFile::write() noexcept {
    std::size_t sinceWriteBack = 0;
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] {
                return stopping_ ||
                       (!batches_.empty() && batches_.front()->step == Batch::Step::Built);
            });
            if (stopping_) return;
            batch = batches_.front().get();
        }
        try {
            const std::size_t bytes = batch->rows * kLineBytes;
            save_->write(batch->lines.data(), bytes);
            sinceWriteBack += bytes;
            if (durable_ && sinceWriteBack >= kWriteBackBytes) {
                save_->startWriteBack();
                sinceWriteBack = 0;
            }
        } catch (...) {
            return end(State::Failed, std::current_exception());
        }
        {
            std::lock_guard lock(mutex_);
            written_ += batch->rows;
            spares_.push_back(std::move(batches_.front()));
            batches_.pop_front();
        }
        changed_.notify_all();
    }
}

bool StreamedDetailedFile::drained() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return batches_.empty() || state_ != State::Following; });
    return state_ == State::Following;
}

bool StreamedDetailedFile::following() { return drained(); }

std::size_t StreamedDetailedFile::linesWritten() {
    std::lock_guard lock(mutex_);
    return written_;
}

bool StreamedDetailedFile::holds(const TDataSet& data, const QDate& start, const QDate& end,
                                 const QString& folder, ReturnFileWriter::Durability durability) {
    if (!drained()) {
        discard();
        std::lock_guard lock(mutex_);
        if (state_ == State::Failed) std::rethrow_exception(failure_);
        return false;
    }
    bool holds = started_ && folder == folder_ && start == start_ && end == end_ &&
                 (durability == ReturnFileWriter::Durability::Durable) == durable_ &&
                 received_ == data.RecordCount();
    for (std::size_t i = 0; holds && i < received_; ++i) holds = data.storageRow(i) == i;
    if (!holds) giveUp();
    return holds;
}

std::unique_ptr<PendingSave> StreamedDetailedFile::complete() {
    stopThreads();
    std::unique_ptr<PendingSave> file = std::move(save_);
    giveUp();               // spent
    file->finish(durable_); // on failure the file goes with `file`
    return file;
}

} // namespace sdx
