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

// Eight bytes at a time; the last word overlaps the one before instead of a byte loop.
bool isAscii(const char* p, std::size_t n) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t any = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) any |= load8(p + i);
        any |= load8(p + n - 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    }
    return (any & kHighBits) == 0;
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
        out[n++] = cp1252::fromUnicode(cp);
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
    std::memcpy(out, utf8.data(), n);
    std::memset(out + n, ' ', width - n);
}

void writeConverted(char* out, std::string_view utf8, std::size_t width) {
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const std::size_t n = encode(text.normalized(QString::NormalizationForm_C), out, width);
    std::memset(out + n, ' ', width - n);
}

} // namespace

void writeFixedCp1252(char* out, std::string_view utf8, std::size_t width) {
    if (isAscii(utf8.data(), probeLength(utf8, width))) writeAscii(out, utf8, width);
    else writeConverted(out, utf8, width);
}

FixedCp1252Column::FixedCp1252Column(std::size_t width) : width_(width) {}

void FixedCp1252Column::write(char* out, std::string_view utf8) {
    if (isAscii(utf8.data(), probeLength(utf8, width_))) {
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
