// The memory limit of our web processes, from the machine's memory.
#include <gtest/gtest.h>

#include "web/WebProcessLimits.h"

namespace velra {
namespace {

TEST(WebProcessLimits, AThirdOfTheMachinesMemoryBetweenOneAndFourGiB) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    const std::pair<std::uint64_t, unsigned> cases[] = {
        {0, 1024},             // unknown: the floor
        {2 * GiB, 1024},       // a small machine still lets a page have a gigabyte
        {6 * GiB, 2048},
        {8 * GiB, 2730},
        {23 * GiB, 4096},      // the ceiling
        {256 * GiB, 4096},
    };
    for (const auto& [memory, megabytes] : cases)
        EXPECT_EQ(webProcessMemoryLimitFor(memory).megabytes, megabytes) << memory / GiB << " GiB";
}

}  // namespace
}  // namespace velra
