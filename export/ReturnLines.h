#pragma once
// The lines of the return files: one line of a layout from one row of a data set, and a
// block of lines of a file, built in parallel parts.

#include "export/Cp1252Text.h"
#include "export/ReturnFileLayout.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace sdx {

class TDataSet;
class TField;

class ReturnLineFormatter {
public:
    // Binds every field of `fields` to its column of `data` once. Raises the data set's
    // Error when a column is missing, and Error when a column's type cannot give the
    // field's kind (a date from a number, a number from a date) or a date is invalid.
    ReturnLineFormatter(std::span<const ReturnField> fields, const TDataSet& data,
                        const QDate& start, const QDate& end);

    std::size_t lineBytes() const { return lineBytes_; }

    // Writes exactly lineBytes() bytes, CR LF included, for the given storage row.
    // Raises Error for a value that cannot be written (see FormatF, and a text in a
    // number or date column that is no number or date). Not const: the text columns remember
    // their recent conversions, so each thread needs a formatter of its own.
    void write(char* out, std::size_t storageRow);

private:
    enum class Source {
        Text,
        NumberAsText,
        StampAsText,
        Number,
        TextAsNumber,
        Stamp,
        TextAsStamp,
        Period
    };
    struct Slot {
        Source source;
        const TField* field; // null for the period
        std::size_t width;
        FixedCp1252Column* column; // for Source::Text
    };

    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<FixedCp1252Column>> columns_;
    std::size_t lineBytes_;
    char period_[21];
};

// How many parts (threads) are worth it for a file of `rows` lines: one for small files, at
// most four, never more than the machine's cores.
std::size_t linePartsFor(std::size_t rows);

// Writes the lines of rows [first, last) of `data`, in index order, to `out` ((last − first)
// × line bytes): one block of the file whose line i is row i. The rows are cut into as many
// contiguous parts as there are `formatters` (at least one), one formatter per part; the
// calling thread builds the first part and every other part has a thread of its own.
// `progress` gets the rows of the file done so far (the rows before `first` counted as done),
// in the calling thread, every few thousand rows of the first part and while it waits for the
// others. Raises Error for the first line of the block, in file order, that cannot be written,
// numbered over the whole file: "Linha N do arquivo <fileName>: <reason>".
void buildLines(char* out, const TDataSet& data, std::size_t first, std::size_t last,
                std::span<ReturnLineFormatter> formatters,
                const std::function<void(std::size_t done)>& progress, const QString& fileName);

} // namespace sdx
