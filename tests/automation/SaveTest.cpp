// Saving: an older file is replaced in one step, and a failed save leaves nothing behind.

#include "TestFiles.h"
#include "WorkbookReader.h"
#include "automation/Application.h"
#include "support/Waits.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sdx::automation::test {
namespace {

const QStringList kSourceAndTarget = {QStringLiteral("retorno.txt"),
                                      QStringLiteral("retorno.xlsx")};

class Save : public ::testing::Test {
protected:
    QString source(std::string_view text) {
        const QString path = dir.filePath(QStringLiteral("retorno.txt"));
        writeBytes(path, text);
        return path;
    }
    QString target() const { return dir.filePath(QStringLiteral("retorno.xlsx")); }

    static void convert(const QString& from, const QString& to, int startRow = 1,
                        BackendFactory factory = xlsxBackendFactory()) {
        Application excel(nullptr, std::move(factory));
        OpenTextArgs text;
        text.Filename = from;
        text.StartRow = startRow;
        text.FieldInfo = {{1, xlTextFormat}};
        excel.Workbooks().OpenText(text);
        SaveAsArgs save;
        save.FileName = to;
        excel.ActiveWorkbook().SaveAs(save);
    }

    QTemporaryDir dir;
};

TEST_F(Save, ReplacesAnOlderFileWithTheNewWorkbook) {
    writeBytes(target(), "older file");
    convert(source("0001;\r\n0002;\r\n"), target());
    EXPECT_EQ(readWorkbook(target()).rows,
              (std::vector<std::vector<std::string>>{{"s:0001"}, {"s:0002"}}));
    EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask); // a normal new file, not a private temporary one
}

TEST_F(Save, FailedSaveLeavesTheOlderFileIntactAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::string text;
        unsigned maxRows;
        std::vector<std::string> message; // parts the message must hold
    };
    std::string manyColumns;
    for (unsigned i = 0; i <= kSheetMaxColumns; ++i) manyColumns += "x;";
    const Case cases[] = {
        {"a field longer than a cell holds",
         "0001;\r\n" + std::string(40000, 'x') + ";\r\n",
         kSheetMaxRows,
         {"a linha 2, coluna 1 do arquivo", "passa de 32.767 caracteres, o limite de uma célula"}},
        {"more columns than a sheet has",
         manyColumns + "\r\n",
         kSheetMaxRows,
         {"a linha 1 do arquivo", "tem mais de 16.384 colunas"}},
        {"more rows than the sheet limit",
         "1;\r\n2;\r\n3;\r\n4;\r\n",
         3,
         {"tem mais de 3 linhas, o limite de uma planilha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(target(), "older file");
        const QString message = failure([&] {
            convert(source(c.text), target(), 1, xlsxBackendFactory({.maxRows = c.maxRows}));
        });
        for (const std::string& part : c.message) EXPECT_PRED2(contains, message, part.c_str());
        EXPECT_EQ(readBytes(target()), QByteArray("older file"));
        EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);
    }
}

TEST_F(Save, RowLimitCountsRowsNotSkippedLines) {
    convert(source("h1;\r\nh2;\r\n1;\r\n2;\r\n3;\r\n"), target(), 3,
            xlsxBackendFactory({.maxRows = 3}));
    EXPECT_EQ(readWorkbook(target()).rows.size(), 3u);
}

TEST_F(Save, UnusableTargetFailsWithTheSystemsText) {
    const QString src = source("0001;\r\n");
    // The parent of the target is a regular file (permission bits would not stop root).
    EXPECT_PRED2(contains, failure([&] { convert(src, src + QStringLiteral("/retorno.xlsx")); }),
                 "Not a directory");
    // The target is a folder: the rename fails and the folder is untouched.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("retorno.xlsx")));
    writeBytes(target() + QStringLiteral("/dentro.txt"), "kept");
    EXPECT_PRED2(contains, failure([&] { convert(src, target()); }), "Is a directory");
    EXPECT_EQ(readBytes(target() + QStringLiteral("/dentro.txt")), QByteArray("kept"));
    EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);
}

// A file-size limit makes the writes fail part way, as a full disk does: in the sheet's data,
// or only in the zip's central directory at the very end. The workbook is written straight
// to its pending file, so exactly its own size is room enough. Every workbook here has one
// creation time: the time's digits are compressed, and a workbook made a second later can be
// a byte smaller or larger.
TEST_F(Save, WriteFailurePartWayKeepsTheOlderFile) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Consumidor " + std::to_string(i) + ";\r\n";
    const QString src = source(text);
    const QString created = QStringLiteral("2024-03-05T14:25:30");
    convert(src, target(), 1,
            xlsxBackendFactory({.created = QDateTime::fromString(created, Qt::ISODate)}));
    const auto workbookBytes = std::uint64_t(QFileInfo(target()).size());

    const auto probe = [&](std::uint64_t limit, const char* workers) {
        QProcess run;
        run.start(QStringLiteral(SDX_FSIZE_PROBE),
                  {QString::number(limit), src, target(), QString::fromLatin1(workers), created});
        if (!run.waitForFinished(sdxtest::kCeilingMs)) {
            run.kill();
            run.waitForFinished();
            return std::pair(-1, QStringLiteral("the probe did not end"));
        }
        return std::pair(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
                         QString::fromUtf8(run.readAllStandardOutput()));
    };
    struct Case {
        const char* name;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"the sheet's rows do not fit", 65536},
        {"only the central directory does not fit", workbookBytes - 1},
    };
    for (const Case& c : cases) {
        for (const char* workers : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", workers " + workers);
            writeBytes(target(), "older file");
            const auto [exitCode, message] = probe(c.limit, workers);
            EXPECT_EQ(exitCode, 3) << message.toStdString();
            EXPECT_PRED2(contains, message, "Não foi possível gravar o arquivo \"");
            EXPECT_PRED2(contains, message, "File too large");
            EXPECT_EQ(readBytes(target()), QByteArray("older file"));
            EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);
        }
    }
    const auto [exitCode, message] = probe(workbookBytes, "4");
    EXPECT_EQ(exitCode, 0) << message.toStdString();
    EXPECT_EQ(readWorkbook(target()).rows.size(), 20000u);
}

// The real limit, with a file of 1,048,577 short lines (4 MiB). Run as its own ctest entry.
TEST_F(Save, LargeFileOverTheSheetsRowLimitIsRefused) {
    const std::string text = [] {
        std::string t;
        t.reserve((kSheetMaxRows + 1) * 4);
        for (unsigned i = 0; i <= kSheetMaxRows; ++i) t += "a;\r\n";
        return t;
    }();
    EXPECT_PRED2(contains, failure([&] { convert(source(text), target()); }),
                 "tem mais de 1.048.576 linhas, o limite de uma planilha");
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("retorno.txt")});
}

} // namespace
} // namespace sdx::automation::test
