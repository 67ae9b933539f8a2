#include "export/ReturnFileWriter.h"

#include "export/FileSave.h"
#include "export/ReturnFileLayout.h"
#include "export/ReturnLines.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sdx {

namespace {

constexpr qint64 kReportEveryMs = 200;

// Passes the rows done to the screen's callback a few times a second at most.
class ProgressReporter {
public:
    ProgressReporter(const ReturnFileWriter::Progress& report, qint64 total)
        : report_(report), total_(total) {
        timer_.start();
    }
    void at(qint64 done, bool force = false) {
        if (!report_) return;
        if (!force && timer_.elapsed() < kReportEveryMs) return;
        report_(done, total_);
        timer_.restart();
    }

private:
    const ReturnFileWriter::Progress& report_;
    qint64 total_;
    QElapsedTimer timer_;
};

// One file of the run: its layout bound to its data set, once per part of the file.
struct FileJob {
    FileJob(QString name, QString prefix, std::span<const ReturnField> fields, TDataSet& data,
            const QDate& start, const QDate& end)
        : name(std::move(name)), prefix(std::move(prefix)), data(data) {
        const std::size_t parts = linePartsFor(data.RecordCount());
        lines.reserve(parts);
        for (std::size_t p = 0; p < parts; ++p) lines.emplace_back(fields, data, start, end);
    }

    QString name; // for messages
    QString prefix;
    TDataSet& data;
    std::vector<ReturnLineFormatter> lines;
};

// Both files of the run, bound first: a missing column stops the run before anything is
// written.
struct RunJobs {
    RunJobs(TDataSet& analytic, TDataSet& summary, const QDate& start, const QDate& end,
            const ReturnFileWriter::Progress& report)
        : detailed(QStringLiteral("detalhado"), kDetailedPrefix, return_layout::kDetailedFields,
                   analytic, start, end),
          summary(QStringLiteral("sintético"), kSummaryPrefix, return_layout::kSummaryFields,
                  summary, start, end),
          progress(report, qint64(analytic.RecordCount() + summary.RecordCount())) {}

    qint64 total() const {
        return qint64(detailed.data.RecordCount() + summary.data.RecordCount());
    }

    FileJob detailed;
    FileJob summary;
    ProgressReporter progress;
};

// Every line of one file, in one buffer; leaves the data set after its last row.
std::unique_ptr<FileBuffer> buildFile(FileJob& job, ProgressReporter& progress, qint64 doneBefore) {
    auto buffer =
        std::make_unique<FileBuffer>(job.data.RecordCount() * job.lines.front().lineBytes());
    buildLines(
        buffer->data(), job.data, job.lines,
        [&](std::size_t done) { progress.at(doneBefore + qint64(done)); }, job.name);
    job.data.SetRecNo(job.data.RecordCount());
    return buffer;
}

void writeDevice(QIODevice& device, FileBuffer& buffer, const QString& fileName) {
    if (!device.isWritable())
        throw sdx::Error(QStringLiteral("Não foi possível gravar o arquivo %1: o destino não está "
                                        "aberto para gravação.")
                             .arg(fileName));
    if (device.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
        throw sdx::Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                             .arg(fileName, device.errorString()));
}

// One file of the folder run, built and written under a temporary name, with the name it
// is to take.
struct StagedFile {
    QString prefix;
    QString name;
    std::unique_ptr<PendingSave> save;
};

StagedFile stageFile(FileJob& job, ProgressReporter& progress, qint64 doneBefore,
                     const QString& folder, const ReturnClock& clock, bool durable) {
    std::unique_ptr<FileBuffer> buffer = buildFile(job, progress, doneBefore);
    StagedFile staged{job.prefix, unusedReturnFileName(folder, job.prefix, kTextExtension, clock),
                      nullptr};
    staged.save = std::make_unique<PendingSave>(staged.name);
    staged.save->write(buffer->data(), buffer->size());
    staged.save->finish(durable);
    return staged;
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

ReturnFileWriter::ReturnFileWriter(Clock clock, Progress progress)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      progress_(std::move(progress)) {}

void ReturnFileWriter::write(TDataSet& analytic, TDataSet& summary, const QDate& start,
                             const QDate& end, QIODevice& detailed, QIODevice& summaryOut) {
    RunJobs jobs(analytic, summary, start, end, progress_);
    jobs.progress.at(0, true);
    writeDevice(detailed, *buildFile(jobs.detailed, jobs.progress, 0), jobs.detailed.name);
    writeDevice(summaryOut, *buildFile(jobs.summary, jobs.progress, qint64(analytic.RecordCount())),
                jobs.summary.name);
    jobs.progress.at(jobs.total(), true);
}

QStringList ReturnFileWriter::write(TDataSet& analytic, TDataSet& summary, const QDate& start,
                                    const QDate& end, const QString& folder,
                                    Durability durability) {
    RunJobs jobs(analytic, summary, start, end, progress_);
    const bool durable = durability == Durability::Durable;
    jobs.progress.at(0, true);
    StagedFile detailed = stageFile(jobs.detailed, jobs.progress, 0, folder, clock_, durable);
    StagedFile summaryFile = stageFile(jobs.summary, jobs.progress, qint64(analytic.RecordCount()),
                                       folder, clock_, durable);

    commitFile(detailed, folder, clock_);
    try {
        commitFile(summaryFile, folder, clock_);
    } catch (...) {
        // The name was free, so nothing older is lost by taking the detailed file away.
        QFile::remove(detailed.name);
        throw;
    }
    if (durable) syncFolderOf(detailed.name);
    jobs.progress.at(jobs.total(), true);
    return {detailed.name, summaryFile.name};
}

} // namespace sdx
