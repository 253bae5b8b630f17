/*
 * Exercises the file helpers on a real file system below the test home: atomic writes with and
 * without replacing, bounded reads, the XDG folders, path containment and the trash. The write
 * tests look at the result from outside, reading the target back and listing its folder, so a
 * temporary file left behind shows up as an extra name. Failures are expected to return an empty
 * or false result, in many cases with a text in the error argument. Some tests change the umask or
 * environment variables, which belong to the whole process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/Files.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;
using velra::testing::testHome;

namespace {
// Lists hidden entries too, so leftover temporary files are seen. The names are sorted because a
// directory iterator promises no order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops
// the file type. Links are followed.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(FilesTest, WriteAtomicallyReplacesContentAndLeavesOnlyTheTarget) {
    fs::path dir = testHome() / "out";
    fs::create_directories(dir);
    fs::path file = dir / "data.json";
    std::string error;
    ASSERT_TRUE(files::writeAtomically(file, std::string_view("first"), 0644, &error)) << error;
    ASSERT_TRUE(files::writeAtomically(file, std::string_view("second, longer"), 0644, &error)) << error;
    EXPECT_EQ(files::readText(file), "second, longer");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"data.json"});
}

TEST(FilesTest, WriteAtomicallyAppliesTheModeRegardlessOfUmask) {
    // This umask would cut 0644 down to 0600 if the mode were merely passed when the file is
    // created. The umask of 0 further down checks the opposite case, where nothing is taken away
    // and 0600 has to come from the argument itself. The old value is put back at the end because
    // the umask is shared by the process.
    mode_t old = ::umask(0077);
    fs::path file = testHome() / "shared.txt";
    EXPECT_TRUE(files::writeAtomically(file, std::string_view("x"), 0644));
    EXPECT_EQ(modeOf(file), 0644u);
    ::umask(0);
    fs::path secret = testHome() / "secret.txt";
    EXPECT_TRUE(files::writeAtomically(secret, std::string_view("x"), 0600));
    EXPECT_EQ(modeOf(secret), 0600u);
    ::umask(old);
}

TEST(FilesTest, WriteAtomicallyReplacesAFileItCouldNotOpenForWriting) {
    // Replacing by rename does not need write access to the old file, only to its folder.
    fs::path file = testHome() / "readonly.txt";
    // Mode 0444 leaves the old file without write permission, even for its owner.
    ASSERT_TRUE(files::writeAtomically(file, std::string_view("old"), 0444));
    EXPECT_TRUE(files::writeAtomically(file, std::string_view("new"), 0644));
    EXPECT_EQ(files::readText(file), "new");
}

TEST(FilesTest, WriteAtomicallyFailsCleanlyIntoAMissingFolder) {
    std::string error;
    EXPECT_FALSE(files::writeAtomically(testHome() / "missing" / "a.txt", std::string_view("x"), 0644, &error));
    EXPECT_FALSE(error.empty());
    // The missing parent folder is not made on the way: callers have to create it first.
    EXPECT_FALSE(fs::exists(testHome() / "missing"));
}

TEST(FilesTest, WriteAtomicallyOverAFolderFailsAndLeavesNoTemporaryFile) {
    // The rename fails after the temporary file was written: it must be removed again.
    fs::path dir = testHome() / "box";
    // A file cannot be renamed over a folder. The inner folder is there to show that the target's
    // content survives the attempt.
    fs::create_directories(dir / "target" / "inner");
    std::string error;
    EXPECT_FALSE(files::writeAtomically(dir / "target", std::string_view("data"), 0644, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"target"});
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inner"));
}

TEST(FilesTest, WriteAtomicallyIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    fs::path dir = testHome() / "locked";
    fs::create_directories(dir);
    ASSERT_TRUE(files::writeAtomically(dir / "a.txt", std::string_view("old"), 0644));
    // Without write permission on the folder, no entry can be created, renamed or removed in it,
    // though its files can still be read.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(files::writeAtomically(dir / "a.txt", std::string_view("new"), 0644));
    // Gives the permissions back so that the folder can be cleaned up later. The expectation above
    // does not end the test when it fails, so this line is still reached.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(files::readText(dir / "a.txt"), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.txt"});
}

TEST(FilesTest, WritingWithoutReplacingNeverTouchesAnExistingFile) {
    const fs::path dir = testHome() / "noreplace";
    fs::create_directories(dir);
    const std::string bytes = "new";
    // The span only points into bytes, which therefore has to outlive it.
    const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // A file, a folder and a dangling link hold their names.
    ASSERT_TRUE(files::writeAtomically(dir / "file", std::string_view("old")));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "link");
    for (const char* taken : {"file", "folder", "link"}) {
        std::string error;
        EXPECT_FALSE(files::writeAtomicallyWithoutReplacing(dir / taken, data, 0644, &error)) << taken;
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    }
    EXPECT_EQ(files::readText(dir / "file"), "old");
    // Writing through the dangling link would have created the file it points to.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(files::writeAtomicallyWithoutReplacing(dir / "fresh", data));
    EXPECT_EQ(files::readText(dir / "fresh"), "new");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"file", "folder", "fresh", "link"})) << "no temporary left";
}

TEST(FilesTest, AFreeNameTakenSinceItWasChosenMovesOnToTheNext) {
    const fs::path dir = testHome() / "numbered";
    fs::create_directories(dir);
    // The names a folder that could not be listed would offer: 1 first, though 1 and 2 exist.
    ASSERT_TRUE(files::writeAtomically(dir / "Shot 1.png", std::string_view("one")));
    ASSERT_TRUE(files::writeAtomically(dir / "Shot 2.png", std::string_view("two")));
    std::vector<int> asked;
    // Offers one name per attempt, counted from 0, and records the attempts so the test can check
    // that they come in order and none is skipped.
    auto names = [&](int attempt) -> std::optional<std::string> {
        asked.push_back(attempt);
        return "Shot " + std::to_string(attempt + 1) + ".png";
    };
    const std::string bytes = "three";
    const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(files::writeAtomicallyUnderFreeName(dir, data, names), dir / "Shot 3.png");
    // Attempts 0 and 1 give the two names already taken, and attempt 2 gives "Shot 3.png", which
    // is free. No further name is asked for after that.
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(files::readText(dir / "Shot 1.png"), "one");
    EXPECT_EQ(files::readText(dir / "Shot 2.png"), "two");
    EXPECT_EQ(files::readText(dir / "Shot 3.png"), "three");

    // When the names run out nothing is written and nothing is left behind.
    std::string error;
    // Returning nullopt says that there are no more names. Here that happens at attempt 2, after
    // both taken names were tried.
    auto twoNames = [](int attempt) -> std::optional<std::string> {
        if (attempt > 1) return std::nullopt;
        return "Shot " + std::to_string(attempt + 1) + ".png";
    };
    EXPECT_FALSE(files::writeAtomicallyUnderFreeName(dir, data, twoNames, 0644, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"Shot 1.png", "Shot 2.png", "Shot 3.png"}));
}

TEST(FilesTest, ReadAllReportsMissingFilesAndFolders) {
    std::string error;
    EXPECT_FALSE(files::readAll(testHome() / "nope", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // The test home is a folder, and reading one has to fail with an error rather than yield empty
    // content.
    EXPECT_FALSE(files::readAll(testHome(), &error));
    EXPECT_FALSE(error.empty());

    // The zero bytes in front and at the end would be lost if the content were handled as a C
    // string.
    std::vector<std::uint8_t> bytes{0, 1, 2, 255, 0};
    ASSERT_TRUE(files::writeAtomically(testHome() / "bin", std::span<const std::uint8_t>(bytes)));
    EXPECT_EQ(files::readAll(testHome() / "bin"), bytes);
}

// A chosen file may be anything. A FIFO once held a worker for good (on the open, then the read);
// now nothing but a regular file is read, and never more of it than the limit.
TEST(FilesTest, ReadingAChosenFileTakesOnlyRegularFilesWithinTheLimitAndNeverWaits) {
    const fs::path dir = testHome() / "chosen";
    fs::create_directories(dir);
    std::ofstream(dir / "five") << "12345";
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // wait forever: a reader that lost its guard would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "five", dir / "link-to-five");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    // Sparse: far over the limit, nothing on disk.
    std::ofstream(dir / "padded") << "x";
    // Extends the file to 2^32 bytes, the 4294967296 that the refusal has to quote below. The
    // shift is done in off_t because 1 << 32 does not fit an int.
    ASSERT_EQ(::truncate((dir / "padded").c_str(), off_t{1} << 32), 0);
    struct Case {
        fs::path path;
        std::uint64_t limit;
        std::optional<std::string> read;  // none: refused
        const char* because;
    };
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4. Links are
    // judged by what they lead to, so the link to the regular file is read and the one to the FIFO
    // is not. /dev/zero would never end, which a size check alone would not catch.
    const Case cases[] = {
        {dir / "five", 5, "12345", ""},
        {dir / "five", 4, std::nullopt, "too large"},
        {dir / "link-to-five", 5, "12345", ""},
        {dir / "fifo", 1 << 20, std::nullopt, "not a regular file"},
        {dir / "link-to-fifo", 1 << 20, std::nullopt, "not a regular file"},
        {"/dev/zero", 1 << 20, std::nullopt, "not a regular file"},
        {dir, 1 << 20, std::nullopt, "not a regular file"},
        {dir / "padded", 1 << 20, std::nullopt, "too large (4294967296 bytes"},
        {dir / "missing", 1 << 20, std::nullopt, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " within " + std::to_string(c.limit));
        std::string error;
        const auto bytes = files::readRegularFile(c.path, c.limit, &error);
        // Stops the test on a mismatch, because the branches below read c.read or the error
        // according to this outcome.
        ASSERT_EQ(bytes.has_value(), c.read.has_value()) << error;
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.read);
        } else {
            EXPECT_NE(error.find(c.because), std::string::npos) << error;
        }
    }
    // readAll shares the reader: no limit, but no FIFO either.
    EXPECT_FALSE(files::readAll(dir / "fifo"));
    EXPECT_EQ(files::readText(dir / "link-to-five"), "12345");
}

TEST(FilesTest, XdgFoldersFollowTheEnvironmentOnEveryCall) {
    EXPECT_EQ(files::configHome(), testHome() / ".config");
    EXPECT_EQ(files::dataHome(), testHome() / ".local/share");
    EXPECT_EQ(files::appDataDir(), testHome() / ".local/share" / "velra");
    EXPECT_EQ(files::picturesDir(), testHome() / "Pictures");

    // The folder was already asked for above, so a value remembered from that call would show here
    // as the old path.
    setenv("XDG_DATA_HOME", "/elsewhere/data", 1);
    EXPECT_EQ(files::appDataDir(), fs::path("/elsewhere/data/velra"));
    // With the variables gone, the answers must come from the standard places below the home
    // folder.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(files::dataHome(), testHome() / ".local" / "share");
    EXPECT_EQ(files::configHome(), testHome() / ".config");
    EXPECT_EQ(files::cacheHome(), testHome() / ".cache");
    // Relative values are ignored, as the base-dir rules say.
    setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    EXPECT_EQ(files::configHome(), testHome() / ".config");
}

TEST(FilesTest, PicturesDirComesFromUserDirsWhenTheVariableIsUnset) {
    // The variable outranks the user-dirs file, as the end of this test shows, so it has to go
    // before the file can be observed.
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(files::picturesDir(), testHome() / "Pictures");  // no user-dirs.dirs

    // The pictures line has to be found behind a remark and another folder's entry, with $HOME
    // expanded and the space in the name kept.
    std::string dirs =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder/Screen Shots\"\n";
    ASSERT_TRUE(files::writeAtomically(testHome() / ".config" / "user-dirs.dirs", std::string_view(dirs)));
    EXPECT_EQ(files::picturesDir(), testHome() / "Bilder" / "Screen Shots");

    ASSERT_TRUE(files::writeAtomically(testHome() / ".config" / "user-dirs.dirs",
                                       std::string_view("XDG_PICTURES_DIR=\"/srv/pics\"\n")));
    EXPECT_EQ(files::picturesDir(), fs::path("/srv/pics"));

    // "$HOME/" alone disables the folder; fall back to ~/Pictures.
    ASSERT_TRUE(files::writeAtomically(testHome() / ".config" / "user-dirs.dirs",
                                       std::string_view("XDG_PICTURES_DIR=\"$HOME/\"\n")));
    EXPECT_EQ(files::picturesDir(), testHome() / "Pictures");

    // The file still holds the disabled entry at this point, so the path can only have come from
    // the variable.
    setenv("XDG_PICTURES_DIR", "/from/env", 1);
    EXPECT_EQ(files::picturesDir(), fs::path("/from/env"));
}

TEST(FilesTest, IsInsideComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    } cases[] = {
        {"/a/b/c.png", "/a/b", true},
        {"/a/b/c.png", "/a/b/", true},
        {"/a/b", "/a/b", true},
        {"/a/bc/d", "/a/b", false},
        {"/a/b/../c/d", "/a/b", false},
        {"/a/b/./c", "/a/b", true},
        {"/a", "/a/b", false},
        {"/x/y", "/", true},
    };
    // A plain prefix test would put "/a/bc/d" inside "/a/b", but its second component is bc, not
    // b. "/a/b/../c/d" resolves to "/a/c/d" and so lies outside. A folder counts as inside itself,
    // and a trailing slash on the root changes nothing.
    for (const auto& c : cases) EXPECT_EQ(files::isInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(FilesTest, MoveToTrashTakesTheFileAwayOrSaysItCouldNot) {
    fs::path file = testHome() / "Pictures" / "shot.png";
    // writeAtomically makes no parent folders, so Pictures must already exist in the test home.
    ASSERT_TRUE(files::writeAtomically(file, std::string_view("png")));
    std::string error;
    // Whether a trash can be used depends on the system the test runs on, so both outcomes are
    // accepted. What must hold is that they agree with the disk: the file is gone after success,
    // and still there with a reason given after failure.
    bool moved = files::moveToTrash(file, &error);
    // GLib fixes the Trash location at its first use in the process, so only the source is checked.
    if (moved) {
        EXPECT_FALSE(fs::exists(file));
    } else {
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(files::moveToTrash(testHome() / "not-there", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace velra
