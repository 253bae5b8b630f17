#pragma once
// Whether this test binary runs under AddressSanitizer: its instrumented build runs each step
// several times slower, so loops that repeat a real-time scenario many times take fewer rounds there
// (that build looks for memory errors, not for rare orderings).

namespace velra::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// `rounds`, or a fifth of it under the sanitizers.
constexpr int roundsForThisBuild(int rounds) { return kSanitizedBuild ? rounds / 5 : rounds; }

}  // namespace velra::testing
