#include "WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <stdexcept>

namespace sdx::automation::test {

SheetContents readWorkbook(const QString& path) {
    QProcess reader;
    reader.start(QStringLiteral(SDX_TEST_PYTHON), {QStringLiteral(SDX_TEST_READ_XLSX), path});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        throw std::runtime_error("read_xlsx.py failed on " + path.toStdString() + ": " +
                                 reader.readAllStandardError().toStdString() +
                                 reader.errorString().toStdString());
    const QJsonObject json = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    SheetContents contents;
    for (const auto& name : json[QLatin1String("sheets")].toArray())
        contents.sheets << name.toString();
    for (const auto& row : json[QLatin1String("rows")].toArray()) {
        auto& cells = contents.rows.emplace_back();
        for (const auto& cell : row.toArray()) cells.push_back(cell.toString().toStdString());
    }
    return contents;
}

} // namespace sdx::automation::test
