/*
 * Turns one row of a data set into one fixed-width line of a return file. The constructor does the
 * work that is the same for every row: it writes the period text once and binds each layout field
 * to a slot with its source, data set field and width. write() then walks the slots in layout
 * order, so column lookups and type choices are not repeated per row. The slots point to the data
 * set's fields, so the data set must outlive the formatter.
 */
#include "export/ReturnLineFormatter.h"

#include "export/FormatF.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <charconv>
#include <cstring>

namespace sdx {

namespace {

// Keeps only the last two digits of `v`, so writeDate can split a year without a remainder of its
// own: for 2024, 2024 / 100 gives "20" and 2024 gives "24".
void twoDigits(char* out, int v) {
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
}

// "DD/MM/YYYY" into 10 bytes.
void writeDate(char* out, int year, int month, int day) {
    twoDigits(out, day);
    out[2] = '/';
    twoDigits(out + 3, month);
    out[5] = '/';
    twoDigits(out + 6, year / 100);
    twoDigits(out + 8, year);
}

// "DD/MM/YYYY HH:MM:SS" into 19 bytes.
void writeStamp(char* out, TStamp s) {
    writeDate(out, s.year(), s.month(), s.day());
    out[10] = ' ';
    twoDigits(out + 11, s.hour());
    out[13] = ':';
    twoDigits(out + 14, s.minute());
    out[16] = ':';
    twoDigits(out + 17, s.second());
}

QString textOf(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

double parseNumber(const TField& f, std::size_t row) {
    std::string_view s = f.utf8At(row);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a number: "12,5" stops at the comma and is refused, and so are an
    // empty text and one with a leading blank.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw sdx::Error(QStringLiteral("%1: o valor do campo %2 não é um número: \"%3\".")
                             .arg(f.DataSet().Name, f.FieldName, textOf(s)));
    return v;
}

TStamp parseStamp(const TField& f, std::size_t row) {
    TStamp st;
    if (!TStamp::parse(f.utf8At(row), st))
        throw sdx::Error(QStringLiteral("%1: o valor do campo %2 não é uma data e hora: \"%3\".")
                             .arg(f.DataSet().Name, f.FieldName, textOf(f.utf8At(row))));
    return st;
}

} // namespace

ReturnLineFormatter::ReturnLineFormatter(std::span<const ReturnField> fields, const TDataSet& data,
                                         const QDate& start, const QDate& end)
    : lineBytes_(return_layout::returnLineBytes(fields)) {
    if (!start.isValid() || !end.isValid())
        throw sdx::Error(QStringLiteral("O período do arquivo de retorno não é válido."));
    writeDate(period_, start.year(), start.month(), start.day());
    period_[10] = ' ';
    writeDate(period_ + 11, end.year(), end.month(), end.day());

    slots_.reserve(fields.size());
    for (const ReturnField& rf : fields) {
        if (rf.kind == ReturnFieldKind::Period) {
            slots_.push_back({Source::Period, nullptr, rf.width, nullptr});
            continue;
        }
        const TField& f =
            data.FieldByName(QString::fromLatin1(rf.column.data(), qsizetype(rf.column.size())));
        Source source = Source::Text;
        bool fits = true;
        switch (rf.kind) {
        case ReturnFieldKind::Text:
            source = f.DataType == TFieldType::Number     ? Source::NumberAsText
                     : f.DataType == TFieldType::DateTime ? Source::StampAsText
                                                          : Source::Text;
            break;
        case ReturnFieldKind::Number:
            source = f.DataType == TFieldType::String ? Source::TextAsNumber : Source::Number;
            // A String column passes here because its text is parsed row by row; a bad value then
            // raises from write(), not from the constructor. Only DateTime is refused as a number.
            fits = f.DataType != TFieldType::DateTime;
            break;
        case ReturnFieldKind::DateTime:
            source = f.DataType == TFieldType::String ? Source::TextAsStamp : Source::Stamp;
            fits = f.DataType != TFieldType::Number;
            break;
        case ReturnFieldKind::Period: break;
        }
        if (!fits)
            throw sdx::Error(
                QStringLiteral("%1: o campo %2 não é %3 e não pode ir ao arquivo de retorno.")
                    .arg(data.Name, f.FieldName,
                         rf.kind == ReturnFieldKind::Number ? QStringLiteral("numérico")
                                                            : QStringLiteral("uma data")));
        // Owned by columns_ through a unique_ptr, so the slot's plain pointer stays good when
        // columns_ grows. Other sources keep null and must not use it.
        FixedCp1252Column* column = nullptr;
        if (source == Source::Text)
            column = columns_.emplace_back(std::make_unique<FixedCp1252Column>(rf.width)).get();
        slots_.push_back({source, &f, rf.width, column});
    }
}

// Fills exactly lineBytes_ bytes, with no terminator. A value that cannot be written raises midway
// and leaves the line partly filled.
void ReturnLineFormatter::write(char* out, std::size_t row) {
    for (const Slot& s : slots_) {
        const TField* f = s.field;
        switch (s.source) {
        case Source::Text:
            s.column->write(out, f->utf8At(row)); // empty for null: blanks
            break;
        case Source::NumberAsText: {
            char buf[32];
            std::size_t n = 0;
            // A null leaves `n` at 0, so the field comes out blank and not as "0".
            if (!f->isNullAt(row))
                n = std::size_t(std::to_chars(buf, buf + sizeof buf, f->numberAt(row)).ptr - buf);
            writeFixedCp1252(out, std::string_view(buf, n), s.width);
            break;
        }
        case Source::StampAsText: {
            char buf[19];
            std::size_t n = 0;
            if (!f->isNullAt(row)) {
                writeStamp(buf, f->stampAt(row));
                n = sizeof buf;
            }
            writeFixedCp1252(out, std::string_view(buf, n), s.width);
            break;
        }
        case Source::Number:
            // A null counts as zero here and gives "0000000,00", where a null text or date gives
            // blanks.
            FormatFInto(out, f->isNullAt(row) ? 0.0 : f->numberAt(row), f->FieldName);
            break;
        case Source::TextAsNumber:
            FormatFInto(out, f->isNullAt(row) ? 0.0 : parseNumber(*f, row), f->FieldName);
            break;
        case Source::Stamp:
            if (f->isNullAt(row)) std::memset(out, ' ', s.width);
            else writeStamp(out, f->stampAt(row));
            break;
        case Source::TextAsStamp:
            if (f->isNullAt(row)) std::memset(out, ' ', s.width);
            else writeStamp(out, parseStamp(*f, row));
            break;
        case Source::Period: std::memcpy(out, period_, sizeof period_); break;
        }
        out += s.width;
        *out++ = ';';
    }
    // `out` now stands just past the last ";"; these are the 2 bytes that returnLineBytes starts
    // its count with.
    out[0] = '\r';
    out[1] = '\n';
}

} // namespace sdx
