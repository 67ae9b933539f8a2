/*
 * Runs the writer of the two return files, detailed and summary, over small datasets and checks
 * the bytes, names, progress reports and errors that come out. A test loads `analytic` and
 * `summary`, starts the writer, often through the fixture's write(), and reads the result back
 * from a temporary folder or a buffer. Lines have a fixed size, 497 bytes detailed and 386
 * summary, so the helpers find lines and fields by counting bytes instead of searching for
 * separators. The failure tests share one rule: a run that ends in an error leaves no file of its
 * own and does not touch files that were there before.
 */
#include "ReturnTestData.h"

#include "export/ReturnFileWriter.h"
#include "framework/Cp1252.h"
#include "framework/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace sdx;
using namespace sdx::test;
using sdx::return_layout::kDetailedFields;
using sdx::return_layout::kSummaryFields;

namespace {

// The period is printed in the lines themselves: detailed field 16 and summary field 13 both read
// "01/03/2024 31/03/2024".
const QDate kStart(2024, 3, 1);
const QDate kEnd(2024, 3, 31);
// The default clock stands still at this moment, which gives file names ending in
// _05032024_142530. A test that needs a second free name has to pass a clock that moves.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 25, 30));

// GoogleTest builds a new fixture object for each test, so the folder, both datasets and the block
// size start fresh and nothing carries over from one test to the next.
class ReturnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The slash at the end is needed: the expected paths are this text with the file name put
        // straight after it.
        folder = dir.path() + QLatin1Char('/');
    }
    // Uses the fixture's datasets, folder and block size as they are at the time of the call, so a
    // test changes `folder` or `blockBytes` first and calls this afterwards. Returns the paths,
    // detailed file first.
    QStringList write(
        ReturnFileWriter::Clock clock = [] { return kNow; },
        ReturnFileWriter::Progress progress = {}) {
        return ReturnFileWriter(std::move(clock), std::move(progress), blockBytes)
            .write(analytic, summary, kStart, kEnd, folder);
    }
    // Hidden files are not listed, as QDir::Hidden is not asked for. Names sort by character code,
    // so RETORNOPADRAOSINTETICO_ comes before RETORNOPADRAO_ ("S" is 0x53, "_" is 0x5F).
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString folder;
    TDataSet analytic;
    TDataSet summary;
    std::size_t blockBytes = ReturnFileWriter::kBlockBytes;
};

// Blocks of 4 detailed lines and 5 summary lines: a block holds whole lines only.
constexpr std::size_t kSmallBlock = 4 * return_layout::kDetailedLineBytes + 100;
// With 497 bytes a detailed line, the block is 4 * 497 + 100 = 2088 bytes. That holds 5 summary
// lines of 386 bytes (1930) and leaves 158 over. If a layout changes so that the 5 no longer
// holds, the build stops here, because the row counts in the block tests are chosen around 4 and
// 5.
static_assert(kSmallBlock / return_layout::kSummaryLineBytes == 5);

// The 1-based positions of the ";" after each field.
std::vector<qsizetype> separatorPositions(std::span<const ReturnField> fields) {
    // Each step adds the field's width and one for its separator: widths 4, 30 and 20 give 5, 36
    // and 57. Being 1-based, a position needs 1 taken off before it indexes a line.
    std::vector<qsizetype> out;
    qsizetype pos = 0;
    for (const ReturnField& f : fields) out.push_back(pos += qsizetype(f.width) + 1);
    return out;
}

// Field `index` (1-based) of a line.
QByteArray fieldOf(const QByteArray& line, std::span<const ReturnField> fields, int index) {
    // Skips the fields before `index` together with their separators: field 1 starts at byte 0,
    // field 2 at byte 5 after a width of 4. The separator is not part of the result, but the
    // blanks that fill the field are.
    qsizetype pos = 0;
    for (int i = 1; i < index; ++i) pos += qsizetype(fields[i - 1].width) + 1;
    return line.mid(pos, qsizetype(fields[index - 1].width));
}

// Expects text already in the file's encoding, since it counts bytes: "JOS\xC9" is 4 of them.
QByteArray padded(const QByteArray& text, qsizetype width) {
    return text + QByteArray(width - text.size(), ' ');
}

} // namespace

// One row in each dataset, so each file is a single line and offsets in the file are offsets in
// the line.
TEST_F(ReturnFiles, WorkedExampleByteForByte) {
    load(analytic, kDetailedFields, {exampleSale()});
    load(summary, kSummaryFields, {exampleConsumer()});
    const QStringList paths = write();

    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], folder + "RETORNOPADRAO_05032024_142530.txt");
    EXPECT_EQ(paths[1], folder + "RETORNOPADRAOSINTETICO_05032024_142530.txt");
    const QByteArray detailed = readFile(paths[0]), sintetico = readFile(paths[1]);
    EXPECT_TRUE(sameBytes(detailed, readTestData("detailed_example.txt")));
    EXPECT_TRUE(sameBytes(sintetico, readTestData("summary_example.txt")));
    // A run leaves both datasets behind their last row.
    EXPECT_TRUE(analytic.Eof());
    EXPECT_TRUE(summary.Eof());

    // What the fixtures stand for, field by field.
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 13), "0000001,00");
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 14), "0000012,50");
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 15), "0000012,50");
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 16), "01/03/2024 31/03/2024");
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 20), "05/03/2024 12:31:07");
    EXPECT_EQ(fieldOf(detailed, kDetailedFields, 7), padded("JOS\xC9 DA SILVA", 50));
    EXPECT_EQ(detailed.count(';'), 22);
    // The 22 widths add up to 473, and 21 separators stand between them, so the last separator is
    // at byte 494 and the line ends after 497.
    EXPECT_EQ(detailed.mid(494), ";\r\n");
    EXPECT_EQ(fieldOf(sintetico, kSummaryFields, 11), "0000020,00");
    EXPECT_EQ(fieldOf(sintetico, kSummaryFields, 12), "0000250,00");
    EXPECT_EQ(fieldOf(sintetico, kSummaryFields, 13), "01/03/2024 31/03/2024");
    EXPECT_EQ(sintetico.count(';'), 15);
    EXPECT_EQ(sintetico.mid(383), ";\r\n");
}

TEST_F(ReturnFiles, LinesKeepTheirShapeWhateverTheValues) {
    // Rows given out of order: the file follows the index.
    std::vector<Row> sales;
    // (i * 7) % 28 only takes the values 0, 7, 14 and 21, so the days go 1, 8, 15, 22, 1, 8 and so
    // on. Storage order is therefore never time order, and the index has work to do.
    for (int i = 0; i < 40; ++i) {
        Row r = exampleSale();
        r["DTVENDA"] = stamp(2024, 3, 1 + (i * 7) % 28, i % 24, i % 60, (i * 13) % 60);
        // The coupon number equals the row's place in `sales` and occurs once, which lets
        // lineOfCoupon find a row again after sorting.
        r["NRCUPOM"] = std::to_string(i);
        r["NMCONSUMIDOR"] =
            i % 3 ? "CONCEIÇÃO ÁVILA DE JESUS MÜLLER ÑANDÚ ÔÕ ÊÉÍÓÚ ÇÇÇÇÇÇÇÇÇÇÇÇ" : "JOAO";
        r["VRUNIT"] = i * 1.5;
        sales.push_back(std::move(r));
    }
    sales[5]["NMPRODUTO"] = "PRATO; \"DO CHEF\"";
    sales[6]["NMPRODUTO"] = Value{}; // null text
    sales[6]["QTVENDIDA"] = Value{}; // null number
    sales[6]["NMLOCAL"] = "\xC5\x81\xC3\xB3"
                          "dz \xF0\x9F\x8D\xB2 \xE2\x82\xAC"; // Łódz 🍲 €
    sales[6]["NMVERBA"] = "CAFE\xCC\x81";                     // decomposed é
    load(analytic, kDetailedFields, sales, orderedBy("DTVENDA"));
    // Two equal rows under one index key: both must be written, so the summary file is expected to
    // have 2 lines.
    load(summary, kSummaryFields, {exampleConsumer(), exampleConsumer()},
         orderedBy("CDCONSUMIDOR"));
    const QStringList paths = write();

    // Code page bytes accepted in the output. Text left in UTF-8 would show up: "É" would be C3
    // 89, and 89 is not in the set. Characters written as "?" need no entry, as only bytes from
    // 0x80 up are looked up.
    const std::set<unsigned char> allowedHigh = {0xC1, 0xC3, 0xC7, 0xC9, 0xCA, 0xCD, 0xD1, 0xD3,
                                                 0xD4, 0xD5, 0xDA, 0xDC, 0xE9, 0xF3, 0x80};
    struct Expect {
        QString path;
        std::span<const ReturnField> fields;
        qsizetype lines;
    };
    for (const Expect& e :
         {Expect{paths[0], kDetailedFields, 40}, Expect{paths[1], kSummaryFields, 2}}) {
        const QByteArray bytes = readFile(e.path);
        const qsizetype lineBytes = qsizetype(return_layout::returnLineBytes(e.fields));
        // An ASSERT, because the loops below cut and index lines by this size; in a shorter file
        // line[pos - 1] could point past the end.
        ASSERT_EQ(bytes.size(), e.lines * lineBytes) << e.path.toStdString();
        const auto separators = separatorPositions(e.fields);
        for (qsizetype l = 0; l < e.lines; ++l) {
            const QByteArray line = bytes.mid(l * lineBytes, lineBytes);
            EXPECT_TRUE(line.endsWith("\r\n")) << "line " << l + 1;
            for (qsizetype pos : separators)
                EXPECT_EQ(line[pos - 1], ';') << "line " << l + 1 << " position " << pos;
            // The "\r" count leaves out the line's last two bytes while the "\n" count covers the
            // whole line. The sum is 1 only if the closing "\n" is the single line feed and no
            // "\r" stands earlier.
            EXPECT_EQ(line.left(lineBytes - 2).count('\r') + line.count('\n'), 1);
            for (char c : line) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x80) {
                    EXPECT_TRUE(allowedHigh.count(byte))
                        << "byte " << int(byte) << " line " << l + 1;
                }
            }
        }
    }
    EXPECT_EQ(separatorPositions(kDetailedFields)[0], 5);
    EXPECT_EQ(separatorPositions(kDetailedFields)[1], 36);
    EXPECT_EQ(separatorPositions(kDetailedFields)[2], 57);

    // Lines in DTVENDA order: field 20 is "DD/MM/YYYY HH:MM:SS", compare as YYYYMMDDHHMMSS.
    const QByteArray detailed = readFile(paths[0]);
    const qsizetype lineBytes = qsizetype(return_layout::kDetailedLineBytes);
    QByteArray previous;
    for (qsizetype l = 0; l < 40; ++l) {
        const QByteArray t = fieldOf(detailed.mid(l * lineBytes, lineBytes), kDetailedFields, 20);
        // Puts year, month and day in front of the time: "08/03/2024 01:01:13" becomes
        // "2024030801:01:13". The colons sit at the same places in each key, so comparing bytes
        // compares times. Equal neighbours are allowed, and the empty `previous` of the first
        // round is below any key.
        const QByteArray key = t.mid(6, 4) + t.mid(3, 2) + t.left(2) + t.mid(11);
        EXPECT_LE(previous, key) << "line " << l + 1;
        previous = key;
    }

    // The rows with odd values, found by their coupon number.
    auto lineOfCoupon = [&](const char* coupon) {
        for (qsizetype l = 0; l < 40; ++l) {
            const QByteArray line = detailed.mid(l * lineBytes, lineBytes);
            // Compares the whole padded field, so coupon "5" does not match "15" or "35".
            if (fieldOf(line, kDetailedFields, 22) == padded(coupon, 9)) return line;
        }
        // An empty line makes the field comparisons that follow fail instead of reading some other
        // row.
        return QByteArray();
    };
    const QByteArray five = lineOfCoupon("5");
    // The readers' separators inside a name become signs that separate nothing.
    EXPECT_EQ(fieldOf(five, kDetailedFields, 12), padded("PRATO, 'DO CHEF'", 50));
    // Still one separator per field, 22 in all: the ";" typed in the product name must not add a
    // column.
    EXPECT_EQ(five.count(';'), qsizetype(separatorPositions(kDetailedFields).size()));
    EXPECT_EQ(fieldOf(five, kDetailedFields, 14), "0000007,50");
    const QByteArray six = lineOfCoupon("6");
    // A null text gives a blank field, while a null number is written as zero so that the field
    // stays a number.
    EXPECT_EQ(fieldOf(six, kDetailedFields, 12), QByteArray(50, ' '));
    EXPECT_EQ(fieldOf(six, kDetailedFields, 13), "0000000,00");
    // "Ł" and the emoji each become one "?", although they take two and four bytes in UTF-8; "ó"
    // and "€" have their own bytes in the code page.
    EXPECT_EQ(fieldOf(six, kDetailedFields, 18), padded("?\xF3"
                                                        "dz ? \x80",
                                                        40));
    EXPECT_EQ(fieldOf(six, kDetailedFields, 17), padded("CAF\xC9", 40));
    // A name longer than its field is cut on the encoded bytes.
    EXPECT_EQ(fieldOf(lineOfCoupon("1"), kDetailedFields, 7),
              "CONCEI\xC7\xC3O \xC1VILA DE JESUS M\xDCLLER \xD1"
              "AND\xDA \xD4\xD5 \xCA\xC9\xCD\xD3\xDA "
              "\xC7\xC7\xC7");
}

// The layout decides how a value is written, not the column's type. The number 12 in a text field
// becomes "12" with blanks and no decimals, the text "2.5" in an amount field becomes 0000002,50,
// and a date and time in a text field is spelled out like the sale time.
TEST_F(ReturnFiles, ColumnsOfAnotherTypeAreConverted) {
    Row sale = exampleSale();
    sale["CDFILIAL"] = 12.0;
    sale["QTVENDIDA"] = "2.5";
    sale["DTVENDA"] = "2024-03-05T12:31:07";
    sale["NMLOCAL"] = stamp(2024, 3, 5, 8, 0, 0);
    load(analytic, kDetailedFields, {sale},
         withTypes({{"CDFILIAL", TFieldType::Number},
                    {"QTVENDIDA", TFieldType::String},
                    {"DTVENDA", TFieldType::String},
                    {"NMLOCAL", TFieldType::DateTime}}));
    // No summary rows at all: the run still creates the file, with 0 bytes.
    load(summary, kSummaryFields, {});
    const QByteArray line = readFile(write()[0]);
    EXPECT_EQ(fieldOf(line, kDetailedFields, 1), "12  ");
    EXPECT_EQ(fieldOf(line, kDetailedFields, 13), "0000002,50");
    EXPECT_EQ(fieldOf(line, kDetailedFields, 18), padded("05/03/2024 08:00:00", 40));
    EXPECT_EQ(fieldOf(line, kDetailedFields, 20), "05/03/2024 12:31:07");
    const QString empty = folder + "RETORNOPADRAOSINTETICO_05032024_142530.txt";
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

// Each name reads the clock after its file's lines were built; neither file takes its name
// before both are complete.
TEST_F(ReturnFiles, NamesComeFromTheClockAndBothFilesAppearTogether) {
    load(analytic, kDetailedFields, {exampleSale()});
    load(summary, kSummaryFields, {exampleConsumer()});
    const QString detailedPath = folder + "RETORNOPADRAO_05032024_142530.txt";
    int readings = 0;
    // Starts as true so that the test also fails if the clock is never read a second time.
    bool finalNameBeforeSecondReading = true;
    const QStringList paths = write([&] {
        // `readings` is 1 during the second reading, when the detailed name is already chosen. Its
        // file must not be visible under that name yet.
        if (readings == 1) finalNameBeforeSecondReading = QFile::exists(detailedPath);
        return kNow.addSecs(readings++);
    });
    EXPECT_EQ(readings, 2);
    EXPECT_FALSE(finalNameBeforeSecondReading);
    EXPECT_EQ(paths,
              QStringList({detailedPath, folder + "RETORNOPADRAOSINTETICO_05032024_142531.txt"}));
}

// Two runs within one second (branch 9001, then 0001, into one folder): the second waits for
// the next second, so both runs' files stay.
TEST_F(ReturnFiles, ARunInTheSameSecondTakesTheNextSecond) {
    int readings = 0;
    // The first run uses readings 0 and 1, one per file. The second run's first reading, number 2,
    // still gives 14:25:30, whose name is taken; from number 3 on the clock says 14:25:31. The
    // lambda holds `readings` by reference, so the count goes on across both runs even though
    // write() gets a copy of the lambda.
    auto clock = [&] { return readings++ < 3 ? kNow : kNow.addSecs(1); };
    Row sale = exampleSale(), consumer = exampleConsumer();
    sale["CDFILIAL"] = consumer["CDFILIAL"] = std::string("9001");
    load(analytic, kDetailedFields, {sale});
    load(summary, kSummaryFields, {consumer});
    const QStringList first = write(clock);
    load(analytic, kDetailedFields, {exampleSale()});
    load(summary, kSummaryFields, {exampleConsumer()});
    const QStringList second = write(clock);
    EXPECT_EQ(second, QStringList({folder + "RETORNOPADRAO_05032024_142531.txt",
                                   folder + "RETORNOPADRAOSINTETICO_05032024_142531.txt"}));
    EXPECT_EQ(files(), QStringList({"RETORNOPADRAOSINTETICO_05032024_142530.txt",
                                    "RETORNOPADRAOSINTETICO_05032024_142531.txt",
                                    "RETORNOPADRAO_05032024_142530.txt",
                                    "RETORNOPADRAO_05032024_142531.txt"}));
    EXPECT_TRUE(readFile(first[0]).startsWith("9001;"));
    EXPECT_TRUE(sameBytes(readFile(second[0]), readTestData("detailed_example.txt")));
    EXPECT_TRUE(sameBytes(readFile(second[1]), readTestData("summary_example.txt")));
}

// The summary half fails (a sum that does not fit its 10 positions): no file of the run is
// left, and an older file of the detailed name is as it was.
TEST_F(ReturnFiles, ASummaryFailureLeavesNoFileOfTheRun) {
    load(analytic, kDetailedFields, {exampleSale(), exampleSale()});
    Row consumer = exampleConsumer();
    // 12000000,00 needs 11 positions and the field has 10.
    consumer["VRTOTAL"] = 12000000.0;
    load(summary, kSummaryFields, {consumer});
    const QString older = folder + "RETORNOPADRAO_05032024_142530.txt";
    {
        // The inner block closes the file, so its bytes are on disk before the writer runs.
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older file\r\n");
    }
    int readings = 0;
    try {
        // Readings 0 and 1 give 14:25:30, the next two 14:25:31. The clock has to move on because
        // the older file holds the first name, and a still clock would offer that name each time.
        write([&] { return kNow.addSecs(readings++ / 2); });
        // Unlike FAIL, ADD_FAILURE does not return, so the folder is still checked after it.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Linha 1 do arquivo sintético: O valor 12000000"))
            << e.what();
    }
    EXPECT_EQ(files(), QStringList{"RETORNOPADRAO_05032024_142530.txt"});
    EXPECT_EQ(readFile(older), QByteArray("older file\r\n"));
}

// The same bytes reach any device: the writer does not need a file.
TEST_F(ReturnFiles, WritesIntoAnyDevice) {
    load(analytic, kDetailedFields, {exampleSale()});
    load(summary, kSummaryFields, {exampleConsumer()});
    QBuffer detailed, sintetico;
    // The caller opens the devices; this form of write() takes no folder and leaves the test's
    // folder empty.
    detailed.open(QIODevice::WriteOnly);
    sintetico.open(QIODevice::WriteOnly);
    ReturnFileWriter().write(analytic, summary, kStart, kEnd, detailed, sintetico);
    EXPECT_TRUE(sameBytes(detailed.data(), readTestData("detailed_example.txt")));
    EXPECT_TRUE(sameBytes(sintetico.data(), readTestData("summary_example.txt")));
    EXPECT_TRUE(analytic.Eof());
    EXPECT_TRUE(files().isEmpty());

    QBuffer closed;
    try {
        // This buffer was never opened, so it takes no bytes. A device has no path, and the
        // message calls the file "detalhado" instead.
        ReturnFileWriter().write(analytic, summary, kStart, kEnd, closed, sintetico);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Não foi possível gravar o arquivo \"detalhado\": "))
            << e.what();
    }
}

TEST_F(ReturnFiles, ProgressCountsEachFileWithItsOwnTotal) {
    load(analytic, kDetailedFields, std::vector<Row>(10000, exampleSale()));
    load(summary, kSummaryFields, std::vector<Row>(300, exampleConsumer()));
    using File = ReturnFileWriter::File;
    std::vector<std::tuple<File, qint64, qint64>> calls;
    write([] { return kNow; },
          [&](File file, qint64 done, qint64 total) { calls.emplace_back(file, done, total); });
    // At least a first and a last report for each file; how many come between them is left open.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), std::make_tuple(File::Detailed, qint64(0), qint64(10000)));
    EXPECT_EQ(calls.back(), std::make_tuple(File::Summary, qint64(300), qint64(300)));
    const auto firstSummary = std::find_if(
        calls.begin(), calls.end(), [](const auto& c) { return std::get<0>(c) == File::Summary; });
    ASSERT_NE(firstSummary, calls.end());
    // The detailed file reports its full count before the summary starts again from 0 with its own
    // total.
    EXPECT_EQ(*std::prev(firstSummary),
              std::make_tuple(File::Detailed, qint64(10000), qint64(10000)));
    EXPECT_EQ(*firstSummary, std::make_tuple(File::Summary, qint64(0), qint64(300)));
    // Within one file the count may repeat but never go back. The step from one file to the other
    // is left out, since there it drops from 10000 to 0.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (std::get<0>(calls[i - 1]) == std::get<0>(calls[i])) {
            EXPECT_LE(std::get<1>(calls[i - 1]), std::get<1>(calls[i]));
        }
    }
}

TEST_F(ReturnFiles, AnExceptionFromTheProgressEndsTheRunWithNoFile) {
    load(analytic, kDetailedFields, std::vector<Row>(10000, exampleSale()));
    load(summary, kSummaryFields, std::vector<Row>(300, exampleConsumer()));
    using File = ReturnFileWriter::File;
    // Thrown at each file's first and last report: the last comes before any rename.
    for (const auto& [file, atEnd] : {std::pair{File::Detailed, false},
                                      {File::Detailed, true},
                                      {File::Summary, false},
                                      {File::Summary, true}}) {
        // Hides the fixture's `folder`: each round gets an empty folder, so leftovers of one round
        // cannot be mistaken for those of another.
        QTemporaryDir folder;
        struct Stop {};
        EXPECT_THROW(
            ReturnFileWriter([] { return kNow; },
                             [&, file = file, atEnd = atEnd](File f, qint64 done, qint64 total) {
                                 // Stop is not derived from Error, and EXPECT_THROW asks for
                                 // exactly this type, so the writer has to let a foreign exception
                                 // through unchanged.
                                 if (f == file && (atEnd ? done == total : done == 0)) throw Stop{};
                             })
                .write(analytic, summary, kStart, kEnd, folder.path() + "/"),
            Stop);
        // Asks for hidden files too, which files() does not list, so a leftover with a name
        // starting with a dot would also be found.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(ReturnFiles, MissingColumnStopsBeforeAnyFile) {
    for (const char* layout : {"detailed", "summary"}) {
        SCOPED_TRACE(layout);
        const bool inSummary = std::string(layout) == "summary";
        // The message begins with the dataset's Name, so both datasets get one.
        analytic.Name = "qryAnalitico";
        load(analytic, kDetailedFields, {exampleSale()}, without(inSummary ? "" : "NRCUPOM"));
        TDataSet fresh;
        fresh.Name = "qrySintetico";
        load(fresh, kSummaryFields, {exampleConsumer()}, without(inSummary ? "NMLOCAL" : ""));
        try {
            ReturnFileWriter([] { return kNow; }).write(analytic, fresh, kStart, kEnd, folder);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // In the second round the detailed data is complete and only the summary lacks a
            // column. The folder must still stay empty, so the columns of both datasets have to be
            // checked before the first file appears.
            EXPECT_EQ(e.message(), inSummary ? "qrySintetico: campo 'NMLOCAL' não encontrado."
                                             : "qryAnalitico: campo 'NRCUPOM' não encontrado.");
        }
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(ReturnFiles, ValueThatDoesNotFitNamesTheLineAndWritesNothing) {
    Row big = exampleSale();
    big["VRTOTAL"] = 12345678.0;
    load(analytic, kDetailedFields, {exampleSale(), big});
    load(summary, kSummaryFields, {exampleConsumer()});
    try {
        write();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Linha 2 do arquivo detalhado: ")) << e.what();
        EXPECT_TRUE(e.message().contains("VRTOTAL")) << e.what();
        EXPECT_TRUE(e.message().contains("12345678")) << e.what();
    }
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ReturnFiles, FolderThatDoesNotExistGivesThePathAndTheReason) {
    load(analytic, kDetailedFields, {exampleSale()});
    load(summary, kSummaryFields, {exampleConsumer()});
    folder = dir.path() + "/nao-existe/";
    try {
        write();
        FAIL() << "no error";
    } catch (const Error& e) {
        // The path in the message is the final name the user would look for, followed by the
        // reason in Portuguese and the system's own text.
        EXPECT_EQ(e.message(), "Não foi possível gravar o arquivo \"" + folder +
                                   "RETORNOPADRAO_05032024_142530.txt\": arquivo ou pasta "
                                   "inexistente (No such file or directory)")
            << e.what();
    }
}

// A line break inside a name: 20 rows still give exactly 20 lines of the same width.
TEST_F(ReturnFiles, ALineBreakInANameKeepsOneLinePerRow) {
    Row sale = exampleSale();
    sale["NMCONSUMIDOR"] = std::string("Linha1\r\nLinha2\tfim");
    load(analytic, kDetailedFields, std::vector<Row>(20, sale));
    load(summary, kSummaryFields, {exampleConsumer()});
    const QByteArray detailed = readFile(write()[0]);
    EXPECT_EQ(detailed.count("\r\n"), 20);
    EXPECT_EQ(detailed.size(), 20 * 497);
    // 495 bytes are the first line without its line end. "\r", "\n" and "\t" each become one
    // blank, which keeps the width: two blanks after Linha1, one before fim.
    EXPECT_EQ(fieldOf(detailed.left(495), kDetailedFields, 7), padded("Linha1  Linha2 fim", 50));
}

// Files written in blocks are the files written in one block, whatever the rows left for the
// last block: none, 1, a block less one, a block, a block and one, several blocks. Times out
// of storage order, so that each block reads its rows through the index.
TEST_F(ReturnFiles, BlocksGiveTheSameFilesAsOneBlock) {
    // The limits differ per file: 4 rows fill a detailed block and are one short of a summary
    // block, 5 fill a summary block, 6 go one over. 14 rows make detailed blocks of 4, 4, 4 and 2
    // and summary blocks of 5, 5 and 4.
    for (int rows : {0, 1, 3, 4, 5, 6, 14}) {
        SCOPED_TRACE(rows);
        std::vector<Row> sales, consumers;
        for (int i = 0; i < rows; ++i) {
            Row sale = exampleSale(), consumer = exampleConsumer();
            // The minutes wrap at row 9 (63 % 60 = 3), so with 14 rows, row 9 at 12:03:09 belongs
            // between rows 0 and 1, and the first block needs rows from the end of storage.
            sale["DTVENDA"] = stamp(2024, 3, 5, 12, (i * 7) % 60, i);
            sale["NRCUPOM"] = std::to_string(i);
            sale["NMCONSUMIDOR"] = i % 2 ? "CONCEIÇÃO ÁVILA" : "JOAO";
            consumer["CDCONSUMIDOR"] = std::to_string(1000 - i);
            consumer["VRTOTAL"] = i * 0.25;
            sales.push_back(std::move(sale));
            consumers.push_back(std::move(consumer));
        }
        load(analytic, kDetailedFields, sales, orderedBy("DTVENDA"));
        load(summary, kSummaryFields, consumers, orderedBy("CDCONSUMIDOR"));
        // Runs the writer on the loaded data without reloading it. Each run leaves the datasets at
        // their end, so the comparisons also depend on write() starting from the first row again.
        auto intoBuffers = [&](std::size_t block) {
            QBuffer detailed, sintetico;
            detailed.open(QIODevice::WriteOnly);
            sintetico.open(QIODevice::WriteOnly);
            ReturnFileWriter({}, {}, block)
                .write(analytic, summary, kStart, kEnd, detailed, sintetico);
            return std::make_pair(detailed.data(), sintetico.data());
        };
        const auto whole = intoBuffers(ReturnFileWriter::kBlockBytes);
        // Checks the reference itself, since two results that both lack lines would compare equal.
        ASSERT_EQ(whole.first.size(), rows * qsizetype(return_layout::kDetailedLineBytes));
        const auto inBlocks = intoBuffers(kSmallBlock);
        EXPECT_TRUE(sameBytes(inBlocks.first, whole.first));
        EXPECT_TRUE(sameBytes(inBlocks.second, whole.second));

        blockBytes = kSmallBlock;
        const QStringList paths = write();
        EXPECT_TRUE(sameBytes(readFile(paths[0]), whole.first));
        EXPECT_TRUE(sameBytes(readFile(paths[1]), whole.second));
        EXPECT_TRUE(analytic.Eof());
        EXPECT_TRUE(summary.Eof());
        // The clock of write() stands still, so the next round asks for the same two names and
        // they must be free by then.
        for (const QString& path : paths) QFile::remove(path);
    }
}

// A value that cannot be written in a later block, while the block before is being written:
// the error names the line of the file, and the run leaves no file and every older file as
// it was.
TEST_F(ReturnFiles, AFailingLineInALaterBlockNamesItsLineAndLeavesNoFile) {
    const QString older = folder + "RETORNOPADRAO_05032024_142530.txt";
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older file\r\n");
    }
    struct Case {
        bool inSummary;
        int line;
        const char* message;
    };
    for (const Case& c : {Case{false, 5, "Linha 5 do arquivo detalhado: "},
                          Case{false, 14, "Linha 14 do arquivo detalhado: "},
                          Case{true, 11, "Linha 11 do arquivo sintético: "}}) {
        SCOPED_TRACE(c.message);
        std::vector<Row> sales(14, exampleSale()), consumers(14, exampleConsumer());
        if (c.inSummary) consumers[std::size_t(c.line - 1)]["VRTOTAL"] = 12000000.0;
        else sales[std::size_t(c.line - 1)]["VRTOTAL"] = 12345678.0;
        // Loaded without an index, so row n of the vector is line n of the file.
        load(analytic, kDetailedFields, sales);
        load(summary, kSummaryFields, consumers);
        blockBytes = kSmallBlock;
        int readings = 0;
        try {
            // Moves one second per reading, because the older file already holds the name for
            // 14:25:30.
            write([&] { return kNow.addSecs(readings++); });
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.what();
        }
        EXPECT_EQ(files(), QStringList{"RETORNOPADRAO_05032024_142530.txt"});
        EXPECT_EQ(readFile(older), QByteArray("older file\r\n"));
    }
}
