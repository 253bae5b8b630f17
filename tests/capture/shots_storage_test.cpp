// Session folders under the shots root: naming, owner markers, numbering, pruning, deletion and
// the retention purge, in the test's own Pictures folder with a fixed clock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TimeZone.h"

namespace velra {

using testing::ScopedTimeZone;
using testing::utc;

namespace fs = std::filesystem;
using Clock = VelraShotsStorage::Clock;

namespace {

// Upper case matters: a marker is compared byte for byte, and the claiming cases below expect the
// same id in lower case to be refused.
const std::string kAccount = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";
const std::string kOtherAccount = "0B9E3C1D-7A2F-4E6B-9C8D-1F3A5B7C9D2E";


// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
// An existing file is replaced, and binary mode writes the bytes as given, which the marker with
// invalid UTF-8 relies on.
void writeFile(const fs::path& p, const std::string& content = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Sets the time of the path itself, not of a link's target, in whole seconds. Call it after a
// folder's contents are in place: adding or removing an entry moves the folder's modification time
// to the present again.
void setModificationTime(const fs::path& p, Clock::time_point t) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Reads the path itself without following a link, to match setModificationTime. It stands in for
// the folder's date in the storage under test, and a path that cannot be read has no date.
std::optional<Clock::time_point> modificationTime(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return Clock::from_time_t(st.st_mtim.tv_sec);
}

// Every path under `dir` with its kind and size: what "untouched" means.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The walk does not enter linked folders, and symlink_status below describes a link as a link.
    // With the error code, a missing folder gives an empty map instead of an exception.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status();
        std::string desc = std::to_string(static_cast<int>(status.type()));
        // The whole text of a regular file goes into its description, so a changed file shows up
        // even when its length stays the same.
        if (status.type() == fs::file_type::regular) desc += ":" + *files::readText(it->path());
        out[fs::relative(it->path(), dir).string()] = desc;
    }
    return out;
}

// Runs a storage on the test's own Pictures folder with a clock, folder dates and a trash that the
// test controls. The callbacks hold a pointer to the fixture and read its fields when called, so a
// test may change now after the storage is built.
class ShotsStorageTest : public ::testing::Test {
protected:
    // The storage takes the signed-in account from the shared defaults. Setting it before each
    // test also undoes a test that removed the key to act as signed out.
    void SetUp() override { UserDefaults::standard().setString("velra.activeAccountID", kAccount); }

    VelraShotsStorage::Environment environment() {
        VelraShotsStorage::Environment env;
        env.picturesFolder = pictures;
        env.now = [this] { return now; };
        // Dates a folder by its modification time, which a test can set; a creation time cannot be
        // moved back.
        env.folderDate = [](const fs::path& p) { return modificationTime(p); };
        env.moveToTrash = [this](const fs::path& p) {
            // Recorded before the move, so a failed attempt is listed too. The list's new size
            // names the target: the first folder lands in "1", the second in "2", and two folders
            // with the same name do not collide.
            trashed.push_back(p);
            fs::create_directories(fakeTrash);
            std::error_code ec;
            fs::rename(p, fakeTrash / std::to_string(trashed.size()), ec);
            return !ec;
        };
        return env;
    }

    // Builds a session folder directly on disk, without the storage, so that no prune runs and any
    // marker can be planted. Without an owner the folder stays unmarked; without visible files it
    // counts as empty, marker or not.
    fs::path sessionFolder(const std::string& name, std::optional<std::string> owner,
                           std::initializer_list<std::string> visibleFiles = {}) {
        fs::path folder = root / name;
        fs::create_directories(folder);
        if (owner) writeFile(folder / ".velra-owner", *owner);
        for (const auto& f : visibleFiles) writeFile(folder / f);
        return folder;
    }

    fs::path pictures = velra::testing::testHome() / "Pictures";
    fs::path root = pictures / "My Velra Shots";
    fs::path fakeTrash = velra::testing::testHome() / "FakeTrash";
    Clock::time_point now = utc(2025, 6, 15, 12, 0);
    // Original paths in the order they were handed to the trash. A folder that was removed
    // outright does not appear here, which is how the tests tell the two apart.
    std::vector<fs::path> trashed;
    // Declared last because environment() copies pictures, and members are initialised in the
    // order they are declared.
    VelraShotsStorage storage{environment()};
};

}  // namespace

// Asking for the root's path creates nothing on disk; preparing the root does.
TEST_F(ShotsStorageTest, RootLivesInPicturesAndIsMadeOnPrepare) {
    EXPECT_EQ(storage.rootFolderURL(), root);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(storage.prepareRootFolder(), root);
    EXPECT_TRUE(fs::is_directory(root));
    // The shared storage follows the XDG Pictures folder of the moment.
    EXPECT_EQ(VelraShotsStorage::shared().rootFolderURL(), files::picturesDir() / "My Velra Shots");
}

TEST_F(ShotsStorageTest, CreatesNamedClaimedFoldersAndNumbersCollisionsFromTwo) {
    ScopedTimeZone tz("UTC");
    const auto date = utc(2025, 3, 3, 14, 5);
    // Each holds a screenshot: the prune before every creation would take an empty one away.
    auto make = [&](const char* title) {
        auto folder = storage.createSessionFolder(title, date);
        if (folder) writeFile(*folder / "Quarterly review \u2013 Screenshot 1.png");
        return folder;
    };
    auto first = make("Quarterly review");
    auto second = make("Quarterly review");
    // Collisions are judged by the finished folder name, not by the title: the colon and the space
    // after it clean to one space, so this title meets the two folders above and gets number 3.
    auto third = make("Quarterly: review");  // cleans to the same name
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->filename(), "Quarterly review \u2014 3 Mar 2025, 2.05 PM");
    EXPECT_EQ(second->filename(), "Quarterly review \u2014 3 Mar 2025, 2.05 PM (2)");
    EXPECT_EQ(third->filename(), "Quarterly review \u2014 3 Mar 2025, 2.05 PM (3)");
    for (const auto& f : {*first, *second, *third}) EXPECT_EQ(f.parent_path(), root);
}

// Compares raw bytes with a stored fixture, so even a line break at the end of the marker would
// fail. The fixture has to hold the same id as kAccount: change one and the other must follow.
TEST_F(ShotsStorageTest, OwnerMarkerIsTheAccountIdExactly) {
    auto folder = storage.createSessionFolder("Demo", now);
    ASSERT_TRUE(folder);
    const auto fixture = files::readAll(velra::testing::sourceDir() / "tests/capture/fixtures/shots_owner_marker");
    ASSERT_TRUE(fixture);
    EXPECT_EQ(files::readAll(*folder / ".velra-owner"), fixture);
    EXPECT_TRUE(isOwnedByActiveAccount(*folder));
}

TEST_F(ShotsStorageTest, WithoutAnAccountNoFolderIsHandedOutAndTheEmptyOneIsPrunedLater) {
    UserDefaults::standard().remove("velra.activeAccountID");
    // The folder is made before it is claimed. With no account the claim fails and the caller gets
    // nothing, but the unmarked folder is still on disk, which the rest of the test looks for.
    EXPECT_FALSE(storage.createSessionFolder("Demo", now));
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string()[0] != '.') folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path left = folders.front();
    EXPECT_FALSE(fs::exists(left / ".velra-owner"));
    // Preparing the root also prunes it, and this is what takes the leftover folder away.
    storage.prepareRootFolder();
    EXPECT_FALSE(fs::exists(left));
}

TEST_F(ShotsStorageTest, APruneLeavesFoldersAWriteIsUnderWayIn) {
    storage.prepareRootFolder();
    // The writer has named the folder (its marker and its first screenshot are on their way), a
    // write has its hidden file there, or nothing is going on at all.
    const fs::path named = sessionFolder("Named \u2014 1 Jan 2025, 9.00 AM", kAccount);
    const fs::path writing = sessionFolder("Writing \u2014 1 Jan 2025, 9.00 AM", kAccount);
    // Follows the form of a half-written file: a full stop, the final name, ".tmp-", this
    // process's id and a hex suffix. A folder holding such a file survives the prune, while an
    // ordinary hidden file, as in the idle folder below, does not save one.
    writeFile(writing / (".Demo \u2013 Screenshot 1.png.tmp-" + std::to_string(::getpid()) + "-0a0b0c0d"), "half");
    const fs::path idle = sessionFolder("Idle \u2014 1 Jan 2025, 9.00 AM", kAccount);
    writeFile(idle / ".hidden", "x");
    {
        // The folder is protected for as long as this object lives. It holds nothing but its
        // marker, so the prune after the closing brace takes it.
        const auto use = storage.useFolder(named);
        storage.pruneEmptySessionFolders();
        EXPECT_TRUE(fs::exists(named / ".velra-owner"));
        EXPECT_TRUE(fs::exists(writing / ".velra-owner"));
        EXPECT_FALSE(fs::exists(idle)) << "with its hidden files";
    }
    storage.pruneEmptySessionFolders();
    EXPECT_FALSE(fs::exists(named)) << "once the writer is done with it";
    EXPECT_TRUE(fs::exists(writing));
}

TEST_F(ShotsStorageTest, ClaimingOwnership) {
    storage.prepareRootFolder();
    struct Case {
        const char* what;
        std::optional<std::string> marker;  // written before the claim (none: no marker)
        std::string account;
        bool expected;
        std::optional<std::string> markerAfter;
    };
    const std::string invalidUtf8 = "\xff\xfe\x80";
    // A marker that reads as text must equal the account id exactly; a line break or another
    // letter case makes it someone else's. One that is not valid UTF-8 counts as no marker and is
    // replaced. An account id that is not a UUID is refused before anything is written.
    const Case cases[] = {
        {"unmarked", std::nullopt, kAccount, true, kAccount},
        {"own marker", kAccount, kAccount, true, kAccount},
        {"other account", kOtherAccount, kAccount, false, kOtherAccount},
        {"marker with line break", kAccount + "\n", kAccount, false, kAccount + "\n"},
        {"marker in lower case", text::lowercased(kAccount), kAccount, false, text::lowercased(kAccount)},
        {"unreadable marker is overwritten", invalidUtf8, kAccount, true, kAccount},
        {"account id not a UUID", std::nullopt, "not-a-uuid", false, std::nullopt},
        {"empty account id", std::nullopt, "", false, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = sessionFolder("Case " + std::to_string(++n), c.marker);
        EXPECT_EQ(storage.claimFolderOwnership(folder, c.account), c.expected) << c.what;
        // Checked after refusals as well: a refused claim must leave the old marker as it was, or
        // leave none where there was none.
        EXPECT_EQ(files::readText(folder / ".velra-owner"), c.markerAfter) << c.what;
    }
}

// A claim is accepted for direct children of the root, so a grandchild, a folder outside, the root
// itself and a missing folder are all refused. The checks at the end make sure that a refusal
// leaves no marker and creates no folder.
TEST_F(ShotsStorageTest, ClaimingRefusesFoldersThatAreNotDirectChildrenAndCreatesNone) {
    storage.prepareRootFolder();
    const fs::path nested = root / "Session" / "Nested";
    fs::create_directories(nested);
    const fs::path outside = pictures / "Elsewhere";
    fs::create_directories(outside);
    const fs::path missing = root / "Gone";
    EXPECT_FALSE(storage.claimFolderOwnership(nested, kAccount));
    EXPECT_FALSE(storage.claimFolderOwnership(outside, kAccount));
    EXPECT_FALSE(storage.claimFolderOwnership(root, kAccount));
    EXPECT_FALSE(storage.claimFolderOwnership(missing, kAccount));
    EXPECT_FALSE(fs::exists(nested / ".velra-owner"));
    EXPECT_FALSE(fs::exists(outside / ".velra-owner"));
    EXPECT_FALSE(fs::exists(root / ".velra-owner"));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ShotsStorageTest, NextScreenshotNumberIsOneAboveTheHighestVisibleNumber) {
    storage.prepareRootFolder();
    struct Case {
        std::initializer_list<std::string> files;
        std::string expected;
    };
    // The next number is the highest one plus one, whatever title the file has, and gaps are not
    // filled: 1 and 7 give 8. Hidden files are left out, so 40 does not count and 3 gives 4. There
    // is no lower bound of 1 either, as -5 gives -4. Names without a readable number count for
    // nothing.
    const Case cases[] = {
        {{}, "Demo \u2013 Screenshot 1.png"},
        {{"Demo \u2013 Screenshot 1.png", "demo \u2013 screenshot 7.PNG"}, "Demo \u2013 Screenshot 8.png"},
        {{"Demo \u2013 Screenshot 2 copy.png", "Screenshot.png"}, "Demo \u2013 Screenshot 1.png"},
        {{".Demo \u2013 Screenshot 40.png", "Demo \u2013 Screenshot 3.png"}, "Demo \u2013 Screenshot 4.png"},
        {{"Demo \u2013 Screenshot -5.png"}, "Demo \u2013 Screenshot -4.png"},
        {{"Other title \u2013 Screenshot 11.jpeg"}, "Demo \u2013 Screenshot 12.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = sessionFolder("Numbers " + std::to_string(++n), kAccount, c.files);
        auto url = storage.nextScreenshotURL(folder, "Demo", "png");
        ASSERT_TRUE(url);
        EXPECT_EQ(url->parent_path(), folder);
        EXPECT_EQ(url->filename().string(), c.expected);
        EXPECT_FALSE(fs::exists(*url));  // named, not created
    }
}

TEST_F(ShotsStorageTest, NextScreenshotNameUsesTheShortTitleAndLowerCaseExtension) {
    const fs::path folder = sessionFolder("Long", kAccount);
    auto url = storage.nextScreenshotURL(folder, "Quarterly review of the onboarding flow", "PNG");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename().string(), "Quarterly review of \u2013 Screenshot 1.png");
    // An empty extension falls back to png.
    EXPECT_EQ(storage.nextScreenshotURL(folder, "Demo", "")->filename().string(), "Demo \u2013 Screenshot 1.png");
}

// Names for a file system that refuses the dashes (a FUSE FAT mount answered EPERM) or anything
// not ASCII: a folder made under a plainer name gives its screenshots names as plain.
TEST(PlainFileName, DashesThenEverythingOutsideASCIIGoPlain) {
    const std::string name = "Caf\u00e9 \u2014 3 Mar 2025, 2.05 PM \u2013 Screenshot 1.png";
    EXPECT_EQ(plainFileName(name, 0), name);
    // Level 1 swaps the long dashes for hyphens and keeps the accented letter.
    EXPECT_EQ(plainFileName(name, 1), "Caf\u00e9 - 3 Mar 2025, 2.05 PM - Screenshot 1.png");
    EXPECT_EQ(plainFileName(name, 2), "Caf_ - 3 Mar 2025, 2.05 PM - Screenshot 1.png");
    // Level 2 also replaces characters that FAT-like file systems reserve. One character becomes
    // one underscore whatever its length in bytes: the emoji takes four bytes and still gives a
    // single "_".
    EXPECT_EQ(plainFileName("a*b?c<d>e|f\"g\\h \U0001F600", 2), "a_b_c_d_e_f_g_h _");
    // These two errors can mean that the file system refuses the name itself, so a plainer name is
    // worth trying. A full disk or missing permission would fail under any name.
    EXPECT_TRUE(isRefusedName(EPERM));
    EXPECT_TRUE(isRefusedName(EINVAL));
    EXPECT_FALSE(isRefusedName(ENOSPC));
    EXPECT_FALSE(isRefusedName(EACCES));
}

TEST_F(ShotsStorageTest, AFolderMadeUnderAPlainNameNamesItsScreenshotsPlainly) {
    const struct {
        std::string folder;
        std::string expected;
    } cases[] = {
        {"Caf\u00e9 \u2014 3 Mar 2025, 2.05 PM", "Caf\u00e9 \u2013 Screenshot 1.png"},
        {"Caf\u00e9 - 3 Mar 2025, 2.05 PM", "Caf\u00e9 - Screenshot 1.png"},
        {"Caf_ - 3 Mar 2025, 2.05 PM (2)", "Caf_ - Screenshot 1.png"},
        // Not a name Velra made plain: the usual one.
        {"Caf\u00e9 - notes", "Caf\u00e9 \u2013 Screenshot 1.png"},
    };
    for (const auto& c : cases) {
        const fs::path folder = sessionFolder(c.folder, kAccount);
        auto url = storage.nextScreenshotURL(folder, "Caf\u00e9", "png");
        ASSERT_TRUE(url) << c.folder;
        EXPECT_EQ(url->filename().string(), c.expected) << c.folder;
        std::string error;
        const std::vector<std::uint8_t> bytes{1, 2, 3};
        // Expects the same name as above, because nextScreenshotURL reserves nothing: number 1 is
        // still free when the write picks its own.
        auto written = storage.writeNextScreenshot(folder, "Caf\u00e9", "png", bytes, &error);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(written->filename().string(), c.expected);
    }
}

TEST_F(ShotsStorageTest, NextScreenshotRecreatesAPrunedFolderButNothingOutsideTheRoot) {
    storage.prepareRootFolder();
    const fs::path pruned = root / "Pruned";
    // Asking for a name creates the session folder again if it is gone, so a screenshot still has
    // somewhere to go after a prune.
    auto url = storage.nextScreenshotURL(pruned, "Demo", "png");
    ASSERT_TRUE(url);
    EXPECT_TRUE(fs::is_directory(pruned));
    EXPECT_EQ(url->filename().string(), "Demo \u2013 Screenshot 1.png");

    const fs::path outside = pictures / "Outside";
    EXPECT_FALSE(storage.nextScreenshotURL(outside, "Demo", "png"));
    EXPECT_FALSE(storage.nextScreenshotURL(root / "a" / "b", "Demo", "png"));
    EXPECT_FALSE(fs::exists(outside));
    // A refused path must not leave its first part behind: creating the parents before the check
    // would have made "a".
    EXPECT_FALSE(fs::exists(root / "a"));
}

// The file holds the largest signed 64-bit number. One more would overflow, so no name is given.
TEST_F(ShotsStorageTest, NoNumberIsLeftAboveTheLargestOne) {
    const fs::path folder = sessionFolder("Full", kAccount, {"Demo \u2013 Screenshot 9223372036854775807.png"});
    EXPECT_FALSE(storage.nextScreenshotURL(folder, "Demo", "png"));
}

// A folder is empty when it has no entry whose name starts with something other than a full stop,
// so a marker or ".DS_Store" does not save it. A subfolder counts as visible even when empty.
// Ownership plays no part here, loose files in the root stay, and pruned folders are removed
// without passing through the trash.
TEST_F(ShotsStorageTest, PruneRemovesFoldersWithoutVisibleEntriesWhoeverOwnsThem) {
    storage.prepareRootFolder();
    const fs::path markerOnly = sessionFolder("Marker only", kAccount);
    const fs::path foreignEmpty = sessionFolder("Foreign empty", kOtherAccount);
    writeFile(foreignEmpty / ".DS_Store");
    const fs::path unmarked = sessionFolder("Unmarked", std::nullopt);
    const fs::path withShot = sessionFolder("With shot", kOtherAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path withSubfolder = sessionFolder("With subfolder", kAccount);
    fs::create_directories(withSubfolder / "Exports");
    writeFile(root / "loose file.txt");

    storage.pruneEmptySessionFolders();
    EXPECT_FALSE(fs::exists(markerOnly));
    EXPECT_FALSE(fs::exists(foreignEmpty));
    EXPECT_FALSE(fs::exists(unmarked));
    EXPECT_TRUE(fs::exists(withShot / "Demo \u2013 Screenshot 1.png"));
    EXPECT_TRUE(fs::exists(withSubfolder / "Exports"));
    EXPECT_TRUE(fs::exists(root / "loose file.txt"));
    EXPECT_TRUE(trashed.empty());
}

TEST_F(ShotsStorageTest, DeleteSessionFolder) {
    storage.prepareRootFolder();
    const fs::path withShots = sessionFolder("With shots", kAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path markerOnly = sessionFolder("Marker only", kAccount);
    const fs::path foreign = sessionFolder("Foreign", kOtherAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path unmarked = sessionFolder("Unmarked", std::nullopt, {"a.png"});

    // True means that nothing is left to delete, so a session without a folder and a folder
    // already gone both succeed.
    EXPECT_TRUE(storage.deleteSessionFolder(std::nullopt));
    EXPECT_TRUE(storage.deleteSessionFolder(root / "Never existed"));

    EXPECT_TRUE(storage.deleteSessionFolder(withShots));
    EXPECT_FALSE(fs::exists(withShots));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0], withShots);
    EXPECT_TRUE(fs::exists(fakeTrash / "1" / "Demo \u2013 Screenshot 1.png"));

    EXPECT_TRUE(storage.deleteSessionFolder(markerOnly));
    EXPECT_FALSE(fs::exists(markerOnly));
    EXPECT_EQ(trashed.size(), 1u) << "a folder without visible files is removed, not trashed";

    // A folder with someone else's marker, or with none, is refused and keeps its files; false
    // tells the caller that it is still there.
    EXPECT_FALSE(storage.deleteSessionFolder(foreign));
    EXPECT_FALSE(storage.deleteSessionFolder(unmarked));
    EXPECT_TRUE(fs::exists(foreign / "Demo \u2013 Screenshot 1.png"));
    EXPECT_TRUE(fs::exists(unmarked / "a.png"));

    UserDefaults::standard().remove("velra.activeAccountID");
    // Made after signing out, with a marker that would have matched. Without an active account
    // there is nothing to compare it with, so the delete is refused.
    const fs::path mine = sessionFolder("Mine", kAccount, {"b.png"});
    EXPECT_FALSE(storage.deleteSessionFolder(mine)) << "nobody signed in";
    EXPECT_TRUE(fs::exists(mine / "b.png"));
}

TEST_F(ShotsStorageTest, PurgeRemovesOnlyTheAccountsExpiredFolders) {
    storage.prepareRootFolder();
    // One day to either side of the thirty-day limit used below.
    const auto old = now - std::chrono::hours(24 * 31);
    const auto recent = now - std::chrono::hours(24 * 29);
    const fs::path expired = sessionFolder("Expired", kAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path expiredEmpty = sessionFolder("Expired empty", kAccount, {"keep.png"});
    std::filesystem::remove(expiredEmpty / "keep.png");  // only the marker left
    const fs::path fresh = sessionFolder("Fresh", kAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path foreign = sessionFolder("Foreign", kOtherAccount, {"Demo \u2013 Screenshot 1.png"});
    const fs::path unmarked = sessionFolder("Unmarked", std::nullopt, {"Demo \u2013 Screenshot 1.png"});
    // Comes after the files are written and keep.png is removed, since both steps move a folder's
    // modification time to the present.
    for (const auto& f : {expired, expiredEmpty, foreign, unmarked}) setModificationTime(f, old);
    setModificationTime(fresh, recent);

    // Zero or a negative number of days turns the purge off. Taken as a cutoff of today or later,
    // it would sweep away everything the account owns.
    storage.purgeExpiredSessionFolders(0);
    storage.purgeExpiredSessionFolders(-3);
    EXPECT_TRUE(fs::exists(expired));
    EXPECT_TRUE(trashed.empty());

    storage.purgeExpiredSessionFolders(30);
    EXPECT_FALSE(fs::exists(expired));
    EXPECT_FALSE(fs::exists(expiredEmpty));
    // The folder with a screenshot goes to the trash, while the one with nothing but its marker is
    // removed outright and so is not listed.
    ASSERT_EQ(trashed, std::vector<fs::path>{expired});
    EXPECT_TRUE(fs::exists(fresh / "Demo \u2013 Screenshot 1.png"));
    EXPECT_TRUE(fs::exists(foreign / "Demo \u2013 Screenshot 1.png"));
    EXPECT_TRUE(fs::exists(unmarked / "Demo \u2013 Screenshot 1.png"));

    // Ten days reaches the fresh one too.
    storage.purgeExpiredSessionFolders(10);
    EXPECT_FALSE(fs::exists(fresh));
}

// The folder is far past the limit and carries a valid marker, so the missing account is the one
// thing that saves it.
TEST_F(ShotsStorageTest, PurgeTouchesNothingWithoutAnAccount) {
    const fs::path mine = sessionFolder("Mine", kAccount, {"a.png"});
    setModificationTime(mine, now - std::chrono::hours(24 * 400));
    UserDefaults::standard().remove("velra.activeAccountID");
    storage.purgeExpiredSessionFolders(30);
    EXPECT_TRUE(fs::exists(mine / "a.png"));
}

TEST_F(ShotsStorageTest, PurgeCountsCalendarDaysAcrossDaylightSavingTime) {
    ScopedTimeZone tz("Europe/Berlin");
    // 10 Apr 2025 12:00 CEST; thirty calendar days earlier is 11 Mar 2025 12:00 CET = 11:00 UTC,
    // an hour later than thirty times twenty-four hours back.
    now = utc(2025, 4, 10, 10, 0);
    VelraShotsStorage berlin(environment());
    const fs::path before = sessionFolder("Before cutoff", kAccount, {"a.png"});
    const fs::path after = sessionFolder("After cutoff", kAccount, {"a.png"});
    // The two times lie half an hour to either side of the 11:00 UTC cutoff. Counting back thirty
    // times twenty-four hours would put the cutoff at 10:00 UTC, and the first folder would
    // wrongly be kept.
    setModificationTime(before, utc(2025, 3, 11, 10, 30));
    setModificationTime(after, utc(2025, 3, 11, 11, 30));
    berlin.purgeExpiredSessionFolders(30);
    EXPECT_FALSE(fs::exists(before));
    EXPECT_TRUE(fs::exists(after));
}

TEST_F(ShotsStorageTest, PurgeDatesFoldersByCreationTimeWhenTheFileSystemHasIt) {
    // The system storage reads the birth time (statx); utimensat cannot move it back, so a folder
    // made just now with an old modification time counts as new where birth times exist.
    VelraShotsStorage::Environment env = environment();
    // Without a callback the storage reads folder dates from the file system itself.
    env.folderDate = nullptr;
    // The real clock is needed because a birth time is real too; the fixture's fixed time would
    // make the folder's age meaningless.
    env.now = [] { return Clock::now(); };
    VelraShotsStorage system(env);
    const fs::path folder = sessionFolder("Made now", kAccount, {"a.png"});
    setModificationTime(folder, Clock::now() - std::chrono::hours(24 * 60));

    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx), 0);
    // The kernel sets this bit in the mask when the file system supplied a birth time. With one,
    // the folder is new and stays; without one, the sixty-day-old modification time decides and
    // the folder is purged.
    const bool hasBirthTime = sx.stx_mask & STATX_BTIME;
    system.purgeExpiredSessionFolders(30);
    EXPECT_EQ(fs::exists(folder), hasBirthTime);
}

TEST_F(ShotsStorageTest, NothingOutsideTheRootIsEverRemoved) {
    storage.prepareRootFolder();
    const auto old = now - std::chrono::hours(24 * 90);
    // Look-alikes of session folders beside the root and elsewhere, owned by the account.
    const fs::path sibling = pictures / "Other";
    writeFile(sibling / ".velra-owner", kAccount);
    const fs::path elsewhere = velra::testing::testHome() / "Elsewhere";
    writeFile(elsewhere / ".velra-owner", kAccount);
    writeFile(elsewhere / "Demo \u2013 Screenshot 1.png");
    const fs::path emptyElsewhere = velra::testing::testHome() / "Empty elsewhere";
    writeFile(emptyElsewhere / ".velra-owner", kAccount);
    // Links inside the root that lead out of it.
    fs::create_directory_symlink(elsewhere, root / "Linked \u2014 1 Jan 2025, 9.00 AM");
    fs::create_directory_symlink(emptyElsewhere, root / "Linked empty");
    for (const auto& p : {sibling, elsewhere, emptyElsewhere}) setModificationTime(p, old);
    // Dates the link itself, not its target, so that the link looks expired as well and age is not
    // what keeps it.
    setModificationTime(root / "Linked empty", old);

    const auto home = velra::testing::testHome();
    // Taken once the whole scene is set up and over the entire test home, so a change inside the
    // root, in a link's target or beside the root would show in the final comparison.
    auto before = snapshot(home);

    storage.pruneEmptySessionFolders();
    storage.purgeExpiredSessionFolders(30);
    // The list spells the root in several ways, climbs out of it with "..", and names links and
    // folders outside. In "x/../../Other" the folder x does not exist, so the path does not
    // resolve, although tidying it as text would lead to the sibling folder.
    for (const fs::path& p : {root, root / ".", root / "..", root / "../Other", root / "x/../../Other",
                              fs::path(root.string() + "/"), elsewhere, emptyElsewhere, sibling,
                              root / "Linked \u2014 1 Jan 2025, 9.00 AM", root / "Linked empty", pictures}) {
        // A path that does not resolve has nothing to delete; everything else is refused.
        if (fs::exists(p)) EXPECT_FALSE(storage.deleteSessionFolder(p)) << p;
        else EXPECT_TRUE(storage.deleteSessionFolder(p)) << p;
        // Must do nothing for these paths, even for the folder elsewhere that holds only a marker
        // and so counts as empty.
        storage.removeFolderIfEmpty(p);
    }
    storage.prepareRootFolder();

    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(snapshot(home), before);
}

TEST_F(ShotsStorageTest, ARootThatIsALinkLeadsToItsFolder) {
    // "My Velra Shots" lives on another disk: the folder it leads to is the root, and new sessions
    // and screenshots go there. The prune, which looks at no owner, clears there only what Velra
    // marked as its own; links inside the root are still never followed.
    const fs::path elsewhere = velra::testing::testHome() / "Disk" / "Shots";
    const auto old = now - std::chrono::hours(24 * 90);
    writeFile(elsewhere / "Empty \u2014 1 Jan 2025, 9.00 AM" / ".velra-owner", kAccount);
    writeFile(elsewhere / "Old \u2014 1 Jan 2025, 9.00 AM" / ".velra-owner", kAccount);
    writeFile(elsewhere / "Old \u2014 1 Jan 2025, 9.00 AM" / "Demo \u2013 Screenshot 1.png");
    // Empty and unmarked: under a root that is a real folder the prune would take it, but behind a
    // linked root it has to stay.
    fs::create_directories(elsewhere / "Unclaimed");
    const fs::path outside = velra::testing::testHome() / "Outside";
    writeFile(outside / ".velra-owner", kAccount);
    fs::create_directory_symlink(outside, elsewhere / "Linked \u2014 1 Jan 2025, 9.00 AM");
    // Runs before the root is linked and after all entries exist. It dates the link in the folder
    // too, so age would not spare it from the purge.
    for (const auto& e : fs::directory_iterator(elsewhere)) setModificationTime(e.path(), old);
    fs::create_directories(pictures);
    fs::create_directory_symlink(elsewhere, root);

    storage.pruneEmptySessionFolders();
    EXPECT_FALSE(fs::exists(elsewhere / "Empty \u2014 1 Jan 2025, 9.00 AM"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "Unclaimed")) << "not marked as Velra's";
    storage.purgeExpiredSessionFolders(30);
    // The purge hands over the resolved path on the other disk, not the one through the link.
    EXPECT_EQ(trashed, std::vector<fs::path>{elsewhere / "Old \u2014 1 Jan 2025, 9.00 AM"});
    EXPECT_FALSE(storage.deleteSessionFolder(root / "Linked \u2014 1 Jan 2025, 9.00 AM"));
    EXPECT_TRUE(fs::exists(outside / ".velra-owner"));

    auto folder = storage.createSessionFolder("Quarterly review", now);
    ASSERT_TRUE(folder);
    // New folders are still named through the link, so stored paths keep the root's usual form.
    // The write below uses that path, and the file is then read back from the other disk.
    EXPECT_EQ(folder->parent_path(), root);
    const std::string bytes = "png";
    const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(storage.writeNextScreenshot(*folder, "Demo", "png", data), *folder / "Demo \u2013 Screenshot 1.png");
    EXPECT_EQ(files::readText(elsewhere / folder->filename() / "Demo \u2013 Screenshot 1.png"), "png");
    // Neither the prune, the purge nor the writes may replace the link with a real folder.
    EXPECT_TRUE(fs::is_symlink(root));
}

TEST_F(ShotsStorageTest, APicturesFolderThatIsALinkIsFollowed) {
    // Pictures itself may live on another disk: the root inside it is a real folder and works.
    const fs::path realPictures = velra::testing::testHome() / "Disk" / "Pictures";
    fs::create_directories(realPictures);
    // The link can take the name Pictures only once no folder is there; a missing one is no error
    // for remove_all.
    fs::remove_all(pictures);
    fs::create_directory_symlink(realPictures, pictures);
    auto folder = storage.createSessionFolder("Quarterly review", now);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), root);
    EXPECT_TRUE(fs::is_directory(realPictures / "My Velra Shots" / folder->filename()));
    // Holds nothing but its marker, so it is removed outright, and the check below looks for it at
    // its real place.
    EXPECT_TRUE(storage.deleteSessionFolder(folder));
    EXPECT_FALSE(fs::exists(realPictures / "My Velra Shots" / folder->filename()));
}

TEST_F(ShotsStorageTest, WritingTheNextScreenshotNeverReplacesAFile) {
    const fs::path folder = sessionFolder("Demo \u2014 1 Jan 2025, 9.00 AM", kAccount, {"Demo \u2013 Screenshot 1.png"});
    const std::string bytes = "png";
    // A view onto the string's bytes, without a copy, so the string must outlive every use of it.
    const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(storage.writeNextScreenshot(folder, "Demo", "png", data), folder / "Demo \u2013 Screenshot 2.png");
    // The "x" that the fixture put there: the existing file kept its content, and the new
    // screenshot took number 2.
    EXPECT_EQ(files::readText(folder / "Demo \u2013 Screenshot 1.png"), "x");
    EXPECT_EQ(files::readText(folder / "Demo \u2013 Screenshot 2.png"), "png");
    // Outside the root, or with no number left, nothing is written.
    EXPECT_FALSE(storage.writeNextScreenshot(pictures / "Other", "Demo", "png", data));
    // Uses up the last number under another title. Numbers are shared by the whole folder, so the
    // next "Demo" screenshot has none left and nothing is written.
    writeFile(folder / "x \u2013 Screenshot 9223372036854775807.png");
    EXPECT_FALSE(storage.writeNextScreenshot(folder, "Demo", "png", data));
}

}  // namespace velra
