#pragma once
#include <filesystem>

namespace velra::testing {
// The current test's temporary HOME (with .config, .local/share, .cache, Pictures).
const std::filesystem::path& testHome();
// build/test-artifacts: PNGs that display tests save for reviewers.
std::filesystem::path artifactsDir();
// The source tree (for fixtures).
std::filesystem::path sourceDir();
}  // namespace velra::testing
