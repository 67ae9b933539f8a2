#include "export/LineBuilder.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace sdx {

namespace {

// Counters and checks happen once per this many rows, never per row.
constexpr std::size_t kRowsPerStep = 4096;
constexpr std::size_t kRowsPerPart = 1 << 16;
constexpr std::size_t kMaxParts = 4;
constexpr auto kWaitStep = std::chrono::milliseconds(50);
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct PartResult {
    std::size_t failedRow = kNone;
    std::exception_ptr error;
};

struct Shared {
    const TDataSet& data;
    char* out;
    std::size_t lineBytes;
    std::atomic<std::size_t> done{0};
    // The first failing row found so far: parts past it stop, parts before it go on, so the
    // error reported is always the first one of the file.
    std::atomic<std::size_t> firstFailure{kNone};

    void fail(std::size_t row) {
        std::size_t seen = firstFailure.load();
        while (row < seen && !firstFailure.compare_exchange_weak(seen, row)) {}
    }
};

// Builds rows [begin, end); `step` runs after every few thousand rows, outside the error
// capture, so that what it raises (a cancelled progress) goes to the caller as it is.
template <typename Step>
PartResult buildPart(Shared& s, ReturnLineFormatter& lines, std::size_t begin, std::size_t end,
                     Step&& step) {
    PartResult result;
    std::size_t i = begin;
    char* out = s.out + begin * s.lineBytes;
    while (i < end && i < s.firstFailure.load(std::memory_order_relaxed)) {
        const std::size_t stop = std::min(end, i + kRowsPerStep);
        const std::size_t from = i;
        try {
            for (; i < stop; ++i, out += s.lineBytes) lines.write(out, s.data.storageRow(i));
        } catch (...) {
            result.failedRow = i;
            result.error = std::current_exception();
            s.fail(i);
            return result;
        }
        s.done.fetch_add(i - from, std::memory_order_relaxed);
        step();
    }
    return result;
}

} // namespace

std::size_t linePartsFor(std::size_t rows) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(rows / kRowsPerPart, 1, std::min(kMaxParts, cores));
}

void buildLines(char* out, const TDataSet& data, std::span<ReturnLineFormatter> formatters,
                const std::function<void(std::size_t done)>& progress, const QString& fileName) {
    if (formatters.empty())
        throw sdx::Error(QStringLiteral("Arquivo %1: nenhum formatador de linhas.").arg(fileName));
    const std::size_t rows = data.RecordCount();
    const std::size_t parts = formatters.size();
    Shared shared{data, out, formatters[0].lineBytes()};
    auto report = [&] {
        if (progress) progress(shared.done.load(std::memory_order_relaxed));
    };
    auto boundary = [&](std::size_t p) { return rows * p / parts; };

    std::vector<std::future<PartResult>> others;
    std::vector<PartResult> results(parts);
    try {
        for (std::size_t p = 1; p < parts; ++p)
            others.push_back(std::async(std::launch::async, [&, p] {
                return buildPart(shared, formatters[p], boundary(p), boundary(p + 1), [] {});
            }));
        results[0] = buildPart(shared, formatters[0], 0, boundary(1), report);
        for (std::size_t p = 1; p < parts; ++p) {
            while (others[p - 1].wait_for(kWaitStep) != std::future_status::ready) report();
            results[p] = others[p - 1].get();
        }
    } catch (...) {
        // A failing progress callback: stop the other parts; the futures wait for them.
        shared.fail(0);
        throw;
    }

    auto first = std::min_element(
        results.begin(), results.end(),
        [](const PartResult& a, const PartResult& b) { return a.failedRow < b.failedRow; });
    if (first->failedRow == kNone) return;
    try {
        std::rethrow_exception(first->error);
    } catch (const Error& e) {
        throw sdx::Error(QStringLiteral("Linha %1 do arquivo %2: %3")
                             .arg(first->failedRow + 1)
                             .arg(fileName, e.message()));
    }
}

} // namespace sdx
