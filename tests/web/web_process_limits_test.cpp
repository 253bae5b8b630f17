// The memory limit of our web processes, from the machine's memory.
#include <gtest/gtest.h>

#include "web/WebProcessLimits.h"

namespace velra {
namespace {

TEST(WebProcessLimits, TwoGiBOrAnEighthOfTheMachinesMemoryWhereThatIsLess) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    const std::pair<std::uint64_t, unsigned> cases[] = {
        {0, 2048},          // unknown: the ceiling
        {2 * GiB, 256},     // a small machine keeps seven eighths for everything else
        {8 * GiB, 1024},
        {16 * GiB, 2048},
        {24 * GiB, 2048},   // a third (the former rule) would let a page take 8 GiB here
        {256 * GiB, 2048},
    };
    for (const auto& [memory, megabytes] : cases)
        EXPECT_EQ(webProcessMemoryLimitFor(memory).megabytes, megabytes) << memory / GiB << " GiB";
}

}  // namespace
}  // namespace velra
