#pragma once
// Writes the detailed and the summary text return files of one run.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace sdx {

class TDataSet;

class ReturnFileWriter {
public:
    using Clock = std::function<QDateTime()>;
    // Rows done and rows in all, counted over both files: total = analytic + summary rows.
    // Called with (0, total) first, then a few times a second while lines are built, and with
    // (total, total) once both files are saved.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // An empty clock reads the local time.
    explicit ReturnFileWriter(Clock clock = {}, Progress progress = {});

    // Writes one line per row of `analytic` (detailed layout) and of `summary` (summary
    // layout), in each data set's index order, to
    //   folder + "RETORNOPADRAO_" + DDMMYYYY + "_" + HHMMSS + ".txt"
    //   folder + "RETORNOPADRAOSINTETICO_" + DDMMYYYY + "_" + HHMMSS + ".txt"
    // with `folder` taken as it is and the time read from the clock once per file, just
    // before that file is saved. Each file is saved atomically; an existing file of the same
    // name is replaced. Returns the two paths, detailed first, and leaves both data sets
    // after their last row.
    //
    // Raises Error: for a missing column before any file is written; for a value that
    // cannot be written, naming the file's line; for a failed save, with the path and the
    // system's reason (the detailed file stays complete when the summary one fails).
    QStringList write(TDataSet& analytic, TDataSet& summary, const QDate& start, const QDate& end,
                      const QString& folder);

private:
    Clock clock_;
    Progress progress_;
};

} // namespace sdx
