#include "framework/ServerResult.h"

#include "framework/DataPacket.h"
#include "framework/Errors.h"

#include <simdjson.h>

namespace sdx {

// The bytes of one answer, padded as simdjson requires.
struct ServerAnswer {
    explicit ServerAnswer(std::string&& text) : json(std::move(text)) {}
    std::string json;
    // The answer is indexed once; every later walk over it rewinds the same document.
    mutable simdjson::ondemand::parser parser;
    mutable simdjson::ondemand::document doc;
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
                    const double n = id.get_double();
                    if (n == double(qint64(n))) r.id_ = qint64(n);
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
        a.doc.rewind();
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
        throw sdx::Error(jsonError(e));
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
