#include "server/Protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <cstdint>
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

// Why a line is not JSON.
enum class Syntax : std::uint8_t {
    Ok,
    Empty,
    Value,
    Number,
    Control,
    Escape,
    Utf8,
    UnterminatedString,
    Name,
    NameSeparator,
    ValueSeparator,
    UnterminatedObject,
    UnterminatedArray,
    Garbage,
};

QString syntaxText(Syntax syntax) {
    switch (syntax) {
    case Syntax::Empty: return QStringLiteral("mensagem vazia");
    case Syntax::Value: return QStringLiteral("valor inválido");
    case Syntax::Number: return QStringLiteral("número inválido");
    case Syntax::Control: return QStringLiteral("caractere de controle dentro de um texto");
    case Syntax::Escape: return QStringLiteral("sequência de escape inválida");
    case Syntax::Utf8: return QStringLiteral("UTF-8 inválido");
    case Syntax::UnterminatedString: return QStringLiteral("texto não terminado");
    case Syntax::Name: return QStringLiteral("esperava o nome de um membro");
    case Syntax::NameSeparator: return QStringLiteral("falta \":\" depois do nome");
    case Syntax::ValueSeparator: return QStringLiteral("falta \",\" entre valores");
    case Syntax::UnterminatedObject: return QStringLiteral("objeto não terminado");
    case Syntax::UnterminatedArray: return QStringLiteral("vetor não terminado");
    case Syntax::Garbage: return QStringLiteral("sobra texto depois do JSON");
    case Syntax::Ok: break;
    }
    return QStringLiteral("erro de sintaxe");
}

// What JSON text Qt's parser refuses although it is JSON: it holds numbers as doubles and
// nests only so deep.
QString beyondQtText(QJsonParseError::ParseError error) {
    switch (error) {
    case QJsonParseError::IllegalNumber: return QStringLiteral("número fora do intervalo aceito");
    case QJsonParseError::DeepNesting: return QStringLiteral("aninhamento profundo demais");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("documento grande demais");
    default: return QStringLiteral("o JSON não pôde ser lido");
    }
}

// What the raw bytes of a line tell before Qt's parser reads it: whether they are JSON at
// all (Qt's parser is lenient: it takes "\q" and "\x41" as escapes, "1." and ".5" as
// numbers), what the line's value is and where its top-level "id" member's value lies.
struct RawLine {
    Syntax error = Syntax::Ok;
    qsizetype errorAt = -1; // the byte at which the text stops being JSON
    char top = 0;           // the first byte of the line's value: '{', '[', '"', a digit...
    QByteArrayView id;      // the value of the last top-level "id" member, as written
};

// Bytes that end a run inside a string: the quote, the backslash, control characters and
// bytes from 0x80 up, where a UTF-8 sequence begins.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 256; ++c)
        stop[std::size_t(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stop;
}();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class LineScanner {
public:
    explicit LineScanner(QByteArrayView line)
        : begin_(line.data()), p_(line.data()), end_(line.data() + line.size()) {}

    RawLine scan() {
        walk();
        return raw_;
    }

private:
    // Reads the whole line as one JSON value; false, with raw_.error set, where it is not.
    bool walk() {
        blanks();
        if (p_ == end_) return fail(Syntax::Empty);
        raw_.top = *p_;
        const char* idStart = nullptr; // the top-level "id" member's value being read
        for (;;) {
            // A value begins at p_.
            if (p_ == end_) return fail(unterminated());
            if (*p_ == '{' || *p_ == '[') {
                const char open = *p_++;
                open_.push_back(open);
                blanks();
                if (p_ < end_ && *p_ == (open == '{' ? '}' : ']')) {
                    ++p_;
                    open_.pop_back();
                } else {
                    if (open == '{' && !member(idStart)) return false;
                    continue;
                }
            } else if (*p_ == '"') {
                if (!string()) return false;
            } else if (*p_ == '-' || isDigit(*p_)) {
                if (!number()) return false;
            } else if (!word("true") && !word("false") && !word("null")) {
                return fail(Syntax::Value);
            }
            // After a value: close what it ends, up to the next value.
            for (;;) {
                if (idStart && open_.size() == 1) {
                    raw_.id = QByteArrayView(idStart, p_);
                    idStart = nullptr;
                }
                blanks();
                if (open_.empty()) return p_ == end_ || fail(Syntax::Garbage);
                if (p_ == end_) return fail(unterminated());
                const char open = open_.back();
                if (*p_ == (open == '{' ? '}' : ']')) {
                    ++p_;
                    open_.pop_back();
                    continue;
                }
                if (*p_ != ',') return fail(Syntax::ValueSeparator);
                ++p_;
                blanks();
                if (open == '{' && !member(idStart)) return false;
                break;
            }
        }
    }

    bool fail(Syntax why) {
        raw_.error = why;
        raw_.errorAt = p_ - begin_;
        return false;
    }
    Syntax unterminated() const {
        return open_.back() == '{' ? Syntax::UnterminatedObject : Syntax::UnterminatedArray;
    }

    void blanks() {
        while (p_ < end_ && isBlank(*p_)) ++p_;
    }

    bool word(std::string_view w) {
        if (end_ - p_ < qsizetype(w.size()) || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // A member's name, its colon and the blanks up to its value. idStart is set when the
    // member is the top-level "id".
    bool member(const char*& idStart) {
        if (p_ == end_) return fail(Syntax::UnterminatedObject);
        if (*p_ != '"') return fail(Syntax::Name);
        const char* const name = p_ + 1;
        if (!string()) return false;
        const bool isId = open_.size() == 1 && nameIsId(QByteArrayView(name, p_ - 1));
        blanks();
        if (p_ == end_) return fail(Syntax::UnterminatedObject);
        if (*p_ != ':') return fail(Syntax::NameSeparator);
        ++p_;
        blanks();
        if (isId) idStart = p_;
        return true;
    }

    // Whether the inside of a valid string reads "id" (a name may be written with escapes).
    static bool nameIsId(QByteArrayView text) {
        if (!text.contains('\\')) return text == "id";
        char decoded[2];
        int n = 0;
        for (qsizetype i = 0; i < text.size(); ++i, ++n) {
            char c = text[i];
            if (c == '\\') {
                c = text[++i];
                if (c == 'u') {
                    int cp = 0;
                    for (const char h : text.sliced(i + 1, 4))
                        cp = cp * 16 + (isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    if (cp >= 0x80) return false;
                    c = char(cp);
                    i += 4;
                } else if (c != '"' && c != '\\' && c != '/') {
                    return false; // \b \f \n \r \t
                }
            }
            if (n == 2) return false;
            decoded[n] = c;
        }
        return n == 2 && decoded[0] == 'i' && decoded[1] == 'd';
    }

    bool string() {
        ++p_; // the opening quote
        for (;;) {
            while (p_ < end_ && !kStringStop[std::uint8_t(*p_)]) ++p_;
            if (p_ == end_) return fail(Syntax::UnterminatedString);
            const auto c = std::uint8_t(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20) {
                return fail(Syntax::Control);
            } else if (!utf8()) {
                return fail(Syntax::Utf8);
            }
        }
    }

    bool escape() {
        const char e = p_ + 1 < end_ ? p_[1] : '\0';
        if (e == 'u') {
            if (end_ - p_ < 6 || !isHex(p_[2]) || !isHex(p_[3]) || !isHex(p_[4]) || !isHex(p_[5]))
                return fail(Syntax::Escape);
            p_ += 6;
            return true;
        }
        switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p_ += 2; return true;
        default: return fail(Syntax::Escape);
        }
    }

    // One UTF-8 sequence of two to four bytes (no overlong forms, no surrogates, nothing
    // past U+10FFFF).
    bool utf8() {
        const auto byte = [this](qsizetype i) {
            return p_ + i < end_ ? std::uint8_t(p_[i]) : std::uint8_t(0);
        };
        const auto in = [&](qsizetype i, std::uint8_t lo, std::uint8_t hi) {
            return byte(i) >= lo && byte(i) <= hi;
        };
        const std::uint8_t b = byte(0);
        qsizetype n = 0;
        if (b >= 0xc2 && b <= 0xdf) n = in(1, 0x80, 0xbf) ? 2 : 0;
        else if (b == 0xe0) n = in(1, 0xa0, 0xbf) && in(2, 0x80, 0xbf) ? 3 : 0;
        else if (b == 0xed) n = in(1, 0x80, 0x9f) && in(2, 0x80, 0xbf) ? 3 : 0;
        else if (b >= 0xe1 && b <= 0xef) n = in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf) ? 3 : 0;
        else if (b == 0xf0) n = in(1, 0x90, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
        else if (b >= 0xf1 && b <= 0xf3)
            n = in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
        else if (b == 0xf4) n = in(1, 0x80, 0x8f) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
        p_ += n;
        return n != 0;
    }

    bool digits() {
        const char* const start = p_;
        while (p_ < end_ && isDigit(*p_)) ++p_;
        return p_ > start;
    }

    bool number() {
        if (*p_ == '-') ++p_;
        if (p_ < end_ && *p_ == '0') ++p_;
        else if (!digits()) return fail(Syntax::Number);
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return fail(Syntax::Number);
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return fail(Syntax::Number);
        }
        return true;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    QVarLengthArray<char, 32> open_; // the objects and arrays open at p_, outermost first
    RawLine raw_;
};

} // namespace

Request parseRequest(QByteArrayView line, QByteArray& idOut) {
    idOut = "null";
    const RawLine raw = LineScanner(line).scan();
    if (raw.error != Syntax::Ok)
        throw RpcError(ErrorCode::ParseError,
                       QStringLiteral("A mensagem não é um JSON válido: %1 (posição %2).")
                           .arg(syntaxText(raw.error))
                           .arg(raw.errorAt + 1));
    if (raw.top == '[') invalid(QStringLiteral("lotes de requisições não são aceitos"));
    if (raw.top != '{') invalid(QStringLiteral("esperava um objeto JSON"));
    const char idKind = raw.id.isEmpty() ? '\0' : raw.id.front();
    if (idKind == '{' || idKind == '[' || idKind == 't' || idKind == 'f')
        invalid(QStringLiteral("\"id\" deve ser um número, um texto ou null"));
    // The id goes back byte for byte, whatever its size or escapes: the line is JSON.
    if (idKind) idOut = raw.id.toByteArray();

    // Qt's parser holds numbers as doubles: it reads a null in place of a numeric id.
    QByteArray text = line.toByteArray();
    if (idKind == '-' || isDigit(idKind))
        text.replace(raw.id.data() - line.data(), raw.id.size(), QByteArrayView("null"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qsizetype at = error.offset;
        if (text.size() != line.size() && at > raw.id.data() - line.data()) at += raw.id.size() - 4;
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
