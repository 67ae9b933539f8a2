// Spreadsheet conversion benchmark: a detailed return file of N lines converted to a workbook
// by the automation client with 1, 2, 4 and all workers, against the floor (a bare
// libxlsxwriter program writing the same cells from memory) and against copying the text file
// (the speed of the disk). Also the sheet XML formatter alone on one thread, against the same
// XML written with snprintf. Every measurement runs in a process of its own so that its peak
// memory (ru_maxrss) is its own.
//
//   sdx-bench-automation [--lines 100000,1000000] [--dir /tmp/sdx-bench-automation] [--repeat 1]
//   sdx-bench-automation generate FILE LINES
//   sdx-bench-automation convert TEXT_FILE WORKBOOK WORKERS fast|small (prints "seconds peak_kib")
//   sdx-bench-automation floor LINES WORKBOOK            (prints "seconds peak_kib")
//   sdx-bench-automation copy FROM TO                    (prints "seconds peak_kib")
//   sdx-bench-automation format TEXT_FILE fast|printf    (prints "seconds peak_kib")

#include "SyntheticRows.h"
#include "automation/Application.h"
#include "automation/GeneralNumber.h"
#include "automation/SheetXml.h"
#include "automation/TextBlockReader.h"
#include "framework/Cp1252.h"
#include "framework/UsableCores.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

using namespace sdx::automation;
using namespace sdx::automation::bench;

namespace {

using Clock = std::chrono::steady_clock;

// The kernel keeps ru_maxrss as a high-water mark for the whole life of the process, so the figure
// also covers memory taken before the clock starts, such as the row patterns in writeFloor().
long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Prints the single stdout line that child() parses with sscanf, so the format here and the one
// there must change together, and a mode must print nothing else on stdout before it.
void report(Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.3f %ld\n", seconds, peakKib());
}

// Row i gets the same cells here as row i in writeFloor(), because both take them from
// SyntheticRows. Lines gather in one chunk that is written and emptied, so memory does not grow
// with the line count.
int generate(const char* path, std::size_t lines) {
    const SyntheticRows rows;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::string chunk;
    for (std::size_t i = 0; i < lines; ++i) {
        rows.appendLine(chunk, i);
        // The size is tested after a line is added, so a chunk passes 1 MiB by at most one line.
        // By kWidths a line is 473 bytes of fields, 22 semicolons and CR LF, 497 in all, which
        // makes about 2,110 lines per write.
        if (chunk.size() > (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    // fclose() writes out what stdio still buffers, so an error there shows only in its result; a
    // nonzero code makes child() end the whole run.
    return std::fclose(f) == 0 ? 0 : 1;
}

// Shared by convert() and format(), so both read the file with the same column types.
OpenTextArgs openText(const char* textFile) {
    OpenTextArgs text;
    text.Filename = QString::fromLocal8Bit(textFile);
    // FieldInfo counts columns from 1 and kNumberFields from 0, hence the minus one: column 13
    // looks up 12 and becomes general, column 12 looks up 11 and stays text.
    for (int column = 1; column <= int(kFields); ++column) {
        const bool number = std::count(std::begin(kNumberFields), std::end(kNumberFields),
                                       std::size_t(column - 1)) > 0;
        text.FieldInfo.push_back({column, number ? xlGeneralFormat : xlTextFormat});
    }
    return text;
}

// The clock starts before the application object exists, so its start-up counts as well as the
// import and the save. On an AutomationError nothing is printed on stdout and the code 1 stops the
// driver.
int convert(const char* textFile, const char* workbook, unsigned workers, bool small) {
    const auto start = Clock::now();
    try {
        Application excel(nullptr, xlsxBackendFactory({.compression = small ? Compression::Small
                                                                            : Compression::Fast,
                                                       .workers = workers}));
        excel.Workbooks().OpenText(openText(textFile));
        SaveAsArgs save;
        save.FileName = QString::fromLocal8Bit(workbook);
        excel.ActiveWorkbook().SaveAs(save);
        excel.Disconnect();
        excel.Quit();
    } catch (const AutomationError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reported outside the try block, after excel has been destroyed, so the time its destructor
    // takes is included.
    report(start);
    return 0;
}

// The same cells, the same libxlsxwriter options (constant memory, temporary files next to the
// workbook), nothing else: no file to read, no checks beyond the calls' results.
int writeFloor(std::size_t lines, const char* workbook) {
    // Built before the clock starts, so making the patterns is not timed, though looking up the
    // cells is.
    const SyntheticRows rows;
    const auto start = Clock::now();
    // options.tmpdir only borrows this pointer, so the bytes need a named, writable variable that
    // lives past workbook_new_opt(). A bare name such as out.xlsx resolves to the current
    // directory.
    QByteArray folder = QFileInfo(QString::fromLocal8Bit(workbook)).absolutePath().toLocal8Bit();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* book = workbook_new_opt(workbook, &options);
    // A null book gives a null sheet, so the one test below covers both failures.
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, "retorno") : nullptr;
    if (!sheet) return 1;
    // In constant memory mode libxlsxwriter flushes a row once a later one begins and can't go
    // back to it, so rows must stay in the outer loop and ascend.
    for (std::size_t r = 0; r < lines; ++r) {
        const auto row = lxw_row_t(r);
        for (std::size_t f = 0; f < kFields; ++f) {
            lxw_error e;
            // The counter is taken from the row number and not from a pattern: with the default
            // 997 patterns, rows 0 and 997 share theirs and differ only in this field.
            if (f == kCounterField)
                e = worksheet_write_string(sheet, row, lxw_col_t(f),
                                           SyntheticRows::counter(r).c_str(), nullptr);
            else if (std::count(std::begin(kNumberFields), std::end(kNumberFields), f))
                e = worksheet_write_number(sheet, row, lxw_col_t(f), rows.number(r, f), nullptr);
            else
                e = worksheet_write_string(sheet, row, lxw_col_t(f), rows.utf8Field(r, f).c_str(),
                                           nullptr);
            if (e) return 1;
        }
    }
    // Closing assembles and compresses the final zip, a large share of the work, so the time is
    // read only after it succeeds.
    if (workbook_close(book) != LXW_NO_ERROR) return 1;
    report(start);
    return 0;
}

// What `cp` does: the file's bytes read and written once, then flushed to disk like the save.
int copy(const char* from, const char* to) {
    const auto start = Clock::now();
    QFile in(QString::fromLocal8Bit(from)), out(QString::fromLocal8Bit(to));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return 1;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
        // A negative count is a read error and zero the end of the file. A short read needs no
        // special case, since exactly n bytes are written.
        if (n < 0) return 1;
        if (n == 0) break;
        if (out.write(buffer.data(), n) != n) return 1;
    }
    // flush() hands QFile's own buffer to the kernel and fsync() waits for the disk. In the other
    // order the last buffered bytes would escape the wait.
    if (!out.flush() || ::fsync(out.handle()) != 0) return 1;
    out.close();
    report(start);
    return 0;
}

// The XML of the rows with printf-style calls: what a writer built on snprintf does per cell
// (escaping done as cheaply as the fast formatter's, so only the formatting differs).
void formatWithPrintf(std::string_view lines, const TextImport& import, std::string& out) {
    FieldSplitter splitter(import);
    std::string escaped;
    char cell[1 << 16];
    std::uint64_t row = 0;
    std::size_t at = 0;
    while (at < lines.size()) {
        // A last line without a line feed ends at the end of the block. For "a;b;" with CR LF, end
        // is 5, stop is 4 and the next line starts at 6, so the splitter sees neither CR nor LF.
        std::size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        std::size_t stop = end;
        if (stop > at && lines[stop - 1] == '\r') --stop;
        ++row;
        int n = std::snprintf(cell, sizeof cell, "<row r=\"%llu\">", (unsigned long long)row);
        out.append(cell, std::size_t(n));
        splitter.forEachField(
            lines.substr(at, stop - at), [&](std::size_t column, std::string_view value) {
                // An empty field writes no cell. The gap is harmless because every cell written
                // carries its own reference.
                if (value.empty()) return;
                char name[4] = {};
                // Column letters are base 26 without a zero, hence the c - 1 at each step, and
                // come out last letter first. Column 27 gives c = 28, then B, then A, reversed to
                // AB. At most three letters are stored, so the fourth byte stays the terminator.
                for (std::size_t c = column + 1, i = 0; c > 0 && i < 3; c = (c - 1) / 26, ++i)
                    name[i] = char('A' + (c - 1) % 26);
                std::reverse(name, name + std::strlen(name));
                // A general column whose text does not parse as a number falls through and is
                // written as text.
                if (import.typeOf(column) == TextImport::ColumnType::General)
                    if (const auto number = parseGeneralNumber(value)) {
                        n = std::snprintf(cell, sizeof cell, "<c r=\"%s%llu\"><v>%.16G</v></c>",
                                          name, (unsigned long long)row, *number);
                        out.append(cell, std::size_t(n));
                        return;
                    }
                escaped.clear();
                // Bytes below 0x80 are the same in Windows-1252 and UTF-8, but higher ones must be
                // converted: 0xE9 (é) becomes C3 A9. Copied unchanged, they would make the XML
                // invalid UTF-8.
                for (const char c : value) {
                    if (c == '&') escaped += "&amp;";
                    else if (c == '<') escaped += "&lt;";
                    else if (c == '>') escaped += "&gt;";
                    else if (std::uint8_t(c) >= 0x80)
                        escaped += QString(QChar(char16_t(sdx::cp1252::toUnicode(std::uint8_t(c)))))
                                       .toStdString();
                    else escaped += c;
                }
                n = std::snprintf(cell, sizeof cell,
                                  "<c r=\"%s%llu\" t=\"inlineStr\"><is><t>%s</t></is></c>", name,
                                  (unsigned long long)row, escaped.c_str());
                out.append(cell, std::size_t(n));
            });
        out += "</row>";
        // Skips the line feed. When none was found this lands one past the end, which also stops
        // the loop.
        at = end + 1;
    }
}

// Formats the whole file's rows on one thread, block by block as the writer does, and drops
// the XML; prints the time and, on stderr, the XML's size.
int format(const char* textFile, bool withPrintf) {
    // Checked before the clock starts, so only reading and formatting are timed.
    const TextImport import = checkOpenText(openText(textFile));
    const auto start = Clock::now();
    TextBlockReader reader(import.path);
    SheetRowsFormatter formatter(import);
    XmlBuffer xml;
    std::string printed;
    std::vector<char> block;
    // row is the sheet row of the block's first line, counted from 1. It advances by the reader's
    // line count, so the fast formatter's numbering runs on from block to block.
    std::uint64_t row = 1, bytes = 0;
    while (const std::uint64_t count = reader.next(block, kDefaultBlockBytes)) {
        const std::string_view lines(block.data(), block.size());
        if (withPrintf) {
            printed.clear();
            formatWithPrintf(lines, import, printed);
            bytes += printed.size();
        } else {
            xml.clear();
            formatter.formatRows(lines, row, row, xml);
            bytes += xml.view().size();
        }
        row += count;
    }
    // Goes to stderr because stdout belongs to report(); child() forwards stderr to the terminal.
    std::fprintf(stderr, "%s: %.1f MiB of XML\n", withPrintf ? "printf" : "fast",
                 double(bytes) / (1 << 20));
    report(start);
    return 0;
}

// Holds one parsed report line, or child()'s summary of several, where the two values may come
// from different runs: 2.0 s with 300 KiB and 2.4 s with 350 KiB give 2.0 s and 350 KiB.
struct Measure {
    double seconds = 0;
    long peakKib = 0;
};

// Runs this program in `mode` in a child process; the best time of `repeat` runs and the
// highest peak.
Measure child(const QStringList& args, int repeat) {
    // The huge start value loses to the first real time. It would be returned as it is for a
    // repeat of zero, which drive() rules out by raising the option to at least 1.
    Measure best{1e300, 0};
    for (int i = 0; i < repeat; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), args);
        // The -1 removes the default limit of 30 seconds, which a large conversion could pass.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(args.join(QLatin1Char(' '))));
            std::exit(1);
        }
        Measure m;
        if (std::sscanf(p.readAllStandardOutput().constData(), "%lf %ld", &m.seconds, &m.peakKib) !=
            2)
            std::exit(1);
        best.seconds = std::min(best.seconds, m.seconds);
        best.peakKib = std::max(best.peakKib, m.peakKib);
    }
    return best;
}

int drive(const QStringList& args) {
    QStringList lineCounts = {QStringLiteral("100000"), QStringLiteral("1000000")};
    QString dir = QStringLiteral("/tmp/sdx-bench-automation");
    int repeat = 1;
    // Options are read in name and value pairs. An unknown name is skipped with its value, a last
    // name without a value is ignored, and a repeat count that is not a number becomes 1.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lines")) lineCounts = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--dir")) dir = args[i + 1];
        else if (args[i] == QLatin1String("--repeat")) repeat = std::max(1, args[i + 1].toInt());
    }
    QDir().mkpath(dir);
    const QString all = QString::number(sdx::usableCores());
    std::printf("%-26s %10s %10s %12s %12s %10s\n", "run", "lines", "seconds", "x floor",
                "peak MiB", "file MiB");
    for (const QString& count : lineCounts) {
        const QString text = dir + QStringLiteral("/retorno-%1.txt").arg(count);
        const QString out = dir + QStringLiteral("/retorno-%1.xlsx").arg(count);
        child({QStringLiteral("generate"), text, count}, 1);
        // Prints one table row, with the time as a multiple of the floor: 0.50 s against 2.00 s
        // shows 0.250. A floor of zero prints 1 instead of dividing by it, and an empty file name
        // shows a size of 0.
        const auto line = [&](const char* name, const Measure& m, double floorSeconds,
                              const QString& file) {
            std::printf("%-26s %10s %10.2f %12.3f %12.1f %10.1f\n", name, qPrintable(count),
                        m.seconds, floorSeconds > 0 ? m.seconds / floorSeconds : 1.0,
                        double(m.peakKib) / 1024, double(QFileInfo(file).size()) / (1 << 20));
            std::fflush(stdout);
        };
        // Measured first because every other row for this line count is divided by its time.
        const Measure floor = child({QStringLiteral("floor"), count, out}, repeat);
        line("libxlsxwriter floor", floor, floor.seconds, out);
        const QString copied = dir + QStringLiteral("/copia-%1.txt").arg(count);
        line("cp of the text file", child({QStringLiteral("copy"), text, copied}, repeat),
             floor.seconds, copied);
        // Only now, since line() reads the copy's size from the disk.
        QFile::remove(copied);
        line("format XML, 1 thread",
             child({QStringLiteral("format"), text, QStringLiteral("fast")}, repeat), floor.seconds,
             QString());
        line("printf XML, 1 thread",
             child({QStringLiteral("format"), text, QStringLiteral("printf")}, repeat),
             floor.seconds, QString());
        for (const QString& workers :
             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), all}) {
            // Kept in a variable because line() receives a bare pointer into these bytes.
            const QByteArray name = QStringLiteral("ISA-L 1, %1 workers").arg(workers).toUtf8();
            line(name.constData(),
                 child({QStringLiteral("convert"), text, out, workers, QStringLiteral("fast")},
                       repeat),
                 floor.seconds, out);
        }
        for (const QString& workers : {QStringLiteral("2"), all}) {
            const QByteArray name = QStringLiteral("zlib 6, %1 workers").arg(workers).toUtf8();
            line(name.constData(),
                 child({QStringLiteral("convert"), text, out, workers, QStringLiteral("small")},
                       repeat),
                 floor.seconds, out);
        }
        // Removed before the next line count, so the files of different sizes never take up disk
        // space together.
        QFile::remove(out);
        QFile::remove(text);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // child() needs this object to find the path of the running program.
    QCoreApplication app(argc, argv);
    // Dropping the program name shifts the indexes by one: args[1] is argv[2]. The modes take file
    // names from argv, as the raw local bytes they decode themselves.
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("generate") && args.size() == 3) {
        const auto start = Clock::now();
        const int rc = generate(argv[2], std::strtoull(argv[3], nullptr, 10));
        if (rc == 0) report(start);
        return rc;
    }
    if (mode == QLatin1String("convert") && args.size() == 5)
        return convert(argv[2], argv[3], unsigned(std::strtoul(argv[4], nullptr, 10)),
                       args[4] == QLatin1String("small"));
    if (mode == QLatin1String("copy") && args.size() == 3) return copy(argv[2], argv[3]);
    if (mode == QLatin1String("format") && args.size() == 3)
        return format(argv[2], args[2] == QLatin1String("printf"));
    if (mode == QLatin1String("floor") && args.size() == 3)
        return writeFloor(std::strtoull(argv[2], nullptr, 10), argv[3]);
    // Anything that is not a mode with its exact number of arguments is taken as the driver's
    // options.
    return drive(args);
}
