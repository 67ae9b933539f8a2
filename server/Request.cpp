/*
 * Turns one line of bytes into a call, or throws an RpcError whose code tells malformed JSON from
 * a request that breaks the protocol. The text is parsed first, then the id, version, method and
 * arguments are checked in that order, and the first failure ends the work. The id leaves by two
 * ways: in the returned Request, and in idOut, which the caller can still read after a throw.
 */
#include "server/Request.h"

#include "server/Envelope.h"
#include "server/RpcError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sdx::server {

namespace {

QString parseErrorText(QJsonParseError::ParseError error) {
    switch (error) {
    case QJsonParseError::UnterminatedObject: return QStringLiteral("objeto não terminado");
    case QJsonParseError::MissingNameSeparator: return QStringLiteral("falta \":\" depois do nome");
    case QJsonParseError::UnterminatedArray: return QStringLiteral("vetor não terminado");
    case QJsonParseError::MissingValueSeparator: return QStringLiteral("falta \",\" entre valores");
    case QJsonParseError::IllegalValue: return QStringLiteral("valor inválido");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("o texto termina no meio de um número");
    case QJsonParseError::IllegalNumber: return QStringLiteral("número inválido");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("sequência de escape inválida");
    case QJsonParseError::IllegalUTF8String: return QStringLiteral("UTF-8 inválido");
    case QJsonParseError::UnterminatedString: return QStringLiteral("texto não terminado");
    case QJsonParseError::DeepNesting: return QStringLiteral("aninhamento profundo demais");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("documento grande demais");
    case QJsonParseError::GarbageAtEnd: return QStringLiteral("sobra texto depois do JSON");
    default: return QStringLiteral("erro de sintaxe");
    }
}

[[noreturn]] void invalid(const QString& why) {
    throw RpcError(ErrorCode::InvalidRequest,
                   QStringLiteral("Requisição JSON-RPC inválida: %1.").arg(why));
}

} // namespace

Request parseRequest(QByteArrayView line, QByteArray& idOut) {
    // Set before anything can throw, so an error answer has a valid JSON id even when the line
    // could not be parsed.
    idOut = "null";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt reads only objects and arrays at the top; a lone value is still JSON, just
        // not a request.
        QJsonParseError wrapped;
        // A line holding just 42 fails above, but [42] parses, so it is reported as an invalid
        // request rather than as a syntax error.
        QJsonDocument::fromJson('[' + line.toByteArray() + ']', &wrapped);
        if (wrapped.error == QJsonParseError::NoError)
            invalid(QStringLiteral("esperava um objeto JSON"));
    }
    // The position comes from the first parse, so the added bracket does not shift it. Offsets
    // count from 0 and the message from 1: offset 11 is shown as 12.
    if (error.error != QJsonParseError::NoError)
        throw RpcError(ErrorCode::ParseError,
                       QStringLiteral("A mensagem não é um JSON válido: %1 (posição %2).")
                           .arg(parseErrorText(error.error))
                           .arg(error.offset + 1));
    if (doc.isArray()) invalid(QStringLiteral("lotes de requisições não são aceitos"));
    const QJsonObject object = doc.object();

    Request request;
    // The id is read ahead of the other members so that their errors can carry it. Searching with
    // constFind tells an absent id, refused further down, from an explicit null, which is
    // accepted.
    const auto id = object.constFind(QLatin1String("id"));
    if (id != object.constEnd()) {
        if (!id->isDouble() && !id->isString() && !id->isNull())
            invalid(QStringLiteral("\"id\" deve ser um número, um texto ou null"));
        // The id is written again from its parsed value: a 7 held as a double comes back as 7,
        // without a decimal point.
        request.id = idText(*id);
        idOut = request.id;
    }
    if (object.value(QLatin1String("jsonrpc")) != QJsonValue(QStringLiteral("2.0")))
        invalid(QStringLiteral("falta \"jsonrpc\":\"2.0\""));
    if (id == object.constEnd()) invalid(QStringLiteral("falta o \"id\""));
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString() || method.toString().isEmpty())
        invalid(QStringLiteral("\"method\" deve ser o nome do método, em texto"));
    // Stored before the arguments are looked at, because the error for named arguments quotes it.
    request.method = method.toString();
    const auto params = object.constFind(QLatin1String("params"));
    if (params != object.constEnd()) {
        if (params->isObject())
            throw RpcError(ErrorCode::InvalidParams,
                           QStringLiteral("%1: os argumentos vão em um vetor (posicionais), não "
                                          "em um objeto.")
                               .arg(request.method));
        if (!params->isArray()) invalid(QStringLiteral("\"params\" deve ser um vetor"));
        request.params = params->toArray();
    }
    return request;
}

} // namespace sdx::server
