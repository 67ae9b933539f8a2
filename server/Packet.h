#pragma once

#include "server/AnswerWriter.h"

#include <QByteArray>
#include <QVariant>
#include <span>
#include <vector>

namespace sdx::server {

enum class FieldType { String, Number, DateTime };

struct FieldDef {
    const char* name;
    FieldType type;
    int size = 0; // characters, for strings
};

// Writes one data packet: {"fields":[...],"rows":[[...],...]}. Values go in field order
// between beginRow() and endRow(); the caller writes each value with the writer's own
// functions or the helpers below.
class PacketWriter {
public:
    PacketWriter(AnswerWriter& out, std::span<const FieldDef> fields);

    void beginRow();
    // Before each value but the first of a row.
    void separator() { out_.raw(std::string_view(",")); }
    void endRow() { out_.raw(std::string_view("]")); }
    // Rows written apart (each as ",[...]", see RowsWriter), `count` of them, as the next
    // rows of this packet.
    void append(std::vector<QByteArray>& chunks, qint64 count);
    // Closes the packet.
    void end();

    qint64 rows() const { return rows_; }

private:
    AnswerWriter& out_;
    qint64 rows_ = 0;
};

// Rows of a packet written apart from it, to be appended to it in order later: the same
// calls as PacketWriter's.
class RowsWriter {
public:
    explicit RowsWriter(AnswerWriter& out) : out_(out) {}
    void beginRow() {
        out_.raw(std::string_view(",["));
        ++rows_;
    }
    void separator() { out_.raw(std::string_view(",")); }
    void endRow() { out_.raw(std::string_view("]")); }
    qint64 rows() const { return rows_; }

private:
    AnswerWriter& out_;
    qint64 rows_ = 0;
};

// A text value read from Qt SQL: null stays null; a QString is written without a copy.
void writeSqlText(AnswerWriter& out, const QVariant& value);
// An integer value in fixed units (see AnswerWriter::decimal); null stays null.
void writeSqlDecimal(AnswerWriter& out, const QVariant& value, int scale, int minDecimals);

// A date-time read as "YYYY-MM-DD HH:MM:SS", written as "YYYY-MM-DDTHH:MM:SS"; null stays
// null; any other text is written as it is.
void writeSqlDateTime(AnswerWriter& out, const QVariant& value);

// The analytic, summary, consumer, budget and place packets of docs/protocol.md.
std::span<const FieldDef> analyticFields();
std::span<const FieldDef> summaryFields();
std::span<const FieldDef> consumerFields();
std::span<const FieldDef> budgetFields();
std::span<const FieldDef> placeFields();

// The size of a string field of a packet (0 when it has none).
int fieldSize(std::span<const FieldDef> fields, std::string_view name);

} // namespace sdx::server
