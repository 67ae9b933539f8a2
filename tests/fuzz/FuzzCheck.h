#pragma once
// What every harness shares: a check that fails is a finding, reported the way libFuzzer
// reports a crash (the process aborts), so that the fuzzer keeps the input and the replay
// test fails on it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sdx::fuzz {

// Prints what went wrong and the bytes concerned (escaped), then aborts.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::string shown;
    for (const char c : detail.substr(0, 2000)) {
        const auto byte = std::uint8_t(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    std::fprintf(stderr, "\nfuzz check failed: %.*s\n  %s\n", int(what.size()), what.data(),
                 shown.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace sdx::fuzz
