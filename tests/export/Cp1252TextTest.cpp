#include "export/Cp1252Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace sdx;

TEST(Cp1252Text, FixedWidthFields) {
    struct Case {
        const char* utf8;
        std::size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc  "},
        {"abcdef", 3, "abc"},
        {"", 3, "   "},
        {"a;\"b", 5, "a;\"b "},          // written unchanged
        {"José", 5, "Jos\xE9 "},         // one byte per letter
        {"Jose\xCC\x81", 5, "Jos\xE9 "}, // e + combining acute: one letter
        {"Jose\xCC\x81", 4, "Jos\xE9"},  // ... also when it falls on the last place
        {"Jose\xCC\x81X", 3, "Jos"},
        {"Ação Çé", 7, "A\xE7\xE3o \xC7\xE9"},
        {"\xE2\x82\xAC"
         "1",
         3,
         "\x80"
         "1 "}, // the euro sign is in the code page
        {"\xC5\x81\xC3\xB3"
         "dz",
         5,
         "?\xF3"
         "dz "}, // "Ł" is not
        {"a\xF0\x9F\x98\x80"
         "b",
         4, "a?b "}, // an emoji is one "?"
        {"a\xFF"
         "b",
         4, "a?b "}, // bad UTF-8 too
        {"ÉÉÉÉÉ", 3, "\xC9\xC9\xC9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out(c.width + 1, '#');
        writeFixedCp1252(out.data(), c.utf8, c.width);
        EXPECT_EQ(out.substr(0, c.width), c.expected);
        EXPECT_EQ(out.back(), '#') << "wrote past the width";
    }
}

TEST(Cp1252Text, WholeText) {
    EXPECT_EQ(toCp1252(QString::fromUtf8("Jose\xCC\x81 \xE2\x82\xAC \xC5\x81")),
              QByteArray("Jos\xE9 \x80 ?"));
}
