// A full disk, played by the file-size limit: in a child process the limit makes write()
// fail with EFBIG once a file would grow past it (SIGXFSZ ignored, so the call just fails).

#include "ReturnTestData.h"

#include "export/ReturnFileWriter.h"
#include "framework/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sdx;
using namespace sdx::test;
using sdx::return_layout::kDetailedFields;
using sdx::return_layout::kSummaryFields;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 25, 30));
constexpr rlim_t kLimit = 8192;

// Runs the writer in a child whose files may not grow past kLimit bytes; returns the text of
// the error it raised, or "" when it raised none.
std::string writeUnderFileSizeLimit(TDataSet& analytic, TDataSet& summary, const QString& folder,
                                    std::size_t blockBytes) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        try {
            // A clock that shows the next second once a name is found taken.
            int readings = 0;
            ReturnFileWriter([&readings] { return kNow.addSecs(readings++ ? 1 : 0); }, {},
                             blockBytes)
                .write(analytic, summary, QDate(2024, 3, 1), QDate(2024, 3, 31), folder);
        } catch (const Error& e) {
            message = e.what();
        }
        if (!message.empty() && write(fds[1], message.data(), message.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return message;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString folder;
    TDataSet analytic;
    TDataSet summary;
};

// One block for the file, and blocks of 3 lines: the limit is then passed by a later block,
// while the block after it is being built.
const std::size_t kBlockSizes[] = {ReturnFileWriter::kBlockBytes,
                                   3 * return_layout::kDetailedLineBytes};

} // namespace

TEST_F(FullDisk, DetailedFileFailsAndTheOlderFileStays) {
    load(analytic, kDetailedFields, std::vector<Row>(40, exampleSale())); // 19880 bytes
    load(summary, kSummaryFields, {exampleConsumer()});
    const QString older = folder + "RETORNOPADRAO_05032024_142530.txt";
    {
        QFile old(older);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older file\r\n");
    }
    // The older file takes the name of 14:25:30: the run's file is to be 14:25:31.
    for (std::size_t block : kBlockSizes) {
        SCOPED_TRACE(block);
        const std::string message = writeUnderFileSizeLimit(analytic, summary, folder, block);
        EXPECT_EQ(
            message,
            ("Não foi possível gravar o arquivo \"" + folder +
             "RETORNOPADRAO_05032024_142531.txt\": o arquivo passa do tamanho permitido (File too "
             "large)")
                .toStdString());
        EXPECT_EQ(readFile(older), QByteArray("older file\r\n"));
        EXPECT_EQ(files(), QStringList{"RETORNOPADRAO_05032024_142530.txt"})
            << "a temporary file was left";
    }
}

TEST_F(FullDisk, SummaryFailureLeavesNoFileOfTheRun) {
    load(analytic, kDetailedFields, std::vector<Row>(3, exampleSale()));    // 1491 bytes
    load(summary, kSummaryFields, std::vector<Row>(40, exampleConsumer())); // 15440 bytes
    for (std::size_t block : kBlockSizes) {
        SCOPED_TRACE(block);
        const std::string message = writeUnderFileSizeLimit(analytic, summary, folder, block);
        EXPECT_EQ(message, ("Não foi possível gravar o arquivo \"" + folder +
                            "RETORNOPADRAOSINTETICO_05032024_142531.txt\": o arquivo passa do "
                            "tamanho permitido (File too "
                            "large)")
                               .toStdString());
        EXPECT_EQ(files(), QStringList{}) << "a file of the failed run was left";
    }
}
