/*
 * Turns data set rows into fixed-width lines and fills a buffer with a range of them on several
 * threads. The ReturnLineFormatter constructor settles once where each field's value comes from,
 * so write() only walks the prepared slots. buildLines cuts the range into contiguous parts, one
 * formatter each, and buildPart writes each part straight to its final place in the buffer. The
 * parts share a row counter and the earliest failing row; line errors come back as results, and
 * buildLines raises the earliest.
 */
#include "export/ReturnLines.h"

#include "export/FormatF.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "framework/UsableCores.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace sdx {

namespace {

// Takes only the last two decimal digits of `v`, which lets writeDate pass a whole year: 2024 /
// 100 writes "20" and 2024 writes "24".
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

// The whole text must be a number with a decimal point, whatever the locale: "12.5" gives 12.5,
// while "12,5" stops at the comma and raises, as does an empty text. Callers deal with null first.
double parseNumber(const TField& f, std::size_t row) {
    std::string_view s = f.utf8At(row);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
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

// The slots keep pointers to the fields of `data`, so the data set must outlive the formatter.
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
        // The column's type decides how the field's kind is reached: a Number field over a String
        // column is parsed row by row, while over a DateTime column it is refused here, before any
        // line is built.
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
        // The slot holds a plain pointer to a column owned by columns_; the unique_ptr keeps its
        // address fixed while columns_ grows.
        FixedCp1252Column* column = nullptr;
        if (source == Source::Text)
            column = columns_.emplace_back(std::make_unique<FixedCp1252Column>(rf.width)).get();
        slots_.push_back({source, &f, rf.width, column});
    }
}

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
            if (!f->isNullAt(row))
                n = std::size_t(std::to_chars(buf, buf + sizeof buf, f->numberAt(row)).ptr - buf);
            writeFixedCp1252(out, std::string_view(buf, n), s.width);
            break;
        }
        case Source::StampAsText: {
            // Built aside because a Text field may be narrower than the 19 bytes of a stamp, and
            // writing straight to `out` would run into the next field.
            char buf[19];
            std::size_t n = 0;
            if (!f->isNullAt(row)) {
                writeStamp(buf, f->stampAt(row));
                n = sizeof buf;
            }
            writeFixedCp1252(out, std::string_view(buf, n), s.width);
            break;
        }
        // A null number goes out as zero, whereas a null date below leaves blanks.
        case Source::Number:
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
    out[0] = '\r';
    out[1] = '\n';
}

// ---- every line of a file -------------------------------------------------------------

namespace {

// Counters and checks happen once per this many rows, never per row.
constexpr std::size_t kRowsPerStep = 4096;
constexpr std::size_t kRowsPerPart = 1 << 16;
constexpr std::size_t kMaxParts = 4;
constexpr auto kWaitStep = std::chrono::milliseconds(50);
// Greater than any row index, so "no failure" loses every minimum without a case of its own.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct PartResult {
    std::size_t failedRow = kNone;
    std::exception_ptr error;
};

struct Shared {
    const TDataSet& data;
    char* out; // the line of row `first`
    std::size_t first;
    std::size_t lineBytes;
    // Starts at the block's first row, not at 0, so progress counts rows of the whole file.
    std::atomic<std::size_t> done;
    // The first failing row found so far: parts past it stop, parts before it go on, so the
    // error reported is always the first one of the file.
    std::atomic<std::size_t> firstFailure{kNone};

    // Lowers firstFailure to `row` unless it is already as low. A failed exchange reloads `seen`,
    // so when 900 and 300 arrive together, 300 remains whichever thread goes first.
    void fail(std::size_t row) {
        std::size_t seen = firstFailure.load();
        while (row < seen && !firstFailure.compare_exchange_weak(seen, row)) {}
    }
};

// Builds rows [begin, end); `step` runs after every few thousand rows, outside the error
// capture, so that what it raises (a cancelled progress) goes to the caller as it is.
template <typename Step>
PartResult buildPart(Shared& s, ReturnLineFormatter& lines, std::size_t begin, std::size_t end,
                     Step&& step) {
    PartResult result;
    std::size_t i = begin;
    // Rows count from the start of the file, the buffer from `first`: with first = 30000, a part
    // beginning at 45000 starts 15000 lines into the buffer.
    char* out = s.out + (begin - s.first) * s.lineBytes;
    // A stale read costs only some extra rows: the error to raise is chosen later from the parts'
    // results.
    while (i < end && i < s.firstFailure.load(std::memory_order_relaxed)) {
        const std::size_t stop = std::min(end, i + kRowsPerStep);
        const std::size_t from = i;
        try {
            for (; i < stop; ++i, out += s.lineBytes) lines.write(out, s.data.storageRow(i));
        } catch (...) {
            result.failedRow = i;
            result.error = std::current_exception();
            s.fail(i);
            return result;
        }
        s.done.fetch_add(i - from, std::memory_order_relaxed);
        step();
    }
    return result;
}

} // namespace

// With enough cores, 200,000 rows give 3 parts; 40,000 give 0, raised to 1. usableCores() must be
// at least 1, because clamp needs an upper bound no lower than its lower one.
std::size_t linePartsFor(std::size_t rows) {
    const auto cores = std::size_t(usableCores());
    return std::clamp<std::size_t>(rows / kRowsPerPart, 1, std::min(kMaxParts, cores));
}

// `last` is exclusive and `out` needs room for last - first lines. The formatters must share one
// layout, since the line size of the first one places every part.
void buildLines(char* out, const TDataSet& data, std::size_t first, std::size_t last,
                std::span<ReturnLineFormatter> formatters,
                const std::function<void(std::size_t done)>& progress, const QString& fileName) {
    if (formatters.empty())
        throw sdx::Error(QStringLiteral("Arquivo %1: nenhum formatador de linhas.").arg(fileName));
    const std::size_t rows = last - first;
    const std::size_t parts = formatters.size();
    Shared shared{data, out, first, formatters[0].lineBytes(), first};
    auto report = [&] {
        if (progress) progress(shared.done.load(std::memory_order_relaxed));
    };
    // Multiplying before dividing makes boundary(parts) exactly `last`: 10 rows from row 100 in 4
    // parts start at 100, 102, 105 and 107 and end at 110.
    auto boundary = [&](std::size_t p) { return first + rows * p / parts; };

    // Declared after `shared` and `boundary`, so destroyed before them: a future from std::async
    // blocks in its destructor until its thread ends, and the threads use both by reference.
    std::vector<std::future<PartResult>> others;
    std::vector<PartResult> results(parts);
    try {
        for (std::size_t p = 1; p < parts; ++p)
            others.push_back(std::async(std::launch::async, [&, p] {
                return buildPart(shared, formatters[p], boundary(p), boundary(p + 1), [] {});
            }));
        results[0] = buildPart(shared, formatters[0], first, boundary(1), report);
        for (std::size_t p = 1; p < parts; ++p) {
            while (others[p - 1].wait_for(kWaitStep) != std::future_status::ready) report();
            results[p] = others[p - 1].get();
        }
    } catch (...) {
        // A failing progress callback: stop the other parts; the futures wait for them.
        shared.fail(0);
        throw;
    }

    auto failed = std::min_element(
        results.begin(), results.end(),
        [](const PartResult& a, const PartResult& b) { return a.failedRow < b.failedRow; });
    if (failed->failedRow == kNone) return;
    try {
        // Rethrown to learn its type: an Error gets the line number in front, anything else leaves
        // unchanged.
        std::rethrow_exception(failed->error);
    } catch (const Error& e) {
        throw sdx::Error(QStringLiteral("Linha %1 do arquivo %2: %3")
                             .arg(failed->failedRow + 1)
                             .arg(fileName, e.message()));
    }
}

} // namespace sdx
