#pragma once
// The two fixed-width layouts of the return files, field by field.
// Every field is followed by ";" (the last one too) and every line ends with CR LF.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace sdx {

enum class ReturnFieldKind {
    Text,     // left-aligned, blank-filled, cut; Windows-1252
    Number,   // FormatF: "0000012,50"
    Period,   // the run's dates: "DD/MM/YYYY DD/MM/YYYY"
    DateTime, // "DD/MM/YYYY HH:MM:SS"
};

struct ReturnField {
    std::string_view column; // data set field; empty for the period
    ReturnFieldKind kind;
    std::size_t width;
};

namespace return_layout {

// Builders that keep the tables below reading like the layout list.
constexpr ReturnField text(std::string_view column, std::size_t width) {
    return {column, ReturnFieldKind::Text, width};
}
constexpr ReturnField number(std::string_view column, std::size_t width) {
    return {column, ReturnFieldKind::Number, width};
}
constexpr ReturnField dateTime(std::string_view column, std::size_t width) {
    return {column, ReturnFieldKind::DateTime, width};
}
constexpr ReturnField period(std::size_t width) { return {{}, ReturnFieldKind::Period, width}; }

// One line per sale, in DTVENDA order.
inline constexpr std::array<ReturnField, 22> kDetailedFields = {{
    /*  1 */ text("CDFILIAL", 4),
    /*  2 */ text("NMFILIAL", 30),
    /*  3 */ text("NRINSJURCLIE", 20),
    /*  4 */ text("NMFANTCLIE", 50),
    /*  5 */ text("CDCONSUMIDOR", 21),
    /*  6 */ text("CDIDCONSUMID", 21),
    /*  7 */ text("NMCONSUMIDOR", 50),
    /*  8 */ text("CDCCUSCLIE", 10),
    /*  9 */ text("NMCCUSCLIE", 40),
    /* 10 */ text("CDTIPOCONS", 2),
    /* 11 */ text("CDPRODUTO", 10),
    /* 12 */ text("NMPRODUTO", 50),
    /* 13 */ number("QTVENDIDA", 10),
    /* 14 */ number("VRUNIT", 10),
    /* 15 */ number("VRTOTAL", 10),
    /* 16 */ period(21),
    /* 17 */ text("NMVERBA", 40),
    /* 18 */ text("NMLOCAL", 40),
    /* 19 */ text("CDCAIXA", 3),
    /* 20 */ dateTime("DTVENDA", 19),
    /* 21 */ text("CDTIPORECE", 3),
    /* 22 */ text("NRCUPOM", 9),
}};

// One line per consumer, in CDCONSUMIDOR order.
inline constexpr std::array<ReturnField, 15> kSummaryFields = {{
    /*  1 */ text("CDFILIAL", 4),
    /*  2 */ text("NMFILIAL", 30),
    /*  3 */ text("NRINSJURCLIE", 20),
    /*  4 */ text("NMFANTCLIE", 50),
    /*  5 */ text("CDCONSUMIDOR", 21),
    /*  6 */ text("CDIDCONSUMID", 21),
    /*  7 */ text("NMCONSUMIDOR", 50),
    /*  8 */ text("CDCCUSCLIE", 10),
    /*  9 */ text("NMCCUSCLIE", 40),
    /* 10 */ text("CDTIPOCONS", 2),
    /* 11 */ number("QTVENDIDA", 10),
    /* 12 */ number("VRTOTAL", 10),
    /* 13 */ period(21),
    /* 14 */ text("NMVERBA", 40),
    /* 15 */ text("NMLOCAL", 40),
}};

// Kinds with a format of their own have exactly that width.
constexpr bool widthsMatchKinds(std::span<const ReturnField> fields) {
    for (const ReturnField& f : fields) {
        if (f.kind == ReturnFieldKind::Number && f.width != 10) return false;
        if (f.kind == ReturnFieldKind::Period && f.width != 21) return false;
        if (f.kind == ReturnFieldKind::DateTime && f.width != 19) return false;
    }
    return true;
}
static_assert(widthsMatchKinds(kDetailedFields) && widthsMatchKinds(kSummaryFields));

// Bytes of one line: the fields, a ";" after each, CR LF.
constexpr std::size_t returnLineBytes(std::span<const ReturnField> fields) {
    std::size_t n = 2;
    for (const ReturnField& f : fields) n += f.width + 1;
    return n;
}

inline constexpr std::size_t kDetailedLineBytes = returnLineBytes(kDetailedFields);
inline constexpr std::size_t kSummaryLineBytes = returnLineBytes(kSummaryFields);
static_assert(kDetailedLineBytes == 495 + 2);
static_assert(kSummaryLineBytes == 384 + 2);

} // namespace return_layout

} // namespace sdx
