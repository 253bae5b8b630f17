// The portal client against a portal of the test's own on a private bus: screenshots as GNOME
// answers them (after asking, refused, failed, cancelled, never), a missing portal, a request
// dropped before its answer, the permission answers built on them and the way back from a Deny,
// the colour picker and the GlobalShortcuts session.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetup.h"
#include "core/Scheduler.h"
#include "platform/PortalClient.h"
#include "platform/PortalGlobalShortcuts.h"
#include "platform/WaylandScreenColourSampler.h"
#include "support/FakePortal.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace {

using Shot = portal::ScreenshotResult::Outcome;

// One answer of the desktop: its code, after `delay` seconds, having stored `stores` first.
FakePortal::Answer answer(std::uint32_t code, double delay = 0, std::string stores = {}) {
    return {code, delay, false, std::move(stores)};
}
FakePortal::Answer noAnswer() { return {0, 0, true, {}}; }

// /proc/self/cgroup of a program started from a terminal (the portal gives it the empty id), and
// of Velra started from its desktop entry (the portal gives it Velra's id).
constexpr const char* kFromATerminal = "0::/user.slice/user-1000.slice/session-2.scope\n";
constexpr const char* kFromItsEntry =
    "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-com.lomex.velra-4211.scope\n";

struct PortalTest : ::testing::Test {
    std::unique_ptr<FakePortal> desktop;

    // Whoever runs the tests, the portal's caller is a program it cannot name unless a test says.
    PortalTest() { portal::setCgroupForTesting(kFromATerminal); }
    ~PortalTest() override { portal::setCgroupForTesting(std::nullopt); }

    void start(FakePortal::Options options) {
        desktop = std::make_unique<FakePortal>(options);
        ASSERT_TRUE(desktop->ready()) << "needs dbus-daemon";
        portal::setConnectionForTesting(desktop->client());
    }
    void TearDown() override {
        portal::setConnectionForTesting(nullptr);
        desktop.reset();
    }

    portal::ScreenshotResult screenshot(bool interactive = false) {
        std::optional<portal::ScreenshotResult> result;
        auto request = portal::takeScreenshot(interactive, [&](portal::ScreenshotResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }, nullptr, 10));
        return result.value_or(portal::ScreenshotResult{});
    }
};

}  // namespace

TEST_F(PortalTest, ATakenScreenshotIsReadFromTheDesktopsFileWhichIsThenRemoved) {
    start({});
    // GNOME asks the user first: the answer comes late. A refusal remembered earlier is forgotten.
    desktop->answers.push_back(answer(0, 0.3));
    portal::rememberScreenshotRefusal(true);
    const auto r = screenshot();
    ASSERT_EQ(r.status, Shot::taken) << r.error;
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->pixelWidth(), 64);
    EXPECT_EQ(r.image->pixelHeight(), 48);
    EXPECT_EQ(r.image->pixelAt(10, 10), 0xFF3366CCu);
    EXPECT_FALSE(desktop->lastInteractive);
    ASSERT_EQ(desktop->writtenFiles.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(desktop->writtenFiles[0])) << "the portal's file is removed";
    EXPECT_FALSE(portal::screenshotRefusalRemembered());
}

// Code 2 is a refusal only when the user's "no" is in the desktop's store: the portal answers 2
// as well when its service crashed, could not show its question or is missing, and that is
// reported as a failure, never remembered as the user's refusal.
TEST_F(PortalTest, RefusedCancelledFailedAndEndedAnswers) {
    struct Case {
        const char* what;
        std::uint32_t code;
        bool interactive;
        bool storeAnswers;       // the permission store is on the bus
        std::string stored;      // what it holds for Velra when the answer comes
        Shot expected;
        bool refusalRemembered;
    };
    const Case cases[] = {
        {"Deny in the desktop's question", 2, false, true, "no", Shot::refused, true},
        {"a crashed back end", 2, false, true, "", Shot::failed, false},
        {"a back end failing after an earlier Allow", 2, false, true, "yes", Shot::failed, false},
        {"code 2 with no store to tell", 2, false, false, "", Shot::failed, false},
        {"the question closed without an answer", 1, false, true, "", Shot::cancelled, false},
        {"the desktop's own interface ended another way", 2, true, true, "no", Shot::cancelled, false},
        {"the desktop's own interface cancelled", 1, true, true, "", Shot::cancelled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start({.permissionStore = c.storeAnswers});
        portal::rememberScreenshotRefusal(false);
        desktop->answers.push_back(answer(c.code, 0, c.stored));
        const auto r = screenshot(c.interactive);
        EXPECT_EQ(r.status, c.expected) << r.error;
        EXPECT_FALSE(r.image);
        EXPECT_EQ(portal::screenshotRefusalRemembered(), c.refusalRemembered);
        EXPECT_EQ(desktop->lastInteractive, c.interactive);
        TearDown();
    }
}

// A request the desktop never answers (its question timed out after 25 s, its service died) ends
// at its deadline: closed on the desktop's side, told as a failure, nothing remembered, and the next
// request is answered as usual.
TEST_F(PortalTest, ARequestWithoutAnAnswerEndsAtItsDeadline) {
    start({.permissionStore = true});
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "non-interactive");
        const double deadline = interactive ? portal::kInterfaceDeadline : portal::kQuestionDeadline;
        desktop->answers.push_back(noAnswer());
        const int calls = desktop->screenshotCalls;
        std::optional<portal::ScreenshotResult> result;
        auto request = portal::takeScreenshot(interactive, [&](portal::ScreenshotResult r) { result = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return desktop->screenshotCalls == calls + 1; }, &clock, 10));
        clock.advance(deadline - 1);
        pumpFor(0.1);
        EXPECT_FALSE(result) << "a user may still be reading the desktop's question";
        EXPECT_TRUE(desktop->closedRequests.empty());
        clock.advance(2);
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, &clock, 10));
        EXPECT_EQ(result->status, Shot::unanswered);
        EXPECT_FALSE(result->error.empty());
        ASSERT_TRUE(pumpUntil([&] { return desktop->closedRequests.size() == 1; }, &clock, 10))
            << "the desktop is told the request is gone";
        desktop->closedRequests.clear();
        EXPECT_FALSE(portal::screenshotRefusalRemembered());
    }
    // The next request is asked and answered.
    desktop->answers.push_back(answer(0));
    std::optional<portal::ScreenshotResult> next;
    auto request = portal::takeScreenshot(false, [&](portal::ScreenshotResult r) { next = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return next.has_value(); }, &clock, 10));
    EXPECT_EQ(next->status, Shot::taken) << next->error;
    EXPECT_TRUE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));
}

// A back end that ends while a request waits never answers it, and the portal (1.16) forgets what
// it had read of it until the bus starts it anew: the request ends at once as a failure, not at its
// deadline. So does one waiting while that back end starts again. A back end that starts for the
// first time (the portal bringing it up for this very request) ends nothing.
TEST_F(PortalTest, ARequestWaitingWhileTheDesktopsServiceEndsOrComesBackFailsAtOnce) {
    start({.permissionStore = true});
    ASSERT_TRUE(desktop->startBackEnd());
    const auto waitingThrough = [&](const std::function<void()>& change) {
        desktop->answers.push_back(noAnswer());
        const int calls = desktop->screenshotCalls;
        const std::size_t closed = desktop->closedRequests.size();
        std::optional<portal::ScreenshotResult> result;
        auto request = portal::takeScreenshot(false, [&](portal::ScreenshotResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return desktop->screenshotCalls == calls + 1; }, nullptr, 5));
        change();
        // Well inside the request's own deadline.
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }, nullptr, 10));
        EXPECT_TRUE(pumpUntil([&] { return desktop->closedRequests.size() == closed + 1; }, nullptr, 5))
            << "the portal is told the request is gone";
        portal::ScreenshotResult none;
        none.status = Shot::taken;
        return result.value_or(none);
    };
    auto r = waitingThrough([&] { desktop->endBackEnd(); });
    EXPECT_EQ(r.status, Shot::failed) << r.error;
    r = waitingThrough([&] { desktop->startBackEnd(); });
    EXPECT_EQ(r.status, Shot::failed) << r.error;
    EXPECT_FALSE(portal::screenshotRefusalRemembered());

    desktop->answers.push_back(answer(0, 0.5));
    std::optional<portal::ScreenshotResult> taken;
    auto request = portal::takeScreenshot(false, [&](portal::ScreenshotResult r) { taken = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return desktop->screenshotCalls == 3; }, nullptr, 5));
    ASSERT_TRUE(desktop->startBackEnd("org.freedesktop.impl.portal.desktop.another"));
    ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }, nullptr, 10));
    EXPECT_EQ(taken->status, Shot::taken) << taken->error;
}

TEST_F(PortalTest, NoPortalOrNoScreenshotInterfaceIsUnavailable) {
    for (const FakePortal::Options options : {FakePortal::Options{.ownsName = false},
                                             FakePortal::Options{.screenshot = false, .globalShortcuts = true}}) {
        start(options);
        EXPECT_FALSE(offMainThread([] { return portal::interfaceVersion(portal::kScreenshotInterface); }));
        const auto r = screenshot();
        EXPECT_EQ(r.status, Shot::unavailable) << r.error;
        EXPECT_FALSE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));
        TearDown();
    }
}

TEST_F(PortalTest, ARequestDroppedBeforeItsAnswerIsClosedAndNeverAnswered) {
    start({});
    desktop->answers.push_back(answer(0, 0.4));
    bool answered = false;
    auto request = portal::takeScreenshot(false, [&](portal::ScreenshotResult) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return desktop->screenshotCalls == 1; }, nullptr, 5));
    request.reset();
    ASSERT_TRUE(pumpUntil([&] { return !desktop->closedRequests.empty(); }, nullptr, 5))
        << "the desktop is told the request is gone";
    pumpFor(0.6);
    EXPECT_FALSE(answered);
}

// On Wayland, "screen" is the Screenshot portal that has not refused Velra; "input" is the route
// the chords take, which exists wherever Velra's windows are Wayland surfaces.
TEST_F(PortalTest, ThePermissionAnswersOfAWaylandSession) {
    start({.permissionStore = true});
    // Asked from another thread, as a refresh may be (the portal answers on this one).
    const auto screen = [] { return offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }); };
    EXPECT_TRUE(screen());
    desktop->storedScreenshotPermission = "no";
    EXPECT_FALSE(screen()) << "a refusal the desktop keeps for unidentified programs";
    desktop->storedForApp = portal::kApplicationID;
    EXPECT_TRUE(screen()) << "a refusal stored for Velra's id when the portal cannot name this process";
    portal::setCgroupForTesting(kFromItsEntry);
    EXPECT_FALSE(screen()) << "a refusal the desktop keeps for Velra";
    desktop->storedForApp.clear();
    EXPECT_TRUE(screen()) << "a refusal of unidentified programs, when the portal knows Velra";
    desktop->storedForApp = portal::kApplicationID;
    desktop->storedScreenshotPermission = "yes";
    EXPECT_TRUE(screen());
    desktop->storedScreenshotPermission.clear();
    portal::rememberScreenshotRefusal(true);
    EXPECT_TRUE(screen()) << "a store without a refusal outweighs a marker left behind";
    portal::rememberScreenshotRefusal(false);

    // A compositor that answers on $WAYLAND_DISPLAY.
    const auto socketPath = testHome() / "runtime" / "wayland-test";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    const char* previous = std::getenv("WAYLAND_DISPLAY");
    const std::string saved = previous ? previous : "";
    setenv("WAYLAND_DISPLAY", socketPath.c_str(), 1);
    auto& answers = portalPermissionBackend();
    EXPECT_TRUE(answers.listenEventAccess());
    ::close(fd);
    std::filesystem::remove(socketPath);
    EXPECT_FALSE(answers.listenEventAccess()) << "a compositor that does not answer";
    if (previous) setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    else unsetenv("WAYLAND_DISPLAY");
}

// Where the store cannot be read, Velra goes by the refusal it heard itself.
TEST_F(PortalTest, WithoutAStoreTheRememberedRefusalDecides) {
    start({});
    const auto screen = [] { return offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }); };
    portal::rememberScreenshotRefusal(false);
    EXPECT_TRUE(screen());
    portal::rememberScreenshotRefusal(true);
    EXPECT_FALSE(screen());
    portal::rememberScreenshotRefusal(false);
}

// The set-up sheet's Allow on Wayland after a Deny: a stored "no" answers every request at once
// without a question, so Allow removes Velra's stored answer and asks again; the desktop's
// question then decides. A store that keeps its entries gets the user told where to go.
TEST_F(PortalTest, AllowClearsTheStoredDenyAndAsksAgain) {
    start({.permissionStore = true});
    std::optional<std::pair<bool, std::string>> told;
    const auto allow = [&] {
        told.reset();
        return offMainThread([&] {
            return requestScreenshotsFromDesktop([&](bool allowed, std::string help) { told = {allowed, help}; });
        });
    };
    EXPECT_TRUE(allow()) << "not refused: nothing to ask";
    EXPECT_EQ(desktop->screenshotCalls, 0);

    for (const std::string& app : {std::string(), std::string(portal::kApplicationID)}) {
        SCOPED_TRACE(app.empty() ? "stored for unidentified programs" : "stored for Velra");
        portal::setCgroupForTesting(app.empty() ? kFromATerminal : kFromItsEntry);
        const int calls = desktop->screenshotCalls;
        const std::size_t deleted = desktop->deletedPermissions.size();
        desktop->storedForApp = app;
        desktop->storedScreenshotPermission = "no";
        desktop->answers.push_back(answer(0, 0.2, "yes"));  // this time the user allows it
        EXPECT_FALSE(allow()) << "the answer comes later";
        ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }, nullptr, 10));
        EXPECT_TRUE(told->first);
        EXPECT_TRUE(told->second.empty());
        ASSERT_EQ(desktop->deletedPermissions.size(), deleted + 1) << "only the entry the portal reads for Velra";
        EXPECT_EQ(desktop->deletedPermissions.back(), app);
        EXPECT_EQ(desktop->screenshotCalls, calls + 1);
        EXPECT_FALSE(desktop->lastInteractive);
        EXPECT_TRUE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));
        ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(desktop->writtenFiles.back()); }, nullptr, 5))
            << "the screenshot that answered is not kept";
    }

    // Another id's "no" is not Velra's to clear: nothing refuses Velra, nothing is deleted.
    desktop->storedForApp.clear();
    desktop->storedScreenshotPermission = "no";
    const std::size_t deleted = desktop->deletedPermissions.size();
    EXPECT_TRUE(allow());
    EXPECT_EQ(desktop->deletedPermissions.size(), deleted);
    desktop->storedForApp = portal::kApplicationID;

    // Deny once more: refused again, and the sheet says what to do.
    desktop->storedScreenshotPermission = "no";
    desktop->answers.push_back(answer(2, 0, "no"));
    EXPECT_FALSE(allow());
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }, nullptr, 10));
    EXPECT_FALSE(told->first);
    EXPECT_EQ(told->second, desktopAnswerHelp::refused);
    EXPECT_TRUE(portal::screenshotRefusalRemembered());
    EXPECT_FALSE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }));

    // The question fails (a crashed back end): a failure, not a refusal.
    desktop->answers.push_back(answer(2));
    EXPECT_FALSE(allow());
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }, nullptr, 10));
    EXPECT_FALSE(told->first);
    EXPECT_EQ(told->second, desktopAnswerHelp::failed);
    EXPECT_FALSE(portal::screenshotRefusalRemembered());
    EXPECT_TRUE(offMainThread([] { return portalPermissionBackend().screenCaptureAccess(); }))
        << "asked again at the next screenshot";

    // A store that keeps its entries: no question that would be refused at once; the user is told where.
    desktop->storedScreenshotPermission = "no";
    desktop->storeIsReadOnly = true;
    const int calls = desktop->screenshotCalls;
    EXPECT_FALSE(allow());
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }, nullptr, 10));
    EXPECT_FALSE(told->first);
    EXPECT_EQ(told->second, desktopAnswerHelp::storeUnchangeable);
    EXPECT_EQ(desktop->screenshotCalls, calls);
}

// The id the portal gives a program outside a sandbox, as xdg-desktop-portal 1.16 works it out from
// the unit the program runs in (its /proc/<pid>/cgroup), and none where the text cannot tell.
TEST(PortalAppID, FromTheCgroupOfTheProcess) {
    const std::string manager = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
    struct Case {
        const char* what;
        std::string cgroup;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"GNOME Shell's launch scope", "0::" + manager + "app-gnome-com.lomex.velra-4211.scope\n", "com.lomex.velra"},
        {"Plasma's launch scope", "0::" + manager + "app-com.lomex.velra-3f9a1c2b.scope\n", "com.lomex.velra"},
        {"an autostart service", "0::" + manager + "app-gnome-com.lomex.velra-autostart.service\n", "com.lomex.velra"},
        {"a templated service", "0::" + manager + "app-com.lomex.velra@9c1d.service\n", "com.lomex.velra"},
        {"an escaped name", "0::" + manager + "app-gnome-com.lomex.velra\\x2dbeta-77.scope\n", "com.lomex.velra-beta"},
        {"a name with an escaped nul", "0::" + manager + "app-gnome-com.lomex.vel\\x00ra-77.scope\n", ""},
        {"the slice of another program", "0::" + manager + "app-org.gnome.Terminal.slice/vte-spawn-1a2b.scope\n", ""},
        {"started by a program in its own scope", "0::" + manager + "app-gnome-org.gnome.Nautilus-901.scope\n",
         "org.gnome.Nautilus"},
        {"an id that is not reverse-DNS", "0::" + manager + "app-gnome-velra-4211.scope\n", ""},
        {"a login session", "0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"a system service", "0::/system.slice/velra-kiosk.service\n", ""},
        {"the root of a container", "0::/\n", ""},
        {"both hierarchies, agreeing",
         "9:name=systemd:" + manager + "app-gnome-com.lomex.velra-12.scope\n4:memory:/x\n0::" + manager +
             "app-gnome-com.lomex.velra-12.scope\n",
         "com.lomex.velra"},
        {"systemd's own hierarchy only",
         "12:pids:/user.slice\n1:name=systemd:" + manager + "app-gnome-com.lomex.velra-12.scope\n", "com.lomex.velra"},
        {"hierarchies that disagree", "1:name=systemd:" + manager + "app-gnome-com.lomex.velra-12.scope\n0::/\n",
         std::nullopt},
        {"no hierarchy that holds units", "4:memory:/process_api/de32\n3:cpuset:/\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"a snap", "0::" + manager + "snap.velra.velra-1234.scope\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(portal::portalAppIDFromCgroup(c.cgroup), c.id);
    }
}

// Only the entry of the id the portal gives the caller decides; where that cannot be told, Velra's
// own entry, else the empty id's.
TEST(PortalAppID, TheEntryOfTheCallersIdDecides) {
    const auto store = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sas}"));
        for (const auto& [app, answer] : entries) {
            const char* answers[] = {answer, nullptr};
            g_variant_builder_add(&builder, "{s^as}", app, answers);
        }
        return portal::Variant(g_variant_builder_end(&builder));
    };
    using Answer = portal::StoredAnswer;
    const auto both = store({{"", "no"}, {portal::kApplicationID, "yes"}});
    const auto emptyIDs = store({{"", "yes"}});
    const auto velras = store({{portal::kApplicationID, "no"}});
    struct Case {
        const char* what;
        GVariant* permissions;
        std::optional<std::string> app;
        Answer expected;
    };
    const Case cases[] = {
        {"Velra, named", both.get(), portal::kApplicationID, Answer::yes},
        {"Velra, unnamed", both.get(), "", Answer::no},
        {"another program's id", both.get(), "org.gnome.Nautilus", Answer::none},
        {"who asks cannot be told", both.get(), std::nullopt, Answer::yes},
        {"unnamed programs' yes, Velra named", emptyIDs.get(), portal::kApplicationID, Answer::none},
        {"unnamed programs' yes, who asks cannot be told", emptyIDs.get(), std::nullopt, Answer::yes},
        {"Velra's stale no, Velra unnamed", velras.get(), "", Answer::none},
        {"not a store's answer", nullptr, "", Answer::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(portal::storedAnswerIn(c.permissions, c.app), c.expected);
    }
}

TEST_F(PortalTest, TheDesktopsColourPicker) {
    start({});
    wayland::ScreenColourSampler sampler;
    std::optional<std::optional<VelraSampledColour>> picked;
    desktop->pickedColour = std::array<double, 3>{0.25, 0.5, 1.0};
    sampler.show([&](std::optional<VelraSampledColour> c) { picked = c; });
    EXPECT_FALSE(picked) << "never inside show()";
    ASSERT_TRUE(pumpUntil([&] { return picked.has_value(); }, nullptr, 5));
    ASSERT_TRUE(*picked);
    EXPECT_DOUBLE_EQ((*picked)->srgb.red, 0.25);
    EXPECT_DOUBLE_EQ((*picked)->srgb.blue, 1.0);
    EXPECT_DOUBLE_EQ((*picked)->alpha, 1.0);

    picked.reset();
    desktop->pickedColour.reset();  // the user cancels
    sampler.show([&](std::optional<VelraSampledColour> c) { picked = c; });
    ASSERT_TRUE(pumpUntil([&] { return picked.has_value(); }, nullptr, 5));
    EXPECT_FALSE(*picked);
}

TEST_F(PortalTest, GlobalShortcutsAreBoundAndTheirActivationsHeardUntilTheSessionCloses) {
    start({.globalShortcuts = true});
    std::optional<bool> bound;
    std::vector<std::string> activated;
    auto session = std::make_unique<portal::GlobalShortcutsSession>(
        std::vector<portal::GlobalShortcutsSession::Shortcut>{{"capture-display", "Capture", "SHIFT+LOGO+3"},
                                                              {"print-selection", "Capture", "SHIFT+Print"}},
        [&](const std::string& id) { activated.push_back(id); }, [&](bool ok) { bound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 5));
    EXPECT_TRUE(*bound);
    EXPECT_TRUE(session->isBound());
    ASSERT_EQ(desktop->boundShortcuts.size(), 2u);
    EXPECT_EQ(desktop->boundShortcuts[0], (std::pair<std::string, std::string>{"capture-display", "SHIFT+LOGO+3"}));
    EXPECT_EQ(desktop->boundShortcuts[1], (std::pair<std::string, std::string>{"print-selection", "SHIFT+Print"}));

    desktop->activate("print-selection");
    desktop->activate("capture-display", "/org/freedesktop/portal/desktop/session/other/s1");  // not ours
    desktop->activate("capture-display");
    ASSERT_TRUE(pumpUntil([&] { return activated.size() >= 2; }, nullptr, 5));
    pumpFor(0.1);
    EXPECT_EQ(activated, (std::vector<std::string>{"print-selection", "capture-display"}));

    session.reset();
    EXPECT_TRUE(pumpUntil([&] { return desktop->sessionClosed; }, nullptr, 5));
}

TEST_F(PortalTest, OnPlasma527TheShortcutsAreBoundWithTheSessionUnderOneSteadyName) {
    // Plasma 5.27 binds what CreateSession brings; its BindShortcuts would bind nothing and open
    // System Settings at every start.
    start({.globalShortcuts = true, .bindsOnlyWithTheSession = true});
    std::optional<bool> bound;
    std::vector<std::string> activated;
    auto session = std::make_unique<portal::GlobalShortcutsSession>(
        std::vector<portal::GlobalShortcutsSession::Shortcut>{{"capture-display", "Capture", "SHIFT+LOGO+3"},
                                                              {"capture-selection", "Capture", "SHIFT+LOGO+4"}},
        [&](const std::string& id) { activated.push_back(id); }, [&](bool ok) { bound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 5));
    EXPECT_TRUE(*bound);
    EXPECT_EQ(desktop->bindCalls, 0);
    ASSERT_EQ(desktop->boundShortcuts.size(), 2u);
    EXPECT_EQ(desktop->boundShortcuts[1], (std::pair<std::string, std::string>{"capture-selection", "SHIFT+LOGO+4"}));
    // The desktop files the keys under the session's token where it cannot tell the app.
    const std::string first = desktop->sessionHandle;
    EXPECT_TRUE(first.ends_with("/Velra")) << first;

    // The bus routes the desktop's signal only once it has our match rule, sent as the session was
    // made: a round trip on our connection puts it in force (a key pressed by a person comes later).
    g_variant_unref(g_dbus_connection_call_sync(portal::connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    desktop->activate("capture-selection");
    ASSERT_TRUE(pumpUntil([&] { return !activated.empty(); }, nullptr, 5));
    EXPECT_EQ(activated, std::vector<std::string>{"capture-selection"});

    // A session made while the first still lives cannot take its token.
    std::optional<bool> secondBound;
    auto second = std::make_unique<portal::GlobalShortcutsSession>(
        std::vector<portal::GlobalShortcutsSession::Shortcut>{{"capture-window", "Capture", "SHIFT+LOGO+5"}},
        [](const std::string&) {}, [&](bool ok) { secondBound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return secondBound.has_value(); }, nullptr, 5));
    EXPECT_TRUE(*secondBound);
    EXPECT_NE(desktop->sessionHandle, first);
    second.reset();
    session.reset();

    // Once both are gone the steady name is free again.
    std::optional<bool> thirdBound;
    portal::GlobalShortcutsSession third({{"capture-display", "Capture", "SHIFT+LOGO+3"}}, [](const std::string&) {},
                                         [&](bool ok) { thirdBound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return thirdBound.has_value(); }, nullptr, 5));
    EXPECT_TRUE(desktop->sessionHandle.ends_with("/Velra")) << desktop->sessionHandle;
}

// The desktop keeps the keys bound for its portal service while that service is gone (a crash):
// the session is dropped and made again once the service is back, and the keys are heard again.
// Meanwhile a press is heard from KDE's shortcut service itself (Velra's component only), and so
// it is after: the new binding may hold the keys and never pass a press on. A press both tell
// counts once.
TEST_F(PortalTest, TheShortcutsAreBoundAgainOnceTheDesktopsServiceIsBack) {
    start({.globalShortcuts = true, .bindsOnlyWithTheSession = true});
    ASSERT_TRUE(desktop->startBackEnd());
    std::optional<bool> bound;
    std::vector<std::string> activated;
    portal::GlobalShortcutsSession session({{"capture-display", "Capture", "SHIFT+LOGO+3"}},
                                           [&](const std::string& id) { activated.push_back(id); },
                                           [&](bool ok) { bound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 5));
    ASSERT_TRUE(*bound);
    ASSERT_EQ(desktop->createSessionCalls, 1);

    desktop->endBackEnd();
    ASSERT_TRUE(pumpUntil([&] { return desktop->sessionClosed; }, nullptr, 5)) << "the dead binding is closed";
    EXPECT_FALSE(session.isBound());
    pumpFor(0.2);
    EXPECT_EQ(desktop->createSessionCalls, 1) << "nothing is asked of a service that is not there";
    desktop->desktopKeyPressed("Another_program", "capture-display");
    desktop->desktopKeyPressed("Velra", "not-ours");
    desktop->desktopKeyPressed("Velra", "capture-display");
    ASSERT_TRUE(pumpUntil([&] { return !activated.empty(); }, nullptr, 5)) << "a press while no binding answers";
    // Past the moment in which the new binding's report of that same press would be dropped.
    pumpFor(0.6);
    EXPECT_EQ(activated, std::vector<std::string>{"capture-display"});
    activated.clear();

    desktop->boundShortcuts.clear();
    ASSERT_TRUE(desktop->startBackEnd());
    ASSERT_TRUE(pumpUntil([&] { return session.isBound(); }, nullptr, 5));
    EXPECT_EQ(desktop->createSessionCalls, 2);
    ASSERT_EQ(desktop->boundShortcuts.size(), 1u);
    EXPECT_TRUE(desktop->sessionHandle.ends_with("/Velra")) << "the keys a user chose stay under the steady name";
    g_variant_unref(g_dbus_connection_call_sync(portal::connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    desktop->desktopKeyPressed("Velra", "capture-display");
    desktop->activate("capture-display");
    ASSERT_TRUE(pumpUntil([&] { return !activated.empty(); }, nullptr, 5));
    pumpFor(0.6);
    EXPECT_EQ(activated, std::vector<std::string>{"capture-display"}) << "one press told by both";
    desktop->desktopKeyPressed("Velra", "capture-display");  // the new binding stays silent
    ASSERT_TRUE(pumpUntil([&] { return activated.size() == 2; }, nullptr, 5));
    desktop->activate("capture-display");  // and passes the press on late
    pumpFor(0.3);
    EXPECT_EQ(activated.size(), 2u);
}

TEST_F(PortalTest, ASuccessThatListsNoneOfTheShortcutsIsNotABinding) {
    // A front end that drops CreateSession's shortcuts leaves Plasma 5.27 nothing to bind: it
    // answers code 0 with an empty list, and Velra's own windows must keep catching the chords.
    start({.globalShortcuts = true, .bindsOnlyWithTheSession = true, .dropsSessionShortcuts = true});
    std::optional<bool> bound;
    portal::GlobalShortcutsSession session({{"capture-display", "Capture", "SHIFT+LOGO+3"}}, [](const std::string&) {},
                                           [&](bool ok) { bound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 5));
    EXPECT_FALSE(*bound);
    EXPECT_FALSE(session.isBound());
    EXPECT_EQ(desktop->bindCalls, 1);
}

TEST_F(PortalTest, WithoutTheGlobalShortcutsPortalNothingIsBound) {
    start({});  // GNOME 43 and the wlroots portals have none
    std::optional<bool> bound;
    portal::GlobalShortcutsSession session({{"capture-display", "Capture", "SHIFT+LOGO+3"}}, [](const std::string&) {},
                                           [&](bool ok) { bound = ok; });
    ASSERT_TRUE(pumpUntil([&] { return bound.has_value(); }, nullptr, 5));
    EXPECT_FALSE(*bound);
    EXPECT_FALSE(session.isBound());
}

}  // namespace velra::testing
