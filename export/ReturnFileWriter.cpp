#include "ReturnFileWriter.h"

#include "AtomicSave.h"
#include "FileBuffer.h"
#include "ReturnFileLayout.h"
#include "ReturnLineFormatter.h"

#include "services/DataSet.h"
#include "services/SdxErrors.h"

#include <QElapsedTimer>

#include <algorithm>

namespace sdx {

namespace {

// The clock is looked at once per this many rows, so timing costs nothing per row.
constexpr std::size_t kRowsPerCheck = 4096;
constexpr qint64 kReportEveryMs = 200;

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

struct FileJob {
    const char* kind; // for messages: "detalhado", "sintético"
    QString prefix;
    TDataSet* data;
    ReturnLineFormatter* lines;
};

// Builds every line of one file in one buffer and saves it; returns the path.
QString writeFile(const FileJob& job, const ReturnFileWriter::Clock& clock,
                  const QString& folder, ProgressReporter& progress, qint64 doneBefore) {
    const std::size_t rows = job.data->RecordCount();
    const std::size_t lineBytes = job.lines->lineBytes();
    FileBuffer buffer(rows * lineBytes);

    std::size_t i = 0;
    try {
        char* out = buffer.data();
        while (i < rows) {
            const std::size_t stop = std::min(rows, i + kRowsPerCheck);
            for (; i < stop; ++i, out += lineBytes) job.lines->write(out, job.data->storageRow(i));
            progress.at(doneBefore + qint64(i));
        }
    } catch (const ESdxError& e) {
        throw ESdxError(QStringLiteral("Linha %1 do arquivo %2: %3")
                            .arg(i + 1)
                            .arg(QString::fromUtf8(job.kind), e.message()));
    }

    const QDateTime now = clock();
    const QString path = folder + job.prefix + now.toString(QStringLiteral("ddMMyyyy")) +
                         QLatin1Char('_') + now.toString(QStringLiteral("HHmmss")) +
                         QStringLiteral(".txt");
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
    ReturnLineFormatter detailedLines(return_layout::kDetailedFields, analytic, start,
                                            end);
    ReturnLineFormatter summaryLines(return_layout::kSummaryFields, summary, start, end);

    const qint64 analyticRows = qint64(analytic.RecordCount());
    const qint64 total = analyticRows + qint64(summary.RecordCount());
    ProgressReporter progress(progress_, total);
    progress.at(0, true);

    QStringList paths;
    paths << writeFile({"detalhado", QStringLiteral("RETORNOPADRAO_"), &analytic,
                        &detailedLines},
                       clock_, folder, progress, 0);
    analytic.SetRecNo(analytic.RecordCount());
    paths << writeFile({"sintético", QStringLiteral("RETORNOPADRAOSINTETICO_"), &summary,
                        &summaryLines},
                       clock_, folder, progress, analyticRows);
    summary.SetRecNo(summary.RecordCount());

    progress.at(total, true);
    return paths;
}

} // namespace sdx
