/*
 * A coroutine that sleeps three times runs on a clock moved by hand, which checks wake times and
 * order without real waiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/manual_clock.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

QCoro::Task<> ticker(platform::Clock& clock, std::vector<std::uint64_t>& woke, int times)
{
    for (int i = 0; i < times; ++i) {
        co_await clock.sleep(30s);
        woke.push_back(clock.unix_seconds());
    }
}

TEST(ManualClockTest, RunsLongWaitsInVirtualTimeInOrder)
{
    test::ManualClock clock(1000 * 1000);
    std::vector<std::uint64_t> woke;
    auto task = ticker(clock, woke, 3);
    EXPECT_TRUE(woke.empty());
    clock.advance(29s);
    EXPECT_TRUE(woke.empty());
    clock.advance(1s);
    EXPECT_EQ(woke, (std::vector<std::uint64_t>{1030}));
    // The sleeps begun during this advance must run too: waking at 1060 starts the next one, due
    // at 1090.
    clock.advance(3600s);
    EXPECT_EQ(woke, (std::vector<std::uint64_t>{1030, 1060, 1090}));
    EXPECT_EQ(clock.unix_seconds(), 1000u + 30 + 3600);
    EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
}  // namespace quendal
