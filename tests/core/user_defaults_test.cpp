/*
 * Exercises the UserDefaults store: typed values, the delayed write to a JSON file, and recovery
 * when that file is damaged. Some tests use the shared store and look at the real files; others
 * give a store of their own a RecordingWriter, which captures each write as parsed JSON. Where a
 * VirtualScheduler is in place, the quiet time passes only through clock.advance(), while the
 * writes themselves run on a worker thread, so the recorder's state is shared under a mutex. The
 * damage tests plant a file first and reset the shared store afterwards, because the next
 * standard() is what loads it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/Files.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;
using velra::testing::testHome;

namespace {
fs::path defaultsFile() { return testHome() / ".config" / "velra" / "defaults.json"; }
unsigned modeOf(const fs::path& p) {
    // Zeroed first, so a path that stat() cannot read gives mode 0 and fails a comparison with
    // 0600.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
    // comparison with 0600 also shows that none of those three is set.
    return st.st_mode & 07777;
}

// Stands in for the file write: keeps every text it is given, in the order the worker wrote them,
// and can hold the worker at its first write until released.
struct RecordingWriter {
    // Guards what the worker and the test thread share. The tests set holdFirst and failuresLeft
    // without it, but only before the store exists or after a flush, when no write is under way.
    std::mutex mutex;
    // Serves both directions: the writer announces its entry and its finished writes, and
    // release() wakes a held writer. Waiters therefore check a condition of their own, and
    // notify_all() is used.
    std::condition_variable changed;
    std::vector<nlohmann::json> writes;
    bool holdFirst = false;
    bool firstEntered = false;
    bool released = false;
    // How many of the coming writes report failure. Each failing write takes one off, so later
    // ones succeed again without a reset.
    int failuresLeft = 0;

    // The returned function captures this, so the recorder must outlive the store it is given to.
    // The tests declare the recorder first, which means the store, whose destructor may still
    // write, is destroyed before it.
    UserDefaults::FileWriter writer() {
        return [this](const fs::path&, const std::string& text, std::string* error) {
            std::unique_lock lock(mutex);
            if (!firstEntered) {
                // Set before the wait below, so a test can see that the worker is inside its first
                // write while that write is still missing from writes.
                firstEntered = true;
                changed.notify_all();
                // The wait gives up the mutex while it holds the worker; otherwise release() could
                // not set the flag that ends it.
                if (holdFirst) changed.wait(lock, [this] { return released; });
            }
            // Recorded before the outcome is decided, so a write that is made to fail counts here
            // as well.
            writes.push_back(nlohmann::json::parse(text));
            changed.notify_all();
            if (failuresLeft > 0) {
                --failuresLeft;
                *error = "disk full";
                return false;
            }
            return true;
        };
    }
    // The condition runs with the mutex held, so it must read the fields directly: calling
    // written() in it would lock the same mutex twice on one thread. The five seconds are real
    // time, not the virtual clock's, and running out of them returns false.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), condition);
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns a copy taken under the lock, which the caller can compare while the worker may still
    // be adding to the original.
    std::vector<nlohmann::json> written() {
        std::lock_guard lock(mutex);
        return writes;
    }
};
}  // namespace

TEST(UserDefaultsTest, StandardLivesInTheConfigHomeAndIsReadAgainAfterReset) {
    EXPECT_EQ(UserDefaults::standard().file(), defaultsFile());
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());

    UserDefaults::standard().setBool("hasSeenOnboarding", true);
    fs::path other = testHome() / "other-config";
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(UserDefaults::standard().file(), defaultsFile());  // still the shared store
    // A living store keeps the path it started with. Only the store made after this reset looks at
    // XDG_CONFIG_HOME again, so the path moves here and not at setenv().
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(UserDefaults::standard().file(), other / "velra" / "defaults.json");
    EXPECT_FALSE(UserDefaults::standard().hasObject("hasSeenOnboarding"));
    // Forgetting the store wrote out what it still held.
    EXPECT_EQ(nlohmann::json::parse(*files::readText(defaultsFile())), (nlohmann::json{{"hasSeenOnboarding", true}}));
}

TEST(UserDefaultsTest, AbsentIsDistinctFromFalseAndZero) {
    auto& d = UserDefaults::standard();
    EXPECT_FALSE(d.hasObject("flag"));
    // boolValue() tells absent from false by its optional; boolForKey() folds absent into false.
    EXPECT_EQ(d.boolValue("flag"), std::nullopt);
    EXPECT_FALSE(d.boolForKey("flag"));

    d.setBool("flag", false);
    d.setInteger("count", 0);
    d.setString("name", "");
    EXPECT_TRUE(d.hasObject("flag"));
    EXPECT_EQ(d.boolValue("flag"), false);
    EXPECT_EQ(d.integerValue("count"), 0);
    EXPECT_EQ(d.stringValue("name"), "");

    d.remove("flag");
    EXPECT_FALSE(d.hasObject("flag"));
    d.set("count", nullptr);  // null means "no object", not a stored null
    EXPECT_FALSE(d.hasObject("count"));

    d.flush();
    // A second store has its own memory and knows only what is in the file, so the flush must come
    // first.
    UserDefaults reread(defaultsFile());
    EXPECT_FALSE(reread.hasObject("flag"));
    EXPECT_FALSE(reread.hasObject("count"));
    EXPECT_EQ(reread.stringValue("name"), "");
}

TEST(UserDefaultsTest, TypedReadsAreStrictAndSurviveAReload) {
    auto& d = UserDefaults::standard();
    d.setBool("b", true);
    d.setInteger("i", -9007199254740993LL);  // beyond a double's exact range
    d.setDouble("d", 0.25);
    d.setDouble("whole", 3.0);
    d.setString("s", "Grüße \"quoted\"");
    d.set("obj", nlohmann::json{{"x", 1}});
    d.flush();

    UserDefaults r(defaultsFile());
    EXPECT_EQ(r.boolValue("b"), true);
    // 2^53 is 9007199254740992. This value is one further from zero and would come back ending in
    // 992 if it passed through a double on the way.
    EXPECT_EQ(r.integerValue("i"), -9007199254740993LL);
    EXPECT_EQ(r.doubleValue("d"), 0.25);
    EXPECT_EQ(r.doubleValue("whole"), 3.0);
    // Here the rounding is expected: the cast on the right loses the same last digit as the read
    // does.
    EXPECT_EQ(r.doubleValue("i"), static_cast<double>(-9007199254740993LL));  // any number reads as double
    EXPECT_EQ(r.stringValue("s"), "Grüße \"quoted\"");
    EXPECT_EQ(r.object("obj"), (nlohmann::json{{"x", 1}}));

    // Another type never passes for the asked one.
    EXPECT_EQ(r.boolValue("i"), std::nullopt);
    // Nothing is converted: true is not read as 1, 0.25 is not cut to 0, and an integer is not
    // turned into text.
    EXPECT_EQ(r.integerValue("b"), std::nullopt);
    EXPECT_EQ(r.integerValue("d"), std::nullopt);
    EXPECT_EQ(r.stringValue("i"), std::nullopt);
    EXPECT_EQ(r.doubleValue("s"), std::nullopt);
}

TEST(UserDefaultsTest, DataAndDatesKeepTheirTypeThroughAReload) {
    auto& d = UserDefaults::standard();
    // Holds a NUL, a quote, a line feed and 0xFF, which is never valid in UTF-8, so these bytes
    // could not go into the JSON as a plain string.
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x7B, 0x22, 0x0A, 0x3D};
    d.setData("data", bytes);
    d.setData("empty", {});
    // The fraction is 1/8, exact in binary, so the test can ask for equality without a tolerance.
    d.setDate("date", 1792233600.125);
    d.setString("text", "AP97Ig49");      // the base64 of `bytes`, as a string
    d.setDouble("number", 1792233600.125);
    // A typed value is stored as an object with one tagged member. These three each miss that form
    // in one way: a second member, a character outside the base64 alphabet, and a date given as a
    // string.
    d.set("lookalike", nlohmann::json{{"$data", "AP97Ig49"}, {"more", 1}});
    d.set("notBase64", nlohmann::json{{"$data", "A*B="}});
    d.set("stringDate", nlohmann::json{{"$date", "1792233600"}});
    d.flush();

    UserDefaults r(defaultsFile());
    EXPECT_EQ(r.dataValue("data"), bytes);
    // Data of no bytes is still data: it reads as an empty vector, while an absent key gives
    // nullopt.
    EXPECT_EQ(r.dataValue("empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(r.dateValue("date"), 1792233600.125);
    // A string is not data, a number is not a date, and neither typed value passes for them.
    EXPECT_EQ(r.dataValue("text"), std::nullopt);
    EXPECT_EQ(r.dateValue("number"), std::nullopt);
    EXPECT_EQ(r.stringValue("data"), std::nullopt);
    EXPECT_EQ(r.doubleValue("date"), std::nullopt);
    EXPECT_EQ(r.dataValue("date"), std::nullopt);
    EXPECT_EQ(r.dateValue("data"), std::nullopt);
    // Only the exact one-member forms count.
    EXPECT_EQ(r.dataValue("lookalike"), std::nullopt);
    EXPECT_EQ(r.dataValue("notBase64"), std::nullopt);
    EXPECT_EQ(r.dateValue("stringDate"), std::nullopt);
    EXPECT_EQ(r.dataValue("absent"), std::nullopt);
}

TEST(UserDefaultsTest, FlushWritesPendingChangesAtOnceWithOwnerOnlyMode) {
    VirtualScheduler clock;
    // From here the quiet time is measured on the virtual clock, which nobody advances in this
    // test. The file can therefore appear only through flush().
    ScopedMainScheduler scoped(clock);
    auto& d = UserDefaults::standard();
    d.setString("token", "secret");
    EXPECT_FALSE(fs::exists(defaultsFile())) << "written before the quiet time ended";

    d.flush();
    ASSERT_TRUE(fs::exists(defaultsFile()));
    EXPECT_EQ(modeOf(defaultsFile()), 0600u);
    EXPECT_TRUE(d.lastError().empty());
    EXPECT_EQ(nlohmann::json::parse(*files::readText(defaultsFile())), (nlohmann::json{{"token", "secret"}}));
    EXPECT_EQ(clock.pendingCount(), 0u) << "the flushed change is still waiting to be written";

    d.setInteger("n", 2);
    d.flush();
    EXPECT_EQ(nlohmann::json::parse(*files::readText(defaultsFile()))["n"], 2);
    // The file and its last good copy, the same text with the same mode, and no temporary files.
    std::set<std::string> entries;
    // The whole folder is listed, so a temporary file left over from either of the two flushes
    // would show up as an extra entry.
    for (auto& e : fs::directory_iterator(defaultsFile().parent_path())) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"defaults.json", "defaults.backup.json"}));
    EXPECT_EQ(files::readText(UserDefaults::backupFile(defaultsFile())), files::readText(defaultsFile()));
    EXPECT_EQ(modeOf(UserDefaults::backupFile(defaultsFile())), 0600u);
}

TEST(UserDefaultsTest, ChangesWithinTheQuietTimeAreOneWriteOfTheLastValues) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    RecordingWriter recorder;
    UserDefaults d(testHome() / "d.json", recorder.writer());

    // Longer in all than the quiet time, but never quiet for that long.
    for (int i = 1; i <= 5; ++i) {
        d.setInteger("count", i);
        d.setString("name", "n" + std::to_string(i));
        EXPECT_EQ(d.integerValue("count"), i);  // reads never wait for the file
        // Five steps of 0.4 make two whole quiet times, yet each change comes only 0.4 after the
        // one before and starts the wait again, so no write falls due in the loop.
        clock.advance(UserDefaults::kSaveDelay * 0.4);
    }
    d.remove("name");
    EXPECT_FALSE(d.hasObject("name"));
    // Removing a key is a change too and restarts the wait. After 0.9 of it the write is not yet
    // due; 0.2 more makes 1.1 and takes it past the end.
    clock.advance(UserDefaults::kSaveDelay * 0.9);
    clock.advance(UserDefaults::kSaveDelay * 0.2);

    // The quiet time ended: the write goes out without a flush.
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.writes.empty(); }));
    d.flush();  // nothing left to write
    // One write holds the outcome of eleven changes: the last count, and no name, since that was
    // removed before the write went out.
    EXPECT_EQ(recorder.written(), (std::vector<nlohmann::json>{{{"count", 5}}}));
}

TEST(UserDefaultsTest, ChangesThatNeverPauseStillReachTheFile) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    RecordingWriter recorder;
    UserDefaults d(testHome() / "d.json", recorder.writer());
    // Steps of half a quiet time never let it end, so only the limit on the total delay can bring
    // about a write. The loop runs until the clock has passed that limit, and i differs each time,
    // so each call is a real change.
    for (int i = 0; clock.now() <= UserDefaults::kLongestSaveDelay; ++i) {
        d.setInteger("count", i);
        clock.advance(UserDefaults::kSaveDelay / 2);
    }
    EXPECT_TRUE(recorder.waitFor([&] { return !recorder.writes.empty(); }));
}

TEST(UserDefaultsTest, DestructionWritesWhatIsPending) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    const fs::path file = testHome() / "d.json";
    {
        // The clock never advances and nothing is flushed, so only the destructor at the end of
        // this block can write the change. The block must end before the file is read back.
        UserDefaults d(file);
        d.setBool("kept", true);
    }
    EXPECT_EQ(UserDefaults(file).boolValue("kept"), true);
}

TEST(UserDefaultsTest, AnOlderSnapshotIsNeverWrittenAfterANewerOne) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    RecordingWriter recorder;
    recorder.holdFirst = true;
    UserDefaults d(testHome() / "d.json", recorder.writer());

    d.setInteger("v", 1);
    // One full quiet time passes, so the snapshot with v=1 goes to the worker, where holdFirst
    // stops it.
    clock.advance(UserDefaults::kSaveDelay);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.firstEntered; }));  // the worker is busy with v=1
    d.setInteger("v", 2);
    clock.advance(UserDefaults::kSaveDelay);  // v=2 given while v=1 is still on its way
    d.setInteger("v", 3);
    // flush() blocks this thread until the worker is done, so the release has to come from another
    // one. The sleep gives flush() time to begin waiting while the first write is still held.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        recorder.release();
    });
    d.flush();
    releaser.join();
    const auto written = recorder.written();
    ASSERT_FALSE(written.empty());
    // Only the two ends are fixed: v=1 was already being written and v=3 is the newest. Whether
    // v=2 gets a write of its own or is passed over is left open.
    EXPECT_EQ(written.back(), (nlohmann::json{{"v", 3}}));
    EXPECT_EQ(written.front(), (nlohmann::json{{"v", 1}}));
}

TEST(UserDefaultsTest, StoringWhatIsAlreadyThereWritesNothing) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    RecordingWriter recorder;
    UserDefaults d(testHome() / "d.json", recorder.writer());
    const nlohmann::json values[] = {true, 0, 3.0, "text", nlohmann::json{{"a", 1.5}, {"b", {1, 2}}},
                                     nlohmann::json::array()};
    for (std::size_t i = 0; i < std::size(values); ++i) d.set("k" + std::to_string(i), values[i]);
    d.flush();
    // Six changes and one flush make a single write, the base for the counts below.
    ASSERT_EQ(recorder.written().size(), 1u);

    for (std::size_t i = 0; i < std::size(values); ++i) d.set("k" + std::to_string(i), values[i]);
    // Removing a key that is not there, by either route, changes nothing and must not start the
    // quiet time.
    d.remove("absent");
    d.set("absent", nullptr);
    EXPECT_EQ(clock.pendingCount(), 0u) << "a write was scheduled for no change";
    d.flush();
    EXPECT_EQ(recorder.written().size(), 1u);

    // Equal as numbers but stored differently: an integer in place of 3.0 is a change.
    d.setInteger("k2", 3);
    d.flush();
    ASSERT_EQ(recorder.written().size(), 2u);
    EXPECT_TRUE(recorder.written().back()["k2"].is_number_integer());
}

// The damaged copies beside the defaults file, oldest first by name.
std::vector<fs::path> damagedCopies() {
    std::vector<fs::path> found;
    std::error_code ec;
    // With ec a missing folder gives an empty list instead of an exception. rfind() from position
    // 0 matches only at the start of a name, so defaults.json and its backup are left out.
    for (const auto& entry : fs::directory_iterator(defaultsFile().parent_path(), ec))
        if (entry.path().filename().string().rfind("defaults.corrupt-", 0) == 0) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(UserDefaultsTest, ADamagedFileWithNothingReadableIsSetAsideAndTheNextWriteStartsAfresh) {
    // Found by fuzzing: a value nested 100,000 deep parsed, then overflowed the stack when it was
    // copied or written out.
    const std::string deep = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The one string is already as long as the cap, so the braces and the key take the text over
    // it. As it is the only setting, nothing is left to keep.
    const std::string large = "{\"pad\": \"" + std::string(UserDefaults::kMaximumFileSize, 'x') + "\"}";
    const struct {
        const char* name;
        std::string text;
        std::function<void(const fs::path&)> make;  // instead of the text
    } cases[] = {
        {"truncated", "{\"a\": tru", {}},
        {"garbage first", "{velra: 1, \"a\": true}", {}},
        {"an array", "[1, 2]", {}},
        {"empty", "", {}},
        {"a string", "\"just a string\"", {}},
        {"nested too deep", deep, {}},
        {"NUL bytes", std::string(4096, '\0'), {}},
        {"valid but larger than the cap in its one setting", large, {}},
        {"a 200 MB file", "", [](const fs::path& f) {
             // The stream is a temporary that closes at the end of this statement, so the "{" is
             // in the file before it grows. 200u << 20 is 209,715,200 bytes, and the added part
             // reads as zeros.
             std::ofstream(f).put('{');
             fs::resize_file(f, 200u << 20);
         }},
        {"a folder", "", [](const fs::path& f) { fs::create_directory(f); }},
        {"a FIFO, never opened", "", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in an empty folder, which is why exactly one damaged copy is expected
        // further down.
        fs::remove_all(defaultsFile().parent_path());
        fs::create_directories(defaultsFile().parent_path());
        if (c.make)
            c.make(defaultsFile());
        else
            ASSERT_TRUE(files::writeAtomically(defaultsFile(), std::string_view(c.text), 0600));
        // Taken before the store loads and moves the file away. symlink_status() looks at the
        // entry itself, so a folder or FIFO can be checked for still being one after the move.
        const auto kind = fs::symlink_status(defaultsFile()).type();
        UserDefaults::resetStandardForTesting();
        auto& d = UserDefaults::standard();
        EXPECT_FALSE(d.hasObject("a"));
        EXPECT_FALSE(d.hasObject("velra.activeAccountID"));

        // Set aside as it was, before any change could replace it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(defaultsFile())));
        const auto copies = damagedCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(fs::symlink_status(copies[0]).type(), kind);
        if (!c.make) { EXPECT_EQ(files::readText(copies[0]), c.text); }

        d.setBool("a", true);
        // Also leaves nothing pending. A reset writes out what the old store still holds, and in
        // the next case that would replace the damaged file just planted.
        d.flush();
        auto text = files::readText(defaultsFile());
        ASSERT_TRUE(text);
        EXPECT_EQ(nlohmann::json::parse(*text), (nlohmann::json{{"a", true}}));
        EXPECT_EQ(modeOf(defaultsFile()), 0600u);
        // Starting afresh neither adds a second copy nor disturbs the first.
        EXPECT_EQ(damagedCopies(), copies);
    }
    fs::remove_all(defaultsFile().parent_path());
    UserDefaults::resetStandardForTesting();
}

// A file cut short, or one that grew past the cap, still holds the account and the settings in
// the part that reads: they are kept (and written back at once), the damaged file is set aside as
// it was, and only what no longer reads is gone.
TEST(UserDefaultsTest, WhatStillReadsInADamagedFileIsKept) {
    const std::string account = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";
    // The cases find their cuts by searching this text, and what stands whole before a cut is
    // kept. The order of the members therefore decides the expected lists: a cut at "eyJ" leaves
    // the token's object open, so that member goes and the three before it stay.
    const std::string whole = "{\n  \"velra.activeAccountID\": \"" + account +
                              "\",\n  \"velra.didEnterHome\": true,\n  \"velra.recentRetentionDays\": 10,\n"
                              "  \"sb-abc-auth-token\": {\"$data\": \"eyJhIjoxfQ==\"},\n  \"velra.homeUserName\": \"Ada\"\n}\n";
    // As long as the cap by itself, so a file with it is too large. In the two cases that use it,
    // "pad" is dropped while whole small members stay, including one that comes after it.
    const std::string pad = std::string(UserDefaults::kMaximumFileSize, 'x');
    const struct {
        const char* name;
        std::string text;
        // In the order of the key loop below, because the two vectors are compared element by
        // element.
        std::vector<std::string> kept;
    } cases[] = {
        {"cut inside the last string", whole.substr(0, whole.find("Ada") + 1),
         {"velra.activeAccountID", "velra.didEnterHome", "velra.recentRetentionDays", "sb-abc-auth-token"}},
        // "10" of a "105" that was cut: a number at the very end may be short.
        {"cut after a number", whole.substr(0, whole.find("10,") + 2), {"velra.activeAccountID", "velra.didEnterHome"}},
        {"cut inside an object", whole.substr(0, whole.find("eyJ")),
         {"velra.activeAccountID", "velra.didEnterHome", "velra.recentRetentionDays"}},
        {"cut before the closing brace", whole.substr(0, whole.rfind('}')),
         {"velra.activeAccountID", "velra.didEnterHome", "velra.recentRetentionDays", "sb-abc-auth-token",
          "velra.homeUserName"}},
        {"garbage after two members", whole.substr(0, whole.find("  \"velra.recent")) + std::string(2, '\0') + "garbage",
         {"velra.activeAccountID", "velra.didEnterHome"}},
        {"valid but over the cap", "{\"velra.activeAccountID\": \"" + account + "\", \"pad\": \"" + pad +
                                       "\", \"velra.didEnterHome\": true}",
         {"velra.activeAccountID", "velra.didEnterHome"}},
        {"cut, over the cap", "{\"velra.activeAccountID\": \"" + account + "\", \"pad\": \"" + pad + "\", \"b\": tr",
         {"velra.activeAccountID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(defaultsFile().parent_path());
        fs::create_directories(defaultsFile().parent_path());
        ASSERT_TRUE(files::writeAtomically(defaultsFile(), std::string_view(c.text), 0600));
        UserDefaults::resetStandardForTesting();
        auto& d = UserDefaults::standard();
        std::vector<std::string> kept;
        for (const char* key : {"velra.activeAccountID", "velra.didEnterHome", "velra.recentRetentionDays",
                                "sb-abc-auth-token", "velra.homeUserName", "pad", "b"})
            if (d.hasObject(key)) kept.push_back(key);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(d.stringValue("velra.activeAccountID"), account);

        const auto copies = damagedCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(files::readText(copies[0]), c.text);
        // Written back without waiting for a change: a launch killed now keeps them.
        d.flush();
        auto text = files::readText(defaultsFile());
        ASSERT_TRUE(text);
        const auto stored = nlohmann::json::parse(*text);
        // The list above checks only the keys it knows; the count shows that nothing else was
        // written back, such as half of a cut member.
        EXPECT_EQ(stored.size(), c.kept.size());
        EXPECT_EQ(stored.value("velra.activeAccountID", ""), account);
        EXPECT_EQ(modeOf(defaultsFile()), 0600u);
    }
    fs::remove_all(defaultsFile().parent_path());
    UserDefaults::resetStandardForTesting();
}

// However the file is damaged, the store starts from the last good copy written beside it: every
// setting is back (the account signed in), the file is written back from it at once, the damaged
// file is kept aside, and the damage is told once. Without a copy that reads, what still reads in
// the file is kept instead, and the damage says so.
TEST(UserDefaultsTest, ADamagedFileStartsFromItsLastGoodCopy) {
    const std::string account = "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13";
    const std::string good = "{\n  \"velra.activeAccountID\": \"" + account +
                             "\",\n  \"velra.didEnterHome\": true,\n  \"velra.recentRetentionDays\": 10\n}\n";
    const struct {
        const char* name;
        // Applied to a whole file whose good copy already lies beside it, so a case can spoil the
        // one and leave the other.
        std::function<void(const fs::path&)> damage;
        // Whether the copy survives the damage. It picks the branch below: all three settings
        // back, or only those listed in kept.
        bool copyReads;
        std::vector<std::string> kept;  // without a copy that reads
    } cases[] = {
        {"NUL bytes", [](const fs::path& f) { ASSERT_TRUE(files::writeAtomically(f, std::string(4096, '\0'), 0600)); },
         true, {}},
        {"200 MB of garbage",
         [](const fs::path& f) {
             std::ofstream(f) << "\x8f garbage";
             fs::resize_file(f, 200u << 20);
         },
         true, {}},
        {"an array 200,000 deep",
         [](const fs::path& f) {
             ASSERT_TRUE(files::writeAtomically(f, std::string(200000, '[') + std::string(200000, ']'), 0600));
         },
         true, {}},
        {"a folder in its place",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         true, {}},
        {"truncated",
         [&](const fs::path& f) { ASSERT_TRUE(files::writeAtomically(f, good.substr(0, good.find("true")), 0600)); },
         true, {}},
        {"truncated, its copy damaged too",
         [&](const fs::path& f) {
             // The cut falls just before the value of "velra.didEnterHome", so the account is the
             // only whole member. With the copy spoiled on the next line, that is all there is to
             // recover.
             ASSERT_TRUE(files::writeAtomically(f, good.substr(0, good.find("true")), 0600));
             ASSERT_TRUE(files::writeAtomically(UserDefaults::backupFile(f), std::string("{\"velra"), 0600));
         },
         false, {"velra.activeAccountID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(defaultsFile().parent_path());
        {
            // Its destructor writes the file and the copy. The block has to end before the damage
            // is done, or that write would repair it.
            UserDefaults written(defaultsFile());
            written.set("velra.activeAccountID", account);
            written.setBool("velra.didEnterHome", true);
            written.setInteger("velra.recentRetentionDays", 10);
        }
        ASSERT_TRUE(fs::exists(UserDefaults::backupFile(defaultsFile())));
        c.damage(defaultsFile());
        UserDefaults::resetStandardForTesting();
        auto& d = UserDefaults::standard();

        ASSERT_TRUE(d.damageAtLoad());
        EXPECT_EQ(d.damageAtLoad()->restoredFromBackup, c.copyReads);
        ASSERT_TRUE(d.damageAtLoad()->setAside);
        // The report names the very file that was set aside, and it is the only damaged copy in
        // the folder.
        EXPECT_EQ(damagedCopies(), std::vector<fs::path>{*d.damageAtLoad()->setAside});
        // damageAtLoad() only looks and can be asked again, as above. takeDamageAtLoad() hands the
        // report over, so a second call finds none.
        EXPECT_TRUE(d.takeDamageAtLoad());
        EXPECT_FALSE(d.takeDamageAtLoad()) << "told once";
        EXPECT_EQ(d.stringValue("velra.activeAccountID"), account);
        if (c.copyReads) {
            EXPECT_EQ(d.boolValue("velra.didEnterHome"), true);
            EXPECT_EQ(d.integerValue("velra.recentRetentionDays"), 10);
        } else {
            std::vector<std::string> kept;
            for (const char* key : {"velra.activeAccountID", "velra.didEnterHome", "velra.recentRetentionDays"})
                if (d.hasObject(key)) kept.push_back(key);
            EXPECT_EQ(kept, c.kept);
        }
        // Written back at once, the copy with it: the next launch finds both whole.
        d.flush();
        // A missing or broken file becomes a null or discarded value here instead of an exception,
        // and the check for an object then fails with the case's name.
        const auto stored = nlohmann::json::parse(files::readText(defaultsFile()).value_or("null"), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("velra.activeAccountID", ""), account);
        EXPECT_EQ(files::readText(UserDefaults::backupFile(defaultsFile())), files::readText(defaultsFile()));
        // Loading once more shows that the repair reached the file: a store that starts from a
        // whole file reports no damage.
        UserDefaults::resetStandardForTesting();
        EXPECT_FALSE(UserDefaults::standard().damageAtLoad());
    }
    fs::remove_all(defaultsFile().parent_path());
    UserDefaults::resetStandardForTesting();
}

TEST(UserDefaultsTest, TheThreeNewestDamagedCopiesAreKept) {
    fs::create_directories(defaultsFile().parent_path());
    for (int k = 1; k <= 5; ++k) {
        ASSERT_TRUE(files::writeAtomically(defaultsFile(), "damaged " + std::to_string(k), 0600));
        UserDefaults::resetStandardForTesting();
        // Called only for its effect: loading the store sets the damaged file aside, and the next
        // round then plants a new one in its place.
        UserDefaults::standard();
    }
    // Within one second the copies are numbered; the oldest two went.
    std::vector<std::string> kept;
    for (const auto& copy : damagedCopies()) kept.push_back(files::readText(copy).value_or("?"));
    // Sorted by text, so the check does not depend on how copies from the same second are named.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"damaged 3", "damaged 4", "damaged 5"}));
    UserDefaults::resetStandardForTesting();
}

TEST(UserDefaultsTest, AChangeThatWouldPassTheCapLeavesTheFileAsItWas) {
    UserDefaults d(defaultsFile());
    d.setString("velra.activeAccountID", "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13");
    d.flush();
    const auto before = files::readText(defaultsFile());
    ASSERT_TRUE(before);
    // The value alone is as long as the cap, so with its key and the other setting the text must
    // be too large to write.
    d.setString("pad", std::string(UserDefaults::kMaximumFileSize, 'x'));
    d.flush();
    EXPECT_FALSE(d.lastError().empty());
    EXPECT_EQ(files::readText(defaultsFile()), before);
    // Still in memory; once small again the file follows.
    EXPECT_TRUE(d.hasObject("pad"));
    // Brings the text back under the cap. The next flush then succeeds, which also clears the
    // error left by the refused write.
    d.remove("pad");
    d.setBool("a", true);
    d.flush();
    EXPECT_TRUE(d.lastError().empty());
    EXPECT_TRUE(nlohmann::json::parse(*files::readText(defaultsFile())).contains("a"));
}

TEST(UserDefaultsTest, ValuesNestedSixtyFourLevelsDeepStillRead) {
    fs::create_directories(defaultsFile().parent_path());
    // The object is one level and the arrays are 63 more, 64 in all. This is the accepted side of
    // the depth rule; the 100,000 levels used earlier are on the other.
    const std::string nested = "{\"a\": " + std::string(63, '[') + std::string(63, ']') + "}";
    ASSERT_TRUE(files::writeAtomically(defaultsFile(), nested, 0600));
    UserDefaults::resetStandardForTesting();
    EXPECT_TRUE(UserDefaults::standard().hasObject("a"));
}

TEST(UserDefaultsTest, AFailedWriteIsReportedOnTheMainLoopAndKeepsTheValueInMemory) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    // The config "folder" is a file, so the store cannot be written.
    ASSERT_TRUE(files::writeAtomically(testHome() / ".config" / "velra", std::string_view("not a folder")));
    auto& d = UserDefaults::standard();
    d.setBool("flag", true);
    clock.advance(UserDefaults::kSaveDelay);
    // The worker's answer comes back through the main loop, so lastError() stays empty until the
    // loop has been pumped.
    EXPECT_TRUE(velra::testing::pumpUntil([&] { return !d.lastError().empty(); }));
    EXPECT_EQ(d.boolValue("flag"), true);
}

TEST(UserDefaultsTest, AfterAFlushTheErrorIsThatOfTheLastWrite) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    RecordingWriter recorder;
    recorder.failuresLeft = 1;
    UserDefaults d(testHome() / "d.json", recorder.writer());

    d.setInteger("v", 1);
    clock.advance(UserDefaults::kSaveDelay);  // given to the worker; it fails
    d.setInteger("v", 2);
    // This write of v=2 comes after the failed one, so its success is what counts. The late answer
    // for v=1 must not bring "disk full" back.
    d.flush();  // succeeds
    EXPECT_TRUE(d.lastError().empty());
    velra::testing::pumpFor(0.1);  // the earlier answers come through the loop after it
    EXPECT_TRUE(d.lastError().empty()) << d.lastError();

    recorder.failuresLeft = 1;
    d.setInteger("v", 3);
    d.flush();
    // No pumping is needed after a flush: the outcome of its write is already in lastError() when
    // it returns.
    EXPECT_EQ(d.lastError(), "disk full");
}

}  // namespace velra
