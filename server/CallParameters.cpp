/*
 * Turns the JSON arguments of a call into codes, key selections and dates, or throws on the first
 * one that does not fit. The constructor settles count and type once, so the readers start from
 * text() without checking either again. A reader reports a bad value through fail(), which does
 * not return, so the lines after a check can rely on it.
 */
#include "server/CallParameters.h"

#include "server/Protocol.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>

namespace sdx::server {

namespace {

// The names carry their Portuguese article to fit after "não" or "é" in a message. Strings have no
// case because callers ask only about values that are not strings.
QString jsonTypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("um booleano");
    case QJsonValue::Double: return QStringLiteral("um número");
    case QJsonValue::Array: return QStringLiteral("um vetor");
    case QJsonValue::Object: return QStringLiteral("um objeto");
    default: return QStringLiteral("outro tipo");
    }
}

} // namespace

// An empty list gives [], not an empty text. The all flag is not part of the result, so a
// statement has to take it separately.
QString KeySelection::keysJson() const {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
}

// names is kept as a span, not copied: the array behind it must outlive this object.
CallParameters::CallParameters(QString method, const QJsonArray& params,
                               std::span<const char* const> names)
    : method_(std::move(method)), params_(params), names_(names) {
    // The count comes first because fail() looks up names_ by index, and a surplus argument would
    // have no name there.
    if (params_.size() != qsizetype(names_.size()))
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("%1: esperava %2 argumento(s), recebeu %3.")
                           .arg(method_)
                           .arg(names_.size())
                           .arg(params_.size()));
    for (int i = 0; i < params_.size(); ++i)
        if (!params_[i].isString())
            fail(i, QStringLiteral("deve ser um texto, não %1").arg(jsonTypeName(params_[i])));
}

void CallParameters::fail(int index, const QString& what) const {
    throw RpcError(ErrorCode::InvalidParams,
                   QStringLiteral("%1: o argumento %2 (%3) %4.")
                       .arg(method_)
                       .arg(index + 1)
                       .arg(QString::fromUtf8(names_[std::size_t(index)]), what));
}

QString CallParameters::text(int index) const { return params_[index].toString(); }

// The length is in UTF-16 units, so a character outside the basic plane counts as two. An empty
// code passes.
QString CallParameters::code(int index, int maxChars) const {
    const QString value = text(index);
    if (value.size() > maxChars)
        fail(index, QStringLiteral("tem %1 caracteres, e o código tem no máximo %2")
                        .arg(value.size())
                        .arg(maxChars));
    return value;
}

KeySelection CallParameters::selection(int keysIndex, int flagIndex, int maxKeyChars,
                                       qsizetype maxKeys) const {
    KeySelection selection;
    const QString flag = text(flagIndex);
    if (flag != u"T" && !flag.isEmpty())
        fail(flagIndex, QStringLiteral("deve ser \"T\" ou vazio, não \"%1\"").arg(flag.left(40)));
    // Even with "T" the list is still parsed below, so a malformed one fails the call.
    selection.all = flag == u"T";

    const QString list = text(keysIndex);
    // The empty text is not valid JSON, so it has to be handled before the parser. With an empty
    // flag the result then selects nothing, as it does for [].
    if (list.isEmpty()) return selection;
    const QString expected =
        QStringLiteral("não é uma lista de chaves válida: esperava um vetor JSON de textos, como "
                       "[\"000001\",\"000002\"], ou um texto vazio");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(list.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) fail(keysIndex, expected);
    const QJsonArray array = doc.array();
    // Checked before the loop, so an oversized list is refused without going through its items;
    // exactly maxKeys keys pass.
    if (array.size() > maxKeys)
        fail(keysIndex,
             QStringLiteral("tem %1 chaves, e o limite é %2").arg(array.size()).arg(maxKeys));
    selection.keys.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isString())
            fail(keysIndex, QStringLiteral("não é uma lista de chaves válida: o item %1 é %2, "
                                           "não um texto")
                                .arg(i + 1)
                                .arg(jsonTypeName(array[i])));
        QString key = array[i].toString();
        if (key.size() > maxKeyChars)
            fail(keysIndex, QStringLiteral("não é uma lista de chaves válida: a chave %1 tem %2 "
                                           "caracteres, e nenhuma chave passa de %3")
                                .arg(i + 1)
                                .arg(key.size())
                                .arg(maxKeyChars));
        // Order, duplicates and empty keys are kept as sent, so [""] counts as one key and
        // selectsNothing() is false.
        selection.keys.append(std::move(key));
    }
    return selection;
}

QDate CallParameters::date(int index) const {
    // Anchored as a whole: "$" alone would let a trailing newline through.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        "(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.\\d{1,9})?)?")));
    const QString value = text(index);
    const QRegularExpressionMatch m = form.match(value);
    QDate date;
    bool ok = m.hasMatch();
    if (ok) {
        // The pattern checks only the shape; the ranges are checked here. "2024-02-29T23:59:59.5"
        // gives 2024-02-29, while "2023-02-29" fails as a date and "2024-02-29T24:00:00" fails on
        // its hour. A zone suffix such as "Z" already fails the pattern.
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        ok = date.isValid();
        if (ok && m.hasCaptured(4))
            ok =
                QTime::isValid(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (!ok) fail(index, QStringLiteral("não é uma data válida: \"%1\"").arg(value.left(40)));
    return date;
}

} // namespace sdx::server
