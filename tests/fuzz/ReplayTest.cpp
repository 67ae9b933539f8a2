// Every file of the fuzzers' corpus run through its harness, as the fuzzer would run it: the
// inputs they start from and every input that once found a fault. A harness aborts on a
// failed check, which fails the case.

#include "FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace {

class Replay : public testing::TestWithParam<CorpusFile> {};

TEST_P(Replay, Input) {
    const CorpusFile& file = GetParam();
    std::ifstream in(file.path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file.path;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A buffer of exactly the input's size, as libFuzzer gives it, so that a read past its
    // end is caught by AddressSanitizer.
    const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    for (const FuzzHarness& harness : kFuzzHarnesses) {
        if (std::string_view(harness.name) != file.harness) continue;
        EXPECT_EQ(harness.run(data.get(), bytes.size()), 0);
        return;
    }
    FAIL() << "no harness " << file.harness;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(kCorpusFiles),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             return std::string(info.param.caseName);
                         });

} // namespace
