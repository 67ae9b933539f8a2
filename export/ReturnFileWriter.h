#pragma once
// Writes the detailed and the summary text return files of one run: into two devices, or
// into a folder as one unit. Each file is built and written in blocks of lines, so that the
// memory it takes stays at two blocks whatever its size.

#include "export/ReturnFileNames.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

class QIODevice;

namespace sdx {

class StreamedDetailedFile;
class TDataSet;

class ReturnFileWriter {
public:
    using Clock = ReturnClock;
    enum class File { Detailed, Summary };
    // One file's rows done of its rows in all, the detailed file's first, then the summary
    // file's: called with (file, 0, rows) when a file begins, a few times a second while its
    // lines are built, and with (file, rows, rows) once they are all written, before any file
    // of the run takes its name. An exception raised by the callback (the user's cancel) ends
    // the run as any failure does.
    using Progress = std::function<void(File file, qint64 done, qint64 total)>;

    // Whether the files must survive a crash of the machine once written: the files a user
    // keeps must; the text files that the spreadsheet conversion reads once and deletes need
    // not, and are not flushed to disk.
    enum class Durability { Durable, Intermediate };

    // Bytes of text per block: whole lines, at least one. A block is written while the next
    // one is built; see bench/README.md for how the size was chosen.
    static constexpr std::size_t kBlockBytes = std::size_t(16) << 20;

    // An empty clock reads the local time.
    explicit ReturnFileWriter(Clock clock = {}, Progress progress = {},
                              std::size_t blockBytes = kBlockBytes);

    // Writes one line per row of `analytic` (detailed layout) to `detailed` and one per row
    // of `summary` (summary layout) to `summaryOut`, in each data set's index order, and
    // leaves both data sets after their last row. Both layouts are bound before anything is
    // written. The devices are written from a thread of the writer's, one block at a time,
    // while the calling thread builds the next: a file or a buffer, not a device tied to its
    // thread's event loop (a socket). Raises Error: for a missing column; for a value that
    // cannot be written, naming the file's line; for a device that does not take the bytes.
    void write(TDataSet& analytic, TDataSet& summary, const QDate& start, const QDate& end,
               QIODevice& detailed, QIODevice& summaryOut);

    // The same into `folder` (taken as it is) under the names of ReturnFileNames.h, the time
    // read from the clock once per file, after its lines were built and written; a name taken
    // waits for a later second, so no existing file is ever replaced. The two files are one
    // unit: both are built and written under temporary names first, and renamed only when
    // both are complete; after any failure no file of the run is left, temporary or final,
    // and every older file is as it was. A failure to save names the file as it would have
    // been named at that moment. Returns the two paths, detailed first.
    // With `streamed`, the detailed file written while the analytic rows arrived: when it holds
    // this run's lines of `analytic` the writer only adds the lines left, else it builds the
    // whole file as without it; a write of the stream that failed fails the run.
    QStringList write(TDataSet& analytic, TDataSet& summary, const QDate& start, const QDate& end,
                      const QString& folder, Durability durability = Durability::Durable,
                      StreamedDetailedFile* streamed = nullptr);

private:
    Clock clock_;
    Progress progress_;
    std::size_t blockBytes_;
};

} // namespace sdx
