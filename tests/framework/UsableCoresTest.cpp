// The cgroup quota texts as the kernel writes them; the affinity side is run under taskset in
// tests/automation/CoresTest.cpp.

#include "framework/UsableCores.h"

#include <gtest/gtest.h>

using namespace sdx;

TEST(UsableCores, ReadsTheQuotaOfCpuMax) {
    const struct {
        const char* text;
        std::optional<int> cores;
    } cases[] = {
        {"max 100000\n", std::nullopt}, // no quota
        {"max\n", std::nullopt},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2}, // a core and a half keeps two threads busy
        {"50000 100000\n", 1},  // never fewer than one
        {"400000 50000", 8},
        {"300000\n", 3}, // the period left out is 100 ms
        {"", std::nullopt},
        {"abc 100000", std::nullopt},
        {"200000 0", std::nullopt},
        {"-1 100000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(coresOfCpuMax(c.text), c.cores) << '"' << c.text << '"';
}

TEST(UsableCores, ReadsTheQuotaOfCgroupV1) {
    EXPECT_EQ(coresOfCfsQuota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(coresOfCfsQuota("250000\n", "100000\n"), 3);
    EXPECT_EQ(coresOfCfsQuota("100000", "100000"), 1);
    EXPECT_EQ(coresOfCfsQuota("x", "100000"), std::nullopt);
}

TEST(UsableCores, AtLeastOneAndRunnableThreadsRead) {
    EXPECT_GE(usableCores(), 1);
    EXPECT_EQ(usableCores(), readUsableCores());
    const std::optional<int> runnable = runnableThreadsNow();
    ASSERT_TRUE(runnable.has_value());
    EXPECT_GE(*runnable, 1); // this thread
}
