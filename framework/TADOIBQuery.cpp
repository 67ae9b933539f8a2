/*
 * Runs a SQL query through Qt's SQL module and loads the whole result into the data set's columns.
 * The statement is picked by the connection's driver, its named parameters become positional ones,
 * and values set earlier through ParamByName are bound by upper-case name when Open runs. Open
 * then matches record columns to fields by name, copies the rows as text and closes the load with
 * the row count.
 */
#include "framework/TADOIBQuery.h"

#include "framework/Errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace sdx {

namespace {

QSqlDatabase connectionFor(const QString& name) {
    return name.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(name);
}

// Replaces every ":NAME" outside quotes by "?" and lists the names in order, so that every
// driver binds positionally and a name may occur more than once.
QString toPositional(const QString& sql, QStringList& names) {
    // For "A = :id OR B = :id" the result is "A = ? OR B = ?" and names holds ID twice, one entry
    // for each "?".
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        QChar c = sql[i];
        if (!quote.isNull()) {
            // Only the same kind of quote ends the quoted text. A doubled quote inside a literal
            // closes and reopens it at once, so the text after it still counts as quoted.
            if (c == quote) quote = QChar();
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'))) ++j;
            names << sql.mid(i + 1, j - i - 1).toUpper();
            out += QLatin1Char('?');
            // The loop's own ++i then lands on j, the first character after the name.
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Checks the name against the statement for the current driver, so the SQL must be set first. The
// entry is created on first use, and the reference lets the caller set the value that Open binds.
TParam& TADOIBQuery::ParamByName(const QString& name) {
    QStringList names;
    toPositional(StatementForEngine(), names);
    QString key = name.toUpper();
    if (!names.contains(key))
        throw sdx::Error(QStringLiteral("%1: parâmetro '%2' não encontrado.").arg(Name, name));
    return params_[key];
}

// A driver's own statement is used only when it has lines; otherwise SQL serves, so a query
// written once works on every engine.
QString TADOIBQuery::StatementForEngine() const {
    QString driver = connectionFor(ConnectionName).driverName();
    const QStringList* lines = &SQL;
    if (driver == QLatin1String("QOCI") && !SQL_ORACLE.isEmpty()) lines = &SQL_ORACLE;
    else if ((driver == QLatin1String("QODBC") || driver == QLatin1String("QTDS")) &&
             !SQL_MSSQL.isEmpty())
        lines = &SQL_MSSQL;
    else if (driver == QLatin1String("QIBASE") && !SQL_IB.isEmpty()) lines = &SQL_IB;
    return lines->join(QLatin1Char('\n'));
}

void TADOIBQuery::Close() { TDataSet::Close(); }

void TADOIBQuery::Open() {
    clearForLoad();
    QSqlDatabase db = connectionFor(ConnectionName);
    // QSqlDatabase::database() tries to open a closed connection by default, so this catches a
    // connection that is missing or could not be opened.
    if (!db.isOpen())
        throw sdx::Error(QStringLiteral("%1: o banco de dados não está conectado.").arg(Name));
    QStringList names;
    QString statement = toPositional(StatementForEngine(), names);

    QSqlQuery q(db);
    // Must be set before the query is executed. Rows are read once with next(), so the driver need
    // not cache them for moving back.
    q.setForwardOnly(true);
    auto fail = [this, &q]() {
        // As the host words a database it cannot open: our sentence, then the driver's text.
        throw sdx::Error(QStringLiteral("Não foi possível consultar o banco de dados (%1): %2")
                             .arg(Name, q.lastError().text().simplified()));
    };
    if (!q.prepare(statement)) fail();
    for (const QString& n : names) {
        auto it = params_.find(n);
        // Values go in by position, one for each entry in names, repeats included. A parameter
        // that was never set binds a null string instead of raising an error.
        q.addBindValue(it == params_.end() ? QString() : it->second.AsString);
    }
    if (!q.exec()) fail();

    QSqlRecord rec = q.record();
    // Without fields, the result defines them, all as strings; fields that already exist decide
    // what is loaded, and extra columns of the result are ignored.
    if (Fields().empty()) {
        for (int i = 0; i < rec.count(); ++i)
            AddField(rec.fieldName(i).toUpper(), TFieldType::String, int(rec.field(i).length()));
    }
    // Column of the record for each field; engines differ in the case of names.
    std::vector<int> column;
    for (const auto& f : Fields()) {
        int idx = -1;
        // The search runs to the end, so of several columns with the same name the last one is
        // taken.
        for (int i = 0; i < rec.count(); ++i)
            if (rec.fieldName(i).compare(f->FieldName, Qt::CaseInsensitive) == 0) idx = i;
        if (idx < 0)
            throw sdx::Error(
                QStringLiteral("%1: a consulta não traz o campo %2.").arg(Name, f->FieldName));
        column.push_back(idx);
    }
    std::size_t rows = 0;
    while (q.next()) {
        for (std::size_t c = 0; c < column.size(); ++c) {
            QVariant v = q.value(column[c]);
            // Null is stored apart from an empty string. One append per field in both branches
            // keeps the columns equally long, matching rows.
            if (v.isNull()) Fields()[c]->appendNull();
            else Fields()[c]->appendString(v.toString().toStdString());
        }
        ++rows;
    }
    // next() returns false both at the end and on a failed fetch; only lastError() tells them
    // apart, so it is checked before the load is finished.
    if (q.lastError().isValid()) fail();
    finishLoad(rows);
}

} // namespace sdx
