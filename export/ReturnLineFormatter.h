#pragma once
// Writes the lines of one return-file layout from the rows of one data set.

#include "export/Cp1252Text.h"
#include "export/ReturnFileLayout.h"

#include <QDate>

#include <cstddef>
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

} // namespace sdx
