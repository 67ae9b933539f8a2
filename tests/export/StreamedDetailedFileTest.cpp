// The detailed file written while the rows are decoded: the packet goes through the real
// loader in batches, the stream writes their lines meanwhile, and the files the writer
// finishes must be byte for byte those it writes from the loaded data sets alone.

#include "ReturnTestData.h"

#include "export/ReturnFileWriter.h"
#include "export/StreamedDetailedFile.h"
#include "framework/DataPacket.h"
#include "framework/Errors.h"
#include "framework/ServerResult.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sdx;
using namespace sdx::test;
using sdx::return_layout::kDetailedFields;
using sdx::return_layout::kSummaryFields;

namespace {

const QDate kStart(2024, 3, 1);
const QDate kEnd(2024, 3, 31);
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 25, 30));
constexpr std::size_t kBlock = 4 * return_layout::kDetailedLineBytes;
constexpr int kRows = 23;

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string fieldsJson() {
    std::string out = "[";
    for (const ReturnField& f : kDetailedFields) {
        if (f.kind == ReturnFieldKind::Period) continue;
        if (out.size() > 1) out += ",";
        const char* type = f.kind == ReturnFieldKind::Number     ? "number"
                           : f.kind == ReturnFieldKind::DateTime ? "datetime"
                                                                 : "string";
        out += "{\"name\":" + quoted(std::string(f.column)) + ",\"type\":\"" + type +
               "\",\"size\":" + std::to_string(f.width) + "}";
    }
    return out + "]";
}

// The sale time of each row: by default two rows a minute, in order.
using Times = std::function<std::string(int row)>;
std::string inOrder(int row) {
    char t[32];
    std::snprintf(t, sizeof t, "\"2024-03-05T%02d:%02d:07\"", 8 + row / 120, row / 2 % 60);
    return t;
}

// One sale per row, values in the fields' order: accented names, nulls, negative values.
std::string rowJson(int i, const Times& times) {
    std::string row = "[";
    auto add = [&row](const std::string& value) { row += (row.size() > 1 ? "," : "") + value; };
    for (const ReturnField& f : kDetailedFields) {
        const std::string_view c = f.column;
        if (f.kind == ReturnFieldKind::Period) continue;
        if (c == "DTVENDA") add(times(i));
        else if (c == "QTVENDIDA") add(std::to_string(i % 4));
        else if (c == "VRUNIT") add(i % 6 == 5 ? "-3.75" : "12.5");
        else if (c == "VRTOTAL") add(i % 7 == 3 ? "null" : std::to_string(12.5 * (i % 4)));
        else if (c == "NMCONSUMIDOR") add(i % 5 == 0 ? "null" : quoted("Maria da Conceição"));
        else if (c == "NMFANTCLIE") add(quoted(i % 3 ? "Restaurante Bom Gosto" : "Cantina Ação"));
        else if (c == "CDIDCONSUMID" || c == "NRCUPOM") add(quoted(std::to_string(1000 + i)));
        else add(quoted(std::string(c.substr(0, 2)) + "çã" + std::to_string(i % 3)));
    }
    return row + "]";
}

// Decodes the packet into `data` as an arriving answer is: its fields, then its rows in
// batches of `batch` (0: all at once), from `from` on.
void decode(TDataSet& data, const Times& times, std::size_t batch, int rows = kRows) {
    PacketLoader loader(data);
    simdjson::padded_string fields(fieldsJson());
    loader.fields(fields);
    if (batch == 0) batch = std::size_t(rows);
    for (int first = 0; first < rows; first += int(batch)) {
        std::string json = "[";
        for (int i = first; i < rows && i < first + int(batch); ++i)
            json += (i > first ? "," : "") + rowJson(i, times);
        simdjson::padded_string padded(json + "]");
        loader.rows(padded);
    }
    loader.finish();
}

class StreamedFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/out/";
        ASSERT_TRUE(QDir().mkpath(folder));
        load(summary, kSummaryFields, {exampleConsumer()});
    }
    // Every file in `path`, hidden ones too.
    static QStringList filesIn(const QString& path) {
        return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList write(TDataSet& analytic, const QString& into, StreamedDetailedFile* streamed) {
        return ReturnFileWriter([] { return kNow; }, {}, kBlock)
            .write(analytic, summary, kStart, kEnd, into, ReturnFileWriter::Durability::Durable,
                   streamed);
    }
    // The files the writer makes from the rows loaded whole, without a stream.
    QList<QByteArray> expected(const Times& times) {
        TDataSet analytic;
        analytic.SetIndexFieldNames("DTVENDA");
        decode(analytic, times, 0);
        const QString into = dir.path() + "/expected/";
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        const QStringList paths = write(analytic, into, nullptr);
        return {readFile(paths[0]), readFile(paths[1])};
    }
    StreamedDetailedFile stream() {
        return {folder, kStart, kEnd, ReturnFileWriter::Durability::Durable};
    }

    QTemporaryDir dir;
    QString folder;
    TDataSet summary;
};

} // namespace

// Rows in index order (ties in arrival order) are written while they arrive, whatever the
// batches; the finished files are today's, and only they are left.
TEST_F(StreamedFile, InOrderRowsGiveTheSameFilesForEveryBatchSize) {
    const auto want = expected(inOrder);
    for (std::size_t batch : {1, 2, 3, 5, 7, 22, 0}) {
        SCOPED_TRACE(testing::Message() << "batches of " << batch);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        TDataSet analytic;
        analytic.SetIndexFieldNames("DTVENDA");
        StreamedDetailedFile streamed(folder, kStart, kEnd, ReturnFileWriter::Durability::Durable);
        analytic.RowObserver = &streamed;
        decode(analytic, inOrder, batch);
        EXPECT_TRUE(streamed.following());
        // Every line is in the file before the writer begins.
        EXPECT_EQ(streamed.linesWritten(), std::size_t(kRows));
        EXPECT_EQ(filesIn(folder).size(), 1); // the hidden temporary file
        const QStringList paths = write(analytic, folder, &streamed);
        EXPECT_TRUE(sameBytes(readFile(paths[0]), want[0]));
        EXPECT_TRUE(sameBytes(readFile(paths[1]), want[1]));
        EXPECT_EQ(filesIn(folder), (QStringList{"RETORNOPADRAOSINTETICO_05032024_142530.txt",
                                                "RETORNOPADRAO_05032024_142530.txt"}));
        EXPECT_EQ(analytic.RecNo(), analytic.RecordCount());
    }
}

// An answer read piece by piece, its rows decoded on the decoding thread in batches of about
// 2 000 bytes of text: the stream follows them there.
TEST_F(StreamedFile, AnArrivingAnswerIsWrittenFromTheDecodingThread) {
    const auto want = expected(inOrder);
    std::string line =
        R"({"jsonrpc":"2.0","id":1,"result":[{"fields":)" + fieldsJson() + R"(,"rows":[)";
    for (int i = 0; i < kRows; ++i) line += (i ? "," : "") + rowJson(i, inOrder);
    line += "]}]}\n";
    TDataSet analytic;
    analytic.SetIndexFieldNames("DTVENDA");
    StreamedDetailedFile streamed = stream();
    analytic.RowObserver = &streamed;
    {
        TAnswerStream answer({&analytic}, 2000);
        for (std::size_t at = 0; at < line.size(); at += 100)
            answer.feed(line.data() + at, std::min<std::size_t>(100, line.size() - at));
        ASSERT_TRUE(answer.ended());
        EXPECT_FALSE(answer.result().IsError());
        answer.finishPackets("not one packet");
    }
    EXPECT_TRUE(streamed.following());
    EXPECT_EQ(streamed.linesWritten(), std::size_t(kRows));
    const QStringList paths = write(analytic, folder, &streamed);
    EXPECT_TRUE(sameBytes(readFile(paths[0]), want[0]));
}

// A row that comes before the one ahead of it ends the stream at once (its file goes); the
// writer then builds the file in index order after the call, as without a stream.
TEST_F(StreamedFile, RowsOutOfOrderFallBackToTheWholeBuild) {
    struct Case {
        const char* what;
        Times times;
    };
    const Case cases[] = {
        {"a sale earlier than the one before it, midway",
         [](int row) { return inOrder(row == 13 ? 2 : row); }},
        {"no sale time after sale times",
         [](int row) { return row == 17 ? "null" : inOrder(row); }},
        {"times going back from the second row", [](int row) { return inOrder(kRows - row); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto want = expected(c.times);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        TDataSet analytic;
        analytic.SetIndexFieldNames("DTVENDA");
        StreamedDetailedFile streamed = stream();
        analytic.RowObserver = &streamed;
        decode(analytic, c.times, 2);
        EXPECT_FALSE(streamed.following());
        EXPECT_EQ(filesIn(folder), QStringList{});
        const QStringList paths = write(analytic, folder, &streamed);
        EXPECT_TRUE(sameBytes(readFile(paths[0]), want[0]));
        EXPECT_TRUE(sameBytes(readFile(paths[1]), want[1]));
        EXPECT_EQ(filesIn(folder).size(), 2);
    }
}

// The call sent again after its connection broke: the loader starts over on the same data
// set, and so does the file.
TEST_F(StreamedFile, ALoadThatStartsOverStartsTheFileOver) {
    const auto want = expected(inOrder);
    TDataSet analytic;
    analytic.SetIndexFieldNames("DTVENDA");
    StreamedDetailedFile streamed = stream();
    analytic.RowObserver = &streamed;
    {
        // The first answer breaks after 9 rows (in a time order of its own).
        PacketLoader broken(analytic);
        simdjson::padded_string fields(fieldsJson());
        broken.fields(fields);
        std::string rows = "[";
        for (int i = 0; i < 9; ++i) rows += (i ? "," : "") + rowJson(i + 5, inOrder);
        simdjson::padded_string padded(rows + "]");
        broken.rows(padded);
        EXPECT_TRUE(streamed.following());
        EXPECT_EQ(streamed.linesWritten(), 9u);
    }
    decode(analytic, inOrder, 3);
    EXPECT_TRUE(streamed.following());
    const QStringList paths = write(analytic, folder, &streamed);
    EXPECT_TRUE(sameBytes(readFile(paths[0]), want[0]));
    EXPECT_EQ(filesIn(folder).size(), 2);
}

// A value that does not fit its field ends the stream; the writer reports it as it always
// does, for the first such line of the file, and leaves no file.
TEST_F(StreamedFile, ALineThatCannotBeWrittenIsTheWritersToReport) {
    TDataSet analytic;
    analytic.SetIndexFieldNames("DTVENDA");
    StreamedDetailedFile streamed = stream();
    analytic.RowObserver = &streamed;
    {
        PacketLoader loader(analytic);
        simdjson::padded_string fields(fieldsJson());
        loader.fields(fields);
        std::string rows = "[";
        for (int i = 0; i < kRows; ++i) {
            std::string row = rowJson(i, inOrder);
            if (i == 9) row.replace(row.find("12.5"), 4, "123456789");
            rows += (i ? "," : "") + row;
        }
        simdjson::padded_string padded(rows + "]");
        loader.rows(padded);
        loader.finish();
    }
    EXPECT_FALSE(streamed.following());
    try {
        write(analytic, folder, &streamed);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Linha 10 do arquivo detalhado: ")) << e.what();
    }
    EXPECT_EQ(filesIn(folder), QStringList{});
}

// A write of the stream that fails (the file-size limit of 12 lines stands for a full disk, in a
// child process) fails the run when the writer comes to the file: under the file's final name, no
// file left, the older file of that name untouched.
TEST_F(StreamedFile, AWriteThatFailsDuringTheCallFailsTheRun) {
    const QByteArray older = "older file\r\n";
    QFile olderFile(folder + "RETORNOPADRAO_05032024_142530.txt");
    ASSERT_TRUE(olderFile.open(QIODevice::WriteOnly));
    olderFile.write(older);
    olderFile.close();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3 * kBlock, 3 * kBlock};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string report;
        TDataSet analytic;
        analytic.SetIndexFieldNames("DTVENDA");
        StreamedDetailedFile streamed = stream();
        analytic.RowObserver = &streamed;
        decode(analytic, inOrder, 1);
        report = streamed.following() ? "following|" : "stopped|";
        try {
            int readings = 0;
            ReturnFileWriter([&readings] { return kNow.addSecs(readings++ ? 1 : 0); }, {}, kBlock)
                .write(analytic, summary, kStart, kEnd, folder,
                       ReturnFileWriter::Durability::Durable, &streamed);
        } catch (const Error& e) {
            report += e.what();
        }
        if (::write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string want = "stopped|Não foi possível gravar o arquivo \"" +
                             (folder + "RETORNOPADRAO_05032024_142531.txt").toStdString() +
                             "\": o arquivo passa do tamanho permitido";
    EXPECT_EQ(report.substr(0, want.size()), want) << report;
    EXPECT_EQ(filesIn(folder), QStringList{"RETORNOPADRAO_05032024_142530.txt"});
    EXPECT_EQ(readFile(folder + "RETORNOPADRAO_05032024_142530.txt"), older);
}
