#include "export/Cp1252Text.h"
#include "framework/Cp1252.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <optional>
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
        // The readers' separators become signs that separate nothing, at the same places.
        {"a;\"b", 5, "a,'b "},
        {"Coffee Break; Reuniões", 23,
         "Coffee Break, Reuni\xF5"
         "es "},
        {"abcdefgh;ij\"", 12, "abcdefgh,ij'"}, // found by the eight-byte scan
        {"ab\"cdefghij", 12, "ab'cdefghij "},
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
        {"\xC5\xB8tre", 5, "\x9Ftre "}, // "Ÿ" is the code page's 0x9F
        // Control characters become blanks, so a line stays one line and one row.
        {"Linha1\r\nLinha2", 16, "Linha1  Linha2  "},
        {"a\tb", 4, "a b "},
        {"a\x01\x1F\x7F"
         "b",
         6, "a   b "},
        {"\xC2\x85"
         "a\xC2\x9F",
         3, " a "}, // the C1 controls U+0085 and U+009F
        {"Jos\xC3\xA9\n", 5, "Jos\xE9 "},
        {"abcdefgh\tij", 12, "abcdefgh ij "}, // found by the eight-byte scan too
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

TEST(Cp1252Text, WholeTextControlCharactersAreBlanks) {
    EXPECT_EQ(toCp1252(QString::fromUtf8("a\tb\r\n\xC5\xB8")), QByteArray("a b  \x9F"));
}

namespace {

// The system's Windows-1252 converter (glibc's iconv) on one character; nothing when it has
// no conversion for it.
std::optional<std::u32string> systemDecode(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
    char in[1] = {char(byte)};
    char32_t out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    const std::size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    if (r == std::size_t(-1)) return std::nullopt;
    return std::u32string(out, (sizeof out - outLeft) / sizeof(char32_t));
}

std::optional<unsigned char> systemEncode(char32_t cp) {
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-32LE");
    char32_t in[1] = {cp};
    char out[4] = {};
    char* ip = reinterpret_cast<char*>(in);
    char* op = out;
    std::size_t inLeft = sizeof in, outLeft = sizeof out;
    const std::size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    if (r == std::size_t(-1) || outLeft != sizeof out - 1) return std::nullopt;
    return static_cast<unsigned char>(out[0]);
}

} // namespace

// The whole code page against the system's converter: every byte decoded, and every code
// point of the Basic Multilingual Plane encoded (a character missing from the table would be
// written as "?", as "Ÿ" was).
TEST(Cp1252Table, AllBytesAndCodePointsAgreeWithTheSystemConverter) {
    const iconv_t probe = iconv_open("UTF-32LE", "WINDOWS-1252");
    ASSERT_NE(probe, iconv_t(-1)) << "the system has no Windows-1252 converter";
    iconv_close(probe);
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::optional<std::u32string> system = systemDecode(static_cast<unsigned char>(b));
        const char32_t ours = cp1252::toUnicode(static_cast<std::uint8_t>(b));
        if (!system) {
            ++undefined;
            EXPECT_EQ(std::uint32_t(ours), 0xFFFDu);
            continue;
        }
        ASSERT_EQ(system->size(), 1u);
        EXPECT_EQ(std::uint32_t(ours), std::uint32_t((*system)[0]));
        EXPECT_EQ(static_cast<unsigned char>(cp1252::fromUnicode(ours)), b);
    }
    EXPECT_EQ(undefined, 5);
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        const std::optional<unsigned char> system = systemEncode(cp);
        const char ours = cp1252::fromUnicode(cp);
        if (system)
            EXPECT_EQ(static_cast<unsigned char>(ours), *system) << std::hex << std::uint32_t(cp);
        else EXPECT_EQ(ours, '?') << std::hex << std::uint32_t(cp);
    }
}
