// Splitting of one line, with the delimiters as OpenText's arguments choose them.

#include "automation/FieldSplitter.h"
#include "automation/OpenTextSaveAsArgs.h"

#include <functional>
#include <gtest/gtest.h>

namespace sdx::automation::test {
namespace {

// The delimiters come through checkOpenText, as in a real conversion, so a case tests how the
// arguments are translated as well as how the line is cut.
std::vector<std::string> split(std::string_view line, const OpenTextArgs& args) {
    FieldSplitter splitter(checkOpenText(args));
    std::vector<std::string> fields;
    splitter.forEachField(line, [&](std::size_t column, std::string_view value) {
        // Columns are counted from 0 and must arrive in order without gaps, empty fields included.
        EXPECT_EQ(column, fields.size());
        fields.emplace_back(value);
    });
    return fields;
}

TEST(FieldSplitter, SplitsAsTheArgumentsSay) {
    struct Case {
        std::string_view line;
        std::function<void(OpenTextArgs&)> set;
        std::vector<std::string> fields;
    };
    const auto defaults = [](OpenTextArgs&) {};
    // By default tab and semicolon separate. A delimiter at the end opens a last empty field, and
    // an empty line is one empty field. With ConsecutiveDelimiter the four delimiters in "a;;\t;b"
    // count as one. A quote has meaning only at the start of a field: "ab\"c;d\"" is still cut at
    // its semicolon, text after a closing quote is appended, and an unclosed quote runs to the end
    // of the line.
    const Case cases[] = {
        {"a;b;", defaults, {"a", "b", ""}},
        {"", defaults, {""}},
        {"a\tb", defaults, {"a", "b"}},
        {"a,b c;d", defaults, {"a,b c", "d"}},
        {"a,b c;d", [](OpenTextArgs& a) { a.Comma = true; }, {"a", "b c", "d"}},
        {"a,b c;d", [](OpenTextArgs& a) { a.Space = true; }, {"a,b", "c", "d"}},
        {"a|b;c",
         [](OpenTextArgs& a) {
             a.Other = true;
             a.OtherChar = QLatin1Char('|');
         },
         {"a", "b", "c"}},
        {"a;b", [](OpenTextArgs& a) { a.Semicolon = false; }, {"a;b"}},
        {"a;;b;", defaults, {"a", "", "b", ""}},
        {"a;;\t;b", [](OpenTextArgs& a) { a.ConsecutiveDelimiter = true; }, {"a", "b"}},
        {"\"x;y\";z", defaults, {"x;y", "z"}},
        {"\"a\"\"b\";\"\"", defaults, {"a\"b", ""}},
        {"\"q\"tail;x", defaults, {"qtail", "x"}},
        {"ab\"c;d\"", defaults, {"ab\"c", "d\""}},
        {"\"open;to the end", defaults, {"open;to the end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        OpenTextArgs args;
        // No file of this name is made; only the line in the case is split.
        args.Filename = QStringLiteral("x.txt");
        c.set(args);
        EXPECT_EQ(split(c.line, args), c.fields);
    }
}

} // namespace
} // namespace sdx::automation::test
