/*
 * Turns a list of keys into JSON text and back, and runs the multi-pick dialog between the two.
 * PesquisaLista parses the caller's key text into the marked keys of a request and writes the
 * picked list back in the same form. Parsing is lenient, so unreadable text opens the dialog with
 * nothing marked rather than failing.
 */
#include "framework/PesquisaLista.h"

#include "framework/DataSet.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sdx {

QStringList KeysFromJson(const QString& json) {
    QStringList keys;
    if (json.trimmed().isEmpty()) return keys;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return keys;
    for (const QJsonValue& v : doc.array())
        if (v.isString()) keys << v.toString();
    return keys;
}

namespace {
// Escapes quotes, backslashes and control characters; other characters, accented letters included,
// pass through unchanged. The key a"b is written as "a\"b".
void appendJsonString(QString& out, const QString& s) {
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else out += c;
        }
    }
    out += QLatin1Char('"');
}
} // namespace

QString KeysToJson(const QStringList& keys) {
    // No keys give empty text, not []; KeysFromJson reads both as no keys.
    if (keys.isEmpty()) return {};
    QString out;
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i) out += QLatin1Char(',');
        appendJsonString(out, keys.at(i));
    }
    out += QLatin1Char(']');
    return out;
}

bool PesquisaLista(TDataSource& source, const QString& keyField, const QString& title,
                   bool /*option*/, QString& keys, const QString& emptyMessage) {
    if (!source.DataSet)
        throw sdx::Error(QStringLiteral("A lista \"%1\" não tem fonte de dados.").arg(title));
    source.DataSet->FieldByName(keyField); // a wrong key field fails before the list opens
    PickRequest request;
    request.title = title;
    request.dataSet = source.DataSet;
    request.keyField = keyField;
    request.emptyMessage = emptyMessage;
    request.marked = KeysFromJson(keys);
    std::optional<QStringList> picked = CurrentDialogs().PickMany(request);
    // A cancel returns before keys is written, while a confirmed empty pick goes on and clears it.
    if (!picked) return false;
    keys = KeysToJson(*picked);
    return true;
}

} // namespace sdx
