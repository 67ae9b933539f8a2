/*
 * Turns files written to disk back into values a test can compare. Two ways in share the file:
 * cell contents and the archive check run in a Python child process, whose standard output becomes
 * the result, while raw entry bytes are unpacked in-process through minizip. A child that fails
 * and an entry that cannot be unpacked both end in std::runtime_error.
 */
#include "WorkbookReader.h"

#include "support/Waits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <stdexcept>
#include <unzip.h>

namespace sdx::automation::test {

namespace {

QByteArray runPython(const QStringList& arguments, const QString& what) {
    QProcess reader;
    // An interpreter that cannot start, a timeout, a crash and an uncaught Python exception (exit
    // code 1) all end in the one throw below; errorString() covers the cases where the child wrote
    // nothing itself.
    reader.start(QStringLiteral(SDX_TEST_PYTHON), arguments);
    // A workbook of a million rows takes openpyxl a while.
    if (!reader.waitForFinished(sdxtest::kLongCeilingMs) ||
        reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        throw std::runtime_error(what.toStdString() +
                                 " failed: " + reader.readAllStandardError().toStdString() +
                                 reader.errorString().toStdString());
    return reader.readAllStandardOutput();
}

} // namespace

SheetContents readWorkbook(const QString& path) {
    const QJsonObject json =
        QJsonDocument::fromJson(
            runPython({QStringLiteral(SDX_TEST_READ_XLSX), path}, "read_xlsx.py on " + path))
            .object();
    SheetContents contents;
    for (const auto& name : json[QLatin1String("sheets")].toArray())
        contents.sheets << name.toString();
    for (const auto& row : json[QLatin1String("rows")].toArray()) {
        auto& cells = contents.rows.emplace_back();
        for (const auto& cell : row.toArray()) cells.push_back(cell.toString().toStdString());
    }
    return contents;
}

std::string zipEntry(const QString& path, const char* name) {
    // The deleter closes the archive on each way out, the throws below included.
    const std::unique_ptr<void, int (*)(unzFile)> zip(
        unzOpen64(QFile::encodeName(path).constData()), &unzClose);
    if (!zip) throw std::runtime_error("not a zip file: " + path.toStdString());
    // The 1 asks minizip for a case-sensitive match of the entry name.
    if (unzLocateFile(zip.get(), name, 1) != UNZ_OK || unzOpenCurrentFile(zip.get()) != UNZ_OK)
        throw std::runtime_error(std::string("no entry ") + name);
    std::string bytes;
    char buffer[1 << 16];
    int n;
    while ((n = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    // The loop stops on 0 (end of entry) or on a negative error code, and minizip reports a CRC
    // mismatch only from this close, so both values are needed to tell a whole entry from a
    // damaged one.
    const int closed = unzCloseCurrentFile(zip.get());
    if (n < 0 || closed != UNZ_OK)
        throw std::runtime_error(std::string("entry ") + name + " does not read back (" +
                                 std::to_string(n) + ", " + std::to_string(closed) + ")");
    return bytes;
}

QString zipTestFailure(const QString& path) {
    // With -c, sys.argv[1] is the first argument after the script, here the path. The empty end
    // keeps print from adding a newline, which would make a good archive look like a failure.
    const QByteArray out =
        runPython({QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile\n"
                                  "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                                  "print('' if bad is None else bad, end='')\n"),
                   path},
                  QStringLiteral("zipfile.testzip"));
    return QString::fromUtf8(out);
}

} // namespace sdx::automation::test
