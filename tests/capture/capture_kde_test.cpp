// The real executable presenting on a real KWin 5.27 with KDE's portal back end (the headless
// desktop tools/run-tests starts, tools/headless-kde). The presenter's keys and pointer are KWin's
// fake input: KDE's screen-sharing question when the presentation starts, and Shift+Super+3 chords
// filing PNGs of the presented picture.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Image.h"
#include "support/KdeDesktop.h"
#include "support/MainLoop.h"
#include "support/Pixels.h"
#include "support/ShotRounds.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

namespace velra::testing {

namespace {

namespace fs = std::filesystem;

// The poster is presented 1440 points wide on the 1920 × 1080 output.
constexpr double kPosterScale = 1440.0 / 1600;
// KDE's back end builds its dialog the first time it is asked: on two starved cores that has taken
// longer than 20 s.
constexpr double kDialogWait = 60;

// The process that owns `name` on the bus (0 for none).
pid_t processOwning(GDBusConnection* bus, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                              g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return 0;
    guint32 pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    return static_cast<pid_t>(pid);
}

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
    std::error_code ec;
    fs::copy_file(file, artifactsDir() / "kde" / ("not-the-poster-" + file.filename().string()),
                  fs::copy_options::overwrite_existing, ec);
    if (!origin) return ::testing::AssertionFailure() << file << " does not show the poster's corner";
    return ::testing::AssertionFailure() << file << " differs from the poster by " << difference;
}

struct CaptureKdeTest : ::testing::Test {
    KdeDesktop desktop;
    fs::path poster, log;
    Child app;
    std::size_t picturesBefore = 0;

    void SetUp() override {
        // Where KDE's packages cannot be had, tools/run-tests says why and starts no KDE desktop.
        if (KdeDesktop::busAddress().empty())
            GTEST_SKIP() << "no headless KDE desktop: tools/headless-kde could not start one (its reason is in the "
                            "runner's output)";
        ASSERT_TRUE(desktop.open()) << "the headless KDE desktop does not answer";
        desktop.pointerTo(2, KdeDesktop::kHeight - 2);  // off the poster
        picturesBefore = desktopPictures();
        setReturningUser();
        poster = testHome() / "poster.png";
        ASSERT_TRUE(writePoster(poster));
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(artifactsDir() / "kde");
        for (int n = 1; fs::exists(log = artifactsDir() / "kde" / (name + "-" + std::to_string(n) + ".log")); ++n) {
        }
    }
    void TearDown() override {
        if (!desktop.bus) return;
        std::error_code ec;
        fs::create_directories(desktopPicturesFolder(), ec);
        if (app.pid > 0) {
            ::kill(app.pid, SIGTERM);
            EXPECT_TRUE(app.waitExit(30));
        }
        pumpFor(1.0);
        keepScreen(log.stem().string() + "-left");
    }
    bool presentAndWait() {
        return present() &&
               pumpUntil([&] { return linesHolding(log, "Capture listener installed") > 0; }, nullptr, 60);
    }
    bool present() {
        auto options = KdeDesktop::launchOptions();
        options.output = log;
        options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
        app = start(KdeDesktop::busAddress(), options);
        return app.pid > 0;
    }
    // Where KDE's back end files the screenshots it takes: the desktop's own home (its services
    // run there), not the test's.
    static fs::path desktopPicturesFolder() {
        return fs::path(std::getenv("VELRA_TEST_KDE_RUNTIME_DIR")).parent_path() / "home" / "Pictures";
    }
    static std::size_t desktopPictures() {
        const auto folder = desktopPicturesFolder();
        std::error_code ec;
        std::size_t count = 0;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++count;
        return count;
    }
    void shoot() { desktop.chord({kKeyLeftShift, kKeyLeftMeta, kKeyDigit3}); }
    void keepScreen(const std::string& name) { desktop.screenshotTo(artifactsDir() / "kde" / (name + ".png")); }
};

}  // namespace

// A presenter's walk on Plasma: Velra asks no screen-sharing question (KWin would open it under
// the presenting window, out of sight), and three chords (the first under the tutorial card) each
// file a PNG of the presented poster through KDE's screenshot back end, which asks nothing and
// shows nothing; every shot is listed in the session.
TEST_F(CaptureKdeTest, ThreeChordsFileThePresentedPictureWithoutAQuestion) {
    ASSERT_TRUE(presentAndWait()) << "the presentation did not start; see " << log;
    pumpFor(2.0);  // the tutorial card's entrance
    keepScreen("walk-before-the-chords");
    for (std::size_t shot = 1; shot <= 3; ++shot) {
        shoot();
        ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == shot; }, nullptr, 30))
            << "chord " << shot << " filed nothing; see " << log;
        pumpFor(0.5);
    }
    keepScreen("walk-after-the-chords");
    for (const auto& file : ShotRounds::screenshotFiles()) EXPECT_TRUE(showsThePoster(file));
    EXPECT_EQ(desktop.askedFor("ScreenCast.CreateSession"), 0) << "Velra asked to share the screen";
    EXPECT_EQ(desktop.askedFor("Screenshot.Screenshot"), 3);
    // Each request names the presentation, which KDE keeps its dialogs above.
    const auto parents = desktop.namedParents();
    EXPECT_EQ(parents.size(), 3u);
    for (const auto& parent : parents)
        EXPECT_TRUE(desktop.namesAnExportedWindow(parent)) << "a request named \"" << parent << "\" as its window";
    EXPECT_EQ(desktop.askedFor("Access.AccessDialog"), 0);
    EXPECT_FALSE(desktop.dialogBox().has_value()) << "a dialog stands over the presentation";
    // KDE's back end files each shot in the presenter's Pictures too: Velra takes it away.
    EXPECT_EQ(desktopPictures(), picturesBefore) << "the desktop's copies are left behind";

    const auto disk = ShotRounds::diskOnceListed(20);
    EXPECT_EQ(disk.screenshots.size(), 3u);
    EXPECT_TRUE(disk.unlisted.empty()) << disk.unlisted.size() << " shots are not listed in the session";
}

// Shift+Super+5 on Plasma: KDE's own screenshot dialog picks the window. Its request names the
// presentation as the dialog's window (GTK cannot export it to KWin itself), the dialog opens over
// the presentation with the keyboard, Escape there ends the pick, and the next chord captures.
TEST_F(CaptureKdeTest, TheWindowPickDialogBelongsToThePresentation) {
    ASSERT_TRUE(presentAndWait()) << "the presentation did not start; see " << log;
    pumpFor(2.0);
    desktop.chord({kKeyLeftShift, kKeyLeftMeta, kKeyDigit5});
    ASSERT_TRUE(pumpUntil([&] { return desktop.askedFor("Screenshot.Screenshot") == 1; }, nullptr, 30))
        << "the window pick asked nothing; see " << log;
    const auto parents = desktop.namedParents();
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_TRUE(desktop.namesAnExportedWindow(parents[0])) << "the pick named \"" << parents[0] << "\" as its window";
    ASSERT_TRUE(pumpUntil([&] { return desktop.dialogBox().has_value(); }, nullptr, kDialogWait))
        << "KDE's screenshot dialog is not over the presentation";
    keepScreen("window-pick-asked");

    desktop.key(kKeyEscape, true);
    desktop.key(kKeyEscape, false);
    ASSERT_TRUE(pumpUntil([&] { return !desktop.dialogBox().has_value(); }, nullptr, 20))
        << "Escape did not reach the dialog";
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());
    EXPECT_EQ(linesHolding(log, "refused"), 0);

    shoot();
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the chord after the pick filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
}

// KDE's back end fails a shot it cannot file (it files each in the presenter's Pictures folder and
// answers "cancelled" where there is none): the presenter is told, nothing is taken for a refusal,
// and once the folder is there the next chord files the shot.
TEST_F(CaptureKdeTest, AShotTheBackEndFailsIsToldAndTheNextChordCaptures) {
    ASSERT_TRUE(presentAndWait()) << "the presentation did not start; see " << log;
    pumpFor(2.0);
    const fs::path pictures = desktopPicturesFolder();
    fs::remove_all(pictures);
    shoot();
    ASSERT_TRUE(pumpUntil([&] { return linesHolding(log, "Display screenshot failed") > 0; }, nullptr, 30))
        << "the failed shot was never told; see " << log;
    EXPECT_TRUE(ShotRounds::screenshotFiles().empty());
    EXPECT_EQ(linesHolding(log, "refused"), 0) << "a failing back end was taken for a refusal";

    fs::create_directories(pictures);
    pumpFor(1.0);
    shoot();
    ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == 1; }, nullptr, 30))
        << "the next chord filed nothing; see " << log;
    EXPECT_TRUE(showsThePoster(ShotRounds::screenshotFiles()[0]));
    EXPECT_EQ(desktop.askedFor("Screenshot.Screenshot"), 2);
}

// xdg-desktop-portal-kde crashes in the middle of a shot (its window pick open over the
// presentation). KDE keeps the chords bound for the process that is gone, so no chord would reach
// Velra any more: Velra has the bus start the back end again and binds them anew, and the next two
// chords each file a PNG of the presented picture.
TEST_F(CaptureKdeTest, AfterThePortalBackEndCrashesMidShotTheNextTwoChordsFile) {
    ASSERT_TRUE(presentAndWait()) << "the presentation did not start; see " << log;
    pumpFor(2.0);
    desktop.chord({kKeyLeftShift, kKeyLeftMeta, kKeyDigit5});
    ASSERT_TRUE(pumpUntil([&] { return desktop.askedFor("Screenshot.Screenshot") == 1; }, nullptr, 30))
        << "the window pick asked nothing; see " << log;
    ASSERT_TRUE(pumpUntil([&] { return desktop.dialogBox().has_value(); }, nullptr, kDialogWait))
        << "KDE's screenshot dialog is not over the presentation";
    const pid_t backEnd = processOwning(desktop.bus, "org.freedesktop.impl.portal.desktop.kde");
    ASSERT_GT(backEnd, 0) << "KDE's portal back end does not run";
    ASSERT_EQ(::kill(backEnd, SIGKILL), 0);
    ASSERT_TRUE(pumpUntil([&] { return !desktop.dialogBox().has_value(); }, nullptr, 20));
    keepScreen("crash-dialog-gone");

    for (std::size_t shot = 1; shot <= 2; ++shot) {
        shoot();
        ASSERT_TRUE(pumpUntil([&] { return ShotRounds::screenshotFiles().size() == shot; }, nullptr, 30))
            << "chord " << shot << " after the crash filed nothing; see " << log;
        pumpFor(0.5);
    }
    for (const auto& file : ShotRounds::screenshotFiles()) EXPECT_TRUE(showsThePoster(file));
    EXPECT_NE(processOwning(desktop.bus, "org.freedesktop.impl.portal.desktop.kde"), backEnd);
}

}  // namespace velra::testing
