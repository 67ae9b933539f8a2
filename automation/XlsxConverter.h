#pragma once
// The conversion itself: a delimited Windows-1252 text file streamed into an .xlsx workbook.

#include "automation/BlockDeflate.h"
#include "automation/OpenTextSaveAsArgs.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

namespace sdx::automation {

// Text per block: about 500 lines of the detailed return file, about 1 MiB of sheet XML.
inline constexpr std::size_t kDefaultBlockBytes = std::size_t(256) << 10;

// Blocks read and not yet written, whatever the number of workers: this bounds the memory.
inline constexpr unsigned kMaxBlocksInFlight = 40;

struct ConversionOptions {
    Compression compression = Compression::Fast;
    unsigned workers = 0;                        // threads; 0: one per usable core (at most one
                                                 // per block in flight)
    std::size_t blockBytes = kDefaultBlockBytes; // text per block, cut at a line's end
    unsigned maxRows = kSheetMaxRows;            // the sheet's row limit; lower only in tests
    // The workbook's creation time in its properties; unset: the time of the save. Its digits
    // are compressed with the properties, so the workbook's size depends on it by a byte or
    // two: a fixed one makes the same text give a workbook of the same size.
    QDateTime created = {};
};

// Rows written so far of the rows the file has; called on the converting thread once with none
// before the first row, a few times a second at most, and once when all are written, before the
// workbook takes its name. An exception it raises (the user's cancel) ends the conversion as any
// failure does.
using ConversionProgress = std::function<void(std::uint64_t rowsDone, std::uint64_t rowsTotal)>;

// The worker threads a conversion with these options runs: options.workers, or one per core
// the process may use (framework/UsableCores.h), at most kMaxBlocksInFlight.
unsigned conversionWorkers(const ConversionOptions& options);

// Writes the text file described by `source` as an Office Open XML workbook at `target`, one
// sheet row per line from the first line that `source` keeps, one cell per non-empty field.
// Text columns hold the field exactly as read; a general column holds a number when the field
// has the writer's number form (see parseGeneralNumber) and the text otherwise.
//
// The file is first counted, so that more than `maxRows` rows is an error before anything is
// written. Then it is read in blocks of whole lines; a pool of workers formats each block's
// rows and deflates them (see BlockDeflate.h) while this thread reads the next blocks and
// appends the finished ones in order to the sheet entry. Memory does not grow with the rows.
// The workbook is written under a temporary name in the target's folder, flushed to disk and
// renamed over `target` only when complete; on any failure no file appears under `target` and
// an older one is left intact.
//
// Throws AutomationError, with the system's or the compressor's text inside, when the file
// cannot be read, a line has more than kSheetMaxColumns fields or a field more than 32767
// characters, the file has too many rows, or writing fails (FileSaveError for a failed system
// call of the save).
void convertTextToXlsx(const TextImport& source, const QString& target,
                       const ConversionOptions& options = {},
                       const ConversionProgress& progress = {});

} // namespace sdx::automation
