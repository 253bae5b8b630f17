// Writes into a file system that keeps no file modes (a FUSE FAT mount answers fchmod with ENOSYS,
// some network mounts with EPERM): the data is written all the same, by every atomic road.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "core/Files.h"
#include "support/TestEnvironment.h"

namespace {
// The error fchmod answers with while a test sets it; 0: the real call.
std::atomic<int> refusedModeError{0};
}  // namespace

// Stands in for the C library's for the whole test binary; passes through unless a test refuses.
extern "C" int fchmod(int fd, mode_t mode) {
    if (const int err = refusedModeError.load()) {
        errno = err;
        return -1;
    }
    using Real = int (*)(int, mode_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fchmod"));
    return real ? real(fd, mode) : (errno = ENOSYS, -1);
}

namespace velra {
namespace {

namespace fs = std::filesystem;

struct RefusedMode {
    explicit RefusedMode(int err) { refusedModeError = err; }
    ~RefusedMode() { refusedModeError = 0; }
};

TEST(FilesRefusedModeTest, EveryAtomicWriteSucceedsWhereTheModeCannotBeSet) {
    for (const int err : {ENOSYS, EPERM, EOPNOTSUPP}) {
        SCOPED_TRACE(err);
        const fs::path dir = velra::testing::testHome() / ("fat-" + std::to_string(err));
        fs::create_directories(dir);
        RefusedMode refused(err);
        std::string error;

        EXPECT_TRUE(files::writeAtomically(dir / "defaults.json", std::string_view("{}"), 0600, &error)) << error;
        EXPECT_EQ(files::readText(dir / "defaults.json"), "{}");

        const std::vector<std::uint8_t> bytes{1, 2, 3};
        auto named = files::writeAtomicallyUnderFreeName(
            dir, bytes, [](int i) { return std::optional<std::string>("shot " + std::to_string(i + 1) + ".png"); },
            0644, &error);
        ASSERT_TRUE(named) << error;
        EXPECT_EQ(named->filename(), "shot 1.png");

        // The export road: a file without a name where the file system has them, else a hidden one.
        files::AtomicFileWriter pdf;
        ASSERT_TRUE(pdf.open(dir / "Export.pdf", 0644, &error)) << error;
        ASSERT_TRUE(pdf.write(bytes, &error)) << error;
        EXPECT_TRUE(pdf.commit(&error)) << error;
        EXPECT_EQ(files::readAll(dir / "Export.pdf"), bytes);

        files::StagedFile staged;
        ASSERT_TRUE(staged.open(dir, "staged.png", 0644, &error)) << error;
        ASSERT_TRUE(staged.write(bytes, &error) && staged.flush(&error)) << error;
        EXPECT_TRUE(staged.takeFreeName([](int) { return std::optional<std::string>("staged.png"); }, &error)) << error;

        // Nothing half-made stays beside them.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

}  // namespace
}  // namespace velra
