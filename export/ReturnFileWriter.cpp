#include "export/ReturnFileWriter.h"
#include "export/ReturnFileNames.h"

#include "export/AtomicSave.h"
#include "export/FileBuffer.h"
#include "export/LineBuilder.h"
#include "export/ReturnFileLayout.h"
#include "export/ReturnLineFormatter.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <QElapsedTimer>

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

// Builds every line of one file in one buffer and saves it; returns the path.
QString writeFile(FileJob& job, const ReturnFileWriter::Clock& clock, const QString& folder,
                  ProgressReporter& progress, qint64 doneBefore) {
    FileBuffer buffer(job.data.RecordCount() * job.lines.front().lineBytes());
    buildLines(
        buffer.data(), job.data, job.lines,
        [&](std::size_t done) { progress.at(doneBefore + qint64(done)); }, job.name);

    const QString path = returnFileName(folder, job.prefix, clock(), QStringLiteral(".txt"));
    saveFileAtomically(path, buffer.data(), buffer.size());
    return path;
}

} // namespace

ReturnFileWriter::ReturnFileWriter(Clock clock, Progress progress)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      progress_(std::move(progress)) {}

QStringList ReturnFileWriter::write(TDataSet& analytic, TDataSet& summary, const QDate& start,
                                    const QDate& end, const QString& folder) {
    // Both layouts are bound first: a missing column stops the run before any file exists.
    FileJob detailedJob(QStringLiteral("detalhado"), kDetailedPrefix,
                        return_layout::kDetailedFields, analytic, start, end);
    FileJob summaryJob(QStringLiteral("sintético"), kSummaryPrefix, return_layout::kSummaryFields,
                       summary, start, end);

    const qint64 analyticRows = qint64(analytic.RecordCount());
    const qint64 total = analyticRows + qint64(summary.RecordCount());
    ProgressReporter progress(progress_, total);
    progress.at(0, true);

    QStringList paths;
    paths << writeFile(detailedJob, clock_, folder, progress, 0);
    analytic.SetRecNo(analytic.RecordCount());
    paths << writeFile(summaryJob, clock_, folder, progress, analyticRows);
    summary.SetRecNo(summary.RecordCount());

    progress.at(total, true);
    return paths;
}

} // namespace sdx
