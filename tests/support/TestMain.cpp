// Test main: every test runs with its own temporary HOME and XDG folders and a fresh
// defaults store, so nothing touches the real user's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace velra::testing {

namespace {
fs::path gCurrentHome;
}

const fs::path& testHome() { return gCurrentHome; }

fs::path artifactsDir() {
    const char* build = std::getenv("VELRA_BUILD_DIR");
    fs::path dir = fs::path(build ? build : "build") / "test-artifacts";
    fs::create_directories(dir);
    return dir;
}

fs::path sourceDir() {
    const char* src = std::getenv("VELRA_SOURCE_DIR");
    return src ? fs::path(src) : fs::current_path();
}

class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string pattern = (fs::temp_directory_path() / "velra-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (!made) std::abort();
        gCurrentHome = made;
        for (const char* sub : {".config", ".local/share", ".cache", "Pictures", "runtime"})
            fs::create_directories(gCurrentHome / sub);
        fs::permissions(gCurrentHome / "runtime", fs::perms::owner_all);
        setenv("HOME", gCurrentHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (gCurrentHome / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (gCurrentHome / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (gCurrentHome / ".cache").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (gCurrentHome / "Pictures").c_str(), 1);
        UserDefaults::resetStandardForTesting();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        UserDefaults::resetStandardForTesting();
        std::error_code ec;
        if (!std::getenv("VELRA_KEEP_TEST_HOME")) fs::remove_all(gCurrentHome, ec);
    }
};

}  // namespace velra::testing

int main(int argc, char** argv) {
    // The program asks a child of its own executable (/proc/self/exe) for answers; in a test that
    // child is this test program, which must answer nothing rather than run every test again, and
    // so again in each of its own children.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).rfind("--velra-", 0) == 0) {
            std::fprintf(stderr, "%s: a test program, not Velra: %s is not answered here\n", argv[0], argv[i]);
            return 2;
        }
    setenv("VELRA_SOURCE_DIR", VELRA_TEST_SOURCE_DIR, 0);
    setenv("VELRA_BUILD_DIR", VELRA_TEST_BUILD_DIR, 0);
    setenv("VELRA_EXECUTABLE", VELRA_TEST_EXECUTABLE, 0);
    // The start-up preload of the fallback photo must not leave the machine: a closed loopback port.
    setenv("VELRA_PLACEHOLDER_PHOTO_URL", "http://127.0.0.1:9/id/10/2400/1500.jpg", 0);
    // No test signs in anywhere but where it says: no backend unless a test gives one.
    setenv("VELRA_BACKEND_URL", "", 1);
    setenv("VELRA_BACKEND_KEY", "", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new velra::testing::FreshHomeListener);
    return RUN_ALL_TESTS();
}
