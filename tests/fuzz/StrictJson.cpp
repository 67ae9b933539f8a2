/*
 * Checks one JSON text in a single forward pass and collects the members of a top-level object on
 * the way. readJson runs a Reader over the text; its read method and helpers share one position,
 * at_, and a malformed key, string or number ends the walk with valid still false. A string's form
 * is checked before it goes to unescape, which does no checks of its own. What was gathered before
 * a failure stays in the result, so valid has to be looked at before the rest.
 */
#include "StrictJson.h"

#include <algorithm>
#include <cstdint>

namespace sdx::fuzz {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // The outer loop reads the start of a value, the inner one what follows a finished value.
    // Opening a non-empty object or array goes round the outer loop again for its first value;
    // closing one stays in the inner loop, because the closed container is itself a finished value
    // of its parent.
    JsonText read() {
        JsonText out;
        blanks();
        if (at_ < s_.size()) out.top = s_[at_];
        std::vector<char> stack;
        // Start of the top-level member's value now being read, or npos when none is pending.
        // Values nested deeper leave it alone, so it still marks the outermost start when the
        // stack is back to one entry.
        std::size_t memberStart = std::string_view::npos;
        std::string key;
        for (;;) {
            // A value begins here.
            if (stack.size() == 1 && stack[0] == '{') memberStart = at_;
            if (at_ >= s_.size()) return out;
            const char c = s_[at_];
            if (c == '{' || c == '[') {
                stack.push_back(c);
                out.depth = std::max(out.depth, stack.size());
                ++at_;
                blanks();
                // An empty container is closed here, since after this point a key or a value is
                // required. That is also why "[1,]" fails: after a comma the outer loop finds ']'
                // where a value must begin.
                if (at_ < s_.size() && s_[at_] == (c == '{' ? '}' : ']')) {
                    ++at_;
                    stack.pop_back();
                } else if (c == '{') {
                    // Only the outermost object has a stack of one entry here, so keys of nested
                    // objects are checked but do not overwrite the pending top-level key.
                    if (!memberKey(stack.size() == 1, key)) return out;
                    continue;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!string()) return out;
            } else if (c == '-' || isDigit(c)) {
                // A failed literal leaves at_ where it was, so the three words can be tried in
                // turn.
                if (!number()) return out;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return out;
            }
            // After a value: record a top-level member, then a separator or a close.
            for (;;) {
                // Recorded before the blanks are skipped, so the value's text ends at its last
                // byte. In {"a": [1] } this is reached after the 1 with two entries on the stack
                // and does nothing; after the ']' one entry is left and "[1]" is recorded.
                if (stack.size() == 1 && stack[0] == '{' && memberStart != std::string_view::npos) {
                    out.members.push_back({key, s_.substr(memberStart, at_ - memberStart)});
                    memberStart = std::string_view::npos;
                }
                blanks();
                if (stack.empty()) {
                    // With the stack empty the value is complete, and anything but blanks after it
                    // makes the text invalid.
                    out.valid = at_ == s_.size();
                    return out;
                }
                if (at_ >= s_.size()) return out;
                const char open = stack.back();
                const char sep = s_[at_];
                if (sep == (open == '{' ? '}' : ']')) {
                    ++at_;
                    stack.pop_back();
                    continue;
                }
                if (sep != ',') return out;
                ++at_;
                blanks();
                if (open == '{' && !memberKey(stack.size() == 1, key)) return out;
                break;
            }
        }
    }

private:
    void blanks() {
        while (at_ < s_.size() && isBlank(s_[at_])) ++at_;
    }

    // At a member's key: reads it, the blanks and the colon and the blanks after it.
    bool memberKey(bool top, std::string& key) {
        const std::size_t start = at_;
        if (at_ >= s_.size() || s_[at_] != '"' || !string()) return false;
        if (top) key = unescape(s_.substr(start, at_ - start));
        blanks();
        if (at_ >= s_.size() || s_[at_] != ':') return false;
        ++at_;
        blanks();
        return true;
    }

    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < s_.size() && isDigit(s_[at_])) ++at_;
        return at_ > start;
    }

    bool number() {
        if (s_[at_] == '-') ++at_;
        // A leading zero stands alone: of "01" only the 0 is taken, and the 1 is then refused by
        // read as neither separator nor close.
        if (at_ < s_.size() && s_[at_] == '0') ++at_;
        else if (!digits()) return false;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    // Past the end this gives 0, which is in no continuation range, so utf8 refuses a cut-off
    // sequence without bounds checks of its own.
    std::uint8_t byte(std::size_t i) const { return i < s_.size() ? std::uint8_t(s_[i]) : 0; }

    // One UTF-8 sequence of two to four bytes at at_ (RFC 3629: no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    bool utf8() {
        const std::uint8_t b = byte(at_);
        auto cont = [&](std::size_t i, std::uint8_t lo = 0x80, std::uint8_t hi = 0xbf) {
            return byte(i) >= lo && byte(i) <= hi;
        };
        // Stays 0 for a byte that cannot lead a sequence, such as 0x80 to 0xc1. The narrower
        // second-byte ranges depend on the lead byte: 0xe0 0x80 would be overlong, 0xed 0xa0 a
        // surrogate.
        std::size_t n = 0;
        if (b >= 0xc2 && b <= 0xdf) n = cont(at_ + 1) ? 2 : 0;
        else if (b == 0xe0) n = cont(at_ + 1, 0xa0) && cont(at_ + 2) ? 3 : 0;
        else if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef)
            n = cont(at_ + 1) && cont(at_ + 2) ? 3 : 0;
        else if (b == 0xed) n = cont(at_ + 1, 0x80, 0x9f) && cont(at_ + 2) ? 3 : 0;
        else if (b == 0xf0) n = cont(at_ + 1, 0x90) && cont(at_ + 2) && cont(at_ + 3) ? 4 : 0;
        else if (b >= 0xf1 && b <= 0xf3)
            n = cont(at_ + 1) && cont(at_ + 2) && cont(at_ + 3) ? 4 : 0;
        else if (b == 0xf4) n = cont(at_ + 1, 0x80, 0x8f) && cont(at_ + 2) && cont(at_ + 3) ? 4 : 0;
        at_ += n;
        return n != 0;
    }

    bool string() {
        const std::size_t start = at_++; // the opening quote
        while (at_ < s_.size()) {
            const auto c = std::uint8_t(s_[at_]);
            if (c == '"') {
                ++at_;
                bool unicode = true;
                // Run only for its verdict on surrogates; the text it returns is dropped. Every
                // escape up to the closing quote has been checked by now, as unescape requires.
                unescape(s_.substr(start, at_ - start), &unicode);
                unicode_ = unicode_ && unicode;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                const char e = at_ + 1 < s_.size() ? s_[at_ + 1] : 0;
                if (e == 'u') {
                    for (std::size_t k = 2; k < 6; ++k)
                        if (at_ + k >= s_.size() || !isHex(s_[at_ + k])) return false;
                    at_ += 6;
                } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos &&
                           e != 0) {
                    at_ += 2;
                } else {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!utf8()) return false;
            } else {
                ++at_;
            }
        }
        return false;
    }

public:
    bool unicode_ = true; // no string read so far holds a lone surrogate escape

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

// Takes hex digits only. Setting bit 0x20 turns 'A' to 'F' into lower case, so "00E9" and "00e9"
// both give 233.
unsigned hexValue(std::string_view four) {
    unsigned v = 0;
    for (const char c : four) v = v * 16 + unsigned(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// Writes six bits per continuation byte and the rest into the lead byte: U+00E9 becomes 0xc3 0xa9.
// The caller has replaced surrogates before this.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

} // namespace

const JsonMember* JsonText::last(std::string_view key) const {
    for (auto m = members.rbegin(); m != members.rend(); ++m)
        if (m->key == key) return &*m;
    return nullptr;
}

// The members' values are views into text, so it must outlive the result; the keys are copies.
JsonText readJson(std::string_view text) {
    Reader reader(text);
    JsonText json = reader.read();
    json.unicode = reader.unicode_;
    return json;
}

std::string unescape(std::string_view literal, bool* unicode) {
    if (unicode) *unicode = true;
    std::string out;
    const std::string_view s = literal.substr(1, literal.size() - 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // Needs a byte after each backslash, which holds for a literal that string has accepted.
        const char e = s[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned cp = hexValue(s.substr(i + 1, 4));
            i += 4;
            if (cp >= 0xd800 && cp < 0xdc00 && s.substr(i + 1, 2) == "\\u") {
                const unsigned low = hexValue(s.substr(i + 3, 4));
                if (low >= 0xdc00 && low < 0xe000) {
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    i += 6;
                }
            }
            if (cp >= 0xd800 && cp < 0xe000) {
                cp = 0xfffd;
                if (unicode) *unicode = false;
            }
            appendUtf8(out, cp);
            break;
        }
        default: out += e; break; // " \ /
        }
    }
    return out;
}

bool isIntegerLiteral(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    if (i == text.size()) return false;
    // "0" and "-0" pass, "01" does not. There is no limit on length, so a number that passes may
    // not fit any integer type.
    if (text[i] == '0') return i + 1 == text.size();
    for (; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

} // namespace sdx::fuzz
