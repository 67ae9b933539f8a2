#pragma once
// How long a test waits for an event or a state (an answer, a signal, a log line, a socket's
// state, a file, a process's end) before it calls the wait a hang. A wait returns as soon as
// what it waits for comes; the ceiling is only reached by a real hang, so that a slow
// machine (two cores beside other work, a sanitizer build) never changes a test's outcome.
// Every wait of the tests takes its ceiling from here.

#include <chrono>
#include <thread>

namespace sdxtest {

// Set by the build (tests/support/CMakeLists.txt): longer under the sanitizers.
inline constexpr int kCeilingMs = SDX_TEST_CEILING_MS;
// For a whole program that does heavy work before it ends: the deployment's start, or
// reading back a workbook of a million rows.
inline constexpr int kLongCeilingMs = 5 * kCeilingMs;

// Polls `done` every `step` until it holds or `ceilingMs` have passed, for a state that no
// event announces (a log file, a count another thread keeps); whether it holds.
template <typename Predicate>
bool waitUntil(Predicate done, int ceilingMs = kCeilingMs,
               std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return bool(done());
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace sdxtest

// Qt Test's QTRY_* forms give up after 5 s, which a loaded machine can pass: these wait up to
// the ceiling (the caller includes <QTest>).
#define SDX_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, sdxtest::kCeilingMs)
#define SDX_TRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, sdxtest::kCeilingMs)
#define SDX_TRY_COMPARE(expr, expected)                                                            \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, sdxtest::kCeilingMs)
