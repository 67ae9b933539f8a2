#pragma once
// Fills the buffer of one return file with its lines, sharing a large file among threads.

#include "export/ReturnLineFormatter.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <span>

namespace sdx {

class TDataSet;

// How many parts (threads) are worth it for a file of `rows` lines: one for small files, at
// most four, never more than the machine's cores.
std::size_t linePartsFor(std::size_t rows);

// Writes the line of every row of `data`, in index order, to `out` (rows × line bytes).
// The rows are cut into as many contiguous parts as there are `formatters` (at least one),
// one formatter per part; the calling thread builds the first part and every other part has a
// thread of its own. `progress` gets the rows done so far, in the calling thread, every few
// thousand rows of the first part and while it waits for the others. Raises Error for the first
// line, in file order, that cannot be written: "Linha N do arquivo <fileName>: <reason>".
void buildLines(char* out, const TDataSet& data, std::span<ReturnLineFormatter> formatters,
                const std::function<void(std::size_t done)>& progress, const QString& fileName);

} // namespace sdx
