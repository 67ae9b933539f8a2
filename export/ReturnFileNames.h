#pragma once
// Names of the return files and workbooks: the folder text as it stands, the prefix, the
// date "DDMMYYYY", "_", the time "HHMMSS" and the extension, with nothing between them.

#include <QDateTime>
#include <QString>

namespace sdx {

inline const QString kDetailedPrefix = QStringLiteral("RETORNOPADRAO_");
inline const QString kSummaryPrefix = QStringLiteral("RETORNOPADRAOSINTETICO_");

// folder + prefix + "05032024_142530" + extension (".txt", ".xlsx").
inline QString returnFileName(const QString& folder, const QString& prefix, const QDateTime& when,
                              const QString& extension) {
    return folder + prefix + when.toString(QStringLiteral("ddMMyyyy_HHmmss")) + extension;
}

} // namespace sdx
