// tools/retried-tests, which names at the end of the test command the tests that passed only on
// their second try: read from what ctest printed while it ran a small project of its own whose tests
// fail, pass, time out and crash on their first try.

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestEnvironment.h"

namespace velra {
namespace {

std::string run(const std::vector<std::string>& argv, const std::string& input = "") {
    const auto in = testing::testHome() / "retried-input";
    std::ofstream(in) << input;
    std::string command;
    for (const auto& a : argv) command += g_shell_quote(a.c_str()) + std::string(" ");
    const std::string shell = command + "<" + g_shell_quote(in.c_str());
    const char* args[] = {"sh", "-c", shell.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(args), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, &status, nullptr));
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

TEST(RetriedTests, NamesTheTestsThatPassedOnlyOnTheirSecondTry) {
    const auto project = testing::testHome() / "ctest-project";
    std::filesystem::create_directories(project);
    const std::string marks = (testing::testHome() / "marks").string();
    std::filesystem::create_directories(marks);
    // Each test of the table does on its first try what its name says, and on its second passes
    // (or fails again, for the last two).
    std::ofstream(project / "CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.20)
project(retries NONE)
enable_testing()
function(first_try name first then)
  add_test(NAME ${name} COMMAND sh -c "if [ -e ${MARKS}/${name} ]; then ${then}; else touch ${MARKS}/${name}; ${first}; fi")
endfunction()
first_try(Suite.FailsOnce "exit 1" "exit 0")
first_try(Suite.TimesOutOnce "sleep 30" "exit 0")
first_try(Suite.CrashesOnce "kill -SEGV $$" "exit 0")
first_try(Suite.Passes "exit 0" "exit 0")
first_try(Suite.FailsTwice "exit 1" "exit 1")
first_try(Suite.CrashesTwice "kill -SEGV $$" "kill -SEGV $$")
set_tests_properties(Suite.TimesOutOnce PROPERTIES TIMEOUT 2)
)";
    const std::string build = (testing::testHome() / "ctest-build").string();
    run({"cmake", "-S", project.string(), "-B", build, "-DMARKS=" + marks});
    const std::string printed = run({"sh", "-c", "ctest --test-dir \"$0\" -j3 --repeat until-pass:2 2>&1", build});
    ASSERT_NE(printed.find("Suite.FailsTwice"), std::string::npos) << printed;

    const std::string script = (testing::sourceDir() / "tools/retried-tests").string();
    EXPECT_EQ(run({script}, printed), "Suite.CrashesOnce\nSuite.FailsOnce\nSuite.TimesOutOnce\n") << printed;
    EXPECT_EQ(run({script}, ""), "");
}

}  // namespace
}  // namespace velra
