/*
 * Turns lines of Windows-1252 text into the row elements of a worksheet. Two tables built at
 * compile time, one from byte to XML text and one from column index to letters, reduce the work
 * per cell to copying. formatRows() cuts its input at line feeds, lets the splitter hand the
 * fields to writeCell, and appends the result to the caller's buffer. It adds no frame: the head
 * opens the sheetData element, the rows follow, and the tail closes it.
 */
#include "automation/SheetXml.h"

#include "automation/AutomationError.h"
#include "automation/GeneralNumber.h"
#include "framework/Cp1252.h"

#include <QLocale>
#include <array>
#include <charconv>
#include <cstring>

namespace sdx::automation {

namespace {

// What one byte of a Windows-1252 field becomes in the XML text: itself, an entity, its UTF-8
// form, or for a control character that XML cannot hold the workbook's "_xHHHH_" form. Always
// 8 bytes copied and `size` of them kept, so the loop has no branch per byte.
struct Replacement {
    std::array<char, 8> bytes{};
    // Bytes of the copy beyond this count are padding; the cursor moves on by `size` only, so the
    // next write covers them.
    std::uint8_t size = 0;
};

constexpr Replacement replacementOf(std::uint8_t b) {
    Replacement r;
    const auto set = [&r](std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) r.bytes[i] = s[i];
        r.size = std::uint8_t(s.size());
    };
    constexpr char kHex[] = "0123456789ABCDEF";
    if (b == '&') {
        set("&amp;");
    } else if (b == '<') {
        set("&lt;");
    } else if (b == '>') {
        set("&gt;");
    } else if (b < 0x20 && b != '\t' && b != '\n') {
        set("_x00__");
        // The two hex digits overwrite the last underscore pair of the pattern, and a new
        // underscore closes it: byte 0x0B gives "_x000B_", 7 bytes.
        r.bytes[4] = kHex[b >> 4];
        r.bytes[5] = kHex[b & 15];
        r.bytes[6] = '_';
        r.size = 7;
    } else if (b < 0x80) {
        r.bytes[0] = char(b);
        r.size = 1;
    } else {
        // UTF-8 by hand: 0xE9 is U+00E9 and gives C3 A9, while 0x80 is U+20AC and gives E2 82 AC.
        // No code point of Windows-1252 needs four bytes.
        const char32_t cp = cp1252::toUnicode(b);
        if (cp < 0x800) {
            r.bytes[0] = char(0xC0 | (cp >> 6));
            r.bytes[1] = char(0x80 | (cp & 0x3F));
            r.size = 2;
        } else {
            r.bytes[0] = char(0xE0 | (cp >> 12));
            r.bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            r.bytes[2] = char(0x80 | (cp & 0x3F));
            r.size = 3;
        }
    }
    return r;
}

constexpr std::array<Replacement, 256> makeReplacements() {
    std::array<Replacement, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = replacementOf(std::uint8_t(b));
    return table;
}

constexpr std::array<Replacement, 256> kReplacements = makeReplacements();
constexpr std::size_t kMaxReplacement = 8;

// Column letters "A" to "XFD", one entry per column.
struct ColumnName {
    std::array<char, 3> letters{};
    std::uint8_t size = 0;
};

constexpr std::array<ColumnName, kSheetMaxColumns> makeColumnNames() {
    std::array<ColumnName, kSheetMaxColumns> names{};
    for (unsigned c = 0; c < kSheetMaxColumns; ++c) {
        char reversed[3] = {};
        std::uint8_t n = 0;
        // Base 26 without a zero digit, hence the -1 before each step; letters come out last
        // first. Column index 27 starts with v = 28, gives "B", then v = 1 gives "A", and reversed
        // that is "AB".
        for (unsigned v = c + 1; v > 0; v = (v - 1) / 26) reversed[n++] = char('A' + (v - 1) % 26);
        for (std::uint8_t i = 0; i < n; ++i) names[c].letters[i] = reversed[n - 1 - i];
        names[c].size = n;
    }
    return names;
}

constexpr std::array<ColumnName, kSheetMaxColumns> kColumnNames = makeColumnNames();

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
constexpr std::string_view kTail =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
    "header=\"0.3\" footer=\"0.3\"/></worksheet>";

// Room for a cell's markup around its value: tags, reference and attributes.
constexpr std::size_t kCellMarkup = 96;

char* put(char* p, std::string_view literal) {
    std::memcpy(p, literal.data(), literal.size());
    return p + literal.size();
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

QString count(unsigned long long n) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

} // namespace

// At least doubles the capacity, so repeated appends copy little. Only committed bytes move to the
// new block, and the old one is freed, so a cursor or view obtained earlier is no longer valid.
void XmlBuffer::grow(std::size_t n) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 64 * 1024);
    while (capacity - size_ < n) capacity *= 2;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

// `bytes` must not point into this buffer, since reserve() may free the old block before the copy.
void XmlBuffer::append(std::string_view bytes) { commit(put(reserve(bytes.size()), bytes)); }

std::string_view sheetXmlHead() { return kHead; }
std::string_view sheetXmlTail() { return kTail; }

// The import is held by reference and must outlive the formatter.
SheetRowsFormatter::SheetRowsFormatter(const TextImport& import)
    : import_(import), splitter_(import) {}

// If this throws, `out` may already hold finished rows and an unclosed one, so its contents are
// not usable as they stand. Lines are cut before fields are split, so a quoted field cannot run
// over a line feed.
void SheetRowsFormatter::formatRows(std::string_view lines, std::uint64_t firstRow,
                                    std::uint64_t firstLine, XmlBuffer& out) {
    char rowDigits[24];
    std::size_t rowSize = 0;
    bool rowOpen = false;
    std::uint64_t lineIndex = 0;

    // Columns are passed counting from 1; 0 leaves the column out of the message.
    const auto fail = [&](std::size_t column, const QString& what) {
        throw AutomationError(
            QStringLiteral("a linha %1%2 do arquivo \"%3\" %4")
                .arg(firstLine + lineIndex)
                .arg(column ? QStringLiteral(", coluna %1").arg(column) : QString(), import_.path,
                     what));
    };

    const auto writeCell = [&](std::size_t column, std::string_view value) {
        // Empty fields leave before the limits are checked, so they neither open a row nor count
        // against the column limit.
        if (value.empty()) return;
        if (column >= kSheetMaxColumns)
            fail(0, QStringLiteral("tem mais de %1 colunas").arg(count(kSheetMaxColumns)));
        if (value.size() > kCellMaxChars)
            fail(column + 1, QStringLiteral("passa de %1 caracteres, o limite de uma célula")
                                 .arg(count(kCellMaxChars)));
        // For an inline string, the tags and column letters take at most 76 bytes. The row number
        // occurs twice, once under `rowSize` and once in the 20 bytes left of kCellMarkup. Eight
        // bytes per character also cover the full-width copy of the last one.
        char* p = out.reserve(kCellMarkup + rowSize + value.size() * kMaxReplacement);
        if (!rowOpen) {
            p = put(p, "<row r=\"");
            p = put(p, {rowDigits, rowSize});
            p = put(p, "\">");
            rowOpen = true;
        }
        const ColumnName& name = kColumnNames[column];
        p = put(p, "<c r=\"");
        p = put(p, {name.letters.data(), name.size});
        p = put(p, {rowDigits, rowSize});
        if (import_.typeOf(column) == TextImport::ColumnType::General) {
            char number[512]; // the number form has at most 303 characters
            // A size of 0 means the field is not written as a number; it then falls through to the
            // inline string below, as does a field too long for the array.
            const std::size_t size =
                value.size() + 2 <= sizeof number ? formatGeneralNumber(value, number) : 0;
            if (size) {
                p = put(p, "\"><v>");
                p = put(p, {number, size});
                p = put(p, "</v></c>");
                out.commit(p);
                return;
            }
        }
        // Without the preserve attribute a reader may drop blanks at the ends of the text.
        p = put(p, isXmlBlank(value.front()) || isXmlBlank(value.back())
                       ? std::string_view("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">")
                       : std::string_view("\" t=\"inlineStr\"><is><t>"));
        for (const char c : value) {
            const Replacement& r = kReplacements[std::uint8_t(c)];
            std::memcpy(p, r.bytes.data(), kMaxReplacement);
            p += r.size;
        }
        p = put(p, "</t></is></c>");
        out.commit(p);
    };

    std::size_t at = 0;
    while (at < lines.size()) {
        const void* lf = std::memchr(lines.data() + at, '\n', lines.size() - at);
        const std::size_t lineEnd =
            lf ? std::size_t(static_cast<const char*>(lf) - lines.data()) : lines.size();
        std::size_t stop = lineEnd;
        // Only one CR directly before the line end belongs to it; other CRs stay in the field and
        // are written as "_x000D_".
        if (stop > at && lines[stop - 1] == '\r') --stop;

        // Advances for every line, even one that writes no row, so sheet rows keep their distance
        // to the file's lines.
        rowSize = std::size_t(
            std::to_chars(rowDigits, rowDigits + sizeof rowDigits, firstRow + lineIndex).ptr -
            rowDigits);
        rowOpen = false;
        splitter_.forEachField(lines.substr(at, stop - at), writeCell);
        if (rowOpen) out.append("</row>");

        ++lineIndex;
        // After a last line without LF this is one past the end, after one with LF exactly the
        // end; both stop the loop, so a final LF adds no empty line.
        at = lineEnd + 1;
    }
}

} // namespace sdx::automation
