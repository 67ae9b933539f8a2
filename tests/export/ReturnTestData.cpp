/*
 * Builds the rows the export tests load into a TDataSet and compares the bytes they get back. A
 * Row maps column names to values, and load() turns a list of them into fields and appended
 * values, taking its columns from the same layout tables the formatters use. The example rows
 * share one set of common columns, and tests change copies of them for special cases.
 */
#include "ReturnTestData.h"

#include <QFile>

namespace sdx::test {

void load(TDataSet& ds, std::span<const ReturnField> layout, const std::vector<Row>& rows,
          const LoadOptions& options) {
    ds.Close();
    std::vector<std::pair<std::string, TField*>> fields;
    for (const ReturnField& rf : layout) {
        // A period is no column of the data: the tests pass its two dates straight to the
        // formatter or writer.
        if (rf.kind == ReturnFieldKind::Period) continue;
        std::string name(rf.column);
        if (name == options.withoutColumn) continue;
        TFieldType type = rf.kind == ReturnFieldKind::Number     ? TFieldType::Number
                          : rf.kind == ReturnFieldKind::DateTime ? TFieldType::DateTime
                                                                 : TFieldType::String;
        if (auto it = options.types.find(name); it != options.types.end()) type = it->second;
        // A field already in the set is reused with its old type and width, so a type override
        // takes effect only when the field is first added.
        TField* f = ds.FindField(QString::fromStdString(name));
        if (!f) f = &ds.AddField(QString::fromStdString(name), type, int(rf.width));
        fields.emplace_back(name, f);
    }
    for (const Row& row : rows) {
        for (auto& [name, f] : fields) {
            auto it = row.find(name);
            // Each row appends to every field, null included, to keep the columns equally long. A
            // row key that matches no field is ignored, so a misspelt column loads as null.
            const Value v = it == row.end() ? Value{} : it->second;
            if (auto* s = std::get_if<std::string>(&v)) f->appendString(*s);
            else if (auto* d = std::get_if<double>(&v)) f->appendNumber(*d);
            else if (auto* t = std::get_if<TStamp>(&v)) f->appendStamp(*t);
            else f->appendNull();
        }
    }
    ds.SetIndexFieldNames(options.index);
    ds.finishLoad(rows.size());
}

TStamp stamp(int y, int mo, int d, int h, int mi, int s) {
    // Packs the parts as decimal digits: 2024, 3, 5, 12, 31, 7 gives 20240305123107. The LL
    // factors keep the arithmetic in 64 bits, as the result does not fit an int.
    return TStamp{((y * 100LL + mo) * 100 + d) * 1000000LL + (h * 100 + mi) * 100 + s};
}

namespace {
Row exampleCommon() {
    return {{"CDFILIAL", "0001"},
            {"NMFILIAL", "RESTAURANTE CENTRAL"},
            {"NRINSJURCLIE", "11222333000181"},
            {"NMFANTCLIE", "CLIENTE EXEMPLO LTDA"},
            {"CDCONSUMIDOR", "000000000000000000123"},
            {"CDIDCONSUMID", "A123"},
            {"NMCONSUMIDOR", "JOSÉ DA SILVA"},
            {"CDCCUSCLIE", "CC01"},
            {"NMCCUSCLIE", "ADMINISTRATIVO"},
            {"CDTIPOCONS", "01"},
            {"NMVERBA", "VALE REFEIÇÃO"},
            {"NMLOCAL", "REFEITÓRIO 1"}};
}
} // namespace

Row exampleSale() {
    Row r = exampleCommon();
    r["CDPRODUTO"] = "0000000001";
    r["NMPRODUTO"] = "REFEIÇÃO EXECUTIVA";
    r["QTVENDIDA"] = 1.0;
    r["VRUNIT"] = 12.5;
    r["VRTOTAL"] = 12.5;
    r["CDCAIXA"] = "001";
    r["DTVENDA"] = stamp(2024, 3, 5, 12, 31, 7);
    r["CDTIPORECE"] = "001";
    r["NRCUPOM"] = "000123456";
    return r;
}

Row exampleConsumer() {
    Row r = exampleCommon();
    // Agrees with the sale's unit price: 20 × 12.5 = 250.
    r["QTVENDIDA"] = 20.0;
    r["VRTOTAL"] = 250.0;
    return r;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray readTestData(const char* name) {
    return readFile(QStringLiteral(SDX_EXPORT_TEST_DATA "/") + QString::fromLatin1(name));
}

::testing::AssertionResult sameBytes(const QByteArray& got, const QByteArray& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // If one side is a prefix of the other, pos stops at the shorter size.
    qsizetype pos = 0;
    while (pos < got.size() && pos < want.size() && got[pos] == want[pos]) ++pos;
    const qsizetype lineStart = want.lastIndexOf('\n', pos - 1) + 1;
    const qsizetype line = want.left(pos).count('\n') + 1;
    auto around = [pos](const QByteArray& b) {
        // Up to 30 bytes from 10 before the difference; encoding makes line ends visible, as
        // %0D%0A.
        return b.mid(std::max<qsizetype>(0, pos - 10), 30).toPercentEncoding(" ;,/:").toStdString();
    };
    return ::testing::AssertionFailure()
           << "first difference at byte " << pos + 1 << " (line " << line << ", column "
           << pos - lineStart + 1 << "); sizes " << got.size() << " and " << want.size()
           << "\n  got:  " << around(got) << "\n  want: " << around(want);
}

} // namespace sdx::test
