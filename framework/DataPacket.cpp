#include "framework/DataPacket.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "framework/RowBatchObserver.h"

#include <algorithm>
#include <optional>

namespace sdx {

namespace {

using simdjson::ondemand::json_type;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

TFieldType typeOf(std::string_view name, std::string_view type) {
    if (type == "string") return TFieldType::String;
    if (type == "number") return TFieldType::Number;
    if (type == "datetime") return TFieldType::DateTime;
    throw sdx::Error(QStringLiteral("Pacote de dados: o campo %1 tem um tipo desconhecido: %2.")
                         .arg(qs(name), qs(type)));
}

// Reads "fields" and returns, per packet column, the data set field that receives it.
std::vector<TField*> readFields(simdjson::ondemand::array fields, TDataSet& ds) {
    std::vector<TField*> columns;
    for (auto item : fields) {
        simdjson::ondemand::object f = item.get_object();
        std::string_view name, type = "string";
        int64_t size = 0;
        std::string nameCopy;
        for (auto kv : f) {
            std::string_view k = kv.unescaped_key();
            if (k == "name") nameCopy = std::string(std::string_view(kv.value().get_string()));
            else if (k == "type") type = kv.value().get_string();
            else if (k == "size") size = kv.value().get_int64();
        }
        name = nameCopy;
        TFieldType t = typeOf(name, type);
        QString qname = qs(name);
        TField* field = ds.FindField(qname);
        if (!field) {
            field = &ds.AddField(qname, t, int(size));
        } else if (field->DataType != t && field->DataType != TFieldType::String) {
            throw sdx::Error(
                QStringLiteral("Pacote de dados: o campo %1 veio com outro tipo.").arg(qname));
        }
        columns.push_back(field);
    }
    for (std::size_t i = 0; i < ds.declaredFieldCount(); ++i) {
        TField* declared = ds.Fields()[i].get();
        if (std::find(columns.begin(), columns.end(), declared) == columns.end())
            throw sdx::Error(QStringLiteral("%1: o pacote de dados não traz o campo %2.")
                                 .arg(ds.Name, declared->FieldName));
    }
    return columns;
}

void appendValue(TField& field, simdjson::ondemand::value v) {
    switch (v.type()) {
    case json_type::null: field.appendNull(); return;
    case json_type::string: field.appendString(v.get_string()); return;
    case json_type::number:
        if (field.DataType == TFieldType::String) {
            // A number sent for a text column keeps its exact digits.
            std::string_view raw = v.raw_json_token();
            while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n')) raw.remove_suffix(1);
            field.appendString(raw);
        } else {
            field.appendNumber(double(v.get_double()));
        }
        return;
    default:
        throw sdx::Error(
            QStringLiteral("Pacote de dados: valor inválido no campo %1.").arg(field.FieldName));
    }
}

} // namespace

QString jsonErrorText(simdjson::error_code error) {
    using namespace simdjson;
    switch (error) {
    case NO_SUCH_FIELD: return QStringLiteral("falta um campo obrigatório");
    case INCORRECT_TYPE: return QStringLiteral("um valor tem o tipo errado");
    case INDEX_OUT_OF_BOUNDS:
    case OUT_OF_BOUNDS: return QStringLiteral("faltam elementos");
    case NUMBER_ERROR:
    case NUMBER_OUT_OF_RANGE: return QStringLiteral("número inválido ou fora do intervalo");
    case STRING_ERROR:
    case UNESCAPED_CHARS:
    case UNCLOSED_STRING: return QStringLiteral("texto malformado");
    case UTF8_ERROR: return QStringLiteral("o texto não está em UTF-8");
    case T_ATOM_ERROR:
    case F_ATOM_ERROR:
    case N_ATOM_ERROR:
    case TAPE_ERROR:
    case EMPTY:
    case TRAILING_CONTENT: return QStringLiteral("o texto não é um JSON válido");
    case INCOMPLETE_ARRAY_OR_OBJECT: return QStringLiteral("o texto termina antes do fim");
    case DEPTH_ERROR: return QStringLiteral("estrutura aninhada demais");
    case CAPACITY:
    case MEMALLOC: return QStringLiteral("memória insuficiente para ler a resposta");
    default: return QStringLiteral("erro de leitura do JSON (código %1)").arg(int(error));
    }
}

namespace {

// Appends one row's values to the columns; `rowNumber` counts from 1, for the messages.
void appendRow(simdjson::ondemand::array row, const std::vector<TField*>& columns,
               std::size_t rowNumber) {
    std::size_t col = 0;
    for (auto cell : row) {
        if (col >= columns.size())
            throw sdx::Error(
                QStringLiteral("Pacote de dados: a linha %1 tem valores demais.").arg(rowNumber));
        appendValue(*columns[col++], cell.value());
    }
    if (col != columns.size())
        throw sdx::Error(QStringLiteral("Pacote de dados: a linha %1 tem %2 valores para %3 "
                                        "campos.")
                             .arg(rowNumber)
                             .arg(col)
                             .arg(columns.size()));
}

[[noreturn]] void throwJsonError(TDataSet& ds, const simdjson::simdjson_error& e) {
    const QString which = ds.Name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(ds.Name);
    throw sdx::Error(
        QStringLiteral("Pacote de dados inválido%1: %2.").arg(which, jsonErrorText(e.error())));
}

} // namespace

namespace {

// Appends the rows of a packet's "rows" array; returns how many there were.
std::size_t readRows(simdjson::ondemand::array rowArray, const std::vector<TField*>& columns) {
    // One quick pass to count the rows lets every column be sized once instead of growing
    // (and copying) many times over a million rows.
    std::size_t expected = rowArray.count_elements();
    for (TField* column : columns)
        column->reserve(expected, column->DataType == TFieldType::String
                                      ? expected * std::size_t(std::clamp(column->Size, 1, 24))
                                      : 0);
    std::size_t rows = 0;
    for (auto rowItem : rowArray) {
        ++rows;
        appendRow(rowItem.get_array(), columns, rows);
    }
    return rows;
}

} // namespace

void decodeDataPacket(simdjson::ondemand::value& packet, TDataSet& ds) {
    ds.clearForLoad();
    try {
        simdjson::ondemand::object obj = packet.get_object();
        // The members are taken in their order, each checked as it is passed: simdjson's
        // search for a member before the current one takes the text it already passed for
        // valid JSON, which an answer from the network need not be. The server writes
        // "fields" before "rows"; rows that come first are read on a second pass.
        std::vector<TField*> columns;
        bool haveFields = false, rowsBefore = false;
        std::optional<std::size_t> rows;
        for (auto member : obj) {
            const std::string_view key = member.unescaped_key();
            if (key == "fields" && !haveFields) {
                columns = readFields(member.value().get_array(), ds);
                haveFields = true;
            } else if (key == "rows") {
                if (!haveFields) {
                    rowsBefore = true;
                    continue;
                }
                rows = readRows(member.value().get_array(), columns);
                break;
            }
        }
        if (!haveFields) throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
        if (!rows && rowsBefore) {
            obj.reset().value();
            for (auto member : obj) {
                if (member.unescaped_key().value() != "rows") continue;
                rows = readRows(member.value().get_array(), columns);
                break;
            }
        }
        if (!rows) throw simdjson::simdjson_error(simdjson::NO_SUCH_FIELD);
        // Declared fields that the packet did not carry are caught in readFields; fields
        // added by an earlier load were dropped by clearForLoad.
        ds.finishLoad(*rows);
    } catch (const simdjson::simdjson_error& e) {
        ds.clearForLoad();
        throwJsonError(ds, e);
    } catch (...) {
        ds.clearForLoad();
        throw;
    }
}

// ---- PacketLoader ---------------------------------------------------------------------

PacketLoader::PacketLoader(TDataSet& ds) : ds_(ds), observer_(ds.RowObserver) { reload(); }

void PacketLoader::reload() {
    ds_.clearForLoad();
    columns_.clear();
    hasFields_ = false;
    rows_ = 0;
    if (observer_) observer_->restart();
}

// Runs one step of the load; on any failure the data set is left empty and closed, the
// loader takes nothing more, and a JSON error is raised in the user's words.
template <typename Step> void PacketLoader::guarded(Step&& step) {
    try {
        step();
    } catch (const simdjson::simdjson_error& e) {
        ds_.clearForLoad();
        columns_.clear();
        throwJsonError(ds_, e);
    } catch (...) {
        ds_.clearForLoad();
        columns_.clear();
        throw;
    }
}

void PacketLoader::fields(simdjson::padded_string_view json) {
    guarded([&] {
        simdjson::ondemand::document doc = parser_.iterate(json);
        columns_ = readFields(doc.get_array(), ds_);
        hasFields_ = true;
    });
    if (observer_) observer_->fields(ds_, std::string_view(json.data(), json.size()));
}

void PacketLoader::rows(simdjson::padded_string_view json) {
    const std::size_t first = rows_;
    guarded([&] {
        simdjson::ondemand::document doc = parser_.iterate(json);
        for (auto rowItem : doc.get_array()) {
            ++rows_;
            appendRow(rowItem.get_array(), columns_, rows_);
        }
    });
    if (observer_ && rows_ > first)
        observer_->rows(ds_, first, rows_, std::string_view(json.data(), json.size()));
}

void PacketLoader::finish() {
    guarded([&] { ds_.finishLoad(rows_); });
}

} // namespace sdx
