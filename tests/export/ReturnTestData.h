#pragma once
// Data sets for the return-file tests, filled through the data set's load API.

#include "export/ReturnFileLayout.h"
#include "framework/DataSet.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

// Readable gtest messages for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toPercentEncoding(" ;,/:.-_").toStdString() << '"';
}

namespace sdx::test {

// A value of one column; monostate is null. A column absent from a row is null too.
using Value = std::variant<std::monostate, std::string, double, TStamp>;
using Row = std::map<std::string, Value>;

struct LoadOptions {
    QString index;                           // IndexFieldNames
    std::string withoutColumn;               // a column left out of the data set
    std::map<std::string, TFieldType> types; // column types other than the layout's
};
inline LoadOptions orderedBy(const QString& index) {
    LoadOptions o;
    o.index = index;
    return o;
}
inline LoadOptions without(const std::string& column) {
    LoadOptions o;
    o.withoutColumn = column;
    return o;
}
inline LoadOptions withTypes(std::map<std::string, TFieldType> types) {
    LoadOptions o;
    o.types = std::move(types);
    return o;
}

// Adds one field per column of `layout` (text → String, number → Number, date-time →
// DateTime, unless overridden) and loads the rows.
void load(TDataSet& ds, std::span<const ReturnField> layout, const std::vector<Row>& rows,
          const LoadOptions& options = {});

TStamp stamp(int y, int mo, int d, int h, int mi, int s);

// The sale of the worked example and its consumer's summary line.
Row exampleSale();
Row exampleConsumer();

QByteArray readFile(const QString& path);
QByteArray readTestData(const char* name);

// Equal bytes, or the first differing position (1-based, with line and column) and the bytes
// around it on both sides.
::testing::AssertionResult sameBytes(const QByteArray& got, const QByteArray& want);

} // namespace sdx::test
