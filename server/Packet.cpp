/*
 * Defines the field tables of the packets and writes packets as JSON: a header naming the fields,
 * then rows as plain arrays whose values match the fields by position. PacketWriter puts out the
 * header when constructed, rows come through beginRow or in bulk through append, and end() closes
 * the object. The writeSql functions turn single column values into JSON for those rows.
 */
#include "server/Packet.h"

#include <array>

namespace sdx::server {

namespace {

constexpr FieldType S = FieldType::String;
constexpr FieldType N = FieldType::Number;
constexpr FieldType D = FieldType::DateTime;

// The order here is the order of the values in each row. The string sizes are sent to clients and
// also set the key widths the dispatcher accepts; the 0 of numbers and dates is not sent.
constexpr std::array<FieldDef, 21> kAnalytic = {{
    {"CDFILIAL", S, 4},      {"NMFILIAL", S, 30},     {"NRINSJURCLIE", S, 20},
    {"NMFANTCLIE", S, 50},   {"CDCONSUMIDOR", S, 21}, {"CDIDCONSUMID", S, 21},
    {"NMCONSUMIDOR", S, 50}, {"CDCCUSCLIE", S, 10},   {"NMCCUSCLIE", S, 40},
    {"CDTIPOCONS", S, 2},    {"CDPRODUTO", S, 10},    {"NMPRODUTO", S, 50},
    {"NMVERBA", S, 40},      {"NMLOCAL", S, 40},      {"CDCAIXA", S, 3},
    {"CDTIPORECE", S, 3},    {"NRCUPOM", S, 9},       {"QTVENDIDA", N, 0},
    {"VRUNIT", N, 0},        {"VRTOTAL", N, 0},       {"DTVENDA", D, 0},
}};

constexpr std::array<FieldDef, 14> kSummary = {{
    {"CDFILIAL", S, 4},
    {"NMFILIAL", S, 30},
    {"NRINSJURCLIE", S, 20},
    {"NMFANTCLIE", S, 50},
    {"CDCONSUMIDOR", S, 21},
    {"CDIDCONSUMID", S, 21},
    {"NMCONSUMIDOR", S, 50},
    {"CDCCUSCLIE", S, 10},
    {"NMCCUSCLIE", S, 40},
    {"CDTIPOCONS", S, 2},
    {"NMVERBA", S, 40},
    {"NMLOCAL", S, 40},
    {"QTVENDIDA", N, 0},
    {"VRTOTAL", N, 0},
}};

// CHAVE is client code plus consumer code, 21 + 21 = 42; the client's width is derived from this
// sum, so the two sizes must change together.
constexpr std::array<FieldDef, 6> kConsumer = {{
    {"IDMARCADO", S, 1},
    {"CDCONSUMIDOR", S, 21},
    {"NMCONSUMIDOR", S, 50},
    {"NRINSJURCLIE", S, 20},
    {"IDTPIJURCLIE", S, 1},
    {"CHAVE", S, 42},
}};

constexpr std::array<FieldDef, 3> kBudget = {{
    {"IDMARCADO", S, 1},
    {"CDVERBA", S, 3},
    {"NMVERBA", S, 40},
}};

constexpr std::array<FieldDef, 3> kPlace = {{
    {"IDMARCADO", S, 1},
    {"CDLOCAL", S, 3},
    {"NMLOCAL", S, 40},
}};

const char* typeName(FieldType type) {
    switch (type) {
    case FieldType::String: return "string";
    case FieldType::Number: return "number";
    case FieldType::DateTime: return "datetime";
    }
    return "string";
}

} // namespace

// Leaves the rows array open, so the JSON is complete only after end(), even for a packet without
// rows.
PacketWriter::PacketWriter(AnswerWriter& out, std::span<const FieldDef> fields) : out_(out) {
    out_.raw(std::string_view("{\"fields\":["));
    bool first = true;
    for (const FieldDef& f : fields) {
        if (!first) out_.raw(std::string_view(","));
        first = false;
        out_.raw(std::string_view("{\"name\":"));
        out_.utf8String(QByteArrayView(f.name));
        out_.raw(std::string_view(",\"type\":\""));
        out_.raw(std::string_view(typeName(f.type)));
        out_.raw(std::string_view("\""));
        if (f.type == FieldType::String) {
            out_.raw(std::string_view(",\"size\":"));
            out_.integer(f.size);
        }
        out_.raw(std::string_view("}"));
    }
    out_.raw(std::string_view("],\"rows\":["));
}

void PacketWriter::beginRow() {
    out_.raw(rows_ ? std::string_view(",[") : std::string_view("["));
    ++rows_;
}

// Takes rows already written as JSON, each with a comma before it. In an empty packet a first
// chunk of ,["a"],["b"] goes out as ["a"],["b"]. count must be the number of rows in the chunks,
// as it is added unchecked.
void PacketWriter::append(std::vector<QByteArray>& chunks, qint64 count) {
    if (count == 0) return;
    std::size_t i = 0;
    while (i < chunks.size() && chunks[i].isEmpty()) ++i;
    if (i == chunks.size()) return;
    if (rows_ == 0) {
        // The packet's first row has no comma before it.
        out_.raw(QByteArrayView(chunks[i]).sliced(1));
        ++i;
    }
    // Later chunks are handed over by move, so the caller must not use their contents afterwards.
    for (; i < chunks.size(); ++i) out_.pass(std::move(chunks[i]));
    rows_ += count;
}

void PacketWriter::end() { out_.raw(std::string_view("]}")); }

// SQL NULL becomes JSON null, while an empty text stays an empty string.
void writeSqlText(AnswerWriter& out, const QVariant& value) {
    if (value.isNull()) {
        out.null();
    } else if (value.metaType().id() == QMetaType::QString) {
        // The type test above is what makes this cast valid; it reads the text in place instead of
        // copying it.
        out.string(*static_cast<const QString*>(value.constData()));
    } else {
        out.string(value.toString());
    }
}

// The column must arrive as a whole number, with scale telling decimal() where the point goes; a
// qint64 cannot carry a fraction.
void writeSqlDecimal(AnswerWriter& out, const QVariant& value, int scale, int minDecimals) {
    if (value.isNull()) out.null();
    else out.decimal(value.toLongLong(), scale, minDecimals);
}

void writeSqlDateTime(AnswerWriter& out, const QVariant& value) {
    if (value.isNull() || value.metaType().id() != QMetaType::QString) {
        writeSqlText(out, value);
        return;
    }
    const QString& text = *static_cast<const QString*>(value.constData());
    // Only a text of the form YYYY-MM-DD hh:mm:ss, 19 characters with a space at index 10, takes
    // the fast path. The digits themselves are not checked, and other texts go out as they are.
    if (text.size() != 19 || text[10] != u' ') {
        out.string(text);
        return;
    }
    // The 19 characters and two quotes.
    char iso[21];
    iso[0] = '"';
    for (int i = 0; i < 19; ++i) {
        const char16_t c = text[i].unicode();
        // The buffer is written raw, so a character that JSON must escape, or one outside
        // printable ASCII, sends the whole text through string() instead.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out.string(text);
            return;
        }
        iso[i + 1] = char(c);
    }
    // Index 10 of the text is 11 here, after the opening quote.
    iso[11] = 'T';
    iso[20] = '"';
    out.raw(std::string_view(iso, 21));
}

// The spans view constant arrays that live as long as the program, so callers may keep them.
std::span<const FieldDef> analyticFields() { return kAnalytic; }
std::span<const FieldDef> summaryFields() { return kSummary; }
std::span<const FieldDef> consumerFields() { return kConsumer; }
std::span<const FieldDef> budgetFields() { return kBudget; }
std::span<const FieldDef> placeFields() { return kPlace; }

int fieldSize(std::span<const FieldDef> fields, std::string_view name) {
    for (const FieldDef& f : fields)
        if (name == f.name) return f.size;
    // An unknown name gives 0, just as a number or date field does, so a field renamed in a table
    // must be renamed in the callers too.
    return 0;
}

} // namespace sdx::server
