// The real executable presenting on a real GNOME Shell 43 (the headless desktop tools/run-tests
// starts, tools/headless-gnome), started as the Shell starts a program from its desktop entry (in
// its launch scope), so the portal knows it as Velra. The presenter's keys and pointer are mutter's
// RemoteDesktop: GNOME's Screen Share dialog when the presentation starts, Shift+Super+3 chords
// filing PNGs of the presented picture, and the Shell's access dialog where the shots go through the
// Screenshot portal.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Image.h"
#include "platform/PortalClient.h"
#include "support/GnomeDesktop.h"
#include "support/MainLoop.h"
#include "support/Pixels.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"
#include "support/UserServiceManager.h"
#include "support/VelraProcess.h"

namespace velra::testing {

namespace {

namespace fs = std::filesystem;

constexpr guint kShift = 0xffe1, kSuper = 0xffeb, kThree = 0x33, kEscape = 0xff1b;
// The poster is presented 1440 points wide on the 1920 × 1080 monitor.
constexpr double kPosterScale = 1440.0 / 1600;
// Where the Shell places the main window (420 points wide) on this monitor.
constexpr int kHomeX = 120, kHomeY = 34;

// What the presenter is told of a full-screen chord that brought no image, by its cause.
constexpr const char* kToldFailed = "Velra couldn\u2019t save that screenshot. Please try again.";
constexpr const char* kToldUnanswered =
    "Your desktop\u2019s question about screenshots went unanswered. Answer it, then try again.";
constexpr const char* kToldRefused = "Velra isn\u2019t allowed to take screenshots. Stop playing to allow them.";

int linesHolding(const fs::path& log, const std::string& needle) {
    std::ifstream in(log);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) count += line.find(needle) != std::string::npos ? 1 : 0;
    return count;
}

// Whether the PNG shows the presented poster whole, without the tutorial card or its dimming.
::testing::AssertionResult showsThePoster(const fs::path& file) {
    ImageRef png = codec::decodeFile(file);
    if (!png) return ::testing::AssertionFailure() << file << " does not decode";
    if (png->pixelWidth() != 1920 || png->pixelHeight() != 1080)
        return ::testing::AssertionFailure() << file << " is " << png->pixelWidth() << "x" << png->pixelHeight();
    auto origin = posterOrigin(*png, kPosterScale);
    const int difference =
        origin ? posterDifference(*png, origin->first, origin->second, 1440, 900, kPosterScale) : 255;
    if (difference <= 16) return ::testing::AssertionSuccess();
    // Kept for a look.
    std::error_code ec;
    fs::copy_file(file, artifactsDir() / "gnome" / ("not-the-poster-" + file.filename().string()),
                  fs::copy_options::overwrite_existing, ec);
    if (!origin) return ::testing::AssertionFailure() << file << " does not show the poster's corner";
    return ::testing::AssertionFailure() << file << " differs from the poster by " << difference
                                         << " (the card or the dimming is in it)";
}

// The build installed as a user installs it (`cmake --install build --prefix ~/.local`) in the GNOME
// desktop's own home, where its portal and its session bus find an installed program's entry,
// D-Bus service and user unit. Gone again with the test, with the entry the desktop had put back;
// the build's install manifest is kept aside meanwhile.
class InstalledInTheDesktopsHome {
public:
    InstalledInTheDesktopsHome() {
        const char* runtime = std::getenv("VELRA_TEST_GNOME_RUNTIME_DIR");
        const char* build = std::getenv("VELRA_BUILD_DIR");
        if (!runtime || !build) return;
        build_ = build;
        prefix = fs::path(runtime).parent_path() / "home" / ".local";
        entry = prefix / "share/applications/com.lomex.velra.desktop";
        std::error_code ec;
        if (fs::exists(entry, ec)) keptEntry_ = readAll(entry);
        if (fs::exists(manifest(), ec)) keptManifest_ = readAll(manifest());
        const std::string command = "cmake --install '" + build_.string() + "' --prefix '" + prefix.string() + "' >'" +
                                    (testHome() / "install.log").string() + "' 2>&1";
        ok_ = std::system(command.c_str()) == 0;
    }
    ~InstalledInTheDesktopsHome() {
        // A copy the bus started itself (where no unit was asked for) is not the test's child.
        for (const pid_t pid : processesOf(prefix / "bin/velra", testHome())) ::kill(pid, SIGKILL);
        std::ifstream in(manifest());
        std::string file;
        std::error_code ec;
        while (std::getline(in, file)) fs::remove(file, ec);
        in.close();
        if (keptManifest_)
            writeAll(manifest(), *keptManifest_);
        else
            fs::remove(manifest(), ec);
        if (keptEntry_) writeAll(entry, *keptEntry_);
    }
    bool ok() const { return ok_; }
    fs::path prefix, entry;

private:
    fs::path manifest() const { return build_ / "install_manifest.txt"; }
    static std::string readAll(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeAll(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    fs::path build_;
    bool ok_ = false;
    std::optional<std::string> keptEntry_, keptManifest_;
};

struct CaptureGnomeTest : ::testing::Test {
    GnomeDesktop desktop;
    LaunchScope scope;
    fs::path poster, log;
    Child app;

    void SetUp() override {
        ASSERT_TRUE(desktop.open()) << "needs the headless GNOME desktop tools/run-tests starts";
        // An earlier test's program may have ended GNOME's portal back end on its way out.
        ASSERT_TRUE(desktop.backEndRead()) << "GNOME's portal back end does not come back";
        ASSERT_TRUE(scope.ok()) << "no cgroup hierarchy to make a launch scope in";
        // Earlier answers of this desktop's permission store go: every walk starts as a new user's.
        forgetAnswers();
        // Out of the overview the Shell starts in; the pointer to the bottom-left corner, off the
        // poster (the desktop's images show it) and away from the hot corner.
        desktop.startKeyboard();
        ASSERT_TRUE(leaveTheOverview()) << "the Shell stays in its overview";
        desktop.movePointerBy(-4000, 4000);
        ASSERT_TRUE(desktop.screenCastServed()) << "GNOME's portal back end offers no ScreenCast";
        setReturningUser();
        poster = testHome() / "poster.png";
        ASSERT_TRUE(writePoster(poster));
        // One log per try (the runner tries a failing test once more).
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(artifactsDir() / "gnome");
        for (int n = 1; fs::exists(log = artifactsDir() / "gnome" / (name + "-" + std::to_string(n) + ".log")); ++n) {
        }
    }
    void TearDown() override {
        // A Screen Share question left standing: closing the session under it would end GNOME's
        // portal back end, and the next test's question would fail.
        if (shareDialogOnScreen(desktop)) {
            desktop.startKeyboard();
            desktop.press(kEscape);
            pumpUntil([&] { return !shareDialogOnScreen(desktop); }, nullptr, 10);
        }
        if (app.pid > 0) {
            ::kill(app.pid, SIGTERM);
            EXPECT_TRUE(app.waitExit(30));
        }
        desktop.stopKeyboard();
        pumpFor(1.0);  // the Shell takes its dialogs and the sharing indicator down
        // Velra's own answer would stand for the next tests' programs too (a program's own entry
        // is looked up before the one of unidentified programs).
        forgetAnswers();
        keepScreen(log.stem().string() + "-left");
    }
    void forgetAnswers() {
        for (const char* id : {"", "com.lomex.velra"})
            if (GVariant* r = g_dbus_connection_call_sync(
                    desktop.bus, portal::kPermissionStoreName, portal::kPermissionStorePath,
                    "org.freedesktop.impl.portal.PermissionStore", "DeletePermission",
                    g_variant_new("(sss)", "screenshot", "screenshot", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                    nullptr, nullptr))
                g_variant_unref(r);
    }

    // Out of the Shell's overview (it starts in it, and a freshly started Shell may go back to it
    // once after a test has left it), as a user would leave it: Escape.
    bool leaveTheOverview() {
        return pumpUntil(
            [&] {
                if (!desktop.overviewShown()) return true;
                desktop.press(kEscape);
                pumpFor(0.5);
                return !desktop.overviewShown();
            },
            nullptr, 30);
    }
    // Starts the executable presenting the poster; whether GNOME then asks which screen to share.
    bool presentAndAwaitTheShareDialog() {
        auto options = scope.wrap(GnomeDesktop::launchOptions());
        options.output = log;
        options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
        const std::size_t asked = desktop.appsAsking().size();
        app = start(GnomeDesktop::busAddress(), options);
        if (app.pid <= 0) return false;
        const bool shown = pumpUntil([&] { return desktop.appsAsking().size() > asked; }, nullptr, 90) &&
                           pumpUntil([&] { return leaveTheOverview() && shareDialogOnScreen(desktop); }, nullptr, 30);
        if (!shown) keepScreen(log.stem().string() + "-no-share-dialog");
        return shown;
    }
    // Cancel on the Screen Share dialog (Escape; again where the dialog did not have the keys yet).
    bool cancelSharing() {
        for (int tries = 0; tries < 3; ++tries) {
            desktop.press(kEscape);
            if (pumpUntil([&] { return !shareDialogOnScreen(desktop); }, nullptr, 6)) return true;
        }
        return false;
    }
    void shoot() { desktop.chord({kShift, kSuper, kThree}); }
    // Sharing cancelled, a chord goes through the Screenshot portal, whose access question shows.
    // With `heldUntilAsked` the presenter still holds the chord when the question comes up, and
    // lets go of its keys on the question: the Shell's dialog takes the keyboard while the
    // presented window keeps its focus.
    void shootWithoutSharing(bool heldUntilAsked = false) {
        ASSERT_TRUE(presentAndAwaitTheShareDialog()) << "no Screen Share dialog; see " << log;
        ASSERT_TRUE(cancelSharing()) << "the Screen Share dialog stays";
        pumpFor(1.5);
        const int before = desktop.dialogsAsked;
        if (!heldUntilAsked) {
            shoot();
            ASSERT_TRUE(desktop.dialogShown(before)) << "no access question";
            return;
        }
        desktop.hold({kShift, kSuper, kThree});
        const bool shown = desktop.dialogShown(before);
        desktop.letGo({kShift, kSuper, kThree});
        ASSERT_TRUE(shown) << "no access question";
    }
    void keepScreen(const std::string& name) { desktop.screenshotTo(artifactsDir() / "gnome" / (name + ".png")); }
    // The presenter was told `message` in the presentation's notice (its log line), and by the
    // desktop's notification only where the presented window had lost the keyboard (to the Shell's
    // question): over a presentation the presenter looks at, its banner would be in the next shot.
    ::testing::AssertionResult toldThePresenter(const std::string& message, bool byTheDesktopToo = false) {
        if (!pumpUntil([&] { return linesHolding(log, "The presenter is told: " + message) > 0; }, nullptr, 10))
            return ::testing::AssertionFailure() << "the presenter was not told \"" << message << "\"; see " << log;
        const auto notified = [&] {
            const auto titles = desktop.notifications();
            return std::find(titles.begin(), titles.end(), message) != titles.end();
        };
        if (byTheDesktopToo && !pumpUntil(notified, nullptr, 10))
            return ::testing::AssertionFailure() << "no desktop notification \"" << message << "\"";
        pumpFor(1.0);
        if (!byTheDesktopToo && !desktop.notifications().empty())
            return ::testing::AssertionFailure() << "a desktop notification over the presentation: \""
                                                 << desktop.notifications().front() << "\"";
        return ::testing::AssertionSuccess();
    }
    // The white Allow capsule of the set-up sheet at the foot of the main window (its top row in
    // the window's picture), once the sheet has slid up and stands still; -1 where there is none.
    int sheetsAllow() {
        int top = -1, last = -1;
        pumpUntil(
            [&] {
                ImageRef screen = desktop.screen();
                ImageRef home = screen ? screen->cropped(kHomeX, kHomeY, 420, 660) : nullptr;
                last = std::exchange(top, home ? brightRunTop(*home, 30, 235, 40) : -1);
                return top > 0 && top == last;
            },
            nullptr, 15);
        return top == last ? top : -1;
    }
};

}  // namespace

// A new presenter's walk: GNOME asks once, naming Velra, over the presented window and with the
// keyboard, which screen to share; Share; three chords (the first under the tutorial card) each
// file a PNG of the presented poster, listed in the session, with no further question.
TEST_F(CaptureGnomeTest, SharedOnceThenThreeChordsFileThePresentedPicture) {
    ASSERT_TRUE(presentAndAwaitTheShareDialog()) << "no Screen Share dialog; see " << log;
    EXPECT_EQ(desktop.appsAsking().back(), "com.lomex.velra") << "the portal did not know who asked";
    desktop.stopKeyboard();
    // The dialog stands over the presented window, which asked for it, and has the keyboard.
    ASSERT_TRUE(share(desktop, true)) << "no monitor could be chosen with the keyboard the Share dialog got";
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Screen stream started") > 0; }, nullptr, 30))
        << "the stream did not start; see " << log;
    ASSERT_TRUE(pumpUntil([&] { return !shareDialogOnScreen(desktop); }, nullptr, 20));
    desktop.startKeyboard();
    pumpFor(1.5);  // the tutorial card's entrance
    keepScreen("walk-before-the-chords");

    const int asked = desktop.dialogsAsked;
    for (std::size_t shot = 1; shot <= 3; ++shot) {
        shoot();
        ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == shot; }, nullptr, 30))
            << "chord " << shot << " filed nothing; see " << log;
        pumpFor(0.5);
    }
    keepScreen("walk-after-the-chords");
    for (const auto& file : ShotRounds::screenshotFiles()) EXPECT_TRUE(showsThePoster(file));
    EXPECT_EQ(desktop.dialogsAsked, asked) << "a chord asked the Shell's access question";
    EXPECT_EQ(linesHolding(log, "Legacy display frame available"), 3) << "not every shot came from the stream";

    const auto disk = ShotRounds::diskOnceListed(20);
    EXPECT_EQ(disk.screenshots.size(), 3u);
    EXPECT_TRUE(disk.unlisted.empty()) << disk.unlisted.size() << " shots are not listed in the session";
}

// Installed, and started from GNOME Shell 43's launcher as a user starts it (Super, "velra",
// Return): the Shell launches the D-Bus activatable entry by asking the session bus for Velra, and
// the bus hands the service's unit to the user's service manager. Velra runs in its app unit, so
// the portal knows who asks: the Screen Share dialog and the access question name Velra, and the
// allowed chord files the shot.
TEST_F(CaptureGnomeTest, TheInstalledEntryStartedByTheLauncherIsNamedInTheDesktopsQuestions) {
    InstalledInTheDesktopsHome installed;
    ASSERT_TRUE(installed.ok()) << "cmake --install failed; see " << testHome() / "install.log";
    auto environment = GnomeDesktop::launchOptions();
    environment.output = log;
    environment.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
    UserServiceManager manager(GnomeDesktop::busAddress(), {installed.prefix / "share/systemd/user"}, environment);
    ASSERT_TRUE(manager.ok()) << "the desktop's bus has a service manager already";

    const std::size_t asked = desktop.appsAsking().size();
    // The overview (Super+S, the Shell's own key for it), where typing searches the applications.
    // The Shell may not hear the first chord after its overview was left: pressed again then.
    ASSERT_TRUE(pumpUntil(
        [&] {
            desktop.chord({kSuper, 0x73});
            return pumpUntil([&] { return desktop.overviewShown(); }, nullptr, 2);
        },
        nullptr, 20))
        << "Super+S did not open the overview";
    for (const char* c = "velra"; *c; ++c) desktop.press(guint(*c));
    pumpFor(1.5);  // the search's results
    keepScreen("launcher-search");
    desktop.press(0xff0d);
    ASSERT_TRUE(pumpUntil([&] { return !manager.started.empty(); }, nullptr, 30))
        << "the bus did not hand Velra's unit to the service manager";
    EXPECT_EQ(manager.started, std::vector<std::string>{"app-com.lomex.velra.service"});
    app = std::move(manager.child);
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Capture listener installed") > 0; }, nullptr, 60))
        << "the launched copy did not present; see " << log;
    EXPECT_EQ(commandLineOf(app.pid).front(), (installed.prefix / "bin/velra").string());

    ASSERT_TRUE(pumpUntil([&] { return desktop.appsAsking().size() > asked; }, nullptr, 60))
        << "no Screen Share dialog; see " << log;
    EXPECT_EQ(desktop.appsAsking().back(), "com.lomex.velra") << "the portal did not know who asked";
    ASSERT_TRUE(pumpUntil([&] { return leaveTheOverview() && shareDialogOnScreen(desktop); }, nullptr, 30));
    ASSERT_TRUE(cancelSharing()) << "the Screen Share dialog stays";
    pumpFor(1.5);

    const int before = desktop.dialogsAsked;
    shoot();
    ASSERT_TRUE(desktop.dialogShown(before)) << "no access question";
    keepScreen("launched-asked");
    EXPECT_EQ(desktop.dialogTitle(), "Allow Velra to Take Screenshots?");
    EXPECT_EQ(desktop.appsAsking().back(), "com.lomex.velra");
    desktop.press(0xff09);  // to Allow
    desktop.press(0xff0d);
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the allowed chord filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
}

// Sharing cancelled: the chords go through the Screenshot portal, whose access question (naming
// Velra) is left open past the portal's own wait and Velra's deadline. The presenter is told that
// the question went unanswered, and once it is answered, the next chord asks anew and, allowed,
// files the shot.
// The first chord's keys are let go on the question: Velra never hears them go up, and the next
// chord's keys are fresh presses all the same.
TEST_F(CaptureGnomeTest, AnAccessQuestionLeftOpenIsToldAndTheNextChordCaptures) {
    ASSERT_NO_FATAL_FAILURE(shootWithoutSharing(true));
    EXPECT_EQ(desktop.dialogTitle(), "Allow Velra to Take Screenshots?");
    EXPECT_EQ(desktop.appsAsking().back(), "com.lomex.velra");
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Display screenshot failed") > 0; }, nullptr,
                          portal::kQuestionDeadline + 30))
        << "the unanswered question was never told; see " << log;
    EXPECT_TRUE(toldThePresenter(kToldUnanswered, true));
    keepScreen("unanswered-told");
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());

    // The question still stands (its answer goes nowhere now): the presenter closes it.
    ASSERT_TRUE(desktop.dialogOnScreen());
    desktop.press(0xff0d);  // Deny has the focus
    ASSERT_TRUE(pumpUntil([&] { return !desktop.dialogOnScreen(); }, nullptr, 20));
    // Velra hears the chord in its presented window: the keyboard comes back to it.
    ASSERT_TRUE(pumpUntil([&] { return desktop.focusedTitle() == "Velra Presentation"; }, nullptr, 10))
        << "the keyboard is with \"" << desktop.focusedTitle() << "\"";
    pumpFor(1.0);

    int before = desktop.dialogsAsked;
    shoot();
    ASSERT_TRUE(desktop.dialogShown(before))
        << "the next chord did not ask; the keyboard is with \"" << desktop.focusedTitle() << "\"";
    desktop.press(0xff09);  // to Allow
    desktop.press(0xff0d);
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the next chord filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
}

// A Deny: the presenter is told that Velra may not take screenshots (trying again is no use), and
// once the presentation stops the home offers the way back by itself: the set-up sheet, whose Allow
// clears Velra's stored "no" so that the Shell asks again. Allowed, the next presentation's chord
// files the shot.
TEST_F(CaptureGnomeTest, ADenyIsToldAndTheWayBackIsOfferedOnceThePresentationStops) {
    ASSERT_NO_FATAL_FAILURE(shootWithoutSharing());
    desktop.press(0xff0d);  // Deny has the focus
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Display screenshot failed") > 0; }, nullptr, 30));
    EXPECT_TRUE(toldThePresenter(kToldRefused));
    pumpFor(1.0);
    keepScreen("deny-1-denied");
    desktop.chord({0xffe3, 0x71});  // Ctrl+Q: the presentation stops
    const int allow = sheetsAllow();
    keepScreen("deny-2-sheet");
    ASSERT_GT(allow, 0) << "the home offers no set-up sheet after the refusal";
    EXPECT_EQ(ShotRounds::screenshotFiles().size(), 0u);

    // The sheet's Allow: the stored "no" goes and the Shell asks again.
    int before = desktop.dialogsAsked;
    desktop.pointerTo(kHomeX + 210, kHomeY + allow + 30);
    desktop.click();
    ASSERT_TRUE(desktop.dialogShown(before)) << "the sheet's Allow did not ask again; see " << log;
    EXPECT_EQ(desktop.dialogTitle(), "Allow Velra to Take Screenshots?");
    desktop.press(0xff09);  // to Allow
    desktop.press(0xff0d);
    ASSERT_TRUE(pumpUntil([&] { return !desktop.dialogOnScreen(); }, nullptr, 20));
    ASSERT_TRUE(pumpUntil([&] { return desktop.stored().find("yes") != std::string::npos; }, nullptr, 10))
        << desktop.stored();
    pumpFor(2.0);  // the sheet slides away
    keepScreen("deny-3-allowed");

    // Down the option page to its Start capsule.
    desktop.scroll(25);
    pumpFor(1.0);
    ImageRef screen = desktop.screen();
    ASSERT_TRUE(screen);
    ImageRef home = screen->cropped(kHomeX, kHomeY, 420, 660);
    ASSERT_TRUE(home);
    const int start = brightRunTop(*home, 30, 235, 40);
    keepScreen("deny-4-start");
    ASSERT_GT(start, 0) << "no Start capsule";
    desktop.pointerTo(kHomeX + 210, kHomeY + start + 30);

    // Start again, and the chord files the presented picture.
    const int begun = linesHolding(log, "Capture listener installed");
    desktop.click();
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Capture listener installed") > begun; }, nullptr, 30))
        << "the presentation did not start again; see " << log;
    desktop.movePointerBy(-4000, 4000);
    // GNOME may ask to share the screen again: the shots go on through the Screenshot portal.
    if (pumpUntil([&] { return shareDialogOnScreen(desktop); }, nullptr, 5)) {
        ASSERT_TRUE(cancelSharing());
    }
    pumpFor(2.0);
    shoot();
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the chord after the way back filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
}

// GNOME's portal back end crashes while a chord's screenshot waits on it: the presenter hears of it
// at once, not at Velra's 40 s deadline, as a failure to try again (not a refusal), and the next
// chord files the shot (Velra has the bus start the back end again).
TEST_F(CaptureGnomeTest, ABackEndCrashedMidShotIsToldAtOnceAndTheNextChordCaptures) {
    ASSERT_TRUE(presentAndAwaitTheShareDialog()) << "no Screen Share dialog; see " << log;
    ASSERT_TRUE(cancelSharing()) << "the Screen Share dialog stays";
    pumpFor(1.5);
    // Allowed earlier: the shots ask nothing.
    const char* const yes[] = {"yes", nullptr};
    if (GVariant* r = g_dbus_connection_call_sync(
            desktop.bus, portal::kPermissionStoreName, portal::kPermissionStorePath,
            "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
            g_variant_new("(sbss^as)", "screenshot", TRUE, "screenshot", "com.lomex.velra", yes), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
        g_variant_unref(r);

    // The back end holds the next shot (stopped), then crashes under it.
    const pid_t backEnd = desktop.backEndProcess();
    ASSERT_GT(backEnd, 0) << "GNOME's portal back end does not run";
    struct Crash {
        pid_t pid;
        ~Crash() { ::kill(pid, SIGKILL); }
    } crash{backEnd};
    ::kill(backEnd, SIGSTOP);
    shoot();
    pumpFor(2.0);
    EXPECT_EQ(linesHolding(log, "Display screenshot failed"), 0) << "the shot did not wait on the back end";
    ::kill(backEnd, SIGKILL);
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Display screenshot failed") > 0; }, nullptr, 10))
        << "the crash was not told at once; see " << log;
    EXPECT_TRUE(toldThePresenter(kToldFailed));
    EXPECT_EQ(linesHolding(log, "refused"), 0) << "a crashed back end was taken for a refusal";
    keepScreen("crash-told");
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());

    pumpFor(1.0);
    shoot();
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the chord after the crash filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
}

}  // namespace velra::testing
