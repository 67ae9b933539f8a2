/*
 * Scans the lines in order; the first whose text before its first bar equals the key supplies the
 * rest.
 */
#include "framework/TMessages.h"

#include "framework/Errors.h"

namespace sdx {

QString TMessages::Msg(const QString& key) const {
    for (const QString& line : lines_) {
        qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar == key.size() && line.startsWith(key)) return line.mid(bar + 1);
    }
    throw sdx::Error(QStringLiteral("Mensagem não encontrada: %1").arg(key));
}

} // namespace sdx
