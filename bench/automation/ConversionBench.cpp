// Spreadsheet conversion benchmark: a detailed return file of N lines converted to a workbook
// by the automation client, against the floor, a bare libxlsxwriter program writing the same
// cells from memory. Every measurement runs in a process of its own so that its peak memory
// (ru_maxrss) is its own.
//
//   sdx-bench-automation [--lines 100000,1000000] [--dir /tmp/sdx-bench-automation] [--repeat 1]
//   sdx-bench-automation generate FILE LINES
//   sdx-bench-automation convert TEXT_FILE WORKBOOK      (prints "seconds peak_kib")
//   sdx-bench-automation floor LINES WORKBOOK            (prints "seconds peak_kib")

#include "SyntheticRows.h"
#include "automation/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <xlsxwriter.h>

using namespace sdx::automation;
using namespace sdx::automation::bench;

namespace {

using Clock = std::chrono::steady_clock;

long peakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

void report(Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.3f %ld\n", seconds, peakKib());
}

int generate(const char* path, std::size_t lines) {
    const SyntheticRows rows;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::string chunk;
    for (std::size_t i = 0; i < lines; ++i) {
        rows.appendLine(chunk, i);
        if (chunk.size() > (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

int convert(const char* textFile, const char* workbook) {
    const auto start = Clock::now();
    try {
        Application excel;
        OpenTextArgs text;
        text.Filename = QString::fromLocal8Bit(textFile);
        for (int column = 1; column <= int(kFields); ++column) {
            const bool number = std::count(std::begin(kNumberFields), std::end(kNumberFields),
                                           std::size_t(column - 1)) > 0;
            text.FieldInfo.push_back({column, number ? xlGeneralFormat : xlTextFormat});
        }
        excel.Workbooks().OpenText(text);
        SaveAsArgs save;
        save.FileName = QString::fromLocal8Bit(workbook);
        excel.ActiveWorkbook().SaveAs(save);
        excel.Disconnect();
        excel.Quit();
    } catch (const AutomationError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    report(start);
    return 0;
}

// The same cells, the same libxlsxwriter options (constant memory, temporary files next to the
// workbook), nothing else: no file to read, no checks beyond the calls' results.
int writeFloor(std::size_t lines, const char* workbook) {
    const SyntheticRows rows;
    const auto start = Clock::now();
    QByteArray folder = QFileInfo(QString::fromLocal8Bit(workbook)).absolutePath().toLocal8Bit();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* book = workbook_new_opt(workbook, &options);
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, "retorno") : nullptr;
    if (!sheet) return 1;
    for (std::size_t r = 0; r < lines; ++r) {
        const auto row = lxw_row_t(r);
        for (std::size_t f = 0; f < kFields; ++f) {
            lxw_error e;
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
    if (workbook_close(book) != LXW_NO_ERROR) return 1;
    report(start);
    return 0;
}

struct Measure {
    double seconds = 0;
    long peakKib = 0;
};

// Runs this program in `mode` in a child process; the best time of `repeat` runs and the
// highest peak.
Measure child(const QStringList& args, int repeat) {
    Measure best{1e300, 0};
    for (int i = 0; i < repeat; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), args);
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
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lines")) lineCounts = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--dir")) dir = args[i + 1];
        else if (args[i] == QLatin1String("--repeat")) repeat = std::max(1, args[i + 1].toInt());
    }
    QDir().mkpath(dir);
    std::printf("%10s %12s %12s %8s %14s %14s %12s\n", "lines", "convert s", "floor s", "ratio",
                "convert KiB", "floor KiB", "text MiB");
    for (const QString& count : lineCounts) {
        const QString text = dir + QStringLiteral("/retorno-%1.txt").arg(count);
        const QString out = dir + QStringLiteral("/retorno-%1.xlsx").arg(count);
        child({QStringLiteral("generate"), text, count}, 1);
        const Measure c = child({QStringLiteral("convert"), text, out}, repeat);
        const Measure f = child({QStringLiteral("floor"), count, out}, repeat);
        std::printf("%10s %12.2f %12.2f %8.3f %14ld %14ld %12.1f\n", qPrintable(count), c.seconds,
                    f.seconds, c.seconds / f.seconds, c.peakKib, f.peakKib,
                    double(QFileInfo(text).size()) / (1 << 20));
        std::fflush(stdout);
        QFile::remove(out);
        QFile::remove(text);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("generate") && args.size() == 3) {
        const auto start = Clock::now();
        const int rc = generate(argv[2], std::strtoull(argv[3], nullptr, 10));
        if (rc == 0) report(start);
        return rc;
    }
    if (mode == QLatin1String("convert") && args.size() == 3) return convert(argv[2], argv[3]);
    if (mode == QLatin1String("floor") && args.size() == 3)
        return writeFloor(std::strtoull(argv[2], nullptr, 10), argv[3]);
    return drive(args);
}
