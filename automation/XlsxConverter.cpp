#include "automation/XlsxConverter.h"

#include "automation/AutomationError.h"
#include "automation/PendingFile.h"
#include "automation/SheetName.h"
#include "automation/SheetXml.h"
#include "automation/TextBlockReader.h"
#include "automation/XlsxPackage.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdx::automation {

namespace {

// The sheet XML is at most this many bytes per byte of text (a one-character field of a
// control character, on its own line, at the highest row and column), which tells whether the
// entry may need zip64 before its size is known.
constexpr std::uint64_t kMaxXmlPerTextByte = 48;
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

    // The last kDeflateWindow bytes of the sheet XML before this block, and after it.
    std::shared_future<std::string> before;
    std::promise<std::string> after;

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
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this, &source, compression] { run(source, compression); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            waiting_.clear();
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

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
    void run(const TextImport& source, Compression compression) {
        SheetRowsFormatter formatter(source);
        BlockDeflater deflater(compression);
        XmlBuffer xml;
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                block = std::move(waiting_.front());
                waiting_.pop_front();
            }
            convert(*block, formatter, deflater, xml);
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
                block.after.set_value(windowAfter({}, rows));
                published = true;
            }
            const std::string& before = block.before.get();
            if (!published) {
                block.after.set_value(windowAfter(before, rows));
                published = true;
            }
            block.crc = crc32Of(0, rows);
            block.xmlBytes = rows.size();
            deflater.deflate(before, rows, block.deflated);
        } catch (...) {
            block.error = std::current_exception();
            if (!published) block.after.set_exception(block.error);
        }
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

unsigned workerCount(const ConversionOptions& options) {
    const unsigned wanted =
        options.workers ? options.workers : std::max(1u, std::thread::hardware_concurrency());
    return std::min(wanted, kMaxBlocksInFlight);
}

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

} // namespace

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

    TextBlockReader reader(source.path);
    const QFileInfo sourceInfo(source.path);
    PendingFile file(target);
    XlsxPackage package(file);
    package.writeParts(sheetNameFor(source.path), QDateTime::currentDateTime());

    const unsigned workers = workerCount(options);
    const unsigned maxInFlight = std::min(3 * workers + 2, kMaxBlocksInFlight);
    BlockDeflater deflater(options.compression);
    const bool zip64 = std::uint64_t(sourceInfo.size()) * kMaxXmlPerTextByte +
                           sheetXmlHead().size() + sheetXmlTail().size() >=
                       kZip32Limit;
    package.beginSheet(deflater.level(), zip64);

    std::vector<unsigned char> deflated;
    std::uint64_t xmlBytes = 0;
    std::uint32_t crc = 0;
    const auto append = [&](std::string_view xml, const std::vector<unsigned char>& data,
                            std::uint32_t dataCrc) {
        package.writeSheet(data.data(), data.size());
        crc = crc32Combine(crc, dataCrc, xml.size());
        xmlBytes += xml.size();
    };
    const std::string head(sheetXmlHead());
    deflater.deflate({}, head, deflated);
    append(head, deflated, crc32Of(0, head));

    std::promise<std::string> headWindow;
    headWindow.set_value(head);
    std::shared_future<std::string> before = headWindow.get_future().share();

    ProgressThrottle throttle(progress, rows);
    std::deque<std::shared_ptr<Block>> inFlight;
    // Buffers of written blocks, used again so that memory stays where it was touched.
    std::vector<std::vector<char>> spareText;
    std::vector<std::vector<unsigned char>> spareDeflated;
    std::uint64_t linesRead = 0, rowsWritten = 0;
    bool endOfFile = false;
    {
        WorkerPool pool(source, options.compression, workers);
        for (;;) {
            while (!endOfFile && inFlight.size() < maxInFlight) {
                auto block = std::make_shared<Block>();
                if (!spareText.empty()) {
                    block->text = std::move(spareText.back());
                    spareText.pop_back();
                }
                if (!spareDeflated.empty()) {
                    block->deflated = std::move(spareDeflated.back());
                    block->deflated.clear();
                    spareDeflated.pop_back();
                }
                if (!reader.next(block->text, options.blockBytes)) {
                    endOfFile = true;
                    break;
                }
                const std::uint64_t blockLines = linesIn(block->text.data(), block->text.size());
                const std::uint64_t toSkip =
                    linesRead < source.skipLines ? source.skipLines - linesRead : 0;
                if (toSkip) block->skip = bytesOfLines(block->text, toSkip);
                block->firstLine = linesRead + std::min(blockLines, toSkip) + 1;
                block->firstRow = block->firstLine - source.skipLines;
                linesRead += blockLines;
                block->lastRow = linesRead > source.skipLines ? linesRead - source.skipLines : 0;
                // The file grew after it was counted.
                if (block->lastRow > maxRows) throw tooManyRows();
                block->before = before;
                before = block->after.get_future().share();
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
            package.writeSheet(next.deflated.data(), next.deflated.size());
            crc = crc32Combine(crc, next.crc, next.xmlBytes);
            xmlBytes += next.xmlBytes;
            rowsWritten = next.lastRow;
            throttle.report(rowsWritten);
            spareText.push_back(std::move(next.text));
            spareDeflated.push_back(std::move(next.deflated));
            inFlight.pop_front();
        }
    }

    const std::string tail(sheetXmlTail());
    deflated.clear();
    deflater.deflate(before.get(), tail, deflated);
    deflated.insert(deflated.end(), std::begin(kDeflateEnd), std::end(kDeflateEnd));
    append(tail, deflated, crc32Of(0, tail));
    package.endSheet(xmlBytes, crc);
    package.close();
    file.commit();
    throttle.report(rowsWritten, true);
}

} // namespace sdx::automation
