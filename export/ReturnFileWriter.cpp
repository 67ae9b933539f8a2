#include "export/ReturnFileWriter.h"

#include "export/FileBuffer.h"
#include "export/ReturnFileLayout.h"
#include "export/ReturnLines.h"
#include "export/StreamedDetailedFile.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "framework/PendingSave.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sdx {

namespace {

constexpr qint64 kReportEveryMs = 200;

// Passes one file's rows done to the screen's callback a few times a second at most.
class ProgressReporter {
public:
    ProgressReporter(const ReturnFileWriter::Progress& report, ReturnFileWriter::File file,
                     qint64 total)
        : report_(report), file_(file), total_(total) {
        timer_.start();
    }
    void at(qint64 done, bool force = false) {
        if (!report_) return;
        if (!force && timer_.elapsed() < kReportEveryMs) return;
        report_(file_, done, total_);
        timer_.restart();
    }
    void begin() { at(0, true); }
    void end() { at(total_, true); }

private:
    const ReturnFileWriter::Progress& report_;
    ReturnFileWriter::File file_;
    qint64 total_;
    QElapsedTimer timer_;
};

// One file of the run: its layout bound to its data set, once per part of the file.
struct FileJob {
    FileJob(QString name, QString prefix, std::span<const ReturnField> fields, TDataSet& data,
            const QDate& start, const QDate& end, const ReturnFileWriter::Progress& report,
            ReturnFileWriter::File file)
        : name(std::move(name)), prefix(std::move(prefix)), data(data),
          progress(report, file, qint64(data.RecordCount())) {
        const std::size_t parts = linePartsFor(data.RecordCount());
        lines.reserve(parts);
        for (std::size_t p = 0; p < parts; ++p) lines.emplace_back(fields, data, start, end);
    }

    QString name; // for messages
    QString prefix;
    TDataSet& data;
    std::vector<ReturnLineFormatter> lines;
    ProgressReporter progress;
};

// Both files of the run, bound first: a missing column stops the run before anything is
// written.
struct RunJobs {
    RunJobs(TDataSet& analytic, TDataSet& summary, const QDate& start, const QDate& end,
            const ReturnFileWriter::Progress& report)
        : detailed(QStringLiteral("detalhado"), kDetailedPrefix, return_layout::kDetailedFields,
                   analytic, start, end, report, ReturnFileWriter::File::Detailed),
          summary(QStringLiteral("sintético"), kSummaryPrefix, return_layout::kSummaryFields,
                  summary, start, end, report, ReturnFileWriter::File::Summary) {}

    FileJob detailed;
    FileJob summary;
};

using BlockSink = std::function<void(const char* data, std::size_t size)>;

// Builds the lines of one file block by block into two buffers, `sink` taking block k on a
// thread of its own while block k+1 is built, so that the text in memory stays at two blocks
// whatever the size of the file. Leaves the data set after its last row.
void buildInBlocks(FileJob& job, std::size_t blockBytes, const BlockSink& sink) {
    const std::size_t rows = job.data.RecordCount();
    const std::size_t lineBytes = job.lines.front().lineBytes();
    const std::size_t blockRows = std::max<std::size_t>(1, blockBytes / lineBytes);
    const std::size_t bufferBytes = std::min(rows, blockRows) * lineBytes;
    FileBuffer buffers[2] = {FileBuffer(bufferBytes),
                             FileBuffer(rows > blockRows ? bufferBytes : 0)};
    job.progress.begin();
    auto report = [&](std::size_t done) { job.progress.at(qint64(done)); };
    std::future<void> writing;
    try {
        for (std::size_t first = 0, k = 0; first < rows; first += blockRows, ++k) {
            const std::size_t last = std::min(rows, first + blockRows);
            FileBuffer& buffer = buffers[k % 2];
            buildLines(buffer.data(), job.data, first, last, job.lines, report, job.name);
            if (writing.valid()) writing.get(); // the block before, and its buffer, are done
            writing =
                std::async(std::launch::async, [&sink, &buffer, size = (last - first) * lineBytes] {
                    sink(buffer.data(), size);
                });
        }
        if (writing.valid()) writing.get();
        job.progress.end();
    } catch (...) {
        // A line that cannot be written or a cancel, while the block before is being written:
        // that write ends first (the buffer and the sink must outlive it), and whether it
        // failed no longer matters, since the file is given up.
        if (writing.valid()) writing.wait();
        throw;
    }
    job.data.SetRecNo(rows);
}

void checkWritable(QIODevice& device, const QString& fileName) {
    if (!device.isWritable())
        throw sdx::Error(
            fileSaveMessage(fileName, QStringLiteral("o destino não está aberto para gravação")));
}

BlockSink deviceSink(QIODevice& device, const QString& fileName) {
    return [&device, fileName](const char* data, std::size_t size) {
        if (device.write(data, qint64(size)) != qint64(size))
            throw sdx::Error(fileSaveMessage(fileName, device.errorString()));
    };
}

// One file of the folder run, built and written under a temporary name, with the name it
// is to take.
struct StagedFile {
    QString prefix;
    QString name;
    std::unique_ptr<PendingSave> save;
};

// A failure to save names the file as the user knows it: by the name it would have taken,
// not the temporary one.
[[noreturn]] void failUnderFinalName(const FileSaveError& e, const FileJob& job,
                                     const QString& folder, const ReturnClock& clock) {
    throw FileSaveError(unusedReturnFileName(folder, job.prefix, kTextExtension, clock),
                        e.systemError());
}

// The file saved by `save` under its temporary name, with the name it is to take.
template <typename Save>
StagedFile staged(FileJob& job, const QString& folder, const ReturnClock& clock, Save&& save) {
    std::unique_ptr<PendingSave> file;
    try {
        file = save();
    } catch (const FileSaveError& e) {
        failUnderFinalName(e, job, folder, clock);
    }
    return {job.prefix, unusedReturnFileName(folder, job.prefix, kTextExtension, clock),
            std::move(file)};
}

StagedFile stageFile(FileJob& job, std::size_t blockBytes, const QString& folder,
                     const ReturnClock& clock, bool durable) {
    return staged(job, folder, clock, [&] {
        // The temporary file is needed before the first block, long before the final name.
        auto save = std::make_unique<PendingSave>(folder + job.prefix + kTextExtension);
        buildInBlocks(job, blockBytes, [&save, durable](const char* data, std::size_t size) {
            save->write(data, size);
            if (durable) save->startWriteBack();
        });
        save->finish(durable);
        return save;
    });
}

// The detailed file from its stream, closed. None when the stream does not hold this run's
// lines.
std::optional<StagedFile> stageStreamed(StreamedDetailedFile& streamed, FileJob& job,
                                        const QString& folder, const ReturnClock& clock,
                                        const QDate& start, const QDate& end, bool durable) {
    bool holds = false;
    try {
        holds = streamed.holds(job.data, start, end, folder,
                               durable ? ReturnFileWriter::Durability::Durable
                                       : ReturnFileWriter::Durability::Intermediate);
    } catch (const FileSaveError& e) {
        failUnderFinalName(e, job, folder, clock);
    }
    if (!holds) return std::nullopt;
    return staged(job, folder, clock, [&] {
        const std::size_t rows = job.data.RecordCount();
        job.progress.begin();
        auto save = streamed.complete();
        job.progress.end();
        job.data.SetRecNo(rows);
        return save;
    });
}

// Gives the staged file its name; a name taken meanwhile waits for a later second.
void commitFile(StagedFile& file, const QString& folder, const ReturnClock& clock) {
    QDateTime when;
    while (!file.save->commitUnlessTaken(file.name)) {
        when = nextSecond(when.isValid() ? when : clock(), clock);
        file.name = returnFileName(folder, file.prefix, when, kTextExtension);
    }
}

} // namespace

ReturnFileWriter::ReturnFileWriter(Clock clock, Progress progress, std::size_t blockBytes)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      progress_(std::move(progress)), blockBytes_(blockBytes) {}

void ReturnFileWriter::write(TDataSet& analytic, TDataSet& summary, const QDate& start,
                             const QDate& end, QIODevice& detailed, QIODevice& summaryOut) {
    RunJobs jobs(analytic, summary, start, end, progress_);
    checkWritable(detailed, jobs.detailed.name);
    buildInBlocks(jobs.detailed, blockBytes_, deviceSink(detailed, jobs.detailed.name));
    checkWritable(summaryOut, jobs.summary.name);
    buildInBlocks(jobs.summary, blockBytes_, deviceSink(summaryOut, jobs.summary.name));
}

QStringList ReturnFileWriter::write(TDataSet& analytic, TDataSet& summary, const QDate& start,
                                    const QDate& end, const QString& folder, Durability durability,
                                    StreamedDetailedFile* streamed) {
    RunJobs jobs(analytic, summary, start, end, progress_);
    const bool durable = durability == Durability::Durable;
    std::optional<StagedFile> fromStream;
    if (streamed)
        fromStream = stageStreamed(*streamed, jobs.detailed, folder, clock_, start, end, durable);
    StagedFile detailed = fromStream
                              ? std::move(*fromStream)
                              : stageFile(jobs.detailed, blockBytes_, folder, clock_, durable);
    StagedFile summaryFile = stageFile(jobs.summary, blockBytes_, folder, clock_, durable);

    commitFile(detailed, folder, clock_);
    try {
        commitFile(summaryFile, folder, clock_);
    } catch (...) {
        // The name was free, so nothing older is lost by taking the detailed file away.
        QFile::remove(detailed.name);
        throw;
    }
    if (durable) syncFolderOf(detailed.name);
    return {detailed.name, summaryFile.name};
}

} // namespace sdx
