#pragma once
// Arguments of the two calls of the spreadsheet program's object model that the screen makes,
// Workbooks.OpenText and Workbook.SaveAs, and their checked form. Member names and values follow
// that object model; the defaults are the values the screen passes, so a caller sets only the
// file names and FieldInfo.

#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdx::automation {

// Constants of the object model that the layer accepts.
inline constexpr int xlDelimited = 1;
inline constexpr int xlTextQualifierDoubleQuote = 1;
inline constexpr int xlGeneralFormat = 1; // FieldInfo type: numbers become numbers
inline constexpr int xlTextFormat = 2;    // FieldInfo type: kept as text, exactly as read
inline constexpr int xlWindows = 2;       // Origin: the ANSI code page (Windows-1252)
inline constexpr int xlOpenXMLWorkbook = 51;
inline constexpr int xlNoChange = 1;
inline constexpr int lcidUserDefault = 0;
inline constexpr int lcidPortugueseBrazil = 1046;

// Rows and columns of one sheet.
inline constexpr unsigned kSheetMaxRows = 1048576;
inline constexpr unsigned kSheetMaxColumns = 16384;

// One FieldInfo pair: a column (1 = first) and its type (xlGeneralFormat or xlTextFormat).
struct FieldInfoEntry {
    int Column = 1;
    int Type = xlGeneralFormat;
};

// Workbooks.OpenText. Columns missing from FieldInfo are general.
struct OpenTextArgs {
    QString Filename;
    std::optional<int> Origin;  // null, xlWindows or 1252: the file is Windows-1252
    int StartRow = 1;           // first line read; StartRow n skips n-1 lines
    int DataType = xlDelimited; // fixed-width import is not supported
    int TextQualifier = xlTextQualifierDoubleQuote;
    bool ConsecutiveDelimiter = false; // true: a run of delimiters counts as one
    bool Tab = true;
    bool Semicolon = true;
    bool Comma = false;
    bool Space = false;
    bool Other = false;
    std::optional<QChar> OtherChar; // the delimiter used when Other is true
    std::vector<FieldInfoEntry> FieldInfo;
    std::optional<int> TextVisualLayout; // null or 1 (left to right)
    int Lcid = lcidUserDefault;          // 0 or 1046; numbers are read with "," as decimal mark
};

// Workbook.SaveAs. Nothing is asked: an existing file of that name is replaced.
struct SaveAsArgs {
    QString FileName;
    int FileFormat = xlOpenXMLWorkbook;
    std::optional<QString> Password;         // must be null or empty: no protection
    std::optional<QString> WriteResPassword; // must be null or empty
    std::optional<bool> ReadOnlyRecommended; // null or false
    std::optional<bool> CreateBackup;        // null or false
    int AccessMode = 0;                      // 0 or xlNoChange
    std::optional<int> ConflictResolution;   // null or 1..3; no effect on a private workbook
    std::optional<bool> AddToMru;            // accepted, no effect
    std::optional<int> TextCodepage;         // null: it applies to text formats only
    std::optional<int> TextVisualLayout;     // null or 1
    int Lcid = lcidUserDefault;              // 0 or 1046
};

// How a text file is read into a sheet: the checked form of OpenTextArgs.
struct TextImport {
    enum class ColumnType : std::uint8_t { General, Text };

    QString path;
    unsigned skipLines = 0;             // lines before the first row (StartRow - 1)
    std::array<bool, 256> delimiters{}; // indexed by the Windows-1252 byte
    bool mergeDelimiters = false;
    std::vector<ColumnType> columnTypes; // index 0 = first column; beyond the end: General

    ColumnType typeOf(std::size_t column) const {
        return column < columnTypes.size() ? columnTypes[column] : ColumnType::General;
    }
};

// The import that OpenText describes. Throws AutomationError naming the first unsupported or
// invalid argument. Does not touch the file.
TextImport checkOpenText(const OpenTextArgs& args);

// The file name SaveAs writes to. Throws AutomationError naming the first unsupported or
// invalid argument.
QString checkSaveAs(const SaveAsArgs& args);

} // namespace sdx::automation
