/*
 * Finds one entry's uncompressed size without unpacking anything: it reads the file's tail,
 * locates the end-of-directory record there, loads the directory that record points to and walks
 * its entries in order until a name matches. Lengths and offsets taken from the file are checked
 * against the real sizes before they are followed, and a failed check ends in an AutomationError
 * naming the file.
 */
#include "automation/ZipEntrySize.h"

#include "automation/AutomationError.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace sdx::automation {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

// Built byte by byte, so the result does not depend on the machine's byte order or on alignment;
// through le32 the bytes 50 4B 05 06 give 0x06054b50.
std::uint32_t le16(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

[[noreturn]] void fail(const QByteArray& path, const QString& why) {
    throw AutomationError(QStringLiteral("O arquivo gravado \"%1\" não pôde ser conferido: %2.")
                              .arg(QFile::decodeName(path), why));
}

QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

// The caller sizes `out` first: that size is the number of bytes wanted, and a shorter read
// throws.
void readAt(std::FILE* f, const QByteArray& path, long offset, std::vector<unsigned char>& out) {
    if (std::fseek(f, offset, SEEK_SET) != 0 ||
        std::fread(out.data(), 1, out.size(), f) != out.size())
        fail(path, std::ferror(f) ? systemText(errno) : QStringLiteral("arquivo truncado"));
}

} // namespace

std::optional<std::uint64_t> zipEntrySize(const QByteArray& nativePath, std::string_view name) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(nativePath.constData(), "rb"),
                                                         &std::fclose);
    if (!file) fail(nativePath, systemText(errno));
    std::FILE* f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0) fail(nativePath, systemText(errno));
    const long size = std::ftell(f);
    if (size < long(kEndSize)) fail(nativePath, QStringLiteral("não é um arquivo zip"));

    // The end record sits in the last 22 bytes plus an optional comment.
    const std::size_t tail = std::min<std::size_t>(std::size_t(size), kEndSize + kMaxComment);
    std::vector<unsigned char> end(tail);
    readAt(f, nativePath, size - long(tail), end);
    // One past the last place where a 22-byte record fits, because the loop steps back before it
    // tests.
    std::size_t at = tail - kEndSize + 1;
    do {
        --at;
    } while (at > 0 && le32(&end[at]) != kEndOfDirectory);
    if (le32(&end[at]) != kEndOfDirectory) fail(nativePath, QStringLiteral("não é um arquivo zip"));

    const std::uint32_t entries = le16(&end[at + 10]);
    const std::uint32_t dirSize = le32(&end[at + 12]);
    const std::uint32_t dirOffset = le32(&end[at + 16]);
    // Added in 64 bits, since two large 32-bit values could wrap around and pass the test.
    if (std::uint64_t(dirOffset) + dirSize > std::uint64_t(size))
        fail(nativePath, QStringLiteral("diretório do zip fora do arquivo"));
    std::vector<unsigned char> dir(dirSize);
    readAt(f, nativePath, long(dirOffset), dir);

    std::size_t p = 0;
    for (std::uint32_t e = 0; e < entries; ++e) {
        if (p + kEntrySize > dir.size() || le32(&dir[p]) != kDirectoryEntry)
            fail(nativePath, QStringLiteral("diretório do zip inválido"));
        const std::uint32_t uncompressed = le32(&dir[p + 24]);
        const std::size_t nameLength = le16(&dir[p + 28]);
        // Name, extra field and comment follow the fixed 46 bytes: a 24-byte name with neither of
        // the others puts the next entry 70 bytes on.
        const std::size_t next =
            p + kEntrySize + nameLength + le16(&dir[p + 30]) + le16(&dir[p + 32]);
        if (next > dir.size()) fail(nativePath, QStringLiteral("diretório do zip inválido"));
        const std::string_view entryName(reinterpret_cast<const char*>(&dir[p + kEntrySize]),
                                         nameLength);
        if (entryName == name) return uncompressed;
        p = next;
    }
    return std::nullopt;
}

} // namespace sdx::automation
