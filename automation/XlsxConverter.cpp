#include "automation/XlsxConverter.h"

#include "automation/AutomationError.h"
#include "automation/SheetName.h"
#include "automation/SheetXml.h"
#include "automation/TextBlockReader.h"
#include "automation/XlsxPackage.h"
#include "framework/PendingSave.h"
#include "framework/UsableCores.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdx::automation {

namespace {

// Sizes a zip entry can record without the zip64 extension. The workbooks are written without
// it: Excel reads zip64 only in a narrow form, and a return file's sheet (at most 1,048,576
// lines of about 500 bytes, under 2 GB of XML) never needs it.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

QString count(unsigned long long n) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

// Raised in a worker whose block is abandoned because the conversion stopped.
struct Abandoned {};

// One block of lines on its way through the pool. The reading thread fills the text and the
// row numbers; a worker the rest; the reading thread reads the results once `done` is set.
struct Block {
    std::vector<char> text;
    std::size_t skip = 0; // bytes at the start that are lines before the first row
    std::uint64_t firstRow = 0, firstLine = 0, lastRow = 0;

    // The block before, whose window primes this one's deflate; dropped once read.
    std::shared_ptr<Block> previous;
    // The last kDeflateWindow bytes of the sheet XML up to the end of this block, published by
    // its worker under the pool's lock as soon as they are known.
    enum class Window : std::uint8_t { Pending, Ready, Failed };
    Window windowState = Window::Pending;
    std::string window;

    std::vector<unsigned char> deflated;
    std::uint32_t crc = 0;
    std::uint64_t xmlBytes = 0;
    std::exception_ptr error;
    bool done = false;
};

std::string windowAfter(const std::string& before, std::string_view xml) {
    if (xml.size() >= kDeflateWindow) return std::string(xml.substr(xml.size() - kDeflateWindow));
    std::string joined = before + std::string(xml);
    if (joined.size() > kDeflateWindow) joined.erase(0, joined.size() - kDeflateWindow);
    return joined;
}

// The workers and the queue of blocks waiting for one. Blocks are taken in order, so a block's
// predecessor is always taken before it and its window always comes.
class WorkerPool {
public:
    WorkerPool(const TextImport& source, Compression compression, unsigned workers) {
        try {
            for (unsigned i = 0; i < workers; ++i)
                threads_.emplace_back([this, &source, compression] { run(source, compression); });
        } catch (...) {
            stop(); // the threads already started, when the system refuses one more
            throw;
        }
    }
    ~WorkerPool() { stop(); }

    void submit(std::shared_ptr<Block> block) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(block));
        }
        work_.notify_one();
    }

    void waitFor(const Block& block) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return block.done; });
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            waiting_.clear();
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    void run(const TextImport& source, Compression compression) {
        SheetRowsFormatter formatter(source);
        XmlBuffer xml;
        // A compressor that cannot start fails every block this worker takes.
        std::unique_ptr<BlockDeflater> deflater;
        std::exception_ptr setupError;
        try {
            deflater = std::make_unique<BlockDeflater>(compression);
        } catch (...) {
            setupError = std::current_exception();
        }
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                block = std::move(waiting_.front());
                waiting_.pop_front();
            }
            if (setupError) {
                block->error = setupError;
                publish(*block, Block::Window::Failed, {});
            } else {
                convert(*block, formatter, *deflater, xml);
            }
            {
                std::lock_guard lock(mutex_);
                block->done = true;
            }
            finished_.notify_all();
        }
    }

    void convert(Block& block, SheetRowsFormatter& formatter, BlockDeflater& deflater,
                 XmlBuffer& xml) {
        bool published = false;
        try {
            if (stopping()) throw Abandoned{};
            xml.clear();
            formatter.formatRows(
                std::string_view(block.text.data() + block.skip, block.text.size() - block.skip),
                block.firstRow, block.firstLine, xml);
            const std::string_view rows = xml.view();
            // A block of XML longer than the window sets the next block's window alone, which
            // lets the next block start deflating before this one has its own window.
            if (rows.size() >= kDeflateWindow) {
                publish(block, Block::Window::Ready, windowAfter({}, rows));
                published = true;
            }
            const std::string before = windowOf(*block.previous);
            block.previous.reset();
            if (!published) {
                publish(block, Block::Window::Ready, windowAfter(before, rows));
                published = true;
            }
            block.crc = crc32Of(0, rows);
            block.xmlBytes = rows.size();
            deflater.deflate(before, rows, block.deflated);
        } catch (...) {
            block.error = std::current_exception();
            if (!published) publish(block, Block::Window::Failed, {});
        }
    }

    void publish(Block& block, Block::Window state, std::string window) {
        {
            std::lock_guard lock(mutex_);
            block.window = std::move(window);
            block.windowState = state;
        }
        finished_.notify_all();
    }

    // Waits for the window of `previous`; throws Abandoned when its worker failed.
    std::string windowOf(const Block& previous) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return previous.windowState != Block::Window::Pending; });
        if (previous.windowState == Block::Window::Failed) throw Abandoned{};
        return previous.window;
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::shared_ptr<Block>> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Bytes at the start of `text` taken by its first `lines` lines (all of it when it has fewer).
std::size_t bytesOfLines(const std::vector<char>& text, std::uint64_t lines) {
    std::size_t at = 0;
    for (; lines > 0 && at < text.size(); --lines) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        at = lf ? std::size_t(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
    }
    return at;
}

// Reports progress at most every kProgressInterval, and always the last rows.
class ProgressThrottle {
public:
    ProgressThrottle(const ConversionProgress& progress, std::uint64_t total)
        : progress_(progress), total_(total) {}
    void report(std::uint64_t done, bool last = false) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - lastCall_ < kProgressInterval) return;
        lastCall_ = now;
        progress_(done, std::max(done, total_));
    }

private:
    const ConversionProgress& progress_;
    std::uint64_t total_;
    std::chrono::steady_clock::time_point lastCall_{};
};

// Cuts the file into blocks of whole lines and numbers their rows, in buffers of written
// blocks used again so that memory stays where it was touched.
class BlockSource {
public:
    BlockSource(const TextImport& source, std::size_t blockBytes)
        : reader_(source.path), skipLines_(source.skipLines), blockBytes_(blockBytes) {}

    // The next block, or null at the end of the file.
    std::shared_ptr<Block> next() {
        auto block = std::make_shared<Block>();
        if (!spareText_.empty()) {
            block->text = std::move(spareText_.back());
            spareText_.pop_back();
        }
        if (!spareDeflated_.empty()) {
            block->deflated = std::move(spareDeflated_.back());
            block->deflated.clear();
            spareDeflated_.pop_back();
        }
        const std::uint64_t lines = reader_.next(block->text, blockBytes_);
        if (lines == 0) return nullptr;
        const std::uint64_t toSkip = linesRead_ < skipLines_ ? skipLines_ - linesRead_ : 0;
        if (toSkip) block->skip = bytesOfLines(block->text, toSkip);
        block->firstLine = linesRead_ + std::min(lines, toSkip) + 1;
        block->firstRow = block->firstLine > skipLines_ ? block->firstLine - skipLines_ : 1;
        linesRead_ += lines;
        block->lastRow = linesRead_ > skipLines_ ? linesRead_ - skipLines_ : 0;
        return block;
    }

    void recycle(Block& written) {
        spareText_.push_back(std::move(written.text));
        spareDeflated_.push_back(std::move(written.deflated));
    }

private:
    TextBlockReader reader_;
    std::uint64_t skipLines_;
    std::size_t blockBytes_;
    std::uint64_t linesRead_ = 0;
    std::vector<std::vector<char>> spareText_;
    std::vector<std::vector<unsigned char>> spareDeflated_;
};

} // namespace

unsigned conversionWorkers(const ConversionOptions& options) {
    const unsigned wanted = options.workers ? options.workers : unsigned(usableCores());
    return std::min(wanted, kMaxBlocksInFlight);
}

void convertTextToXlsx(const TextImport& source, const QString& target,
                       const ConversionOptions& options, const ConversionProgress& progress) {
    const unsigned maxRows = std::min(options.maxRows, kSheetMaxRows);
    const auto tooManyRows = [&] {
        return AutomationError(
            QStringLiteral("O arquivo \"%1\" tem mais de %2 linhas, o limite de uma planilha; "
                           "a planilha \"%3\" não foi gravada.")
                .arg(source.path, count(maxRows), target));
    };

    const std::uint64_t lines = TextBlockReader(source.path).countLines();
    const std::uint64_t rows = lines > source.skipLines ? lines - source.skipLines : 0;
    if (rows > maxRows) throw tooManyRows();

    BlockSource blocks(source, options.blockBytes);
    PendingSave file(QFileInfo(target).absoluteFilePath());
    XlsxPackage package(file);
    package.writeParts(sheetNameFor(source.path),
                       options.created.isValid() ? options.created : QDateTime::currentDateTime());

    const unsigned workers = conversionWorkers(options);
    const unsigned maxInFlight = std::min(3 * workers + 2, kMaxBlocksInFlight);
    BlockDeflater deflater(options.compression);
    package.beginSheet(deflater.level());

    std::vector<unsigned char> deflated;
    std::uint64_t xmlBytes = 0, deflatedBytes = 0;
    std::uint32_t crc = 0;
    // Appends one piece of deflate data, the deflated form of `xmlSize` bytes with `xmlCrc`.
    const auto append = [&](const std::vector<unsigned char>& data, std::uint64_t xmlSize,
                            std::uint32_t xmlCrc) {
        xmlBytes += xmlSize;
        deflatedBytes += data.size();
        if (xmlBytes >= kZip32Limit || deflatedBytes >= kZip32Limit)
            package.fail(QStringLiteral("a planilha passa de 4 GiB de dados, o limite de uma "
                                        "pasta de trabalho sem a extensão zip64"));
        package.writeSheet(data.data(), data.size());
        crc = crc32Combine(crc, xmlCrc, xmlSize);
    };
    const std::string head(sheetXmlHead());
    deflater.deflate({}, head, deflated);
    append(deflated, head.size(), crc32Of(0, head));

    // The head stands before the first block, as a block already written.
    auto last = std::make_shared<Block>();
    last->window = head;
    last->windowState = Block::Window::Ready;
    last->done = true;

    ProgressThrottle throttle(progress, rows);
    throttle.report(0, true);
    std::deque<std::shared_ptr<Block>> inFlight;
    std::uint64_t rowsWritten = 0;
    bool endOfFile = false;
    {
        WorkerPool pool(source, options.compression, workers);
        for (;;) {
            while (!endOfFile && inFlight.size() < maxInFlight) {
                auto block = blocks.next();
                if (!block) {
                    endOfFile = true;
                    break;
                }
                // The file grew after it was counted.
                if (block->lastRow > maxRows) throw tooManyRows();
                block->previous = last;
                last = block;
                inFlight.push_back(block);
                pool.submit(std::move(block));
            }
            if (inFlight.empty()) break;

            Block& next = *inFlight.front();
            pool.waitFor(next);
            if (next.error) {
                try {
                    std::rethrow_exception(next.error);
                } catch (const AutomationError& e) {
                    package.fail(e.message());
                }
            }
            append(next.deflated, next.xmlBytes, next.crc);
            rowsWritten = next.lastRow;
            throttle.report(rowsWritten);
            blocks.recycle(next);
            inFlight.pop_front();
        }
    }

    const std::string tail(sheetXmlTail());
    deflated.clear();
    deflater.deflate(last->window, tail, deflated); // the last block is written: its window is set
    deflated.insert(deflated.end(), std::begin(kDeflateEnd), std::end(kDeflateEnd));
    append(deflated, tail.size(), crc32Of(0, tail));
    package.endSheet(xmlBytes, crc);
    package.close();
    // Before the save is committed: a cancel that the last report raises leaves no workbook.
    throttle.report(rowsWritten, true);
    file.finish(true);
    file.commitReplacing();
}

} // namespace sdx::automation
