// Test main: every test runs with its own temporary HOME and XDG folders and a fresh
// defaults store, so nothing touches the real user's files.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// A test process that crashes says where: ctest shows only "SegFault", and a fault seen once in
// many loaded runs is gone by the time anyone looks. This thread's frames first (addresses that
// addr2line reads), then every thread's stack from gdb where the machine has it.
char gPidText[16];

void reportFatalSignal(int signal) {
    constexpr char head[] = "\n*** the test process got a fatal signal; its stacks follow ***\n";
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execlp("timeout", "timeout", "120", "gdb", "-nx", "-batch", "-p", gPidText, "-ex", "thread apply all bt",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void reportCrashes() {
    std::snprintf(gPidText, sizeof gPidText, "%d", int(getpid()));
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now: it allocates the first time
    static char altStack[1 << 16];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);  // a stack overflow still reports
    struct sigaction action {};
    action.sa_handler = reportFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(s, &action, nullptr);
}

}  // namespace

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
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    velra::testing::reportCrashes();  // a sanitizer reports its own
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new velra::testing::FreshHomeListener);
    return RUN_ALL_TESTS();
}
