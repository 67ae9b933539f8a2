// Writes the two text return files from large synthetic data sets and compares the time with
// cp copying the same files. Usage:
//   bench_return_files [--rows N] [--summary-rows N] [--repeat N] [--block-mib N] [--folder DIR]
//                      [--keep] [--shuffled] [--writer-only]
// --writer-only leaves out cp and the lines in memory, whose whole-file buffer would otherwise
// set the process's peak memory.

#include "export/ReturnFileLayout.h"
#include "export/ReturnFileWriter.h"
#include "export/ReturnLines.h"
#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sdx;

namespace {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    // The colon test makes the key match a whole name and not just a prefix. atol() skips the
    // blanks after it and stops at the unit, so "VmRSS:   1234 kB" gives 1234. An unreadable file
    // or an absent key gives -1.
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// fill() indexes these tables with literal moduli, 14 first names, 10 last names and 8 products,
// so a change in a table's length needs the same change there.
const char* const kFirst[] = {"JOSÉ",  "MARIA", "JOÃO",   "ANA",   "ANTÔNIO", "FRANCISCO", "CARLOS",
                              "PAULO", "LUÍS",  "MÁRCIA", "PEDRO", "SÔNIA",   "LUCAS",     "JÚLIA"};
const char* const kLast[] = {"DA SILVA", "DOS SANTOS", "OLIVEIRA",  "SOUZA",  "LIMA",
                             "PEREIRA",  "FERREIRA",   "CONCEIÇÃO", "ARAÚJO", "GONÇALVES"};
const char* const kProducts[] = {"REFEICAO EXECUTIVA", "PRATO FEITO",      "CAFE COM LEITE",
                                 "SUCO NATURAL 300ML", "SOBREMESA DO DIA", "LANCHE NATURAL",
                                 "ÁGUA MINERAL 500ML", "SALADA COMPLETA"};

void addLayoutFields(TDataSet& ds, std::span<const ReturnField> layout, std::size_t rows) {
    for (const ReturnField& rf : layout) {
        // The period is no column of the data set; the writer and the line formatter receive its
        // two dates as arguments.
        if (rf.kind == ReturnFieldKind::Period) continue;
        const TFieldType type = rf.kind == ReturnFieldKind::Number     ? TFieldType::Number
                                : rf.kind == ReturnFieldKind::DateTime ? TFieldType::DateTime
                                                                       : TFieldType::String;
        TField& f = ds.AddField(QString::fromLatin1(rf.column.data(), qsizetype(rf.column.size())),
                                type, int(rf.width));
        // Sized before the first append, at three quarters of the full width: a million rows of a
        // field 40 wide ask for 30,000,000.
        f.reserve(rows, rows * rf.width * 3 / 4);
    }
}

// Fills every text column with plausible values of realistic length; names carry accents.
// The sales come in DTVENDA order, as the server sends them, unless `shuffled`: then the
// index reorders them and the writer reads the columns out of order.
void fill(TDataSet& ds, std::span<const ReturnField> layout, std::size_t rows, bool detailed,
          bool shuffled) {
    // The columns must exist before the loop, which appends one value to each of them for every
    // row and so keeps them the same length.
    addLayoutFields(ds, layout, rows);
    // The fixed seed gives the same data for the same options, so runs can be compared. Adding or
    // reordering a draw changes all the values after it.
    std::mt19937_64 rng(12345);
    char buf[128];
    for (std::size_t i = 0; i < rows; ++i) {
        // Sales pick one of 100,000 consumers at random, so consumers recur. The summary uses the
        // row number, which gives each consumer exactly one row.
        const std::size_t consumer = detailed ? rng() % 100000 : i;
        for (const auto& fp : ds.Fields()) {
            TField& f = *fp;
            const std::string name = f.FieldName.toStdString();
            if (f.DataType == TFieldType::Number) {
                // Quantities run from 1 to 3 and prices from 5.00 to 34.99. Each number column
                // makes its own two draws, so a row's total is not the product of the quantity and
                // price beside it.
                const double qty = double(1 + rng() % 3);
                const double unit = double(500 + rng() % 3000) / 100.0;
                f.appendNumber(name == "QTVENDIDA" ? qty : name == "VRUNIT" ? unit : qty * unit);
            } else if (f.DataType == TFieldType::DateTime) {
                // Sales from 07:00 to 20:00 on each of the 31 days.
                const std::size_t perDay = std::max<std::size_t>(rows / 31 + 1, 1);
                // perDay is always more than rows / 31, so the day never passes 31: a million rows
                // give 32,259 a day, and the last row, 999,999, falls on day 31.
                const int day = 1 + int(i / perDay);
                // 46,800 seconds are the 13 hours of sales. Unshuffled, a day's rows spread evenly
                // and ascend; shuffled, only the time within the day is random, while the days
                // still ascend.
                const std::int64_t second = shuffled ? std::int64_t(rng() % 46800)
                                                     : std::int64_t((i % perDay) * 46800 / perDay);
                // Packs the time as decimal HHMMSS, counted from 07:00: second 23,399 is 6 h 29
                // min 59 s, so t is 132959, and on day 1 the stamp becomes 20240301132959.
                const std::int64_t t =
                    (7 + second / 3600) * 10000 + second / 60 % 60 * 100 + second % 60;
                f.appendStamp(TStamp{(20240300LL + day) * 1000000LL + t});
            } else if (name == "CDFILIAL") {
                f.appendString("0001");
            } else if (name == "NMFILIAL") {
                f.appendString("RESTAURANTE CENTRAL SÃO PAULO");
            } else if (name == "NRINSJURCLIE") {
                f.appendString("11222333000181");
            } else if (name == "NMFANTCLIE") {
                f.appendString("INDÚSTRIA METALÚRGICA EXEMPLO LTDA");
            } else if (name == "CDCONSUMIDOR" || name == "CDIDCONSUMID") {
                // Zero padding to ten digits makes text order equal number order, so the summary
                // rows are already in the order of their index.
                std::snprintf(buf, sizeof buf, "%010zu", consumer);
                f.appendString(buf);
            } else if (name == "NMCONSUMIDOR") {
                // The three indexes act as digits of the consumer number, giving 1,400 different
                // names before they repeat. Consumer 100 takes 2, 7 and 0, JOÃO CONCEIÇÃO DA
                // SILVA, and so does consumer 1,500.
                std::snprintf(buf, sizeof buf, "%s %s %s", kFirst[consumer % 14],
                              kLast[consumer / 14 % 10], kLast[consumer / 140 % 10]);
                f.appendString(buf);
            } else if (name == "CDCCUSCLIE") {
                std::snprintf(buf, sizeof buf, "CC%03zu", consumer % 40);
                f.appendString(buf);
            } else if (name == "NMCCUSCLIE") {
                // Since 40 is even, the consumer's parity is also that of the cost centre code
                // above, so each code keeps a single name.
                f.appendString(consumer % 2 ? "ADMINISTRAÇÃO" : "PRODUÇÃO TURNO A");
            } else if (name == "CDTIPOCONS") {
                f.appendString("01");
            } else if (name == "CDPRODUTO") {
                std::snprintf(buf, sizeof buf, "%06u", unsigned(rng() % 8));
                f.appendString(buf);
            } else if (name == "NMPRODUTO") {
                f.appendString(kProducts[rng() % 8]);
            } else if (name == "NMVERBA") {
                f.appendString("VALE REFEIÇÃO");
            } else if (name == "NMLOCAL") {
                f.appendString("REFEITÓRIO PRINCIPAL");
            } else if (name == "CDCAIXA") {
                std::snprintf(buf, sizeof buf, "%03u", unsigned(1 + rng() % 5));
                f.appendString(buf);
            } else if (name == "CDTIPORECE") {
                f.appendString("001");
            } else {
                // Any other text column gets the row number from 1, a different value in each row.
                std::snprintf(buf, sizeof buf, "%zu", i + 1);
                f.appendString(buf);
            }
        }
    }
    ds.SetIndexFieldNames(detailed ? "DTVENDA" : "CDCONSUMIDOR");
    ds.finishLoad(rows);
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The time includes starting the shell and the programs it runs. A failure is only reported on
// stderr, and the elapsed time is returned all the same.
double timeCommand(const QString& command) {
    QElapsedTimer t;
    t.start();
    if (std::system(command.toLocal8Bit().constData()) != 0)
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
    return seconds(t);
}

// Both figures need at least one run. The copy and in-memory times stay empty with --writer-only,
// so they may be read only when that option is off.
struct Times {
    std::vector<double> runs;
    double best() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        // Sorts a copy, so the runs keep their order. An even count gives the upper of the two
        // middle values: 1, 2, 3, 4 gives 3.
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Starts each timed step with no dirty pages of earlier steps still waiting for the disk.
void settle() { ::sync(); }

} // namespace

int main(int argc, char** argv) {
    std::size_t rows = 1'000'000, summaryRows = 100'000;
    int repeat = 3;
    std::size_t blockBytes = ReturnFileWriter::kBlockBytes;
    QString folder;
    bool keep = false, shuffled = false, writerOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last fails its test and ends in the usage text
        // with exit code 2. The repeat count is raised to at least 1, which the paths and times
        // used after the loop rely on.
        if (a == "--rows" && i + 1 < argc) rows = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--summary-rows" && i + 1 < argc)
            summaryRows = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--block-mib" && i + 1 < argc)
            blockBytes = std::size_t(std::strtod(argv[++i], nullptr) * (1 << 20));
        else if (a == "--folder" && i + 1 < argc) folder = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--keep") keep = true;
        else if (a == "--shuffled") shuffled = true;
        else if (a == "--writer-only") writerOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--rows N] [--summary-rows N] [--repeat N] [--block-mib N] "
                         "[--folder DIR] [--keep] [--shuffled] [--writer-only]\n",
                         argv[0]);
            return 2;
        }
    }
    // The folder chooses which disk is measured. The Xs are replaced by a unique name, and the
    // directory goes with its contents at exit unless --keep is given.
    QTemporaryDir tmp(folder.isEmpty() ? QDir::tempPath() + "/bench-return-XXXXXX"
                                       : folder + "/bench-return-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QString out = tmp.path() + '/';

    TDataSet analytic, summary;
    analytic.Name = "analitico";
    summary.Name = "sintetico";
    fill(analytic, return_layout::kDetailedFields, rows, true, shuffled);
    fill(summary, return_layout::kSummaryFields, summaryRows, false, false);
    // Read once the data sets are loaded, so that their memory can be subtracted from the writer's
    // peak.
    const long rssBefore = statusKiB("VmRSS"), hwmBefore = statusKiB("VmHWM");

    // The writer, as the screen calls it; the files of the run before are removed first, so
    // that no run waits for a free name.
    Times writer, detailedBuilt, secondReading;
    qint64 reports = 0;
    long hwmAfter = 0;
    QStringList paths;
    for (int r = 0; r < repeat; ++r) {
        for (const QString& path : paths) QFile::remove(path);
        settle();
        QElapsedTimer t;
        t.start();
        // The clock is read when a file's lines are built and saved, before the renames: the
        // readings split the run into its steps.
        std::vector<double> readings;
        // The writer calls this once the detailed file is saved and again after the summary file.
        // Both readings count from the start of the run, and at() below depends on there being
        // two.
        auto clock = [&] {
            readings.push_back(seconds(t));
            return QDateTime::currentDateTime();
        };
        try {
            paths =
                ReturnFileWriter(
                    clock, [&](ReturnFileWriter::File, qint64, qint64) { ++reports; }, blockBytes)
                    .write(analytic, summary, QDate(2024, 3, 1), QDate(2024, 3, 31), out);
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        writer.runs.push_back(seconds(t));
        detailedBuilt.runs.push_back(readings.at(0));
        secondReading.runs.push_back(readings.at(1));
        // The high-water mark never falls, so it is read after the first run, before the line
        // buffer further down can raise it.
        if (r == 0) hwmAfter = statusKiB("VmHWM");
    }

    const qint64 detailedBytes = QFileInfo(paths[0]).size();
    const qint64 summaryBytes = QFileInfo(paths[1]).size();
    const double mb = double(detailedBytes + summaryBytes) / 1e6;

    // The single quotes keep paths with spaces whole. The copies land beside the originals, on the
    // same disk.
    const QString copies = QStringLiteral("cp '%1' '%2.cp' && cp '%3' '%4.cp'")
                               .arg(paths[0], paths[0], paths[1], paths[1]);
    // The star stands outside the quotes, since the shell would not expand it inside them.
    const QString removeCopies = QStringLiteral("rm -f '%1'*.cp").arg(out);
    Times cp, cpSync;
    for (int r = 0; r < (writerOnly ? 0 : repeat); ++r) {
        // Removed before every timed copy, so that cp creates new files each time and does not
        // overwrite old ones.
        timeCommand(removeCopies);
        settle();
        cp.runs.push_back(timeCommand(copies));
        timeCommand(removeCopies);
        settle();
        cpSync.runs.push_back(timeCommand(
            copies + QStringLiteral(" && sync '%1.cp' '%2.cp'").arg(paths[0], paths[1])));
    }
    // Clears the last copies too, so --keep leaves only the return files.
    timeCommand(removeCopies);

    // The detailed lines alone, into memory already touched: formatting without saving.
    Times lines;
    if (!writerOnly) {
        ReturnLineFormatter formatter(return_layout::kDetailedFields, analytic, QDate(2024, 3, 1),
                                      QDate(2024, 3, 31));
        std::vector<char> buffer(rows * formatter.lineBytes());
        for (int r = 0; r < repeat; ++r) {
            QElapsedTimer t;
            t.start();
            // Every line has the same length, so line i starts at i times lineBytes().
            // storageRow() turns the index position into the stored row, which makes a shuffled
            // set read out of order.
            for (std::size_t i = 0; i < rows; ++i)
                formatter.write(buffer.data() + i * formatter.lineBytes(), analytic.storageRow(i));
            lines.runs.push_back(seconds(t));
        }
    }

    const double largerKiB = double(std::max(detailedBytes, summaryBytes)) / 1024.0;
    std::printf("rows: %zu analytic%s, %zu summary; files %.1f MB (%lld + %lld bytes); "
                "best and median of %d\n",
                rows, shuffled ? " (out of index order)" : "", summaryRows, mb,
                (long long)detailedBytes, (long long)summaryBytes, repeat);
    // The rate divides the bytes of both files by the best time, so it suits only steps that
    // handle both; the in-memory line below uses the detailed file's bytes alone.
    auto line = [mb](const char* what, const Times& t) {
        std::printf("%-34s %.3f s  %5.0f MB/s   (median %.3f s)\n", what, t.best(), mb / t.best(),
                    t.median());
    };
    line("writer (build, write, fsync):", writer);
    // The summary file's time is the difference of two medians, because the readings are
    // cumulative: 0.80 s and 0.86 s give 0.06 s.
    std::printf("  of which the detailed file built by %zu thread(s) in blocks of %.1f MiB and "
                "saved: %.3f s (median %.3f s), the summary file: %.3f s\n",
                linePartsFor(rows), double(blockBytes) / (1 << 20), detailedBuilt.best(),
                detailedBuilt.median(), secondReading.median() - detailedBuilt.median());
    if (!writerOnly) {
        line("cp of the two files:", cp);
        line("cp + sync of the two files:", cpSync);
        std::printf("%-34s %.3f s  %5.0f MB/s   (median %.3f s)\n",
                    "detailed lines in memory only:", lines.best(),
                    double(detailedBytes) / 1e6 / lines.best(), lines.median());
        std::printf("writer / cp: %.2f   writer / (cp + sync): %.2f\n", writer.best() / cp.best(),
                    writer.best() / cpSync.best());
    }
    // The counter adds up over all runs, so this is the average per run, rounded down.
    std::printf("progress reports: %lld\n", (long long)(reports / repeat));
    std::printf("memory: data sets VmRSS %ld KiB; VmHWM before %ld KiB, after %ld KiB\n", rssBefore,
                hwmBefore, hwmAfter);
    // The peak is measured above the loaded data sets: 900,000 KiB less 860,000 leaves 40,000 KiB,
    // which is 4.9 blocks of 8 MiB.
    std::printf("        peak above the data sets %ld KiB = %.2f x the larger file = %.1f blocks\n",
                hwmAfter - rssBefore, double(hwmAfter - rssBefore) / largerKiB,
                double(hwmAfter - rssBefore) * 1024.0 / double(blockBytes));
    if (keep) std::printf("files kept in %s\n", qPrintable(out));
    return 0;
}
