#pragma once
// Small helpers for the automation tests: files written byte for byte, folder listings,
// failure texts.

#include "automation/AutomationError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ostream>
#include <stdexcept>
#include <string_view>

// Lets GoogleTest show a QString as text in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sdx::automation::test {

// Writes `bytes` to `path` unchanged (line ends and code page are the caller's).
inline void writeBytes(const QString& path, std::string_view bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of `folder`, hidden ones included, sorted.
inline QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The message of the error (AutomationError, or FileSaveError for a failed save) that `call`
// throws; empty when it does not throw.
template <class Call> QString failure(Call&& call) {
    try {
        call();
    } catch (const sdx::Error& e) {
        return e.message();
    }
    return {};
}

// For EXPECT_PRED2: prints both texts when `text` lacks `part`.
inline bool contains(const QString& text, const char* part) {
    return text.contains(QString::fromUtf8(part));
}

} // namespace sdx::automation::test
