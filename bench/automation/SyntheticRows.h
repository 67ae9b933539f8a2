#pragma once
// Rows shaped like the detailed return file: 22 fixed-width fields, fields 13 to 15 numbers in
// the writer's form. Both the text file and the in-memory floor take their cells from here.

#include <cstddef>
#include <string>
#include <vector>

namespace sdx::automation::bench {

inline constexpr std::size_t kFields = 22;
inline constexpr std::size_t kWidths[kFields] = {4,  30, 20, 50, 21, 21, 50, 10, 40, 2, 10,
                                                 50, 10, 10, 10, 21, 40, 40, 3,  19, 3, 9};
// 0-based indexes of the general (number) columns; every other column is text.
inline constexpr std::size_t kNumberFields[] = {12, 13, 14};
// The last field carries the line number, so that no two rows are alike.
inline constexpr std::size_t kCounterField = kFields - 1;

class SyntheticRows {
public:
    // `distinct` row patterns made by a fixed generator, repeated with a running counter.
    explicit SyntheticRows(std::size_t distinct = 997);

    // Field `f` of row `row`, as Windows-1252 text padded to its width.
    const std::string& textField(std::size_t row, std::size_t f) const;
    // The same field as UTF-8, as a cell holds it.
    const std::string& utf8Field(std::size_t row, std::size_t f) const;
    // The value of a number field.
    double number(std::size_t row, std::size_t f) const;
    // The counter field of `row`.
    static std::string counter(std::size_t row);

    // One line of the text file: every field followed by ";", then CR LF.
    void appendLine(std::string& out, std::size_t row) const;

private:
    struct Pattern {
        std::string text[kFields];
        std::string utf8[kFields];
        double numbers[kFields] = {};
    };
    std::vector<Pattern> patterns_;
};

} // namespace sdx::automation::bench
