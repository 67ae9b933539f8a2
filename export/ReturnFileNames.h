#pragma once
// Names of the return files and workbooks: the folder text as it stands, the prefix, the
// date "DDMMYYYY", "_", the time "HHMMSS" and the extension, with nothing between them.
// This is the only place that knows the pattern.

#include <QDateTime>
#include <QString>

#include <functional>

namespace sdx {

inline const QString kDetailedPrefix = QStringLiteral("RETORNOPADRAO_");
inline const QString kSummaryPrefix = QStringLiteral("RETORNOPADRAOSINTETICO_");
inline const QString kTextExtension = QStringLiteral(".txt");
inline const QString kWorkbookExtension = QStringLiteral(".xlsx");

using ReturnClock = std::function<QDateTime()>;

// folder + prefix + "05032024_142530" + extension.
inline QString returnFileName(const QString& folder, const QString& prefix, const QDateTime& when,
                              const QString& extension) {
    return folder + prefix + when.toString(QStringLiteral("ddMMyyyy_HHmmss")) + extension;
}

// The name of a file saved now, from one reading of `clock`. While a file of that name exists
// (an earlier run within the same second), waits until the clock shows a later second and
// reads it again, so an earlier file is never replaced and the name keeps its form. Raises
// Error when the clock stands still for several seconds.
QString unusedReturnFileName(const QString& folder, const QString& prefix, const QString& extension,
                             const ReturnClock& clock);

// Waits until `clock` shows a second later than `after`'s and returns that reading.
QDateTime nextSecond(const QDateTime& after, const ReturnClock& clock);

} // namespace sdx
