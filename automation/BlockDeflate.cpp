/*
 * Compresses one block at a time through either of two engines behind a common interface.
 * BlockDeflater drops empty blocks and trims the preceding data to the dictionary window; the
 * engine then resets its stream, loads the dictionary, feeds the block and appends the result to
 * the caller's vector, growing it until everything fits. Engines keep their buffers between blocks
 * but no compression history, so blocks may be compressed in any order as long as they are joined
 * in stream order.
 */
#include "automation/BlockDeflate.h"

#include "automation/AutomationError.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace sdx::automation {

namespace {

[[noreturn]] void fail(const char* library, int code) {
    throw AutomationError(QStringLiteral("o compressor (%1) falhou com o código %2")
                              .arg(QLatin1String(library))
                              .arg(code));
}

// With 100000 bytes before the block, the view covers the last 32768; shorter data is kept whole.
std::string_view window(std::string_view before) {
    return before.size() > kDeflateWindow ? before.substr(before.size() - kDeflateWindow) : before;
}

// Room for the first try, from the sheet XML's usual ratio (about 1:7 at level 1); the output
// grows when it does not fit.
std::size_t firstGuess(std::size_t size) { return size / 5 + 4096; }

} // namespace

struct BlockDeflater::Engine {
    virtual ~Engine() = default;
    virtual void deflate(std::string_view dictionary, std::string_view data,
                         std::vector<unsigned char>& out) = 0;
    virtual int level() const = 0;
};

namespace {

class IsalEngine final : public BlockDeflater::Engine {
public:
    // Level 1 needs this work area from the caller; it is allocated once and reused for every
    // block.
    IsalEngine() : levelBuffer_(ISAL_DEF_LVL1_DEFAULT) {}

    void deflate(std::string_view dictionary, std::string_view data,
                 std::vector<unsigned char>& out) override {
        isal_zstream s;
        // Init puts the fields back to their defaults, so the settings have to follow it.
        isal_deflate_init(&s);
        s.level = 1;
        s.level_buf = levelBuffer_.data();
        s.level_buf_size = std::uint32_t(levelBuffer_.size());
        s.flush = FULL_FLUSH;
        s.end_of_stream = 0;
        if (!dictionary.empty()) {
            // The library does not write through the dictionary pointer.
            auto* dict = reinterpret_cast<std::uint8_t*>(const_cast<char*>(dictionary.data()));
            if (const int rc = isal_deflate_set_dict(&s, dict, std::uint32_t(dictionary.size())))
                fail("ISA-L", rc);
        }
        s.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
        s.avail_in = std::uint32_t(data.size());
        const std::size_t start = out.size();
        out.resize(start + firstGuess(data.size()));
        // An offset, not a pointer, because resize may move the vector's storage.
        std::size_t written = start;
        for (;;) {
            s.next_out = out.data() + written;
            s.avail_out = std::uint32_t(out.size() - written);
            if (const int rc = isal_deflate(&s); rc != COMP_OK) fail("ISA-L", rc);
            written = out.size() - s.avail_out;
            // Spare room with all input taken means the flush is complete. A full output buffer
            // may still leave bytes pending, so it grows and the call is repeated.
            if (s.avail_in == 0 && s.avail_out > 0) break;
            out.resize(out.size() * 2);
        }
        out.resize(written);
    }
    int level() const override { return 1; }

private:
    std::vector<std::uint8_t> levelBuffer_;
};

class ZlibEngine final : public BlockDeflater::Engine {
public:
    ZlibEngine() {
        // Raw deflate (negative window bits): the zip entry carries no zlib header.
        if (const int rc = deflateInit2(&z_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            rc != Z_OK)
            fail("zlib", rc);
    }
    ~ZlibEngine() override { deflateEnd(&z_); }

    void deflate(std::string_view dictionary, std::string_view data,
                 std::vector<unsigned char>& out) override {
        // Drops the previous block's history but keeps the level; it has to come before the
        // dictionary, which it would erase.
        if (const int rc = deflateReset(&z_); rc != Z_OK) fail("zlib", rc);
        if (!dictionary.empty())
            if (const int rc =
                    deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                                         uInt(dictionary.size()));
                rc != Z_OK)
                fail("zlib", rc);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = uInt(data.size());
        const std::size_t start = out.size();
        out.resize(start + firstGuess(data.size()));
        std::size_t written = start;
        for (;;) {
            z_.next_out = out.data() + written;
            z_.avail_out = uInt(out.size() - written);
            // Z_BUF_ERROR only says that no progress was possible, as when the previous call
            // exactly filled the buffer and nothing is left to write; the test below then ends the
            // loop.
            if (const int rc = ::deflate(&z_, Z_FULL_FLUSH); rc != Z_OK && rc != Z_BUF_ERROR)
                fail("zlib", rc);
            written = out.size() - z_.avail_out;
            if (z_.avail_in == 0 && z_.avail_out > 0) break;
            out.resize(out.size() * 2);
        }
        out.resize(written);
    }
    int level() const override { return kLevel; }

private:
    static constexpr int kLevel = 6;
    // Zeroed because deflateInit2 reads the allocator fields; null selects zlib's own allocators.
    z_stream z_{};
};

} // namespace

BlockDeflater::BlockDeflater(Compression compression) {
    if (compression == Compression::Small) engine_ = std::make_unique<ZlibEngine>();
    else engine_ = std::make_unique<IsalEngine>();
}

BlockDeflater::~BlockDeflater() = default;

void BlockDeflater::deflate(std::string_view before, std::string_view data,
                            std::vector<unsigned char>& out) {
    // A full flush emits bytes even without input, so an empty block must not reach the engine.
    if (data.empty()) return;
    engine_->deflate(window(before), data, out);
}

int BlockDeflater::level() const { return engine_->level(); }

std::uint32_t crc32Of(std::uint32_t crc, std::string_view data) {
    // ISA-L's folding CRC: the same reflected CRC-32 as zlib's crc32(), several times faster.
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data.data()),
                           std::uint64_t(data.size()));
}

// lengthB counts uncompressed bytes. For three blocks, join A and B with B's length, then that
// result and C with C's length.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
    return std::uint32_t(crc32_combine(crcA, crcB, z_off_t(lengthB)));
}

} // namespace sdx::automation
