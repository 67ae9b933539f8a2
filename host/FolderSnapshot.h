#pragma once
// The return files present in a folder at one moment, to tell which files a run wrote.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace sdx::host {

class FolderSnapshot {
public:
    // The files of `folder` whose names start with RETORNOPADRAO.
    explicit FolderSnapshot(const QString& folder);

    // The paths of the files that are new or changed (time or size) against `earlier`: the
    // detailed files (RETORNOPADRAO_) before the summary ones, each kind by name.
    QStringList changedSince(const FolderSnapshot& earlier) const;

private:
    struct Stamp {
        QDateTime modified;
        qint64 size = 0;
        bool operator==(const Stamp&) const = default;
    };
    QString folder_;
    QMap<QString, Stamp> files_;
};

} // namespace sdx::host
