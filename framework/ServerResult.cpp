#include "framework/ServerResult.h"

#include "framework/PacketPipeline.h"

#include "framework/DataPacket.h"
#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstring>

namespace sdx {

// The bytes of one answer, padded as simdjson requires.
struct ServerAnswer {
    explicit ServerAnswer(std::string&& text) : json(std::move(text)) {}
    std::string json;
    // The answer is indexed once; every later walk over it rewinds the same document.
    mutable simdjson::ondemand::parser parser;
    mutable simdjson::ondemand::document doc;
    // A walk that failed may leave the document unusable (simdjson lets go of its parser at
    // a JSON error), so the next walk indexes the answer afresh.
    mutable bool spent = false;
};

namespace {

const QString kNoAnswer =
    QStringLiteral("Resposta inválida do servidor de aplicação: identificação inválida.");

QString jsonError(const simdjson::simdjson_error& e) {
    return QStringLiteral("Resposta inválida do servidor de aplicação: %1.")
        .arg(jsonErrorText(e.error()));
}

std::shared_ptr<ServerAnswer> padded(std::string line) {
    line.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    return std::make_shared<ServerAnswer>(std::move(line));
}

simdjson::padded_string_view view(const ServerAnswer& a) {
    return simdjson::padded_string_view(a.json.data(), a.json.size(), a.json.capacity());
}

} // namespace

TServerResult TServerResult::fromLine(std::string line) {
    TServerResult r;
    r.answer_ = padded(std::move(line));
    try {
        const ServerAnswer& a = *r.answer_;
        a.doc = a.parser.iterate(view(a)).value();
        simdjson::ondemand::json_type type;
        if (a.doc.type().get(type) != simdjson::SUCCESS ||
            type != simdjson::ondemand::json_type::object)
            throw sdx::Error(QStringLiteral(
                "Resposta inválida do servidor de aplicação: o texto não é um objeto JSON."));
        simdjson::ondemand::object obj = a.doc.get_object();
        bool sawResult = false;
        bool sawId = false;
        bool sawError = false;
        for (auto field : obj) {
            std::string_view key = field.unescaped_key();
            if (key == "id") {
                sawId = true;
                simdjson::ondemand::value id = field.value();
                if (id.type() == simdjson::ondemand::json_type::number) {
                    // Whole and inside qint64's range (2^63 is exact as a double), checked
                    // before the conversion, which is undefined outside it.
                    const double n = id.get_double();
                    constexpr double kRange = 9223372036854775808.0;
                    if (n >= -kRange && n < kRange && std::trunc(n) == n) r.id_ = qint64(n);
                    else throw sdx::Error(kNoAnswer);
                } else if (!id.is_null()) {
                    throw sdx::Error(kNoAnswer);
                }
            } else if (key == "error") {
                simdjson::ondemand::object err = field.value().get_object();
                for (auto ef : err) {
                    std::string_view ek = ef.unescaped_key();
                    if (ek == "code") r.errorCode_ = int(int64_t(ef.value().get_int64()));
                    else if (ek == "message") {
                        std::string_view m = ef.value().get_string();
                        r.errorMessage_ = QString::fromUtf8(m.data(), qsizetype(m.size()));
                    }
                }
                r.isError_ = true;
                sawError = true;
            } else if (key == "result") {
                // The result is decoded later, by whoever asks for it.
                sawResult = true;
            }
            // The server writes the id first: past it, the rest (a result of hundreds of
            // megabytes) need not be walked.
            if (sawId && (sawResult || sawError)) break;
        }
        if (!sawResult && !sawError)
            throw sdx::Error(QStringLiteral(
                "Resposta inválida do servidor de aplicação: sem resultado nem erro."));
    } catch (const simdjson::simdjson_error& e) {
        throw sdx::Error(jsonError(e));
    }
    return r;
}

TServerPayload TServerResult::Payload() const {
    TServerPayload p;
    p.answer_ = answer_;
    return p;
}

TServerPayload CheckResultServ(const TServerResult& result, bool, int) {
    if (result.IsError()) {
        throw sdx::Error(result.ErrorMessage().isEmpty()
                             ? QStringLiteral("O servidor de aplicação recusou a chamada.")
                             : result.ErrorMessage());
    }
    return result.Payload();
}

// ---- payload navigation -----------------------------------------------------------------

TServerPayload TServerPayload::Element(int index) const {
    TServerPayload p = *this;
    p.path_.push_back(index);
    return p;
}

namespace {

// Walks from the answer's result down the path and hands the value to `use`.
template <typename Use>
auto withValue(const ServerAnswer& a, const std::vector<int>& path, Use use) {
    try {
        if (a.spent) {
            a.doc = a.parser.iterate(view(a)).value();
            a.spent = false;
        } else {
            a.doc.rewind();
        }
        simdjson::ondemand::value v = a.doc.find_field_unordered("result");
        for (int index : path) {
            simdjson::ondemand::array arr = v.get_array();
            int i = 0;
            bool found = false;
            for (auto element : arr) {
                if (i++ == index) {
                    v = element.value();
                    found = true;
                    break;
                }
            }
            if (!found)
                throw sdx::Error(QStringLiteral(
                    "Resposta inválida do servidor de aplicação: faltam elementos no resultado."));
        }
        return use(v);
    } catch (const simdjson::simdjson_error& e) {
        a.spent = true;
        throw sdx::Error(jsonError(e));
    } catch (...) {
        a.spent = true;
        throw;
    }
}

} // namespace

bool TServerPayload::IsArrayOfObjects(int count) const {
    if (!answer_) return false;
    return withValue(*answer_, path_, [count](simdjson::ondemand::value& v) {
        if (v.type() != simdjson::ondemand::json_type::array) return false;
        int n = 0;
        for (auto e : v.get_array()) {
            if (e.type() != simdjson::ondemand::json_type::object) return false;
            ++n;
        }
        return n == count;
    });
}

void TServerPayload::DecodeInto(TDataSet& ds) const {
    if (!answer_) throw sdx::Error(QStringLiteral("Pacote de dados vazio."));
    withValue(*answer_, path_, [&ds](simdjson::ondemand::value& v) {
        decodeDataPacket(v, ds);
        return 0;
    });
}

} // namespace sdx

// ---- TAnswerStream --------------------------------------------------------------------

namespace sdx {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Bytes that end a run inside a string, and bytes that the reader follows outside strings.
constexpr std::array<bool, 256> table(std::string_view bytes) {
    std::array<bool, 256> t{};
    for (char c : bytes) t[std::uint8_t(c)] = true;
    return t;
}
constexpr std::array<bool, 256> kInStringStop = table("\"\\\n");
constexpr std::array<bool, 256> kStructural = table("\"{}[]:,\n");
// Bytes outside strings inside a streamed row that need the general reader.
constexpr std::array<bool, 256> kRowStop = table("{}[]\n");
} // namespace

// Inside a row of the rows being streamed (most of a large answer), only strings and the
// row's end matter: this skips to the next byte that needs the general reader, keeping the
// string state when the bytes end inside a string.
const char* TAnswerStream::skipInRow(const char* p, const char* end) {
    while (p < end) {
        if (*p != '"') {
            if (kRowStop[std::uint8_t(*p)]) return p;
            ++p;
            continue;
        }
        ++p;
        for (;;) {
            while (p < end && !kInStringStop[std::uint8_t(*p)]) ++p;
            if (p == end) {
                inString_ = true;
                return end;
            }
            if (*p == '\\') {
                if (p + 1 == end || p[1] == '\n') {
                    // The general reader takes the escaped byte (an LF ends the line there).
                    inString_ = true;
                    escaped_ = true;
                    return p + 1;
                }
                p += 2;
                continue;
            }
            if (*p == '\n') {
                inString_ = true;
                return p;
            }
            ++p; // the closing quote
            break;
        }
    }
    return end;
}

TAnswerStream::TAnswerStream(std::vector<TDataSet*> targets, std::size_t batchBytes)
    : targets_(std::move(targets)), streamed_(targets_.size(), false), failures_(targets_.size()),
      batchBytes_(batchBytes), fieldsSeen_(targets_.size(), false) {
    for (TDataSet* ds : targets_) loaders_.push_back(std::make_unique<PacketLoader>(*ds));
    pipeline_ = std::make_unique<PacketPipeline>(loaders_, failures_);
    batch_ = pipeline_->spare(batchCapacity());
}

TAnswerStream::~TAnswerStream() = default;

void TAnswerStream::packetFailed(int packet, const QString& message) {
    pipeline_->fail(packet, message);
}

std::size_t TAnswerStream::batchCapacity() const {
    return batchBytes_ + (batchBytes_ >> 2) + simdjson::SIMDJSON_PADDING;
}

// Appends received text to where it belongs: the rows being streamed or the frame.
void TAnswerStream::append(const char* begin, const char* end) {
    if (begin == end) return;
    (streaming() ? batch_ : frame_).append(begin, std::size_t(end - begin));
}

// Hands the rows gathered so far (complete rows only) to the decoder and starts a new batch.
void TAnswerStream::cutBatch() {
    if (batch_.size() > 1) {
        batch_.push_back(']');
        pipeline_->rows(rowsPacket_, std::move(batch_));
        batch_ = pipeline_->spare(batchCapacity());
    }
    batch_.assign(1, '[');
}

// A value begins in the innermost frame: only where one may stand. The frame then waits for
// a comma or its end.
bool TAnswerStream::valueStarts() {
    if (stack_.empty()) return true;
    Next& next = stack_.back().next;
    if (next != Next::Value && next != Next::FirstValue) return false;
    next = Next::Comma;
    return true;
}

// Bytes outside strings that are no structure: blanks, and the bytes of one number, true,
// false or null where a value may stand.
bool TAnswerStream::scalarRun(const char* begin, const char* end) {
    if (stack_.empty() || !checked()) return true;
    Next& next = stack_.back().next;
    for (const char* p = begin; p < end; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r') {
            if (next == Next::Scalar) next = Next::Comma;
        } else if (next == Next::Value || next == Next::FirstValue) {
            next = Next::Scalar;
        } else if (next != Next::Scalar) {
            return false;
        }
    }
    return true;
}

void TAnswerStream::open(char c) {
    Frame f{c == '{', Role::Other, c == '{' ? Next::FirstKey : Next::FirstValue, 0, -1, {}, 0};
    if (stack_.empty()) {
        if (f.object) f.role = Role::Top;
    } else {
        Frame& parent = stack_.back();
        switch (parent.role) {
        case Role::Top:
            if (!f.object && parent.key == "result") f.role = Role::Result;
            break;
        case Role::Result:
            if (f.object) {
                f.role = Role::Packet;
                f.packet = parent.elements;
            }
            break;
        case Role::Packet: {
            const std::size_t packet = std::size_t(parent.packet);
            if (packet >= targets_.size()) break;
            if (parent.key == "fields" && !f.object && !fieldsSeen_[packet]) {
                f.role = Role::Fields;
                f.packet = parent.packet;
            } else if (parent.key == "rows" && !f.object && !streamed_[packet] &&
                       fieldsSeen_[packet]) {
                f.role = Role::Rows;
                f.packet = parent.packet;
            }
            break;
        }
        case Role::Rows: f.role = Role::Row; break;
        default: break;
        }
    }
    stack_.push_back(std::move(f));
}

std::size_t TAnswerStream::feed(const char* data, std::size_t size) {
    if (ended_ || size == 0) return 0;
    receivedAny_ = true;
    const char* p = data;
    const char* const end = data + size;
    const char* span = p; // received text not yet appended anywhere
    while (p < end) {
        if (malformed_) {
            // Nothing more is followed: the line only has to end.
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!lf) return size;
            ended_ = true;
            return std::size_t(lf + 1 - data);
        }
        if (!inString_ && rowsDepth_ != 0 && stack_.size() == rowsDepth_ + 1) {
            p = skipInRow(p, end);
            if (p == end) break;
            if (inString_) continue;
        }
        const char c = *p;
        if (c == '\n') {
            append(span, p);
            if (streaming()) cutBatch();
            ended_ = true;
            return std::size_t(p + 1 - data);
        }
        if (inString_) {
            if (!escaped_ && !captureKey_ && !kInStringStop[std::uint8_t(c)]) {
                // Most of the answer is the inside of strings: skip to the next byte that
                // matters there.
                ++p;
                while (p < end && !kInStringStop[std::uint8_t(*p)]) ++p;
                continue;
            }
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
                // A key with an escape is never one of the keys followed here.
                if (captureKey_) stack_.back().key.push_back('\\');
            } else if (c == '"') {
                inString_ = false;
                captureKey_ = false;
            } else if (captureKey_) {
                stack_.back().key.push_back(c);
            }
            ++p;
            continue;
        }
        if (!kStructural[std::uint8_t(c)]) {
            // Digits, letters of true/false/null, blanks: nothing to follow but where they
            // stand.
            const char* const run = p++;
            while (p < end && !kStructural[std::uint8_t(*p)]) ++p;
            malformed_ = !scalarRun(run, p);
            continue;
        }
        if ((dropComma_ || rowDue_) && stack_.size() == rowsDepth_ && !isBlank(c)) {
            const bool cut = dropComma_;
            dropComma_ = rowDue_ = false;
            if (cut && c == ',') {
                rowDue_ = true;
                append(span, p);
                span = ++p;
                continue;
            }
            // After the cut, a comma or the end of the rows; after the comma left out, a row.
            if (cut ? c != ']' : c == ']') {
                const QString& name = targets_[std::size_t(rowsPacket_)]->Name;
                packetFailed(
                    rowsPacket_,
                    QStringLiteral("Pacote de dados inválido%1: %2.")
                        .arg(name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name),
                             jsonErrorText(simdjson::TAPE_ERROR)));
            }
        }
        const bool check = checked();
        switch (c) {
        case '"':
            inString_ = true;
            if (!check) break;
            if (!stack_.empty() && stack_.back().object &&
                (stack_.back().next == Next::FirstKey || stack_.back().next == Next::Key)) {
                Frame& f = stack_.back();
                f.next = Next::Colon;
                if (f.role == Role::Top || f.role == Role::Packet) {
                    f.key.clear();
                    captureKey_ = true;
                }
            } else {
                malformed_ = !valueStarts();
            }
            break;
        case '{':
        case '[':
            if (check && !valueStarts()) {
                malformed_ = true;
                break;
            }
            open(c);
            if (stack_.back().role == Role::Fields) {
                stack_.back().frameStart = frame_.size() + std::size_t(p - span);
            } else if (stack_.back().role == Role::Rows) {
                append(span, p + 1);
                span = p + 1;
                rowsDepth_ = stack_.size();
                rowsPacket_ = stack_.back().packet;
                streamed_[std::size_t(rowsPacket_)] = true;
                batch_.assign(1, '[');
            }
            break;
        case '}':
        case ']': {
            if (stack_.empty()) break;
            if (check) {
                const Frame& f = stack_.back();
                if (f.object != (c == '}') ||
                    (f.next != Next::FirstKey && f.next != Next::FirstValue &&
                     f.next != Next::Scalar && f.next != Next::Comma)) {
                    malformed_ = true;
                    break;
                }
            }
            const Role role = stack_.back().role;
            const int packet = stack_.back().packet;
            const std::size_t fieldsStart = stack_.back().frameStart;
            if (role == Role::Rows && stack_.size() == rowsDepth_) {
                append(span, p);
                span = p;
                cutBatch();
                rowsDepth_ = 0;
                rowsPacket_ = -1;
                dropComma_ = rowDue_ = false;
            }
            stack_.pop_back();
            if (role == Role::Row && streaming() && stack_.size() == rowsDepth_ &&
                batch_.size() + std::size_t(p + 1 - span) >= batchBytes_) {
                append(span, p + 1);
                span = p + 1;
                cutBatch();
                dropComma_ = true;
            } else if (role == Role::Fields) {
                append(span, p + 1);
                span = p + 1;
                pipeline_->fields(
                    packet, std::string(frame_.data() + fieldsStart, frame_.size() - fieldsStart));
                fieldsSeen_[std::size_t(packet)] = true;
            }
            break;
        }
        case ':':
            if (!check || stack_.empty()) break;
            if (stack_.back().next == Next::Colon) stack_.back().next = Next::Value;
            else malformed_ = true;
            break;
        case ',':
            if (stack_.empty()) break;
            if (check) {
                Frame& f = stack_.back();
                if (f.next != Next::Comma && f.next != Next::Scalar) {
                    malformed_ = true;
                    break;
                }
                f.next = f.object ? Next::Key : Next::Value;
            }
            if (!stack_.back().object) ++stack_.back().elements;
            break;
        default: break;
        }
        ++p;
    }
    append(span, end);
    return size;
}

} // namespace sdx

namespace sdx {

TServerResult TAnswerStream::result() {
    if (malformed_)
        throw Error(QStringLiteral("Resposta inválida do servidor de aplicação: %1.")
                        .arg(jsonErrorText(simdjson::TAPE_ERROR)));
    if (!result_) result_ = TServerResult::fromLine(std::move(frame_));
    return *result_;
}

void TAnswerStream::finishPackets(const QString& wrongShape) {
    try {
        pipeline_->drain();
        const TServerPayload packets = result().Payload();
        if (!packets.IsArrayOfObjects(int(targets_.size()))) throw Error(wrongShape);
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (!failures_[i].isEmpty()) throw Error(failures_[i]);
            if (streamed_[i]) loaders_[i]->finish();
            else packets.Element(int(i)).DecodeInto(*targets_[i]);
        }
    } catch (...) {
        for (TDataSet* ds : targets_) ds->clearForLoad();
        throw;
    }
}

} // namespace sdx
