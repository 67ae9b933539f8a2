// Saving: an older file is replaced in one step, and a failed save leaves nothing behind.

#include "TestFiles.h"
#include "WorkbookReader.h"
#include "automation/Application.h"
#include "automation/ZipEntrySize.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xlsxwriter.h>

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
         {"linha 2, coluna 1", lxw_strerror(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)}},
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
        const QString message =
            failure([&] { convert(source(c.text), target(), 1, xlsxBackendFactory(c.maxRows)); });
        for (const std::string& part : c.message) EXPECT_PRED2(contains, message, part.c_str());
        EXPECT_EQ(readBytes(target()), QByteArray("older file"));
        EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);
    }
}

TEST_F(Save, RowLimitCountsRowsNotSkippedLines) {
    convert(source("h1;\r\nh2;\r\n1;\r\n2;\r\n3;\r\n"), target(), 3, xlsxBackendFactory(3));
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

// A file-size limit makes the writes fail part way, as a full disk does. libxlsxwriter alone
// reports success for both: the row data file and the file it assembles the sheet in ignore
// write errors.
TEST_F(Save, WriteFailurePartWayKeepsTheOlderFile) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Consumidor " + std::to_string(i) + ";\r\n";
    const QString src = source(text);
    convert(src, target());
    const auto sheetBytes = zipEntrySize(QFile::encodeName(target()), "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(sheetBytes.has_value());

    struct Case {
        const char* name;
        std::uint64_t limit;
        const char* message;
    };
    const Case cases[] = {
        {"the row data does not fit", 65536,
         "dados das linhas no arquivo temporário: File too large"},
        {"only the end of the sheet does not fit", *sheetBytes - 1, "saiu incompleta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(target(), "older file");
        QProcess probe;
        probe.start(QStringLiteral(SDX_FSIZE_PROBE), {QString::number(c.limit), src, target()});
        ASSERT_TRUE(probe.waitForFinished(60000));
        const QString message = QString::fromUtf8(probe.readAllStandardOutput());
        EXPECT_EQ(probe.exitCode(), 3) << message.toStdString();
        EXPECT_PRED2(contains, message, c.message);
        EXPECT_EQ(readBytes(target()), QByteArray("older file"));
        EXPECT_EQ(entriesOf(dir.path()), kSourceAndTarget);
    }
    // With exactly the room it needs, the same save succeeds.
    QProcess probe;
    probe.start(QStringLiteral(SDX_FSIZE_PROBE), {QString::number(*sheetBytes), src, target()});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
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
