// Permission set-up: the launch-time defaults, the Allow action with its request, watcher and
// settings, the re-check after the user comes back, and the two relaunch scripts.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture/PermissionRelaunch.h"
#include "capture/PermissionSetup.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraPermissionSnapshot.h"
#include "capture_fakes.h"
#include "core/UserDefaults.h"
#include "support/MainLoop.h"
#include "support/ScribbledObject.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace fs = std::filesystem;

// The whole texts are pinned because the arguments are positional: $1 is the process to wait for,
// $2 the executable to start and, for the watcher alone, $3 the marker file. Changing their order
// in a script means changing its caller too.
TEST(PermissionRelaunchScripts, TextsAsPassedToTheShell) {
    // The loop sleeps 0.25 s a pass and breaks at n = 1200, so it watches for at most 300 s. After
    // that break the process is still alive, the second condition fails, nothing is started and
    // the marker is just deleted. The marker is tested again after the loop because its removal
    // also ends the loop.
    EXPECT_STREQ(
        kPermissionWatcherScript,
        R"(n=0; while [ -f "$3" ] && kill -0 "$1" 2>/dev/null; do sleep 0.25; n=$((n+1)); [ "$n" -lt 1200 ] || )"
        R"(break; done; if [ -f "$3" ] && ! kill -0 "$1" 2>/dev/null; then /usr/bin/setsid -f "$2"; fi; )"
        R"(/bin/rm -f "$3")");
    // This one has no marker and no time limit: it waits for as long as the process lives, looking
    // every 0.05 s, and then starts the executable whatever else has happened.
    EXPECT_STREQ(kPermissionRestartScript,
                 R"(while kill -0 "$1" 2>/dev/null; do sleep 0.05; done; /usr/bin/setsid -f "$2")");
    EXPECT_STREQ(kPermissionWatcherName, "velra-privacy-relaunch");
    EXPECT_STREQ(kPermissionRestartName, "velra-permission-relaunch");
}

// Each row writes the stored flags, runs one refresh and compares what is stored afterwards. An
// empty optional stands for a key that is absent, which is a different result from a stored false.
TEST(RefreshPermissionSetupState, Table) {
    struct Case {
        const char* name;
        bool enteredHome, screen, input;
        std::optional<bool> pendingBefore;
        std::optional<bool> completed, pendingAfter;
    };
    // In the first row both permissions are granted, yet nothing is written because home was not
    // entered. In the others "completed" becomes screen && input, and a pending restart ends as
    // false only if the key existed: true becomes false, absent stays absent.
    const Case cases[] = {
        {"not home yet: nothing changes", false, true, true, true, std::nullopt, true},
        {"both granted", true, true, true, std::nullopt, true, std::nullopt},
        {"restart pending is cleared", true, true, true, true, true, false},
        {"input missing", true, true, false, false, false, false},
        {"screen missing", true, false, true, std::nullopt, false, std::nullopt},
    };
    SwitchablePermissions permissions;
    setPermissionBackendForTesting(&permissions);
    for (const auto& c : cases) {
        // The keys are cleared for each row, or a value written by the row before could pass for
        // this row's result where an absent key is expected.
        UserDefaults::resetStandardForTesting();
        auto& d = UserDefaults::standard();
        for (const char* k : {"velra.permissionSetupCompleted", "velra.permissionRestartPending", "velra.didEnterHome"})
            d.remove(k);
        d.setBool("velra.didEnterHome", c.enteredHome);
        if (c.pendingBefore) d.setBool("velra.permissionRestartPending", *c.pendingBefore);
        permissions.screen = c.screen;
        permissions.input = c.input;
        permissions.inputReads = 0;
        refreshPermissionSetupState();
        EXPECT_EQ(d.boolValue("velra.permissionSetupCompleted"), c.completed) << c.name;
        EXPECT_EQ(d.boolValue("velra.permissionRestartPending"), c.pendingAfter) << c.name;
        // The "screen missing" row has input granted, so a result of false alone would not show
        // the order of the questions; the read counter, set to zero for each row, does.
        if (!c.screen) {
            EXPECT_EQ(permissions.inputReads, 0) << "input is only asked once screen is granted";
        }
    }
    // The backend is held by pointer and the fake is a local of this test, so it has to be taken
    // out before the function returns.
    setPermissionBackendForTesting(nullptr);
}

namespace {

// Runs the real flow and tracker on a virtual clock, with fakes for the permissions and the
// settings opener. A test sets the fake permissions, puts a kind into `sheet`, calls the flow and
// reads the effects from `sheet`, `opened`, the tracker and the relaunch marker. The clock is
// declared before the scope that installs it, so it is destroyed after it.
struct FlowTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    SwitchablePermissions permissions;
    std::vector<PermissionSetupKind> opened;
    bool settingsExist = true;
    Observable<std::optional<PermissionSetupKind>> sheet;
    std::unique_ptr<SystemScreenshotSessionTracker> tracker;
    std::unique_ptr<PermissionSetupFlow> flow;

    FlowTest() {
        // The watcher's own paths: a grant that needs a restart.
        permissions.grantsNeedRelaunch = true;
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);  // polls get no answers
        setRelaunchExecutableForTesting("/bin/true");          // a watcher never reopens this test
        // The opener records each kind it is asked for and answers with settingsExist, so a test
        // can play a desktop without a settings panel. It captures this fixture and must be
        // removed in the destructor.
        setPrivacySettingsOpenerForTesting([this](PermissionSetupKind k) {
            opened.push_back(k);
            return settingsExist;
        });
        tracker = std::make_unique<SystemScreenshotSessionTracker>(std::make_shared<FakeScreen>(), nullptr);
        flow = std::make_unique<PermissionSetupFlow>(*tracker, sheet);
    }
    // The flow goes first because it was built on the tracker and the sheet. Removing the marker
    // lets a watcher still running from the test end at its next look, about 0.25 s later. The
    // hooks come last, when neither object can call them any more.
    ~FlowTest() override {
        flow.reset();
        tracker.reset();
        removePermissionRelaunchMarker();
        setPrivacySettingsOpenerForTesting(nullptr);
        setRelaunchExecutableForTesting(std::nullopt);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }
    // Both halves are needed: becoming active starts a re-check only if the application was left
    // after Allow had noted a candidate.
    void leaveAndComeBack() {
        flow->handleAppDidResignActive();
        flow->handleAppDidBecomeActive();
    }
};

}  // namespace

TEST_F(FlowTest, AllowWhenAlreadyGrantedOnlyRefreshesAndCloses) {
    int publications = 0;
    tracker->screenRecordingGranted.observe([&](bool) { ++publications; });
    sheet = PermissionSetupKind::screenCapture;
    flow->allowPermission();
    EXPECT_EQ(publications, 1);
    EXPECT_FALSE(sheet.get());
    EXPECT_FALSE(flow->permissionSettingsReturnCandidate);
    EXPECT_FALSE(permissionRelaunchMarkerURL()) << "no watcher";
    EXPECT_TRUE(opened.empty()) << "no settings";
    EXPECT_FALSE(tracker->isPollingPermissionStatus());
}

// The sheet's value tells the flow which permission to ask for, so with no sheet there is no kind
// to request, to remember or to open settings for.
TEST_F(FlowTest, AllowWithoutASheetDoesNothing) {
    flow->allowPermission();
    EXPECT_FALSE(flow->permissionSettingsReturnCandidate);
    EXPECT_TRUE(opened.empty());
}

TEST_F(FlowTest, AllowRefusedOpensSettingsAndLeavesTheWatcher) {
    permissions.screen = false;
    sheet = PermissionSetupKind::screenCapture;
    flow->allowPermission();
    EXPECT_EQ(opened, std::vector<PermissionSetupKind>{PermissionSetupKind::screenCapture});
    EXPECT_STREQ(privacySettingsAnchor(PermissionSetupKind::screenCapture), "Privacy_ScreenCapture");
    EXPECT_EQ(sheet.get(), PermissionSetupKind::screenCapture) << "the sheet stays open";
    EXPECT_EQ(flow->permissionSettingsReturnCandidate, PermissionSetupKind::screenCapture);
    ASSERT_TRUE(permissionRelaunchMarkerURL());
    // Copied now, because arming again below changes what permissionRelaunchMarkerURL() returns
    // and the old file still has to be checked.
    const fs::path marker = *permissionRelaunchMarkerURL();
    EXPECT_TRUE(fs::exists(marker));
    // rfind from position 0 is a test for the prefix. "velra-permission-" is 17 characters long,
    // so substr(17) is the rest of the name, which must parse as a UUID.
    EXPECT_EQ(marker.filename().string().rfind("velra-permission-", 0), 0u);
    EXPECT_TRUE(Uuid::parse(marker.filename().string().substr(17)));
    EXPECT_TRUE(tracker->isPollingPermissionStatus());
    // No settings panel grants screen reading or RECORD: the sheet says what is missing anyway.
    EXPECT_EQ(flow->missingPermissionHelp.get(), missingPermissionExplanation(PermissionSetupKind::screenCapture));

    // Arming again replaces the marker; the first watcher then ends without reopening anything.
    sheet = PermissionSetupKind::inputMonitoring;
    permissions.input = false;
    flow->allowPermission();
    ASSERT_TRUE(permissionRelaunchMarkerURL());
    // With its file gone the first watcher fails its marker test and ends, so two refused requests
    // in a row leave one watcher that can still reopen Velra.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(*permissionRelaunchMarkerURL()));
    EXPECT_STREQ(privacySettingsAnchor(PermissionSetupKind::inputMonitoring), "Privacy_ListenEvent");
}

TEST_F(FlowTest, WhereAGrantNeedsNoRestartAllowArmsNoWatcher) {
    // The display's capabilities are read afresh at every check: nothing ever restarts Velra for them.
    for (auto kind : {PermissionSetupKind::screenCapture, PermissionSetupKind::inputMonitoring})
        EXPECT_FALSE(systemPermissionBackend().grantTakesEffectAfterRelaunch(kind));
    // Turns off what the fixture had turned on. The refusals below then take the same path as
    // before, with the sheet and its explanation staying, except that no marker appears.
    permissions.grantsNeedRelaunch = false;
    permissions.screen = permissions.input = false;
    for (auto kind : {PermissionSetupKind::screenCapture, PermissionSetupKind::inputMonitoring}) {
        sheet = kind;
        flow->allowPermission();
        EXPECT_FALSE(permissionRelaunchMarkerURL());
        EXPECT_EQ(sheet.get(), kind) << "still refused: the sheet stays with its explanation";
        EXPECT_EQ(flow->missingPermissionHelp.get(), missingPermissionExplanation(kind));
    }
    // A refused Allow leaves the tracker polling for a grant, so the test stops it before the
    // fixture is taken down.
    tracker->cancelPermissionStatusPolling();
}

// An armed watcher is disarmed by the application's shutdown: a quit is never followed by a relaunch.
TEST_F(FlowTest, AQuitTakesTheMarkerWithIt) {
    // G_APPLICATION_NON_UNIQUE keeps the activation in this process instead of handing it to an
    // instance already registered under the same id.
    GApplication* app = g_application_new("com.lomex.velra.relaunchtest", G_APPLICATION_NON_UNIQUE);
    std::optional<fs::path> armed;
    // The signal handler has to be a plain function pointer and so can capture nothing; the
    // fixture and the result reach it through this struct, which outlives the run.
    struct Run {
        FlowTest* test;
        std::optional<fs::path>* armed;
    } run{this, &armed};
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                         auto* r = static_cast<Run*>(data);
                         r->test->permissions.screen = false;
                         r->test->sheet = PermissionSetupKind::screenCapture;
                         r->test->flow->allowPermission();
                         *r->armed = permissionRelaunchMarkerURL();
                         // This only asks the main loop to stop. The shutdown signal is emitted
                         // before g_application_run returns, so the marker must be gone by the
                         // checks after it.
                         g_application_quit(a);
                     }),
                     &run);
    g_application_run(app, 0, nullptr);
    g_object_unref(app);
    // Shows that activation ran and a watcher was armed; without it the absence of a marker below
    // would prove nothing.
    ASSERT_TRUE(armed);
    EXPECT_FALSE(fs::exists(*armed));
    EXPECT_FALSE(permissionRelaunchMarkerURL());
    tracker->cancelPermissionStatusPolling();
}

TEST_F(FlowTest, WithoutSettingsTheSheetExplainsWhatIsMissing) {
    settingsExist = false;
    permissions.input = false;
    sheet = PermissionSetupKind::inputMonitoring;
    flow->allowPermission();
    EXPECT_EQ(flow->missingPermissionHelp.get(), missingPermissionExplanation(PermissionSetupKind::inputMonitoring));
    EXPECT_FALSE(flow->missingPermissionHelp.get().empty());
    // Nothing calls the flow here: changing the observed sheet is enough to clear the explanation.
    sheet = std::nullopt;
    EXPECT_TRUE(flow->missingPermissionHelp.get().empty()) << "the explanation goes with its sheet";
}

TEST_F(FlowTest, TheRecheckClosesTheSheetOnceTheFlagTurnsTrue) {
    permissions.input = false;
    sheet = PermissionSetupKind::inputMonitoring;
    flow->allowPermission();
    const fs::path marker = *permissionRelaunchMarkerURL();

    // Back without having left: no re-check.
    flow->handleAppDidBecomeActive();
    EXPECT_FALSE(flow->isRecognizingPermission());

    leaveAndComeBack();
    EXPECT_TRUE(flow->isRecognizingPermission());
    clock.advance(1.0);  // two checks: still refused
    EXPECT_EQ(sheet.get(), PermissionSetupKind::inputMonitoring);
    permissions.input = true;
    // The probe is switched off in this fixture, so the polls bring no news. The test has the
    // tracker read the fake again, and the re-check due half a second later finds the grant.
    tracker->refreshPermissionStatus();
    clock.advance(0.5);
    EXPECT_FALSE(sheet.get());
    EXPECT_FALSE(flow->permissionSettingsReturnCandidate);
    EXPECT_FALSE(flow->permissionSettingsDidDeactivateVelra);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(permissionRelaunchMarkerURL());
    EXPECT_FALSE(flow->isRecognizingPermission());
    tracker->cancelPermissionStatusPolling();
}

// The candidate is the screen permission while the sheet now shows input. The grant must finish
// the re-check and clear the candidate, but closing the sheet depends on its kind matching the
// candidate.
TEST_F(FlowTest, TheRecheckLeavesASheetOfTheOtherKindOpen) {
    permissions.screen = false;
    sheet = PermissionSetupKind::screenCapture;
    flow->allowPermission();
    leaveAndComeBack();
    sheet = PermissionSetupKind::inputMonitoring;  // the home moved on to the other permission
    permissions.screen = true;
    tracker->refreshPermissionStatus();
    clock.advance(0.5);
    EXPECT_EQ(sheet.get(), PermissionSetupKind::inputMonitoring);
    EXPECT_FALSE(flow->permissionSettingsReturnCandidate);
    tracker->cancelPermissionStatusPolling();
}

TEST_F(FlowTest, TwentyChecksHalfASecondApartThenTheCandidateStays) {
    permissions.screen = false;
    sheet = PermissionSetupKind::screenCapture;
    flow->allowPermission();
    leaveAndComeBack();
    // Checks fall at 0.5 s, 1.0 s and so on, so 19 have run by 9.9 s and the last, 20 x 0.5 s, is
    // still to come.
    clock.advance(9.9);
    EXPECT_TRUE(flow->isRecognizingPermission()) << "check 20 is due at 10 s";
    clock.advance(0.1);
    EXPECT_FALSE(flow->isRecognizingPermission());
    // The candidate and the deactivated flag both survive the last check, which is why the next
    // activation can start another round without the application being left again.
    EXPECT_EQ(flow->permissionSettingsReturnCandidate, PermissionSetupKind::screenCapture);
    EXPECT_TRUE(flow->permissionSettingsDidDeactivateVelra);
    EXPECT_EQ(sheet.get(), PermissionSetupKind::screenCapture);
    // The next return starts a new re-check.
    flow->handleAppDidBecomeActive();
    EXPECT_TRUE(flow->isRecognizingPermission());
    flow->resetForAccountChange();
    clock.advance(1);
    EXPECT_FALSE(flow->isRecognizingPermission());
    EXPECT_FALSE(flow->permissionSettingsReturnCandidate);
    tracker->cancelPermissionStatusPolling();
}

TEST_F(FlowTest, AChildReportingBothPermissionsRemovesTheRelaunchMarker) {
    permissions.screen = false;
    sheet = PermissionSetupKind::screenCapture;
    flow->allowPermission();
    ASSERT_TRUE(permissionRelaunchMarkerURL());
    const fs::path marker = *permissionRelaunchMarkerURL();
    // The user granted it in the settings: a fresh copy of Velra says so.
    const fs::path probe = velra::testing::testHome() / "probe.sh";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before anything starts it.
    std::ofstream(probe) << "#!/bin/sh\nprintf '{\"screen\":true,\"input\":true}'\n";
    fs::permissions(probe, fs::perms::owner_all);
    setPermissionProbeExecutableForTesting(probe.string());
    tracker->startPermissionStatusPolling();
    ASSERT_TRUE(pumpUntil([&] { return !tracker->isPollingPermissionStatus(); }, &clock));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(permissionRelaunchMarkerURL());
    // The fake backend still says the screen is refused, so this true can only have come from the
    // child's answer.
    EXPECT_TRUE(tracker->screenRecordingGranted.get());
}

// ---- The scripts, run for real against a process of the test's own ----

namespace {

// A real process for the scripts to wait on. It is killed by end() or by the destructor, and
// sleeps just 30 s, so it goes away by itself even if the test run is cut short.
struct Child {
    GSubprocess* process = nullptr;
    Child() { process = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "sleep", "30", nullptr); }
    ~Child() {
        if (!process) return;
        g_subprocess_force_exit(process);
        g_object_unref(process);
    }
    // GLib gives no identifier once the process has ended, so this must be called before end().
    long pid() const { return std::stol(g_subprocess_get_identifier(process)); }
    void end() {
        g_subprocess_force_exit(process);
        g_subprocess_wait(process, nullptr, nullptr);  // reaped: kill -0 no longer finds it
    }
};

// A stand-in for our executable that leaves a file behind when started.
fs::path reopenProbe(const fs::path& evidence) {
    // The name is fixed, so a later call in the same home replaces the script, and with it the
    // evidence file it touches.
    const fs::path script = velra::testing::testHome() / "reopen.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch \"" << evidence.string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

fs::path makeMarker() {
    const fs::path marker = velra::testing::testHome() / "marker";
    // The braces matter: with parentheses this would declare a stream named marker instead of
    // opening the file. The file stays empty, as the watcher only tests that it exists.
    std::ofstream{marker};
    return marker;
}

}  // namespace

TEST(PermissionWatcher, ReopensWhenTheProcessEndsWhileTheMarkerExists) {
    Child app;
    const fs::path evidence = velra::testing::testHome() / "reopened";
    const fs::path marker = makeMarker();
    // The marker has to exist before the watcher starts, because the loop tests it first and would
    // otherwise end at once.
    ASSERT_TRUE(startPermissionRelaunchWatcher(app.pid(), reopenProbe(evidence).string(), marker));
    // Longer than one 0.25 s pass, so the watcher has looked at least once at a living process
    // without reopening anything.
    pumpFor(0.3);
    EXPECT_FALSE(fs::exists(evidence));
    app.end();
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(evidence); }, nullptr, 3));
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(marker); }, nullptr, 3)) << "the watcher deletes its marker";
}

TEST(PermissionWatcher, ARemovedMarkerLetsItEndWithoutReopening) {
    Child app;
    const fs::path evidence = velra::testing::testHome() / "reopened";
    const fs::path marker = makeMarker();
    ASSERT_TRUE(startPermissionRelaunchWatcher(app.pid(), reopenProbe(evidence).string(), marker));
    pumpFor(0.2);
    fs::remove(marker);
    pumpFor(0.5);  // the watcher has seen it gone
    app.end();
    // An absence can only be shown by waiting: 0.8 s is about three passes of the watcher, enough
    // for a wrong reopening to leave its file.
    pumpFor(0.8);
    EXPECT_FALSE(fs::exists(evidence));
}

TEST(PermissionRestart, ReopensOnceTheProcessHasEnded) {
    Child app;
    const fs::path evidence = velra::testing::testHome() / "restarted";
    ASSERT_TRUE(startPermissionRestartScript(app.pid(), reopenProbe(evidence).string()));
    pumpFor(0.2);
    EXPECT_FALSE(fs::exists(evidence));
    app.end();
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(evidence); }, nullptr, 3));
}

TEST(PermissionRestart, RelaunchMarksThePendingRestartAndQuits) {
    setRelaunchExecutableForTesting("/bin/true");
    // The restart script waits for this test process: it ends with the test run and starts
    // /bin/true then.
    bool terminated = false;
    // The callback stands in for quitting the application, so the test process survives. It is
    // called only if the restart script could be started.
    relaunchToFinishPermissionSetup([&] { terminated = true; });
    EXPECT_TRUE(terminated);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionRestartPending"), true);

    // A script that cannot start leaves the application running and nothing pending.
    terminated = false;
    // The first half left the pending flag true, so reading false below shows that the failed
    // start wrote it back and did not merely skip setting it.
    setRelaunchShellForTesting("/nonexistent/sh");
    relaunchToFinishPermissionSetup([&] { terminated = true; });
    EXPECT_FALSE(terminated);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.permissionRestartPending"), false);
    setRelaunchShellForTesting(std::nullopt);
    setRelaunchExecutableForTesting(std::nullopt);
}

TEST(PermissionWatcher, ALaunchFailureRemovesTheMarkerAndLogs) {
    LogRecorder log;
    setRelaunchShellForTesting("/nonexistent/sh");
    armPermissionRelaunchWatcher();
    // Put back before the checks, since a failing ASSERT returns at once and would leave the
    // broken shell path to the tests that follow.
    setRelaunchShellForTesting(std::nullopt);
    EXPECT_FALSE(permissionRelaunchMarkerURL());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].category, "Permissions");
    EXPECT_EQ(log.lines[0].level, LogLevel::Error);
    // Only the beginning is compared, because the rest is the reason for the failure and may
    // differ between systems.
    EXPECT_EQ(log.lines[0].message.rfind("Could not prepare permission relaunch: ", 0), 0u);
}

TEST(PermissionSetupFlowLifetime, AReplacedRecheckThatStartsAfterTheFlowIsGoneDoesNothing) {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    SwitchablePermissions permissions;
    setPermissionBackendForTesting(&permissions);
    setPermissionProbeExecutableForTesting(std::nullopt);
    setRelaunchExecutableForTesting("/bin/true");
    setPrivacySettingsOpenerForTesting([](PermissionSetupKind) { return true; });
    {
        // The inner block ends the tracker and the sheet before the hooks and the fake permissions
        // they work with are taken away.
        SystemScreenshotSessionTracker tracker(std::make_shared<FakeScreen>(), nullptr);
        Observable<std::optional<PermissionSetupKind>> sheet;
        ScribbledObject<PermissionSetupFlow> flow(tracker, sheet);
        permissions.input = false;
        sheet = PermissionSetupKind::inputMonitoring;
        flow->allowPermission();
        flow->handleAppDidResignActive();
        // Two activations before the first re-check ran: the first is replaced and left without a
        // handle, still to start on its own turn.
        flow->handleAppDidBecomeActive();
        flow->handleAppDidBecomeActive();
        // The clock has not moved since the two activations, so neither re-check has had its first
        // turn when the flow is destroyed.
        flow.destroyAndScribble();
        // A full re-check lasts 20 x 0.5 s = 10 s, so 11 s gives both time to start and to run
        // every check they might still try on the destroyed flow.
        clock.advance(11);
        EXPECT_FALSE(tracker.isPollingPermissionStatus());
        tracker.cancelPermissionStatusPolling();
    }
    removePermissionRelaunchMarker();
    setPrivacySettingsOpenerForTesting(nullptr);
    setRelaunchExecutableForTesting(std::nullopt);
    resetPermissionProbeExecutableForTesting();
    setPermissionBackendForTesting(nullptr);
}

}  // namespace velra::testing
