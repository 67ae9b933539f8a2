#pragma once
// Deflate in independent blocks that join into one standard deflate stream, so that the blocks
// of one zip entry can be compressed on several threads (as pigz and igzip do).
//
// Each block is primed with the last 32 KiB of the data before it as its dictionary and ends
// with a full flush, which leaves the stream at a byte boundary with no pending state; the
// blocks concatenated in order, followed by kDeflateEnd, are one deflate stream whose CRC-32 is
// the blocks' CRCs joined with crc32Combine.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace sdx::automation {

enum class Compression : std::uint8_t {
    Fast,  // ISA-L level 1: about 8 times faster than zlib's level 6, a larger file
    Small, // zlib level 6: the smaller file the spreadsheet programs write themselves
};

// An empty final block with fixed codes: the end of the joined stream.
inline constexpr unsigned char kDeflateEnd[2] = {0x03, 0x00};

// Longest dictionary deflate can use.
inline constexpr std::size_t kDeflateWindow = 32 * 1024;

// One compressor, reused block after block; one per thread.
class BlockDeflater {
public:
    explicit BlockDeflater(Compression compression);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Appends to `out` the deflate blocks of `data`, primed with the end of `before` (the data
    // that precedes it in the stream; only its last kDeflateWindow bytes are used), ended by a
    // full flush and without a final block. Nothing for empty data. Throws AutomationError with
    // the library's code when the compressor fails.
    void deflate(std::string_view before, std::string_view data, std::vector<unsigned char>& out);

    // The deflate level, as the zip entry records it.
    int level() const;

    struct Engine; // ISA-L or zlib, in the .cpp

private:
    std::unique_ptr<Engine> engine_;
};

// CRC-32 (the zip and gzip polynomial) of `data`, continuing `crc`.
std::uint32_t crc32Of(std::uint32_t crc, std::string_view data);
// The CRC of A followed by B from the CRCs of A and of B and B's length (zlib's crc32_combine).
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

} // namespace sdx::automation
