#include "server/Protocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <cmath>
#include <string>
#include <string_view>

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
        ++linesEnded_;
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

[[noreturn]] void invalid(const QString& why) {
    throw RpcError(ErrorCode::InvalidRequest,
                   QStringLiteral("Requisição JSON-RPC inválida: %1.").arg(why));
}

// Why simdjson refused a line.
QString syntaxText(simdjson::error_code error) {
    using namespace simdjson;
    switch (error) {
    case EMPTY: return QStringLiteral("mensagem vazia");
    case TAPE_ERROR:
        return QStringLiteral("estrutura inválida (falta ou sobra vírgula, chave, colchete ou "
                              "nome de membro, ou há texto depois do valor)");
    case DEPTH_ERROR:
        return QStringLiteral("aninhamento fora do intervalo aceito (mais de 1024 níveis)");
    case STRING_ERROR: return QStringLiteral("sequência de escape inválida dentro de um texto");
    case T_ATOM_ERROR:
    case F_ATOM_ERROR:
    case N_ATOM_ERROR: return QStringLiteral("valor inválido");
    case NUMBER_ERROR: return QStringLiteral("número mal escrito ou fora do intervalo aceito");
    case UTF8_ERROR: return QStringLiteral("UTF-8 inválido");
    case UNESCAPED_CHARS: return QStringLiteral("caractere de controle dentro de um texto");
    case UNCLOSED_STRING: return QStringLiteral("texto não terminado");
    case CAPACITY: return QStringLiteral("documento grande demais");
    default: return QStringLiteral("erro de sintaxe");
    }
}

// What JSON text Qt's parser refuses although simdjson reads it: a number that underflows a
// double (1e-400), a nesting Qt does not follow.
QString beyondQtText(QJsonParseError::ParseError error) {
    switch (error) {
    case QJsonParseError::IllegalNumber: return QStringLiteral("número fora do intervalo aceito");
    case QJsonParseError::DeepNesting: return QStringLiteral("aninhamento profundo demais");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("documento grande demais");
    default: return QStringLiteral("o JSON não pôde ser lido");
    }
}

// simdjson's parsers, one pair per thread: they keep their buffers from line to line, and so
// does the copy of the line with the padding simdjson reads past its end.
struct JsonReader {
    simdjson::dom::parser whole;
    simdjson::ondemand::parser members;
    std::string padded;
};

JsonReader& jsonReader() {
    thread_local JsonReader reader;
    return reader;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the last top-level "id" member of a valid JSON object, as written (for an
// object or an array, its first byte only); empty when there is none. The view lies in
// `line`, not in the padded copy.
QByteArrayView rawId(QByteArrayView line, JsonReader& reader) {
    simdjson::ondemand::document doc = reader.members.iterate(
        reader.padded.data(), std::size_t(line.size()), reader.padded.size());
    std::string_view id;
    for (simdjson::ondemand::field member : doc.get_object()) {
        if (member.unescaped_key().value() != "id") continue;
        id = member.value().raw_json_token();
        while (!id.empty() && isBlank(id.back())) id.remove_suffix(1);
    }
    if (id.empty()) return {};
    return line.sliced(id.data() - reader.padded.data(), qsizetype(id.size()));
}

} // namespace

Request parseRequest(QByteArrayView line, QByteArray& idOut) {
    idOut = "null";
    JsonReader& reader = jsonReader();
    reader.padded.assign(line.data(), std::size_t(line.size()));
    reader.padded.resize(std::size_t(line.size()) + simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    if (const auto error =
            reader.whole.parse(reader.padded.data(), std::size_t(line.size()), false).get(root))
        throw RpcError(
            ErrorCode::ParseError,
            QStringLiteral("A mensagem não é um JSON válido: %1.").arg(syntaxText(error)));
    if (root.is_array()) invalid(QStringLiteral("lotes de requisições não são aceitos"));
    if (!root.is_object()) invalid(QStringLiteral("esperava um objeto JSON"));
    // The line is valid JSON: reading its members can fail no more.
    const QByteArrayView id = rawId(line, reader);
    const char idKind = id.isEmpty() ? '\0' : id.front();
    if (idKind == '{' || idKind == '[' || idKind == 't' || idKind == 'f')
        invalid(QStringLiteral("\"id\" deve ser um número, um texto ou null"));
    // The id goes back byte for byte, whatever its size or escapes: the line is JSON.
    if (idKind) idOut = id.toByteArray();

    // Qt's parser holds numbers as doubles: it reads a null in place of a numeric id.
    QByteArray text = line.toByteArray();
    if (idKind == '-' || isDigit(idKind))
        text.replace(id.data() - line.data(), id.size(), QByteArrayView("null"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qsizetype at = error.offset;
        if (text.size() != line.size() && at > id.data() - line.data()) at += id.size() - 4;
        invalid(QStringLiteral("%1 (posição %2)").arg(beyondQtText(error.error)).arg(at + 1));
    }
    const QJsonObject object = doc.object();

    Request request;
    request.id = idOut;
    if (object.value(QLatin1String("jsonrpc")) != QJsonValue(QStringLiteral("2.0")))
        invalid(QStringLiteral("falta \"jsonrpc\":\"2.0\""));
    if (!idKind) invalid(QStringLiteral("falta o \"id\""));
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
