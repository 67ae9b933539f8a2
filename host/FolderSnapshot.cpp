/*
 * Records the time and size of the matching files in a folder, so that two snapshots, one taken
 * before a run and one after, show what it wrote. A file that exists only in the earlier one is
 * not reported.
 */
#include "host/FolderSnapshot.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace sdx::host {

FolderSnapshot::FolderSnapshot(const QString& folder) : folder_(folder) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("RETORNOPADRAO*")}, QDir::Files);
    for (const QFileInfo& f : entries) files_.insert(f.fileName(), {f.lastModified(), f.size()});
}

QStringList FolderSnapshot::changedSince(const FolderSnapshot& earlier) const {
    QStringList names;
    for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
        auto old = earlier.files_.constFind(it.key());
        if (old == earlier.files_.cend() || !(*old == *it)) names << it.key();
    }
    auto summary = [](const QString& name) {
        return !name.startsWith(QLatin1String("RETORNOPADRAO_"));
    };
    // false sorts before true, so detailed files come first; the stable sort keeps the name order
    // in which QMap delivered them.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return summary(a) < summary(b); });
    const QDir dir(folder_);
    for (QString& name : names) name = dir.filePath(name);
    return names;
}

} // namespace sdx::host
