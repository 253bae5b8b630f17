// The update engine against a loopback feed, a test key and a temporary install root: a good
// update ends with `current` on the new version and a relaunch of it; every failure reports a
// clear error and leaves the install root exactly as it was, without partial downloads or staging.

#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <random>
#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "updates/engine/UpdateArchive.h"
#include "updates/engine/UpdateEngine.h"
#include "updates/engine/UpdateInstallRoot.h"
#include "UpdateFixtures.h"

namespace velra::updates {
namespace {

using testing::ArchiveEntry;
using testing::LoopbackServer;
namespace fs = std::filesystem;

// Records the reports and answers like a user who says yes to everything.
struct RecordingDriver : UpdateDriver {
    // Tests compare this list as a whole, so the order of the reports counts. Lengths and progress
    // stay out of it, because the number of progress reports varies from run to run.
    std::vector<std::string> events;
    std::optional<UpdateError> error;
    std::optional<UpdateItem> found;
    std::optional<UpdateStage> stage;
    std::uint64_t expected = 0, received = 0;
    // Set by finishedUpdateCycle, and together with relaunched_ it is what the waits in the tests
    // look at. A successful install ends in a relaunch and does not set it.
    bool ended = false;
    bool answerInstall = true;

    void foundValidUpdate(const UpdateItem& item) override { events.push_back("valid " + item.version); }
    void foundNoUpdate() override { events.push_back("none"); }
    void finishedUpdateCycle() override {
        events.push_back("finished");
        ended = true;
    }
    void userCheckStarted() override { events.push_back("check"); }
    void updateFound(const UpdateItem& item, UpdateStage s, UpdateReply reply) override {
        events.push_back("found");
        found = item;
        stage = s;
        // The answer is given from inside the callback, so the engine has to accept it before
        // updateFound returns. An information-only item gets no answer, which leaves that cycle
        // open.
        if (answerInstall && !item.informationOnly) reply(UpdateChoice::install);
    }
    void updateNotFound(Acknowledgement ack) override {
        events.push_back("not found");
        ack();
    }
    void updaterError(const UpdateError& e, Acknowledgement ack) override {
        events.push_back("error");
        error = e;
        ack();
    }
    void downloadStarted() override { events.push_back("download"); }
    void expectedContentLength(std::uint64_t n) override { expected = n; }
    void receivedData(std::uint64_t n) override { received += n; }
    void extractionStarted() override { events.push_back("extract"); }
    void extractionProgress(double) override {}
    void readyToInstall(UpdateReply reply) override {
        events.push_back("ready");
        reply(UpdateChoice::install);
    }
    void installing() override { events.push_back("installing"); }
    void installedAndRelaunched(Acknowledgement ack) override { ack(); }
    void cycleDismissed() override { events.push_back("dismissed"); }
    void bringToAttention() override {}
};

// Gives each test its own folder, server and key. The usual path is serve, then runUserCheck, then
// a look at driver_, relaunched_ and the install root. The engine's callbacks write into this
// object, so it must outlive the engine.
class UpdateEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_mkdtemp replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velra-update-test-XXXXXX";
        base_ = g_mkdtemp(pattern);
        root_ = base_ / "install";
        cache_ = base_ / "cache";
        testing::makeInstallRoot(root_);
    }
    void TearDown() override {
        // The engine goes first, before its folders are removed and while the members used by its
        // callbacks still exist. relaunched_ and injectWriteError_ are declared after engine_ and
        // would otherwise be destroyed before it.
        engine_.reset();
        std::error_code ec;
        // With an error code, a failed removal does not throw out of the teardown.
        fs::remove_all(base_, ec);
    }

    // Serves `archive` under /u.tar.gz with a feed entry for `version` signed over `signedBytes`.
    void serve(const std::string& version, const std::string& archive, std::optional<std::string> signedBytes = {},
               std::optional<std::uint64_t> length = {}) {
        // By default the signature and the length are true for the served archive. Passing
        // signedBytes or length makes the feed disagree with the download in just that one point.
        const auto signature = key_.sign(signedBytes.value_or(archive));
        gchar* encoded = g_base64_encode(signature.data(), signature.size());
        nlohmann::json feed = {{"version", version},
                               {"notes", "<p>Fixes</p>"},
                               {"url", server_.url("/u.tar.gz")},
                               {"length", length.value_or(archive.size())},
                               {"signature", encoded}};
        // The JSON value holds its own copy of the text by now, so GLib's buffer can be freed.
        g_free(encoded);
        serveFeed(feed);
        LoopbackServer::Response r;
        r.contentType = "application/octet-stream";
        r.body = archive;
        server_.set("/u.tar.gz", r);
    }
    // Replaces whatever feed was set before and leaves the archive alone, so a test can call serve
    // first and then put its own feed over it.
    void serveFeed(const nlohmann::json& feed) {
        LoopbackServer::Response r;
        r.contentType = "application/json";
        r.body = feed.dump();
        server_.set("/feed.json", r);
    }

    // Each call builds a new engine over the same folders, so files left by one cycle are there
    // for the next. It replaces engine_, which makes a reference from an earlier call invalid. The
    // driver is set before the start, and a start without an error is expected.
    UpdateEngine& makeEngine() {
        UpdateEngineConfiguration config;
        config.feedURL = server_.url("/feed.json");
        config.currentVersion = "1.26";
        config.publicKey = key_.publicKey;
        config.installRoot = root_;
        config.downloadFolder = cache_;
        // Records the path instead of running the program, and returns true to report that the
        // relaunch worked.
        config.relaunch = [this](const fs::path& exe) {
            relaunched_ = exe;
            return true;
        };
        // injectWriteError_ is looked up at each call, so a test may set it before or after the
        // engine is made. 0 means no error; other values are errno codes.
        config.injectWriteError = [this] { return injectWriteError_ ? injectWriteError_() : 0; };
        engine_ = makeFeedUpdateEngine(std::move(config));
        engine_->setDriver(&driver_);
        EXPECT_FALSE(engine_->start());
        return *engine_;
    }

    // Runs a user check to its end: a relaunch, or the end of the cycle.
    void runUserCheck() {
        UpdateEngine& engine = makeEngine();
        ASSERT_TRUE(engine.canCheckForUpdates().get());
        engine.checkForUpdates();
        // Both conditions keep their value after a run. A test that runs a second check resets
        // driver_, and also relaunched_ after a success, or this wait would end at once.
        ASSERT_TRUE(testing::pumpUntil([&] { return relaunched_ || driver_.ended; }, nullptr, 60));
    }

    // Runs one check that must fail with `kind`. The digest covers names, modes, contents and link
    // targets, so a half-made swap or a stray file in the root shows up.
    void expectFailureLeavesRootAsItWas(UpdateErrorKind kind) {
        const std::string before = testing::treeDigest(root_);
        runUserCheck();
        ASSERT_TRUE(driver_.error) << "no error reported";
        EXPECT_EQ(driver_.error->kind, kind) << driver_.error->detail;
        EXPECT_FALSE(driver_.error->message().empty());
        EXPECT_FALSE(relaunched_);
        EXPECT_EQ(testing::treeDigest(root_), before);
        EXPECT_FALSE(fs::exists(root_ / "staging"));
        std::error_code ec;
        // If the download folder was never created, the error code turns this into an empty loop,
        // which is a pass.
        for (const auto& entry : fs::directory_iterator(cache_, ec)) ADD_FAILURE() << "left behind: " << entry.path();
        EXPECT_TRUE(engine_->canCheckForUpdates().get()) << "a failed cycle must allow the next check";
    }

    fs::path base_, root_, cache_;
    LoopbackServer server_;
    testing::TestSigningKey key_;
    RecordingDriver driver_;
    std::unique_ptr<UpdateEngine> engine_;
    std::optional<fs::path> relaunched_;
    std::function<int()> injectWriteError_;
};

TEST_F(UpdateEngineTest, GoodUpdateSwapsCurrentKeepsThePreviousVersionAndRelaunchesTheNewOne) {
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27"));
    serve("1.27", archive);
    runUserCheck();
    ASSERT_FALSE(driver_.error) << driver_.error->detail;
    // The list ends with "installing" because the relaunch takes the place of the "finished"
    // report.
    EXPECT_EQ(driver_.events, (std::vector<std::string>{"check", "valid 1.27", "found", "download", "extract", "ready",
                                                        "installing"}));
    EXPECT_EQ(driver_.stage, UpdateStage::notDownloaded);
    EXPECT_EQ(driver_.expected, archive.size());
    EXPECT_EQ(driver_.received, archive.size());
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.27");
    // The relaunch goes through the `current` link and not through the folder of the new version.
    EXPECT_EQ(relaunched_, root_ / "current" / "velra");
    EXPECT_TRUE(fs::exists(root_ / "versions" / "1.26" / "velra"));
    EXPECT_EQ(fs::read_symlink(root_ / "versions/1.27/share/link"), "readme.txt");
    // The archive gives this file mode 0755. The executable bit has to survive the unpacking, or
    // the relaunch could not run it.
    EXPECT_TRUE((fs::status(root_ / "current/velra").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(root_ / "staging"));
}

TEST_F(UpdateEngineTest, PacedDownloadReportsEveryByteInFewerReportsThanChunks) {
    // Random bytes do not compress, so the archive stays near 3,000,000 bytes and takes many
    // chunks to send. The fixed seed gives the same bytes in each run.
    std::string noise(3'000'000, '\0');
    std::mt19937 rng(5);
    for (auto& c : noise) c = char(rng());
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27", {{"lib/a.bin", noise}}));
    serve("1.27", archive);
    LoopbackServer::Response paced;
    paced.contentType = "application/octet-stream";
    paced.body = archive;
    paced.chunkBytes = 48 * 1024;
    paced.chunkInterval = 45;
    // Replaces the unpaced response set by serve. The feed stays right, since the length and the
    // signature are those of the same archive.
    server_.set("/u.tar.gz", paced);
    int reports = 0;
    struct Counting : RecordingDriver {
        int* reports;
        void receivedData(std::uint64_t n) override {
            ++*reports;
            RecordingDriver::receivedData(n);
        }
    };
    Counting counting;
    counting.reports = &reports;
    UpdateEngine& engine = makeEngine();
    // makeEngine has attached driver_, so the counting driver must take its place before the check
    // begins.
    engine.setDriver(&counting);
    engine.checkForUpdates();
    ASSERT_TRUE(testing::pumpUntil([&] { return relaunched_ || counting.ended; }, nullptr, 60));
    ASSERT_FALSE(counting.error) << counting.error->detail;
    EXPECT_EQ(counting.received, archive.size());
    // Rules out an engine that reports the whole download in one go at the end.
    EXPECT_GT(reports, 3);
    // A read of every 16 KB published alone would be three reports a chunk; a loaded machine may
    // split a chunk across two frames now and then.
    const int chunks = int(archive.size() / (48 * 1024)) + 1;
    // About 3,000,000 / 49,152 gives 61, so there are 62 chunks, and 62 + 15 = 77 reports are
    // allowed.
    EXPECT_LE(reports, chunks + chunks / 4) << "progress is published at most once a frame";
}

TEST_F(UpdateEngineTest, NoNewerVersionIsUpToDateAndChangesNothing) {
    // "1.26.0" counts as equal to "1.26", and "1.25.9" as older. The text that is no version takes
    // another path with other events, so the loop only makes sure that its cycle ends.
    for (const char* version : {"1.26", "1.25.9", "1.26.0", "not-a-version"}) {
        driver_ = {};
        const std::string before = testing::treeDigest(root_);
        serve(version, testing::makeTarGz(testing::releaseEntries(version)));
        runUserCheck();
        if (std::string(version) == "not-a-version") continue;  // never an update either
        // The wait ends on the flag set by "finished", so "dismissed" has to follow before the
        // wait looks at the flag again.
        EXPECT_EQ(driver_.events, (std::vector<std::string>{"check", "none", "not found", "finished", "dismissed"}))
            << version;
        EXPECT_EQ(testing::treeDigest(root_), before);
    }
}

TEST_F(UpdateEngineTest, TamperedArchiveIsNotVerifiedAndNothingIsUnpacked) {
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27"));
    std::string tampered = archive;
    // Flips one bit and keeps the length, so the length check passes and the signature is what
    // must catch it.
    tampered[tampered.size() / 2] ^= 0x20;
    serve("1.27", tampered, archive);
    expectFailureLeavesRootAsItWas(UpdateErrorKind::notVerified);
}

TEST_F(UpdateEngineTest, ArchiveSignedByAnotherKeyIsNotVerified) {
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27"));
    testing::TestSigningKey other;
    serve("1.27", archive);
    const auto signature = other.sign(archive);
    gchar* encoded = g_base64_encode(signature.data(), signature.size());
    // The archive is intact and its length is right; the key that made the signature is the one
    // thing wrong in this feed.
    serveFeed({{"version", "1.27"}, {"url", server_.url("/u.tar.gz")}, {"length", archive.size()}, {"signature", encoded}});
    g_free(encoded);
    expectFailureLeavesRootAsItWas(UpdateErrorKind::notVerified);
}

TEST(UpdateFeed, AVersionThatDoesNotParseIsUnreadableInformation) {
    for (const char* version : {"", "abc", "1..2", "v1.27"}) {
        // An information-only feed needs no address, length or signature, so the version is the
        // one thing that can fail. The last line of the test shows that the same shape with a good
        // version is accepted.
        const nlohmann::json feed = {{"version", version}, {"informationOnly", true}};
        const ParsedFeed parsed = parseUpdateFeed(feed.dump());
        EXPECT_FALSE(parsed.item) << version;
        EXPECT_EQ(parsed.error.kind, UpdateErrorKind::badFeed) << version;
    }
    EXPECT_TRUE(parseUpdateFeed(R"({"version": "1.27", "informationOnly": true})").item);
}

TEST_F(UpdateEngineTest, DownloadOfAnyOtherLengthThanTheFeedsFails) {
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27"));
    struct Case {
        const char* name;
        std::string served;
    } cases[] = {{"one byte fewer", archive.substr(0, archive.size() - 1)}, {"one byte more", archive + "x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = {};
        // The signature and the length are those of the full archive; the served bytes alone
        // differ. The signature would fail as well, so expecting `incomplete` shows that the
        // length is judged first.
        serve("1.27", c.served, archive, archive.size());
        expectFailureLeavesRootAsItWas(UpdateErrorKind::incomplete);
    }
}

TEST_F(UpdateEngineTest, HostileEntriesAreRefusedBeforeAnythingLandsOutsideStaging) {
    struct Case {
        const char* name;
        ArchiveEntry entry;
    } cases[] = {
        {"parent path", {"../../escaped", "x"}},
        {"absolute path", {(base_ / "absolute").string(), "x"}},
        {"escaping symlink", {"share/out", "", AE_IFLNK, 0777, "../../../outside"}},
        {"absolute symlink", {"share/abs", "", AE_IFLNK, 0777, "/etc/passwd"}},
        {"hard link", {"share/hard", "", AE_IFREG, 0644, "", "velra"}},
        {"device", {"share/null", "", AE_IFCHR, 0666}},
        {"fifo", {"share/fifo", "", AE_IFIFO, 0644}},
        {"set-uid file", {"share/suid", "x", AE_IFREG, 04755}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = {};
        // The archive is signed with the right key, so verification passes and the unpacking
        // itself has to refuse the entry.
        serve("1.27", testing::makeTarGz(testing::releaseEntries("1.27", {c.entry})));
        expectFailureLeavesRootAsItWas(UpdateErrorKind::damaged);
        // The digest covers the install root alone, so places beside it are looked at separately.
        EXPECT_FALSE(fs::exists(base_ / "escaped"));
        EXPECT_FALSE(fs::exists(base_ / "absolute"));
    }
}

TEST_F(UpdateEngineTest, ArchiveWhoseManifestDoesNotNameTheOfferedVersionIsRefused) {
    // An old signed release offered as newer, and releases without a manifest or executable.
    const std::vector<std::pair<const char*, std::vector<ArchiveEntry>>> cases = {
        {"downgrade", testing::releaseEntries("1.25")},
        {"other version", testing::releaseEntries("1.28")},
        {"no manifest", {{"velra", "x", AE_IFREG, 0755}}},
        {"no executable", {{"velra-update.json", R"({"version": "1.27"})"}}},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        driver_ = {};
        // These archives are signed correctly too. The signature does not cover the version named
        // in the feed, so without the manifest check an older signed release could be offered as
        // 1.27.
        serve("1.27", testing::makeTarGz(entries));
        expectFailureLeavesRootAsItWas(UpdateErrorKind::damaged);
    }
}

TEST_F(UpdateEngineTest, FullDiskWhileDownloadingOrUnpackingFailsAsDiskFull) {
    serve("1.27", testing::makeTarGz(testing::releaseEntries("1.27")));
    // The first write is the download's, the later ones the unpacking's.
    for (int failAt : {1, 3}) {
        SCOPED_TRACE(failAt);
        driver_ = {};
        int writes = 0;
        // The counter starts at 0 for each case. With failAt 3 the calls give 0, 0 and then
        // ENOSPC. The first failure leaves no archive behind, so the second case downloads again
        // and its first write is once more the download's.
        injectWriteError_ = [&writes, failAt] { return ++writes == failAt ? ENOSPC : 0; };
        expectFailureLeavesRootAsItWas(UpdateErrorKind::diskFull);
        EXPECT_EQ(driver_.error->message(), "There is not enough disk space to install the update.");
    }
}

TEST_F(UpdateEngineTest, AddressesOffLoopbackMustBeHttps) {
    // A plain-http download address off loopback is never fetched.
    serveFeed({{"version", "1.27"}, {"url", "http://updates.example.invalid/u.tar.gz"}, {"length", 10},
               {"signature", std::string(88, 'A')}});
    // This kind tells an address that was refused from a connection that failed.
    expectFailureLeavesRootAsItWas(UpdateErrorKind::insecureAddress);

    // A plain-http feed off loopback: no checks at all.
    UpdateEngineConfiguration config;
    // The feeds of the other tests are plain http as well and are accepted, so the scheme and the
    // host decide together.
    config.feedURL = "http://updates.example.invalid/feed.json";
    auto engine = makeFeedUpdateEngine(std::move(config));
    engine->setDriver(&driver_);
    engine->start();
    EXPECT_FALSE(engine->canCheckForUpdates().get());
}

TEST_F(UpdateEngineTest, KeptArchiveAndCompleteStagingAreReusedByTheNextCycle) {
    const std::string archive = testing::makeTarGz(testing::releaseEntries("1.27"));
    serve("1.27", archive);
    // A verified archive kept from before: offered as downloaded and verified again, not fetched.
    testing::writeFile(cache_ / "1.27.archive", archive);
    runUserCheck();
    EXPECT_EQ(driver_.stage, UpdateStage::downloaded);
    // The stage alone could be a wrong label; no request for the archive proves that the kept file
    // was used.
    EXPECT_EQ(server_.hits("/u.tar.gz"), 0);
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.27");

    // A complete staging of 1.28: offered as ready to install.
    fs::remove(root_ / "current");
    fs::create_symlink("versions/1.26", root_ / "current");
    // Writes the regular files only, which is enough here for the staging to count as complete;
    // writeFile creates the `share` folder on the way.
    for (const auto& e : testing::releaseEntries("1.28"))
        if (e.type == AE_IFREG) testing::writeFile(root_ / "staging" / "1.28" / e.path, e.content, fs::perms(e.perm));
    // The served archive holds 1.27, so unpacking it for 1.28 would fail the manifest check.
    // Success therefore means that the staging was used.
    serve("1.28", archive);
    driver_ = {};
    relaunched_.reset();
    runUserCheck();
    EXPECT_EQ(driver_.stage, UpdateStage::installing);
    // There is no "ready" report: the reply handed over with the find is already the one that
    // installs.
    EXPECT_EQ(driver_.events, (std::vector<std::string>{"check", "valid 1.28", "found", "installing"}));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.28");
}

TEST_F(UpdateEngineTest, InformationCheckReportsOnlyThroughTheDelegateAndCopiesThatCannotInstallAreInformationOnly) {
    serve("1.27", testing::makeTarGz(testing::releaseEntries("1.27")));
    makeEngine().checkForUpdateInformation();
    ASSERT_TRUE(testing::pumpUntil([&] { return driver_.ended; }, nullptr, 30));
    // There is no "check" or "found" here, since those reports belong to a user's cycle.
    EXPECT_EQ(driver_.events, (std::vector<std::string>{"valid 1.27", "finished"}));

    // No install root (a build tree, a system package): the update is information-only.
    UpdateEngineConfiguration config;
    config.feedURL = server_.url("/feed.json");
    config.currentVersion = "1.26";
    config.publicKey = key_.publicKey;
    // installRoot is left unset, and that is what makes the item information-only.
    config.downloadFolder = cache_;
    engine_ = makeFeedUpdateEngine(std::move(config));
    driver_ = {};
    engine_->setDriver(&driver_);
    ASSERT_FALSE(engine_->start());
    engine_->checkForUpdates();
    // Waits for the find and not for the end, because the driver leaves an information-only item
    // unanswered.
    ASSERT_TRUE(testing::pumpUntil([&] { return driver_.found.has_value(); }, nullptr, 30));
    EXPECT_TRUE(driver_.found->informationOnly);
    EXPECT_EQ(server_.hits("/u.tar.gz"), 0);
}

TEST_F(UpdateEngineTest, LeftoversOfAKilledUpdateAreRemovedAtStart) {
    // The three leftovers are a half-unpacked staging folder, a temporary link that never replaced
    // `current`, and a partial download.
    testing::writeFile(root_ / "staging" / "1.27.tmp-abc123" / "velra", "half");
    fs::create_symlink("versions/1.27", root_ / ".current-dead");
    testing::writeFile(cache_ / "1.27.part", "half");
    serveFeed({{"version", "1.26"}});
    makeEngine();
    // No check is made here: starting the engine sets off the removal, which may finish after
    // start has returned.
    ASSERT_TRUE(testing::pumpUntil([&] { return !fs::exists(root_ / "staging") && !fs::exists(cache_ / "1.27.part"); },
                                   nullptr, 20));
    // Looks at the link itself. Its target does not exist, so fs::exists would be false even if
    // the link were still there.
    EXPECT_FALSE(fs::is_symlink(root_ / ".current-dead"));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.26");
}

TEST(UpdateEntryChecks, PathsAndSymlinkTargets) {
    // An accepted path comes back normalised: the leading "./", the doubled slash and the trailing
    // slash are gone.
    EXPECT_EQ(safeEntryPath("./a//b/"), "a/b");
    for (const char* bad : {"", "/", "/etc/x", "a/../../b", "..", "./.."}) EXPECT_FALSE(safeEntryPath(bad)) << bad;
    // The explicit length of 10 keeps the part after the null character. Without it the view would
    // end at "a", which is a good path.
    EXPECT_FALSE(safeEntryPath(std::string_view("a\0/../../b", 10)));
    // A target is resolved from the folder of its link. From a/l, "../b" is b at the top and still
    // inside, while "../../b" is one level above. "x/../../.." goes into x, back to a, to the top
    // and then out.
    struct Case {
        const char* path;
        const char* target;
        bool inside;
    } cases[] = {{"a/l", "b", true},          {"a/l", "../b", true},   {"a/l", "../../b", false},
                 {"l", "..", false},          {"a/b/l", "../../x", true}, {"a/l", "/x", false},
                 {"a/l", "x/../../..", false}, {"a/l", "", false}};
    for (const auto& c : cases) EXPECT_EQ(symlinkStaysInside(c.path, c.target), c.inside) << c.path << " -> " << c.target;
}

}  // namespace
}  // namespace velra::updates
