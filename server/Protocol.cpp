#include "server/Protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace sdx::server {

bool LineFramer::feed(QByteArrayView bytes) {
    if (overflowed_) return false;
    auto overflow = [this] {
        overflowed_ = true;
        partial_.clear();
        lines_.clear();
        return false;
    };
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        // One byte of slack: the line may end in a CR that the LF will drop.
        if (partial_.size() + (end - start) > maxLineBytes_ + 1) return overflow();
        partial_.append(bytes.sliced(start, end - start));
        if (lf < 0) break;
        if (partial_.endsWith('\r')) partial_.chop(1);
        if (partial_.size() > maxLineBytes_) return overflow();
        lines_.push_back(std::move(partial_));
        partial_ = QByteArray();
        start = lf + 1;
    }
    return true;
}

std::optional<QByteArray> LineFramer::next() {
    if (lines_.empty()) return std::nullopt;
    QByteArray line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

QByteArray idText(const QJsonValue& id) {
    BufferSink sink;
    AnswerWriter out(sink, 64);
    if (id.isString()) {
        out.string(id.toString());
    } else if (id.isDouble()) {
        const double d = id.toDouble();
        // Integers print as integers; Qt holds every JSON number as a double.
        if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) out.integer(qint64(d));
        else out.raw(QByteArray::number(d, 'g', 17));
    } else {
        out.null();
    }
    out.finish();
    return sink.data;
}

QByteArray errorAnswer(QByteArrayView id, ErrorCode code, const QString& message) {
    BufferSink sink;
    AnswerWriter out(sink, 512);
    out.raw(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":"));
    out.raw(id);
    out.raw(std::string_view(",\"error\":{\"code\":"));
    out.integer(int(code));
    out.raw(std::string_view(",\"message\":"));
    out.string(message);
    out.raw(std::string_view("}}\n"));
    out.finish();
    return sink.data;
}

void beginResult(AnswerWriter& out, QByteArrayView id) {
    out.raw(std::string_view("{\"jsonrpc\":\"2.0\",\"id\":"));
    out.raw(id);
    out.raw(std::string_view(",\"result\":"));
}

void endResult(AnswerWriter& out) { out.raw(std::string_view("}\n")); }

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

namespace {

// What a look at the raw bytes of a line tells before the JSON parser reads it.
struct RawLine {
    qsizetype controlAt = -1; // a raw control character inside a string (JSON forbids it)
    QByteArrayView id;        // the raw text of the top-level "id" member, if any
};

RawLine scanRawLine(QByteArrayView line) {
    RawLine raw;
    int depth = 0;
    bool inString = false, escape = false, expectKey = false;
    qsizetype keyStart = -1, valueStart = -1;
    QByteArrayView key;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == '"') {
                inString = false;
                if (keyStart >= 0) key = line.sliced(keyStart + 1, i - keyStart - 1);
                keyStart = -1;
            } else if ((unsigned char)c < 0x20) {
                raw.controlAt = i;
                return raw;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            if (depth == 1 && expectKey) {
                keyStart = i;
                expectKey = false;
            }
            break;
        case '{':
        case '[':
            if (depth++ == 0 && c == '{') expectKey = true;
            break;
        case ':':
            if (depth == 1) valueStart = i + 1;
            break;
        case ',':
        case '}':
        case ']':
            if (depth == 1 && valueStart >= 0) {
                if (key == "id") raw.id = line.sliced(valueStart, i - valueStart).trimmed();
                valueStart = -1;
                expectKey = c == ',';
            }
            if (c != ',') --depth;
            break;
        default: break;
        }
    }
    return raw;
}

bool isJsonNumber(QByteArrayView text) {
    static const QRegularExpression number(QRegularExpression::anchoredPattern(
        QStringLiteral("-?(?:0|[1-9][0-9]*)(?:\\.[0-9]+)?(?:[eE][+-]?[0-9]+)?")));
    return number.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

Request parseRequest(QByteArrayView line, QByteArray& idOut) {
    idOut = "null";
    const RawLine raw = scanRawLine(line);
    if (raw.controlAt >= 0)
        throw RpcError(ErrorCode::ParseError,
                       QStringLiteral("A mensagem não é um JSON válido: caractere de controle "
                                      "dentro de um texto (posição %1).")
                           .arg(raw.controlAt + 1));
    // A numeric id is echoed exactly as it came, whatever its size: the parser, which holds
    // numbers as doubles, reads a null in its place.
    QByteArray text = line.toByteArray();
    const bool numericId = !raw.id.isEmpty() && isJsonNumber(raw.id);
    if (numericId) text.replace(raw.id.data() - line.data(), raw.id.size(), QByteArrayView("null"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt reads only objects and arrays at the top; a lone value is still JSON, just
        // not a request.
        QJsonParseError wrapped;
        QJsonDocument::fromJson('[' + line.toByteArray() + ']', &wrapped);
        if (wrapped.error == QJsonParseError::NoError)
            invalid(QStringLiteral("esperava um objeto JSON"));
    }
    if (error.error != QJsonParseError::NoError)
        throw RpcError(ErrorCode::ParseError,
                       QStringLiteral("A mensagem não é um JSON válido: %1 (posição %2).")
                           .arg(parseErrorText(error.error))
                           .arg(error.offset + 1));
    if (doc.isArray()) invalid(QStringLiteral("lotes de requisições não são aceitos"));
    const QJsonObject object = doc.object();

    Request request;
    const auto id = object.constFind(QLatin1String("id"));
    if (id != object.constEnd()) {
        if (!id->isDouble() && !id->isString() && !id->isNull())
            invalid(QStringLiteral("\"id\" deve ser um número, um texto ou null"));
        // A string id goes back byte for byte too (the whole line is valid JSON by now).
        const bool rawId = numericId || (id->isString() && raw.id.startsWith('"'));
        request.id = rawId ? raw.id.toByteArray() : idText(*id);
        idOut = request.id;
    }
    if (object.value(QLatin1String("jsonrpc")) != QJsonValue(QStringLiteral("2.0")))
        invalid(QStringLiteral("falta \"jsonrpc\":\"2.0\""));
    if (id == object.constEnd()) invalid(QStringLiteral("falta o \"id\""));
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString() || method.toString().isEmpty())
        invalid(QStringLiteral("\"method\" deve ser o nome do método, em texto"));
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
