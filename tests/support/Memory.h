#pragma once
// Memory checks for tests that must show hostile input costs little: the process's peak resident
// size before and after.

#include <sys/resource.h>

namespace velra::testing {

inline long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace velra::testing
