/*
 * Derives a valid sheet name from a file path. The cut to length comes first, and the replacements
 * after it swap one character for one, so they cannot lengthen the name again: "'a:b'.txt" becomes
 * "_a_b_".
 */
#include "automation/SheetName.h"

#include <QFileInfo>

namespace sdx::automation {

namespace {

constexpr qsizetype kMaxSheetName = 31;

} // namespace

QString sheetNameFor(const QString& path) {
    const QString base = QFileInfo(path).completeBaseName();
    // Cut by characters, not UTF-16 units, so a surrogate pair is never split.
    QString name;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < base.size() && characters < kMaxSheetName; ++i, ++characters) {
        name += base[i];
        // The low half is taken in the same step, so the pair counts as one character.
        if (base[i].isHighSurrogate() && i + 1 < base.size()) name += base[++i];
    }
    for (QChar& c : name)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('\''))) name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\''))) name[name.size() - 1] = QLatin1Char('_');
    return name.isEmpty() ? QStringLiteral("Planilha1") : name;
}

} // namespace sdx::automation
