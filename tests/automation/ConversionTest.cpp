// Whole conversions through the client, read back by openpyxl.

#include "TestFiles.h"
#include "WorkbookReader.h"
#include "automation/Application.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sdx::automation::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int T = xlTextFormat;
constexpr int G = xlGeneralFormat;

// Column numbers start at 1 and follow the order of the list, because the size is read before the
// push: {T, G} gives {1, T} and {2, G}. A column past the end of the list gets no entry.
std::vector<FieldInfoEntry> fieldInfo(std::initializer_list<int> types) {
    std::vector<FieldInfoEntry> info;
    for (int type : types) info.push_back({int(info.size()) + 1, type});
    return info;
}

class Conversion : public ::testing::Test {
protected:
    // The screen's sequence: OpenText, SaveAs, Disconnect, Quit.
    SheetContents convert(std::string_view text, OpenTextArgs args,
                          const QString& name = QStringLiteral("retorno.txt")) {
        // Replaces any Filename the caller set. The arguments come by value, so the caller's copy
        // keeps its own and can be used again.
        args.Filename = dir.filePath(name);
        writeBytes(args.Filename, text);
        Application excel;
        excel.Workbooks().OpenText(args);
        SaveAsArgs save;
        save.FileName = dir.filePath(QStringLiteral("retorno.xlsx"));
        excel.ActiveWorkbook().SaveAs(save);
        excel.Disconnect();
        excel.Quit();
        // The workbook is read from disk after Quit, so the tests compare what was really saved
        // and not what the client holds. The target name is fixed: a second conversion in one test
        // writes over the first.
        return readWorkbook(save.FileName);
    }

    OpenTextArgs withTypes(std::initializer_list<int> types) {
        OpenTextArgs args;
        args.FieldInfo = fieldInfo(types);
        return args;
    }

    QTemporaryDir dir;
};

TEST_F(Conversion, LinesBecomeRowsTypedByColumn) {
    const auto sheet = convert(
        "0001;Filial Centro   ;00012345000199;0000012,50;0000000,50;00000-3,75;05/03/2024 "
        "12:31:07;\r\n"
        "0002;Filial Sul      ;00098765000111;,50;-0000,50;0000100,00;06/03/2024 08:00:00;\r\n"
        "0003;;0000012,50;12,5;0000001,00;;07/03/2024;extra;0000002,00;\r\n",
        withTypes({T, T, T, G, G, G, T}));
    // Each cell carries its kind, s: for text and n: for a number, so "s:0001" also shows that the
    // leading zeros survived. The semicolon that ends a line opens one more empty field, which
    // adds no cell: the first line has eight fields and seven cells.
    const Rows expected = {
        {"s:0001", "s:Filial Centro   ", "s:00012345000199", "n:12.5", "n:0.5", "n:-3.75",
         "s:05/03/2024 12:31:07"},
        {"s:0002", "s:Filial Sul      ", "s:00098765000111", "n:0.5", "n:-0.5", "n:100.0",
         "s:06/03/2024 08:00:00"},
        // Empty fields make no cell; a number in a text column stays text; "12,5" is not the
        // writer's form; columns after FieldInfo are general.
        {"s:0003", "", "s:0000012,50", "s:12,5", "n:1.0", "", "s:07/03/2024", "s:extra", "n:2.0"},
    };
    EXPECT_EQ(sheet.rows, expected);
}

TEST_F(Conversion, SemicolonInsideValueShiftsLaterFieldsAndTypesApplyByPosition) {
    // The stray semicolon cuts "Bar; Lanches" in two, so 0000012,50 lands in column 4 instead of
    // 3. Column 3 is general, but " Lanches" is no number and stays text; column 5 lies past
    // FieldInfo and is general too, hence n:1.0.
    const auto sheet = convert("0001;Bar; Lanches;0000012,50;0000001,00;\r\n"
                               "0002;Padaria;0000003,00;0000004,00;\r\n",
                               withTypes({T, T, G, G}));
    const Rows expected = {
        {"s:0001", "s:Bar", "s: Lanches", "n:12.5", "n:1.0"},
        {"s:0002", "s:Padaria", "n:3.0", "n:4.0"},
    };
    EXPECT_EQ(sheet.rows, expected);
}

TEST_F(Conversion, QuotedFieldsLoseTheirQuotes) {
    // Quotes do not force text: the quoted 0000001,50 becomes the number 1.5 because column 4 is
    // general, while the quoted amount in text column 3 stays as written. A doubled quote inside
    // quotes gives one.
    const auto sheet =
        convert("\"Silva; Filhos\";\"diz \"\"oi\"\"\";\"0000012,50\";\"0000001,50\";\r\n",
                withTypes({T, T, T, G}));
    const Rows expected = {{"s:Silva; Filhos", "s:diz \"oi\"", "s:0000012,50", "n:1.5"}};
    EXPECT_EQ(sheet.rows, expected);
}

TEST_F(Conversion, Windows1252BytesAreDecoded) {
    // Bytes 0x80 and 0x96 are the euro sign and the en dash in Windows-1252, where Latin-1 has
    // control characters. 0x81 has no character there and reads back as U+FFFD. The general column
    // keeps its amount as text because of the currency sign in front.
    const auto sheet = convert("Jos\xE9 Ara\xFAjo;\x80 10,00;Ma\xE7\xE3 \x96 p\xE3o;\x81;\r\n",
                               withTypes({T, G, T, T}));
    const Rows expected = {{"s:José Araújo", "s:€ 10,00", "s:Maçã – pão", "s:\uFFFD"}};
    EXPECT_EQ(sheet.rows, expected);
}

TEST_F(Conversion, StartRowAndLineEnds) {
    struct Case {
        const char* name;
        std::string_view text;
        int startRow;
        Rows rows;
    };
    // A line end closes a line and does not open another, so "0001;\r\n" gives one row and not a
    // second, empty one. Skipped lines leave no gap: with StartRow 3 the third line becomes the
    // first row.
    const Case cases[] = {
        {"one line, StartRow 1", "0001;\r\n", 1, {{"s:0001"}}},
        {"last line without terminator", "0001;\r\n0002", 1, {{"s:0001"}, {"s:0002"}}},
        {"StartRow 3 skips two lines",
         "h1;\r\nh2;\r\n0001;\r\n0002;\r\n",
         3,
         {{"s:0001"}, {"s:0002"}}},
        {"an empty line is an empty row",
         "0001;\r\n\r\n0002;\r\n",
         1,
         {{"s:0001"}, {}, {"s:0002"}}},
        {"LF alone also ends a line", "0001;\n0002;\n", 1, {{"s:0001"}, {"s:0002"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenTextArgs args = withTypes({T});
        args.StartRow = c.startRow;
        EXPECT_EQ(convert(c.text, args).rows, c.rows);
    }
}

TEST_F(Conversion, EmptyFileGivesEmptySheetNamedAfterTheFile) {
    // The sheet name is the file name without its last extension, with the brackets turned into
    // underscores and the rest cut to the 31 characters a sheet name may have. The cut falls right
    // after "de ", and the space at the end stays.
    const auto sheet = convert("", withTypes({T}),
                               QStringLiteral("Retorno [consumo] analítico de março.2024.txt"));
    EXPECT_TRUE(sheet.rows.empty());
    EXPECT_EQ(sheet.sheets, QStringList{QStringLiteral("Retorno _consumo_ analítico de ")});
}

TEST_F(Conversion, SheetNameWithXmlCharactersReadsBackAsIs) {
    // These characters are allowed in a sheet name and so are kept, but they must be escaped in
    // the workbook's XML; an unescaped & or < would make that part unreadable.
    const auto sheet = convert("0001;\r\n", withTypes({T}), QStringLiteral("A & B <\"c\">.txt"));
    EXPECT_EQ(sheet.sheets, QStringList{QStringLiteral("A & B <\"c\">")});
    EXPECT_EQ(sheet.rows, (Rows{{"s:0001"}}));
}

} // namespace
} // namespace sdx::automation::test
