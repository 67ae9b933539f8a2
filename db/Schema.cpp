/*
 * Loads the SQL script embedded for an engine, cuts it into statements and runs them one by one.
 * createSchema takes the engine from the connection, schemaStatements picks the part of the
 * script, and splitSqlStatements scans it once, copying quotes, comments and dollar-quoted bodies
 * whole so that a terminator inside them does not split.
 */
#include "db/Schema.h"

#include "db/DbError.h"
#include "db/SqlExec.h"

#include <QFile>
#include <QRegularExpression>

namespace sdx::db {

QString schemaScript(Engine engine) {
    const QString path = engine == Engine::Sqlite ? QStringLiteral(":/sdx/db/schema-sqlite.sql")
                         : engine == Engine::Postgres
                             ? QStringLiteral(":/sdx/db/schema-postgresql.sql")
                             : QStringLiteral(":/sdx/db/schema-firebird.sql");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(
            QStringLiteral("O roteiro do esquema %1 não está embutido no programa.").arg(path));
    return QString::fromUtf8(file.readAll());
}

QStringList splitSqlStatements(const QString& script) {
    // Comment lines before SET TERM are part of the collected text, so the pattern allows them.
    // The old terminator is already cut off: "SET TERM ^ ;" arrives as "SET TERM ^".
    static const QRegularExpression setTerm(
        QStringLiteral("^(?:\\s*--[^\\n]*\\n)*\\s*SET\\s+TERM\\s+(\\S+)$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString current;
    QString terminator = QStringLiteral(";");
    // True once the current statement holds more than spaces and comments.
    bool meaningful = false;
    const qsizetype n = script.size();
    qsizetype i = 0;
    auto finish = [&] {
        const QString statement = current.trimmed();
        // isql's "SET TERM x" changes the terminator (routines hold ";" in their bodies).
        const QRegularExpressionMatch term = setTerm.match(statement);
        if (term.hasMatch()) terminator = term.captured(1);
        else if (meaningful) statements.append(statement);
        current.clear();
        meaningful = false;
    };
    while (i < n) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            const qsizetype end = script.indexOf(u'\n', i);
            // Here and below, a construct that is never closed runs to the end of the script.
            const qsizetype stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            current += script.mid(i, stop - i);
            i = stop;
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote inside is the escaped quote; scanning on to the next one
            // and re-entering handles it.
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i);
            meaningful = true;
            i = stop;
        } else if (c == u'$') {
            // Both $$ and $body$ open a body that ends at the same tag. In RDB$NAME no second $
            // follows, so the $ is plain text.
            qsizetype tagEnd = i + 1;
            while (tagEnd < n && (script[tagEnd].isLetterOrNumber() || script[tagEnd] == u'_'))
                ++tagEnd;
            if (tagEnd < n && script[tagEnd] == u'$') {
                const QString tag = script.mid(i, tagEnd - i + 1);
                const qsizetype end = script.indexOf(tag, tagEnd + 1);
                const qsizetype stop = end < 0 ? n : end + tag.size();
                current += script.mid(i, stop - i);
                i = stop;
            } else {
                current += c;
                ++i;
            }
            meaningful = true;
        } else if (QStringView(script).mid(i).startsWith(terminator)) {
            finish();
            i += terminator.size();
        } else {
            if (!c.isSpace()) meaningful = true;
            current += c;
            ++i;
        }
    }
    // The last statement may lack a terminator.
    finish();
    return statements;
}

QStringList schemaStatements(Engine engine, SchemaPart part) {
    const QString script = schemaScript(engine);
    if (part == SchemaPart::All) return splitSqlStatements(script);
    // The newline ties the marker to the start of a line. Without a marker, Tables gets the whole
    // script and References an empty list.
    qsizetype split = script.indexOf(QStringLiteral("\n-- References."));
    if (split < 0) split = script.size();
    return splitSqlStatements(part == SchemaPart::Tables ? script.left(split) : script.mid(split));
}

void createSchema(QSqlDatabase& db, SchemaPart part) {
    // The first failing statement throws and the rest are not run. No transaction is opened here,
    // so undoing the earlier ones is up to the caller.
    for (const QString& statement : schemaStatements(engineOf(db), part))
        execStatement(db, statement);
}

} // namespace sdx::db
