// The presentation's screen stream on the headless Wayland desktop: this process shows a picture
// full screen as a native client, the ScreenCast portal (a test's, on a private bus) shares a real
// PipeWire stream of what the compositor shows (a grim picture of the screen, played by a source on
// the desktop's PipeWire daemon), and Shift+Super+3 through Velra's tap and capture tracker gives
// the PNG of the presented picture without asking the Screenshot portal. Where ScreenCast is
// missing, refused, or its stream ends, the chord goes to the Screenshot portal instead. And the
// real executable, presenting an image on that desktop with the test's portal on its bus, files
// the chord's PNG from the stream.
//
// The desktop's own wlroots portal cannot share here: without a GPU, sway's software renderer
// offers no DMA-BUF format and xdg-desktop-portal-wlr 0.7 refuses every ScreenCast Start.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/ShotDelivery.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/PortalClient.h"
#include "platform/PortalScreenCast.h"
#include "platform/WaylandEventTap.h"
#include "platform/WaylandScreenCapture.h"
#include "support/FakeScreenCast.h"
#include "support/MainLoop.h"
#include "support/Pixels.h"
#include "support/VelraProcess.h"
#include "support/WaylandDesktop.h"

namespace velra::testing {

namespace {

using Feed = wayland::ScreenCastFeed;

// A picture full of detail, so that any shift, crop or byte-order fault shows.
ImageRef pattern() {
    std::vector<std::uint32_t> pixels(1920u * 1080u);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            pixels[std::size_t(y) * 1920 + x] =
                0xFF000000u | std::uint32_t(x * 255 / 1919) << 16 | std::uint32_t(y * 255 / 1079) << 8 |
                std::uint32_t((x / 40 + y / 40) % 2 ? 200 : 40);
    return Image::fromPixels(1920, 1080, std::move(pixels));
}

// This process as a client of the test desktop, its window showing `picture` full screen.
class Presenting {
public:
    Presenting(const WaylandDesktop& desktop, const ImageRef& picture) {
        for (const auto& [name, value] : desktop.launchOptions().environment) setenv(name.c_str(), value.c_str(), 1);
        unsetenv("DISPLAY");
        setenv("GDK_BACKEND", "wayland", 1);
        static const bool toolkit = [] {
            if (!gtk_init_check()) return false;
            Gtk::init_gtkmm_internals();
            return true;
        }();
        if (!toolkit) return;
        window_ = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window_), "Cast presentation");
        gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
        GBytes* bytes = g_bytes_new(picture->bytes(), std::size_t(picture->pixelWidth()) * picture->pixelHeight() * 4);
        GdkTexture* texture = gdk_memory_texture_new(picture->pixelWidth(), picture->pixelHeight(), GDK_MEMORY_DEFAULT,
                                                     bytes, std::size_t(picture->pixelWidth()) * 4);
        g_bytes_unref(bytes);
        GtkWidget* shown = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
        g_object_unref(texture);
        gtk_picture_set_can_shrink(GTK_PICTURE(shown), TRUE);
        gtk_window_set_child(GTK_WINDOW(window_), shown);
        gtk_window_fullscreen(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
        ok_ = pumpUntil(
            [&] {
                auto view = desktop.view(getpid(), "Cast presentation");
                return view && view->fullscreen && view->focused;
            },
            nullptr, 20);
        // A frame drawn after the window took the screen.
        pumpFor(1.0);
    }
    ~Presenting() {
        if (window_) gtk_window_destroy(GTK_WINDOW(window_));
        pumpFor(0.2);
    }
    bool ok() const { return ok_; }

private:
    GtkWidget* window_ = nullptr;
    bool ok_ = false;
};

// Velra's capture path as a presentation runs it: the Wayland back end with its screen stream,
// the tap its focused window feeds, and the tracker that turns a chord into a detection.
class Capturing {
public:
    explicit Capturing(GDBusConnection* portal) {
        portal::setConnectionForTesting(portal);
        captures = std::make_shared<wayland::WaylandScreenCaptureBackend>(
            [](bool interactive, std::function<void(portal::ScreenshotResult)> done) {
                return portal::takeScreenshot(interactive, std::move(done));
            },
            nullptr, false, true);
        tracker = std::make_unique<SystemScreenshotSessionTracker>(captures, [this](EventTap::Callback callback) {
            auto made = wayland::WaylandEventTap::create(std::move(callback), false);
            tap = made.get();
            return std::unique_ptr<EventTap>(std::move(made));
        });
    }
    ~Capturing() {
        tracker.reset();
        captures.reset();
        pumpFor(0.2);
        portal::setConnectionForTesting(nullptr);
    }

    // A presentation starts: tracking begins and the stream is asked for.
    void start() {
        tracker->beginTracking(Uuid::generate(), std::nullopt, false,
                               [this](const SystemScreenshotSessionTracker::Detection& d) {
                                   received = d.capturedImage;
                                   ++detections;
                               });
    }
    void stop() { tracker->endTracking(); }

    Feed::State state() const { return captures->screenCast()->state(); }
    bool settled() const { return state() != Feed::State::opening; }

    // Shift+Super+3 as the focused window hands it on; the detection's image, as a PNG read back.
    ImageRef shoot() {
        const int before = detections;
        received.reset();
        tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, 12, GDK_SHIFT_MASK | GDK_SUPER_MASK);
        tap->keyReleased(12);
        if (!pumpUntil([&] { return detections > before; }, nullptr, 20) || !received) return nullptr;
        std::vector<std::uint8_t> png;
        if (!encodeShotPNG(*received, png)) return nullptr;
        return codec::decode(png.data(), png.size());
    }

    std::shared_ptr<wayland::WaylandScreenCaptureBackend> captures;
    std::unique_ptr<SystemScreenshotSessionTracker> tracker;
    wayland::WaylandEventTap* tap = nullptr;
    ImageRef received;
    int detections = 0;
};

// The screen as the compositor shows it, read with grim as a portable pixmap (nothing to encode).
ImageRef screenNow(const WaylandDesktop& desktop, const std::filesystem::path& file) {
    if (!desktop.run({"grim", "-t", "ppm", file.string()})) return nullptr;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return nullptr;
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | std::uint32_t(rgb[i * 3]) << 16 | std::uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return Image::fromPixels(width, height, std::move(pixels));
}

// Keeps a source playing what the compositor shows, as the desktop's own portal would.
class ScreenMirror {
public:
    ScreenMirror(const WaylandDesktop& desktop, TestScreenSource& source) {
        thread_ = std::thread([this, &desktop, &source] {
            const auto file = testHome() / "mirror.ppm";
            while (!stop_) {
                if (auto picture = screenNow(desktop, file)) source.setPicture(std::move(picture));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~ScreenMirror() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 6) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

bool samePixels(const ImageRef& a, const ImageRef& b) {
    if (!a || !b || a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return false;
    for (int y = 0; y < a->pixelHeight(); y += 7)
        for (int x = 0; x < a->pixelWidth(); x += 5)
            if ((a->pixelAt(x, y) | 0xFF000000u) != (b->pixelAt(x, y) | 0xFF000000u)) return false;
    return true;
}

}  // namespace

TEST(ScreenCastWayland, AChordTakesTheStreamsNewestFrameWithoutAScreenshotRequest) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    Presenting presenting(desktop, pattern());
    ASSERT_TRUE(presenting.ok()) << "the picture did not take the screen";
    // What the compositor shows, played as the desktop's stream.
    const ImageRef screen = desktop.picture(0, 0, 1920, 1080, "cast-screen");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(samePixels(screen, pattern())) << "the screen does not show the presented picture";
    TestScreenSource source(screen);
    ASSERT_TRUE(pumpUntil([&] { return source.node() != SPA_ID_INVALID; }, nullptr, 20)) << "no PipeWire source";
    FakeScreenCastPortal portal({});
    ASSERT_TRUE(portal.ready());
    portal.source = &source;

    {
        Capturing capturing(portal.client());
        capturing.start();
        ASSERT_TRUE(pumpUntil([&] { return capturing.captures->hasDirectDisplayImage(); }, nullptr, 20))
            << "the stream gave no frame; state " << int(capturing.state());
        EXPECT_EQ(portal.lastPersistMode(), 2u) << "asked to keep the choice until revoked";
        EXPECT_EQ(portal.lastRestoreToken(), "") << "nothing to restore the first time";
        EXPECT_EQ(UserDefaults::standard().stringValue(portal::kScreenCastRestoreTokenKey), "token-1");

        // Three chords, three PNGs of the presented picture; the Screenshot portal is never asked.
        for (int shot = 0; shot < 3; ++shot) {
            const ImageRef png = capturing.shoot();
            ASSERT_TRUE(png) << "shot " << shot;
            EXPECT_EQ(png->pixelWidth(), 1920);
            EXPECT_EQ(png->pixelHeight(), 1080);
            EXPECT_TRUE(samePixels(png, screen)) << "shot " << shot << " is not the presented picture";
        }
        EXPECT_EQ(portal.screenshots, 0);

        // Shift+Super+4 freezes the same frame under the selection overlay, again without a request.
        capturing.tap->keyPressed(GDK_KEY_dollar, GDK_KEY_4, 13, GDK_SHIFT_MASK | GDK_SUPER_MASK);
        capturing.tap->keyReleased(13);
        ASSERT_TRUE(pumpUntil([&] { return capturing.captures->overlay() != nullptr; }, nullptr, 10));
        EXPECT_TRUE(samePixels(capturing.captures->frozenImage(), screen));
        EXPECT_EQ(portal.screenshots, 0);
        pumpFor(0.5);
        desktop.picture(0, 0, 1920, 1080, "cast-overlay");

        // The presentation stops: the desktop's session is closed (its sharing indicator goes).
        capturing.stop();
        EXPECT_TRUE(pumpUntil([&] { return portal.closedSessions == 1; }, nullptr, 10));
        EXPECT_FALSE(capturing.captures->hasDirectDisplayImage());

        // The next presentation hands the kept token back: the desktop need not ask again.
        capturing.start();
        ASSERT_TRUE(pumpUntil([&] { return capturing.captures->hasDirectDisplayImage(); }, nullptr, 20));
        EXPECT_EQ(portal.starts, 2);
        EXPECT_EQ(portal.lastRestoreToken(), "token-1");
        EXPECT_EQ(UserDefaults::standard().stringValue(portal::kScreenCastRestoreTokenKey), "token-2");
        EXPECT_TRUE(samePixels(capturing.shoot(), screen));
        EXPECT_EQ(portal.screenshots, 0);
        capturing.stop();
    }
}

TEST(ScreenCastWayland, WithoutAStreamTheChordGoesToTheScreenshotPortal) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    Presenting presenting(desktop, pattern());
    ASSERT_TRUE(presenting.ok());
    // The Screenshot portal's image: told apart from the stream's by its colour.
    const ImageRef portalImage = Image::filled(1920, 1080, 0xFF3366CCu);

    struct Case {
        const char* what;
        FakeScreenCastPortal::Options options;
        Feed::State settles;
    } cases[] = {
        {"no ScreenCast portal", {.screenCast = false}, Feed::State::unavailable},
        {"the user cancelled the sharing", {.startCode = 1}, Feed::State::unavailable},
        // A 2 may be a failing back end: asked again at the next presentation.
        {"the desktop refused or failed", {.startCode = 2}, Feed::State::closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeScreenCastPortal portal(c.options);
        ASSERT_TRUE(portal.ready());
        portal.screenshotImage = portalImage;
        Capturing capturing(portal.client());
        capturing.start();
        ASSERT_TRUE(pumpUntil([&] { return capturing.settled(); }, nullptr, 20));
        EXPECT_EQ(capturing.state(), c.settles);
        const ImageRef png = capturing.shoot();
        EXPECT_TRUE(samePixels(png, portalImage));
        EXPECT_EQ(portal.screenshots, 1);
        capturing.stop();
    }
}

// The stream lags behind the screen: when a chord clears Velra's own layer (the tutorial card), the
// newest frame may still show it, on a still screen and while the screen moves (a frame of the
// layer that came after the clearing began). The shot waits for a frame newer than the cleared
// screen; where none comes, the stream has nothing to give and the Screenshot portal reads the
// screen.
TEST(ScreenCastWayland, AShotUnderVelrasOwnLayerTakesNoFrameFromBeforeItsClearing) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    Presenting presenting(desktop, pattern());
    ASSERT_TRUE(presenting.ok());
    const ImageRef withLayer = Image::filled(1920, 1080, 0xFF202020u);
    const ImageRef cleared = pattern();
    const ImageRef portalImage = Image::filled(1920, 1080, 0xFF3366CCu);
    TestScreenSource source(withLayer);
    ASSERT_TRUE(pumpUntil([&] { return source.node() != SPA_ID_INVALID; }, nullptr, 20));
    FakeScreenCastPortal portal({});
    ASSERT_TRUE(portal.ready());
    portal.source = &source;
    portal.screenshotImage = portalImage;
    Capturing capturing(portal.client());

    // The layer goes at the chord and the compositor shows the screen without it on a later turn;
    // the desktop streams that change unless `sendsTheChange` is off. While `moving`, a frame of
    // the layer still comes after the chord, before the cleared screen is shown.
    bool sendsTheChange = true, moving = false;
    std::function<void()> lateFrame;
    capturing.tracker->setScreenClearing([&](bool, std::function<void(std::shared_ptr<void>)> ready) {
        auto shown = [&, ready] {
            source.setPicture(cleared);
            if (sendsTheChange) source.setPaused(false);
            Scheduler::main().post(0, [ready] { ready(std::make_shared<int>(0)); });
        };
        if (!moving) return shown();
        // A frame of the layer comes; then the source holds still until every frame it sent has
        // come, so that the cleared screen is shown with the layer's frame the newest one.
        const auto seen = capturing.captures->directFramesSeen();
        source.setPaused(false);
        auto last = std::make_shared<std::pair<std::uint64_t, double>>(0, 0.0);
        lateFrame = [&, seen, shown, last] {
            const auto now = capturing.captures->directFramesSeen();
            if (now > seen) {
                source.setPaused(true);
                if (now != last->first) *last = {now, Scheduler::main().now()};
                if (Scheduler::main().now() - last->second > 0.3) return shown();
            }
            Scheduler::main().post(0.005, lateFrame);
        };
        lateFrame();
    });
    capturing.start();
    ASSERT_TRUE(pumpUntil([&] { return capturing.captures->hasDirectDisplayImage(); }, nullptr, 20));
    // A still screen: no frame comes until it changes.
    auto stillShowingTheLayer = [&] {
        source.setPicture(withLayer);
        // A loaded machine may hold a frame back past the pause: held still again until the
        // newest frame is the layer's.
        for (int round = 0; round < 5; ++round) {
            source.setPaused(false);
            const auto before = capturing.captures->directFramesSeen();
            if (!pumpUntil([&] { return capturing.captures->directFramesSeen() > before + 1; }, nullptr, 20))
                continue;
            source.setPaused(true);
            for (int tries = 0; tries < 40; ++tries) {
                const auto seen = capturing.captures->directFramesSeen();
                pumpFor(0.3);
                if (capturing.captures->directFramesSeen() != seen) continue;
                if (samePixels(capturing.captures->directDisplayImage(1), withLayer)) return true;
                break;
            }
        }
        return false;
    };

    ASSERT_TRUE(stillShowingTheLayer());
    EXPECT_TRUE(samePixels(capturing.shoot(), cleared)) << "the shot shows the layer";
    EXPECT_EQ(portal.screenshots, 0);

    ASSERT_TRUE(stillShowingTheLayer());
    moving = true;
    EXPECT_TRUE(samePixels(capturing.shoot(), cleared)) << "the shot shows the layer (a moving screen)";
    EXPECT_EQ(portal.screenshots, 0);
    moving = false;

    ASSERT_TRUE(stillShowingTheLayer());
    sendsTheChange = false;
    EXPECT_TRUE(samePixels(capturing.shoot(), portalImage)) << "a frame from before the clearing was used";
    EXPECT_EQ(portal.screenshots, 1);
    // Until the stream sends something newer, it is not used.
    EXPECT_FALSE(capturing.captures->hasDirectDisplayImage());
    source.setPaused(false);
    EXPECT_TRUE(pumpUntil([&] { return capturing.captures->hasDirectDisplayImage(); }, nullptr, 10));
    capturing.stop();
}

// The desktop's Share dialog stands over the presenting window only where Start names it: Start
// waits for a handle that comes late, and goes with none once the wait ends.
TEST(ScreenCastWayland, StartNamesThePresentingWindowOnceItsHandleComes) {
    FakeScreenCastPortal portal({.startCode = 1});
    ASSERT_TRUE(portal.ready());
    portal::setConnectionForTesting(portal.client());
    struct Case {
        const char* name;
        double handleAfter;  // seconds until the window's handle comes; < 0: no window
        const char* expected;
    };
    for (const Case& c : {Case{"a handle that comes late", 0.5, "wayland:late-handle"},
                          Case{"a handle that never comes", 60, ""}, Case{"no window", -1, ""}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void(std::string)>> waiting;
        if (c.handleAfter >= 0)
            portal::setParentWindow([&](std::function<void(std::string)> answer) { waiting.push_back(std::move(answer)); });
        StepHandle handleComes;
        if (c.handleAfter >= 0)
            handleComes = Scheduler::main().schedule(c.handleAfter, [&] {
                for (auto& answer : std::exchange(waiting, {})) answer("wayland:late-handle");
            });
        const std::size_t before = portal.parentsGiven().size();
        Feed feed;
        feed.open();
        ASSERT_TRUE(pumpUntil([&] { return feed.state() != Feed::State::opening; }, nullptr, 20));
        const auto parents = portal.parentsGiven();
        ASSERT_EQ(parents.size(), before + 1);
        EXPECT_EQ(parents.back(), c.expected);
        portal::setParentWindow(nullptr);
    }
    portal::setConnectionForTesting(nullptr);
}

TEST(ScreenCastWayland, AStreamThatEndsLeavesTheNextChordToTheScreenshotPortal) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    Presenting presenting(desktop, pattern());
    ASSERT_TRUE(presenting.ok());
    const ImageRef screen = desktop.picture(0, 0, 1920, 1080, "cast-ends");
    ASSERT_TRUE(screen);
    const ImageRef portalImage = Image::filled(1920, 1080, 0xFF3366CCu);

    // The desktop ends the sharing (its indicator's Stop), or the stream's source goes away.
    for (bool closedByDesktop : {true, false}) {
        SCOPED_TRACE(closedByDesktop ? "the desktop closed the session" : "the source went away");
        auto source = std::make_unique<TestScreenSource>(screen);
        ASSERT_TRUE(pumpUntil([&] { return source->node() != SPA_ID_INVALID; }, nullptr, 20));
        FakeScreenCastPortal portal({});
        ASSERT_TRUE(portal.ready());
        portal.source = source.get();
        portal.screenshotImage = portalImage;
        Capturing capturing(portal.client());
        capturing.start();
        ASSERT_TRUE(pumpUntil([&] { return capturing.captures->hasDirectDisplayImage(); }, nullptr, 20));
        EXPECT_TRUE(samePixels(capturing.shoot(), screen));
        EXPECT_EQ(portal.screenshots, 0);

        if (closedByDesktop)
            portal.closeSession();
        else
            source->stop();
        ASSERT_TRUE(pumpUntil([&] { return !capturing.captures->hasDirectDisplayImage(); }, nullptr, 20));
        EXPECT_TRUE(samePixels(capturing.shoot(), portalImage));
        EXPECT_EQ(portal.screenshots, 1);
        capturing.stop();
    }
}

TEST(ScreenCastWayland, APresentationFilesTheChordsShotFromTheStream) {
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.ok()) << "needs the headless Wayland desktop tools/run-tests starts";
    setReturningUser();
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    const auto poster = testHome() / "poster.png";
    ASSERT_TRUE(writePoster(poster));

    // The desktop's PipeWire daemon is found in its runtime folder.
    for (const auto& [name, value] : desktop.launchOptions().environment)
        if (name == "XDG_RUNTIME_DIR") setenv(name.c_str(), value.c_str(), 1);
    const ImageRef first = screenNow(desktop, testHome() / "first.ppm");
    ASSERT_TRUE(first);
    TestScreenSource source(first);
    ASSERT_TRUE(pumpUntil([&] { return source.node() != SPA_ID_INVALID; }, nullptr, 20)) << "no PipeWire source";
    FakeScreenCastPortal portal({});
    ASSERT_TRUE(portal.ready());
    portal.source = &source;
    ScreenMirror mirror(desktop, source);

    // A keyboard that stays for the whole test: a client binds its keyboard only once the seat has
    // one, and would miss the first keys of a device made just for them.
    Child keyboard = desktop.startTool({"wtype", "-s", "600000"});
    ASSERT_GT(keyboard.pid, 0);
    auto options = desktop.launchOptions();
    options.output = artifactsDir() / "wayland" / "velra-screen-cast.log";
    std::filesystem::create_directories(options.output->parent_path());
    std::filesystem::remove(*options.output);
    options.environment.push_back({"VELRA_PRESENT_AT_LAUNCH", poster.string()});
    Child app = start(portal.address(), options);
    ASSERT_GT(app.pid, 0);
    const auto logHas = [&](const std::string& needle) {
        std::ifstream in(*options.output);
        std::string line;
        while (std::getline(in, line))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    };

    // The presentation, with the keyboard, and the stream it asked for when it started.
    std::optional<WaylandDesktop::View> shown;
    ASSERT_TRUE(waitUntil(
        [&] {
            shown = desktop.view(app.pid, "Velra Presentation");
            return shown && shown->focused;
        },
        60))
        << "no presentation window";
    ASSERT_TRUE(waitUntil([&] { return logHas("Screen stream started"); }, 30))
        << "no screen stream: " << portal.sessions << " sessions, " << portal.starts << " starts";
    EXPECT_EQ(portal.lastPersistMode(), 2u);
    // The poster shows (its blue is 160 all over) and the mirror has played it.
    const int cx = shown->x + shown->width / 2, cy = shown->y + shown->height / 2;
    ImageRef reference;
    ASSERT_TRUE(waitUntil(
        [&] {
            reference = screenNow(desktop, testHome() / "reference.ppm");
            return reference && (reference->pixelAt(cx, cy) & 0xFF) == 160;
        },
        20))
        << "the poster is not shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Shift+Super+3, typed: the whole screen is filed from the stream, the Screenshot portal unasked.
    desktop.run({"wtype", "-M", "shift", "-M", "logo", "3", "-m", "logo", "-m", "shift"});
    std::vector<std::filesystem::path> files;
    ASSERT_TRUE(waitUntil(
        [&] {
            files.clear();
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(testHome() / "Pictures", ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".png") files.push_back(it->path());
            return files.size() == 1;
        },
        20))
        << "no screenshot was filed";
    const auto shot = codec::decodeFile(files[0]);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 1920);
    EXPECT_EQ(shot->pixelHeight(), 1080);
    for (auto [dx, dy] : {std::pair{0, 0}, {-300, -200}, {300, 200}, {-500, 150}})
        EXPECT_TRUE(near(shot->pixelAt(cx + dx, cy + dy), reference->pixelAt(cx + dx, cy + dy)))
            << "the presented poster at " << dx << "," << dy;
    EXPECT_EQ(portal.screenshots, 0) << "the Screenshot portal was asked";
    EXPECT_TRUE(logHas("Legacy display frame available")) << "the chord took the direct image";
    // Quitting with the stream open ends cleanly.
    ::kill(app.pid, SIGTERM);
    ASSERT_TRUE(app.waitExit(20));
    EXPECT_TRUE(WIFEXITED(app.status) || (WIFSIGNALED(app.status) && WTERMSIG(app.status) == SIGTERM))
        << "status " << app.status;
}

}  // namespace velra::testing
