/*
 * Writes JSON values as UTF-8 into one buffer and hands it to an AnswerSink in chunks. A value
 * method first reserves its longest possible output with room(), writes through the returned
 * pointer, then advances pos_ by the bytes really used. A reserve that does not fit sends the
 * buffer out first, so chunks vary in length but keep their order. Punctuation between values is
 * the caller's task, through raw(), and finish() must come last to send what is still buffered.
 */
#include "server/AnswerWriter.h"

#include <cstring>

namespace sdx::server {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of an ASCII byte, or nullptr when it goes out as it is.
inline const char* shortEscape(unsigned char c) {
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return nullptr;
    }
}

inline char* escapeAscii(char* out, unsigned char c) {
    if (const char* e = shortEscape(c)) {
        out[0] = e[0];
        out[1] = e[1];
        return out + 2;
    }
    std::memcpy(out, "\\u00", 4);
    out[4] = kHex[c >> 4];
    out[5] = kHex[c & 15];
    return out + 6;
}

// Bytes from 0x80 up need no escape, which lets utf8String copy multi-byte sequences byte by byte.
inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// `cp` must be 0x80 or more, as ASCII is handled by the caller. U+20AC takes the three-byte branch
// and gives E2 82 AC.
inline char* writeUtf8(char* out, char32_t cp) {
    if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

inline char* writeDigits(char* out, unsigned long long value) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615. Digits come out last
    // first and are then reversed; the do-while makes zero give "0".
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

} // namespace

AnswerWriter::AnswerWriter(AnswerSink& sink, qsizetype chunkBytes)
    : sink_(sink), chunkBytes_(chunkBytes), buffer_(chunkBytes, Qt::Uninitialized) {}

// The pointer is good until the next call of room() or flush(), and pos_ is not moved here.
char* AnswerWriter::room(qsizetype bytes) {
    if (pos_ + bytes > buffer_.size()) {
        flush();
        // A single value larger than a chunk enlarges the buffer for this once; the next flush
        // goes back to chunkBytes_.
        if (bytes > buffer_.size()) buffer_.resize(bytes);
    }
    return buffer_.data() + pos_;
}

void AnswerWriter::flush() {
    if (pos_ == 0) return;
    buffer_.truncate(pos_);
    QByteArray chunk = std::move(buffer_);
    // The writer is reset before the sink is called, because write() may throw ClientGone: the
    // writer is then left empty, not holding bytes already handed over.
    buffer_ = QByteArray(chunkBytes_, Qt::Uninitialized);
    pos_ = 0;
    flushed_ = true;
    sink_.write(std::move(chunk));
}

void AnswerWriter::finish() { flush(); }

void AnswerWriter::pass(QByteArray chunk) {
    // Buffered bytes go first to keep the order; the chunk itself then bypasses the buffer.
    flush();
    if (chunk.isEmpty()) return;
    flushed_ = true;
    sink_.write(std::move(chunk));
}

void AnswerWriter::raw(std::string_view text) {
    char* out = room(qsizetype(text.size()));
    std::memcpy(out, text.data(), text.size());
    pos_ += qsizetype(text.size());
}

void AnswerWriter::raw(QByteArrayView text) {
    raw(std::string_view(text.data(), std::size_t(text.size())));
}

void AnswerWriter::string(QStringView text) {
    // Worst case per UTF-16 unit: a six-byte \u00XX escape.
    char* const start = room(2 + 6 * text.size());
    char* out = start;
    *out++ = '"';
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (needsEscape(u)) out = escapeAscii(out, (unsigned char)u);
            else *out++ = char(u);
        } else if (u >= 0xD800 && u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes for two
            // units and so within the reserve.
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (*p++ - 0xDC00);
            out = writeUtf8(out, cp);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Half of a pair on its own has no valid UTF-8 form, so the replacement character
            // stands in for it.
            out = writeUtf8(out, 0xFFFD);
        } else {
            out = writeUtf8(out, u);
        }
    }
    *out++ = '"';
    pos_ += out - start;
}

// The input must already be UTF-8; it is copied without a check of its sequences.
void AnswerWriter::utf8String(QByteArrayView text) {
    char* const start = room(2 + 6 * text.size());
    char* out = start;
    *out++ = '"';
    for (const char ch : text) {
        const unsigned char c = (unsigned char)ch;
        if (needsEscape(c)) out = escapeAscii(out, c);
        else *out++ = ch;
    }
    *out++ = '"';
    pos_ += out - start;
}

void AnswerWriter::integer(qint64 value) {
    char* const start = room(21);
    char* out = start;
    unsigned long long magnitude = (unsigned long long)value;
    if (value < 0) {
        *out++ = '-';
        // Negating as unsigned also works for the smallest qint64, whose positive value does not
        // fit in the signed type.
        magnitude = 0ull - magnitude;
    }
    out = writeDigits(out, magnitude);
    pos_ += out - start;
}

// The value is units / 10^scale, with trailing zeros cut down to minDecimals. With scale 4 and
// minDecimals 2, -12050 gives "-1.205" and 50000 gives "5.00". The scale must be 0 to 19, or the
// factor overflows.
void AnswerWriter::decimal(qint64 units, int scale, int minDecimals) {
    char* const start = room(24 + scale);
    char* out = start;
    unsigned long long magnitude = (unsigned long long)units;
    if (units < 0) {
        *out++ = '-';
        magnitude = 0ull - magnitude;
    }
    unsigned long long factor = 1;
    for (int i = 0; i < scale; ++i) factor *= 10;
    out = writeDigits(out, magnitude / factor);
    unsigned long long fraction = magnitude % factor;
    int decimals = scale;
    while (decimals > minDecimals && fraction % 10 == 0) {
        fraction /= 10;
        --decimals;
    }
    if (decimals > 0) {
        *out++ = '.';
        // Filling from the right keeps leading zeros: 1005 with scale 3 has fraction 5 and gives
        // "1.005".
        for (int i = decimals - 1; i >= 0; --i) {
            out[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        out += decimals;
    }
    pos_ += out - start;
}

} // namespace sdx::server
