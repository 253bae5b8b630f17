/*
 * Checks the permission snapshot's JSON form, the child process that reports it, and the tracker's
 * polling that starts such children. Shell scripts written into the test home play the child,
 * while a fake backend supplies the in-process values. Two kinds of time are at work: the children
 * run in real time, but the probe's timeout and the gaps between attempts follow the virtual
 * clock. Tests therefore pump the main loop for the one and advance the clock for the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "capture/PermissionPreflight.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraPermissionSnapshot.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra {

using velra::testing::pumpUntil;

namespace fs = std::filesystem;

TEST(VelraPermissionSnapshot, JsonBytesAreCompactOrderedWithoutNewline) {
    EXPECT_EQ((VelraPermissionSnapshot{true, false}).toJSON(), R"({"screen":true,"input":false})");
    EXPECT_EQ((VelraPermissionSnapshot{false, true}).toJSON(), R"({"screen":false,"input":true})");
}

// Strict about the two values, not about the rest: key order is free and extra keys are ignored,
// but both keys must be present and be JSON booleans. A 1, a 0 or a quoted "true" rejects the
// whole snapshot rather than one field.
TEST(VelraPermissionSnapshot, DecodingIsStrict) {
    struct Case {
        const char* json;
        std::optional<VelraPermissionSnapshot> expected;
    };
    const Case cases[] = {
        {R"({"screen":true,"input":true})", VelraPermissionSnapshot{true, true}},
        {R"({"input":false,"screen":true})", VelraPermissionSnapshot{true, false}},
        {R"({"screen":true,"input":false,"extra":1})", VelraPermissionSnapshot{true, false}},
        {R"({"screen":"true","input":false})", std::nullopt},
        {R"({"screen":true})", std::nullopt},
        {R"({"screen":1,"input":0})", std::nullopt},
        {R"([true,false])", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VelraPermissionSnapshot::fromJSON(c.json), c.expected) << c.json;
}

namespace {

// A stand-in executable: a shell script that logs each start and answers as told.
fs::path makeProbeScript(const std::string& name, const std::string& body) {
    const fs::path path = velra::testing::testHome() / name;
    // The start is logged before the body runs, so a child that fails or hangs still counts. The
    // log is appended to, so each test needs a script name of its own. The temporary stream closes
    // at the end of this statement, which matters because Linux refuses to execute a file still
    // open for writing.
    std::ofstream(path) << "#!/bin/sh\necho started >> \"" << (velra::testing::testHome() / (name + ".log")).string()
                        << "\"\n"
                        << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A script that never started has no log; the first read then fails and the count is 0.
int startsOf(const std::string& name) {
    std::ifstream in(velra::testing::testHome() / (name + ".log"));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

struct FakeBackend : PermissionBackend {
    bool screen = true, input = true;
    bool screenCaptureAccess() override { return screen; }
    bool listenEventAccess() override { return input; }
};

struct ProbeTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    FakeBackend backend;
    // The backend and the probe executable are set for the whole process, so the destructor puts
    // both back; otherwise the next test would use a pointer into a fixture that is gone.
    ProbeTest() { setPermissionBackendForTesting(&backend); }
    ~ProbeTest() override {
        setPermissionBackendForTesting(nullptr);
        resetPermissionProbeExecutableForTesting();
    }

    // The outer optional tells whether the callback came at all, the inner one whether it brought
    // a usable snapshot. That is why the tests assert on the result first and then look at what it
    // holds.
    std::optional<std::optional<VelraPermissionSnapshot>> probe(const fs::path& exe) {
        std::optional<std::optional<VelraPermissionSnapshot>> result;
        launchPermissionStatusProbe(exe.string(), [&](auto r) { result = r; });
        pumpUntil([&] { return result.has_value(); }, &clock);
        return result;
    }
};

}  // namespace

TEST_F(ProbeTest, ReadsTheChildsAnswer) {
    auto r = probe(makeProbeScript("good", R"(printf '{"screen":true,"input":false}')"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (VelraPermissionSnapshot{true, false}));
}

TEST_F(ProbeTest, NonZeroExitMissingExecutableAndGarbageGiveNone) {
    // The output is a valid snapshot, so only the exit status of 3 can be what turns the answer
    // into none.
    auto failing = probe(makeProbeScript("failing", R"(printf '{"screen":true,"input":true}'; exit 3)"));
    ASSERT_TRUE(failing);
    EXPECT_FALSE(*failing);
    auto garbage = probe(makeProbeScript("garbage", R"(printf 'screen=true')"));
    ASSERT_TRUE(garbage);
    EXPECT_FALSE(*garbage);
    auto missing = probe(velra::testing::testHome() / "does-not-exist");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST_F(ProbeTest, AChildThatNeverAnswersIsTerminatedAfterThreeSeconds) {
    // With exec the shell becomes the sleep itself, so ending the child leaves no separate sleep
    // process behind.
    const auto exe = makeProbeScript("hang", "exec sleep 60");
    std::optional<std::optional<VelraPermissionSnapshot>> result;
    launchPermissionStatusProbe(exe.string(), [&](auto r) { result = r; });
    // Real time for the child to start; the virtual clock stands still meanwhile. The advances
    // then add up to 2.9 + 0.1 = 3.0 s, the moment the timeout falls due.
    velra::testing::pumpFor(0.3);
    clock.advance(2.9);
    velra::testing::pumpFor(0.2);
    EXPECT_FALSE(result) << "still waiting before 3.0 s";
    clock.advance(0.1);
    // Ending the child and collecting its exit again takes real time, so the result is awaited and
    // not expected straight after the advance.
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, &clock, 5));
    EXPECT_FALSE(*result);
}

TEST_F(ProbeTest, TheRealExecutableAnswersInPermissionStatusMode) {
    const char* exe = std::getenv("VELRA_EXECUTABLE");
    if (!exe) GTEST_SKIP() << "VELRA_EXECUTABLE is set by ctest";
    auto r = probe(exe);
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);  // decodes, whatever the display allows
}

TEST_F(ProbeTest, PollingEndsAfterOneChildWhenBothAreGranted) {
    setPermissionProbeExecutableForTesting(makeProbeScript("both", R"(printf '{"screen":true,"input":true}')").string());
    // The in-process values say no while the child says yes, so the granted values seen below can
    // only come from the child.
    backend.screen = backend.input = false;
    SystemScreenshotSessionTracker tracker;
    tracker.startPermissionStatusPolling();
    ASSERT_TRUE(pumpUntil([&] { return !tracker.isPollingPermissionStatus(); }, &clock));
    EXPECT_EQ(startsOf("both"), 1);
    // The child's answer wins over the in-process values, also on later refreshes.
    EXPECT_TRUE(tracker.screenRecordingGranted.get());
    EXPECT_TRUE(tracker.inputMonitoringGranted.get());
    // Reads the permissions again while the backend still answers false; the child's verified
    // answer must not be overwritten.
    tracker.refreshPermissionStatus();
    EXPECT_TRUE(tracker.screenRecordingGranted.get());
}

TEST_F(ProbeTest, PollingMakesEightAttemptsOneSecondApartWithoutAnAnswer) {
    // With no executable there is no child to ask, so each attempt has only the backend's values.
    // Input stays false, so the poll has no reason to end early.
    setPermissionProbeExecutableForTesting(std::nullopt);
    backend.screen = true;
    backend.input = false;
    SystemScreenshotSessionTracker tracker;
    int publications = 0;
    // Counts attempts: each one publishes the value even though it stays false throughout.
    tracker.inputMonitoringGranted.observe([&](bool) { ++publications; });
    tracker.startPermissionStatusPolling();
    clock.runDue();
    clock.runDue();
    EXPECT_EQ(publications, 1);
    // The first attempt has already happened, so seven rounds make eight. In round 1 the count is
    // still 1 at 0.99 s and becomes 2 at 1.00 s; in round 7 it goes from 7 to 8.
    for (int i = 1; i < 8; ++i) {
        clock.advance(0.99);
        EXPECT_EQ(publications, i);
        clock.advance(0.01);
        clock.runDue();
        EXPECT_EQ(publications, i + 1);
    }
    clock.advance(10);
    EXPECT_EQ(publications, 8);
    EXPECT_FALSE(tracker.isPollingPermissionStatus());
    EXPECT_FALSE(tracker.verifiedPermissionSnapshot);
}

TEST_F(ProbeTest, RestartingPollingDiscardsTheOldPollsLateAnswer) {
    const auto slow = makeProbeScript("slow", R"(sleep 0.5; printf '{"screen":false,"input":false}')");
    setPermissionProbeExecutableForTesting(slow.string());
    SystemScreenshotSessionTracker tracker;
    tracker.startPermissionStatusPolling();
    clock.runDue();
    // Waits until the first child is really running. Restarting earlier could replace the poll
    // before it launched anything, and there would be no late answer to discard.
    ASSERT_TRUE(pumpUntil([&] { return startsOf("slow") == 1; }, &clock));
    setPermissionProbeExecutableForTesting(makeProbeScript("fast", R"(printf '{"screen":true,"input":true}')").string());
    tracker.startPermissionStatusPolling();
    ASSERT_TRUE(pumpUntil([&] { return !tracker.isPollingPermissionStatus(); }, &clock));
    velra::testing::pumpFor(0.8);  // the first child answers now: ignored
    ASSERT_TRUE(tracker.verifiedPermissionSnapshot);
    // Had the slow child's answer been taken, both fields would be false here.
    EXPECT_EQ(*tracker.verifiedPermissionSnapshot, (VelraPermissionSnapshot{true, true}));
    EXPECT_TRUE(tracker.screenRecordingGranted.get());
}

TEST_F(ProbeTest, DestroyingTheTrackerDuringAPollIsSafe) {
    setPermissionProbeExecutableForTesting(makeProbeScript("slow2", "sleep 0.3; exit 1").string());
    {
        SystemScreenshotSessionTracker tracker;
        tracker.startPermissionStatusPolling();
        clock.runDue();
        tracker.startPermissionStatusPolling();  // the first poll runs on without a handle
        clock.runDue();
    }
    // The children sleep 0.3 s, so they exit within this wait, after the tracker is gone. The
    // advance by 5 s then passes the probe timeout and the gap between attempts, so any callback
    // left over would run now.
    velra::testing::pumpFor(0.6);
    clock.advance(5);
    SUCCEED();
}

TEST_F(ProbeTest, APollReplacedBeforeItStartedDoesNotOutliveItsTracker) {
    // Without an executable no child is involved, and the clock is not run inside the block, so
    // neither poll has taken a step when the tracker is destroyed.
    setPermissionProbeExecutableForTesting(std::nullopt);
    {
        SystemScreenshotSessionTracker tracker;
        tracker.startPermissionStatusPolling();
        tracker.startPermissionStatusPolling();  // the first has not run a step yet
    }
    clock.advance(10);  // the orphaned poll starts now and must find its tracker gone
    SUCCEED();
}

}  // namespace velra
