// The streaming writer: the sheet XML whatever the workers and the block cuts, the cells
// against libxlsxwriter's, the zip against Python's reader, failures in a worker, progress.

#include "ReferenceWorkbook.h"
#include "TestFiles.h"
#include "WorkbookReader.h"
#include "automation/SheetXml.h"
#include "automation/XlsxConverter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sdx::automation::test {
namespace {

// Short names keep the type lists readable: {T, T, G, G} makes columns 1 and 2 text and columns 3
// and 4 general.
constexpr int T = xlTextFormat;
constexpr int G = xlGeneralFormat;

// Every kind of line the conversion meets, and one line longer than the small blocks below.
std::string mixedText() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // This line ends in CRLF, while the one with the tab ends in a bare LF, so both line ends
        // meet the block cuts.
        text += "000" + n + ";Jos\xE9 Ara\xFAjo   ;00000" + n + ",50;00000-3,75;\r\n";
        text += "A & B <c> d\"e;\"Silva; \"\"Filhos\"\"\";,50;texto;\r\n";
        text += "\r\n";
        text += "  espa\xE7o \x01\x1F;tab\tseparado;12,5;0000000,00;\n";
        // The run of '<' grows by seven each pass, from none to 273, and each one becomes the four
        // bytes of &lt; in the XML. Input and output lengths therefore shift against each other
        // from pass to pass.
        text += "\x80\x81\x8D\x96;\xFF&;-0000,00;" + std::string(i * 7, '<') + ";\r\n";
    }
    // Over 5000 bytes of input; escaping makes 15000 bytes of the '&' run and UTF-8 makes 4000 of
    // the 2000 accented letters.
    text += "longa;" + std::string(3000, '&') + std::string(2000, '\xE9') + ";0000001,00;\r\n";
    text += "fim;;0000002,00"; // no line end
    return text;
}

class StreamingSheet : public ::testing::Test {
protected:
    // Writes the text file and keeps the checked import in the fixture, so it must run before any
    // conversion. The types go to the columns in order, numbered from 1: {T, G} gives {1, T} and
    // {2, G}.
    QString source(std::string_view text, std::initializer_list<int> types, int startRow = 1) {
        const QString path = dir.filePath(QStringLiteral("retorno.txt"));
        writeBytes(path, text);
        OpenTextArgs args;
        args.Filename = path;
        args.StartRow = startRow;
        for (int type : types) args.FieldInfo.push_back({int(args.FieldInfo.size()) + 1, type});
        import = checkOpenText(args);
        return path;
    }
    QString target() const { return dir.filePath(QStringLiteral("retorno.xlsx")); }

    // Each call overwrites the same workbook, so a test that compares runs keeps the returned
    // strings, not the files.
    std::string sheetXml(const ConversionOptions& options) {
        convertTextToXlsx(import, target(), options);
        return zipEntry(target(), "xl/worksheets/sheet1.xml");
    }

    // A fresh folder for each test, removed with its contents when the fixture goes; the folder
    // listing below relies on nothing else being in it.
    QTemporaryDir dir;
    TextImport import;
};

// The position of the first difference, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    // Stops at the end of the shorter text, where substr() still gives an empty string: "abc" and
    // "abcd" differ at byte 3, "" against "d". Equal texts give an empty result, which is what the
    // tests expect.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return {};
    return "differ at byte " + std::to_string(i) + ": \"" + a.substr(i, 40) + "\" against \"" +
           b.substr(i, 40) + "\"";
}

TEST_F(StreamingSheet, RowsAreFormattedAsInlineStringsAndNumbers) {
    // The empty second line writes no row element but still uses up its number, so the next row is
    // r="3". The quote after \x01 is not at the start of its field, so it does not open a quoted
    // field: the semicolon splits and both quotes stay in the cells.
    source("0001;Jos\xE9 & <b>; x ;0000012,50;\r\n\r\n\x01\"a;b\";x;00000-3,75", {T, T, T, G});
    const std::string expected =
        std::string(sheetXmlHead()) +
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>0001</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>Jos\xC3\xA9 &amp; &lt;b&gt;</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x </t></is></c>"
        "<c r=\"D1\"><v>12.5</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>_x0001_\"a</t></is></c>"
        "<c r=\"B3\" t=\"inlineStr\"><is><t>b\"</t></is></c>"
        "<c r=\"C3\" t=\"inlineStr\"><is><t>x</t></is></c>"
        "<c r=\"D3\"><v>-3.75</v></c></row>" +
        std::string(sheetXmlTail());
    const std::string xml = sheetXml({.workers = 1});
    EXPECT_EQ(firstDifference(xml, expected), "");
}

TEST_F(StreamingSheet, XmlIsTheSameForAnyWorkersAndBlockCuts) {
    source(mixedText(), {T, T, G, G});
    // One worker with the default block size sets the text that every other combination must
    // match.
    const std::string expected = sheetXml({.workers = 1});
    // Makes sure the comparison is over a large sheet and not over two equally empty ones.
    ASSERT_GT(expected.size(), 50000u);
    // Small blocks cut at every line of the file, so that each kind of line (an escaped
    // character at the end, a quoted field, an empty line, the long one) meets a block's edge;
    // the long line is longer than any of these blocks.
    std::vector<std::size_t> blockSizes;
    // Sizes 1, 4, 7 up to 160, 54 in all. With the four below and three worker counts this makes
    // 174 conversions; 65536 is larger than the whole text.
    for (std::size_t size = 1; size <= 160; size += 3) blockSizes.push_back(size);
    blockSizes.insert(blockSizes.end(), {1000, 4096, 65536, kDefaultBlockBytes});
    for (const unsigned workers : {1u, 2u, 7u}) {
        for (const std::size_t blockBytes : blockSizes) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", block " +
                         std::to_string(blockBytes));
            EXPECT_EQ(
                firstDifference(sheetXml({.workers = workers, .blockBytes = blockBytes}), expected),
                "");
        }
    }
}

TEST_F(StreamingSheet, CellsEqualLibxlsxwritersAndTheZipIsValid) {
    // Of the 202 lines, starting at the second leaves 201, of which 40 are empty. The 161 with
    // content already pass the limit of 150 below.
    source(mixedText(), {T, T, G, G}, 2);
    const QString reference = dir.filePath(QStringLiteral("referencia.xlsx"));
    writeReferenceWorkbook(import, reference);
    const SheetContents expected = readWorkbook(reference);
    ASSERT_GT(expected.rows.size(), 150u);

    std::string fastXml;
    for (const Compression compression : {Compression::Fast, Compression::Small}) {
        SCOPED_TRACE(compression == Compression::Fast ? "ISA-L" : "zlib");
        convertTextToXlsx(import, target(),
                          {.compression = compression, .workers = 3, .blockBytes = 2000});
        EXPECT_EQ(zipTestFailure(target()), QString());
        const SheetContents written = readWorkbook(target());
        EXPECT_EQ(written.rows, expected.rows);
        EXPECT_EQ(written.sheets, QStringList{QStringLiteral("retorno")});
        // Compression may change the zip's bytes but not the sheet: the first pass stores its XML
        // and the second is compared with it.
        const std::string xml = zipEntry(target(), "xl/worksheets/sheet1.xml");
        if (fastXml.empty()) fastXml = xml;
        else EXPECT_EQ(firstDifference(xml, fastXml), "");
    }
}

TEST_F(StreamingSheet, FailingWorkerLeavesNoFileAndTheOlderOneIntact) {
    std::string text;
    for (int i = 1; i <= 3000; ++i) {
        text += "linha " + std::to_string(i) + ";";
        // Two bad lines far apart: the first in the file is the one reported.
        if (i == 2500) text += std::string(kCellMaxChars + 1, 'x') + ";";
        // The x lands in column kSheetMaxColumns + 2, after "linha 2900" and the run of empty
        // fields, so this line breaks the column limit and not the cell length.
        if (i == 2900) text += std::string(kSheetMaxColumns, ';') + "x;";
        text += "\r\n";
    }
    source(text, {T});
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        // Written again for each worker count, so each round starts from a known older file.
        writeBytes(target(), "older file");
        const QString message = failure(
            [&] { convertTextToXlsx(import, target(), {.workers = workers, .blockBytes = 4096}); });
        EXPECT_PRED2(contains, message, "Não foi possível gravar o arquivo \"");
        EXPECT_PRED2(contains, message, "a linha 2500, coluna 2 do arquivo");
        EXPECT_EQ(readBytes(target()), QByteArray("older file"));
        // The listing includes hidden entries, so a temporary file left behind would show here.
        EXPECT_EQ(entriesOf(dir.path()),
                  (QStringList{QStringLiteral("retorno.txt"), QStringLiteral("retorno.xlsx")}));
    }
}

TEST_F(StreamingSheet, ProgressCountsTheRowsUpToTheTotal) {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // 'a' of "alho" would become part of \xE7.
    std::string text = "cabe\xE7"
                       "alho;\r\n";
    for (int i = 0; i < 5000; ++i) text += "linha;0000001,00;\r\n";
    source(text, {T, G}, 2);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    convertTextToXlsx(
        import, target(), {.workers = 3, .blockBytes = 1000},
        [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (std::pair<std::uint64_t, std::uint64_t>(5000, 5000)));
    // The count may repeat between calls but must not go back, even when workers finish their
    // blocks out of order.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(readWorkbook(target()).rows.size(), 5000u);
}

} // namespace
} // namespace sdx::automation::test
