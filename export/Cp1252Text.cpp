#include "export/Cp1252Text.h"

#include "framework/Cp1252.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sdx {

namespace {

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of each byte of `v` that is zero; exact for the question "is there any".
constexpr std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v; }

// The high bit of each byte of `w` that is not copied as it stands: not a printable ASCII
// character (below 0x20, DEL, or 0x80 and above), or a field separator of the readers (";"
// and '"'); exact for the question "is there any".
constexpr std::uint64_t unusualBytes(std::uint64_t w) {
    const std::uint64_t below = (w - kOnes * 0x20) & ~w;
    return (w | below | zeroBytes(w ^ (kOnes * 0x7F)) | zeroBytes(w ^ (kOnes * ';')) |
            zeroBytes(w ^ (kOnes * '"'))) &
           kHighBits;
}

// Whether the bytes are all printable ASCII, eight at a time; the last word overlaps the one
// before instead of a byte loop.
bool isPlainAscii(const char* p, std::size_t n) {
    if (n >= 8) {
        std::uint64_t any = 0;
        for (std::size_t i = 0; i + 8 < n; i += 8) any |= unusualBytes(load8(p + i));
        return (any | unusualBytes(load8(p + n - 8))) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x7F || c == ';' || c == '"') return false;
    }
    return true;
}

// A control character would break the line (CR, LF) or shift the workbook's columns (tab is
// an import delimiter): each becomes one blank, so the field keeps its width.
constexpr bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// One byte of a field: a readers' separator inside a text (";" between fields, '"' around a
// quoted one) would move the fields after it, so it becomes the nearest sign that does not.
char fieldByte(char32_t cp) {
    if (isControl(cp)) return ' ';
    if (cp == U';') return ',';
    if (cp == U'"') return '\'';
    return cp1252::fromUnicode(cp);
}

// Encodes text already in NFC into at most `width` bytes at `out`; returns how many.
std::size_t encode(const QString& nfc, char* out, std::size_t width) {
    std::size_t n = 0;
    for (auto it = nfc.cbegin(), end = nfc.cend(); it != end && n < width; ++it) {
        char32_t cp = it->unicode();
        if (it->isHighSurrogate() && it + 1 != end && (it + 1)->isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        out[n++] = fieldByte(cp);
    }
    return n;
}

// The bytes of `utf8` that decide the field: one past the width too, since a combining mark
// there would merge with the last letter kept.
std::size_t probeLength(std::string_view utf8, std::size_t width) {
    return std::min(utf8.size(), width + 1);
}

void writeAscii(char* out, std::string_view utf8, std::size_t width) {
    const std::size_t n = std::min(utf8.size(), width);
    if (n > 0) std::memcpy(out, utf8.data(), n); // an empty value may have no bytes at all
    std::memset(out + n, ' ', width - n);
}

void writeConverted(char* out, std::string_view utf8, std::size_t width) {
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const std::size_t n = encode(text.normalized(QString::NormalizationForm_C), out, width);
    std::memset(out + n, ' ', width - n);
}

} // namespace

void writeFixedCp1252(char* out, std::string_view utf8, std::size_t width) {
    if (isPlainAscii(utf8.data(), probeLength(utf8, width))) writeAscii(out, utf8, width);
    else writeConverted(out, utf8, width);
}

FixedCp1252Column::FixedCp1252Column(std::size_t width) : width_(width) {}

void FixedCp1252Column::write(char* out, std::string_view utf8) {
    if (isPlainAscii(utf8.data(), probeLength(utf8, width_))) {
        writeAscii(out, utf8, width_);
        return;
    }
    if (slots_.empty()) {
        // Only columns that hold non-ASCII texts pay for the memory.
        slots_.resize(kSlots);
        fields_.resize(kSlots * width_);
    }
    // A non-ASCII UTF-8 text has at least two bytes. Its length and a few bytes from both
    // ends tell most names apart; the full text is compared on a match.
    const std::size_t n = utf8.size();
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, utf8.data(), std::min<std::size_t>(8, n));
    std::memcpy(&tail, utf8.data() + n - std::min<std::size_t>(8, n), std::min<std::size_t>(8, n));
    const std::uint64_t hash =
        ((head ^ (tail * 0x9E3779B97F4A7C15ULL)) + n) * 0xFF51AFD7ED558CCDULL;
    const std::size_t index = std::size_t(hash >> 52) & (kSlots - 1);
    Slot& slot = slots_[index];
    char* field = fields_.data() + index * width_;
    if (slot.hash != hash || slot.key != utf8) {
        writeConverted(field, utf8, width_);
        slot.hash = hash;
        slot.key.assign(utf8);
    }
    std::memcpy(out, field, width_);
}

QByteArray toCp1252(const QString& text) {
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    QByteArray bytes(nfc.size(), Qt::Uninitialized);
    bytes.truncate(qsizetype(encode(nfc, bytes.data(), std::size_t(nfc.size()))));
    return bytes;
}

} // namespace sdx
