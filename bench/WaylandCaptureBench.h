#pragma once
// From the screenshot chord to the PNG on disk on a Wayland desktop: headless sway with
// xdg-desktop-portal and its wlroots back end (tools/headless-wayland), showing the same
// desktop-like screen as the X11 benchmarks, full screen in a window of this process. The chord
// is the key event Velra's focused window hands the tap. Two ways on from there:
// - the presentation's ScreenCast stream (opened when tracking begins, as a presentation does):
//   the newest frame is copied out and the detection's image encoded and written;
// - the Screenshot portal alone (xdg-desktop-portal, then its back end, which runs grim into a
//   file): the file is read, decoded and removed, then encoded and written the same way.
// The running application is timed the same two ways by its own "chord to file" log lines, with
// grim on its screen as that row's reference. `grim` (whole process) on the same screen is the
// reference. And what the stream costs: the
// processor time of this process and of the desktop's compositor, portal and PipeWire, over a
// still screen and over one that changes every frame, with the stream open and without it.
//
//   tools/headless-wayland run build/bench/capture_bench --benchmark_filter=Wayland\|Grim
//
// On the headless GNOME Shell the same chord runs against mutter's ScreenCast (GNOME's "Screen
// Share" dialog answered once with mutter's keyboard) and GNOME's Screenshot portal (the grant set
// in the permission store beforehand), and the reference is the Shell's own
// org.gnome.Shell.Screenshot, called as GNOME's screenshot tool calls it (the Shell lets only a few
// well-known names call it: this process owns org.gnome.Screenshot). The application rows run
// build/velra there too: GNOME's Screen Share dialog answered with mutter's keyboard (Share for the
// desktop's own stream, Cancel for the Screenshot portal), the chords typed into the presentation
// the same way, each timed by its "chord to file" line against the Shell's screenshot of the same
// screen.
//
//   tools/headless-gnome run build/bench/capture_bench --benchmark_filter=Wayland\|Shell
//
// Included by capture_bench.cpp after its own helpers (BenchScreens.h, pump, pumpUntil, scratch).

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <fstream>
#include <sstream>

#include "platform/PipeWireStream.h"
#include "platform/PortalClient.h"
#include "platform/PortalScreenCast.h"
#include "platform/WaylandEventTap.h"
#include "platform/WaylandScreenCapture.h"
#include "support/FakeScreenCast.h"

namespace wayland_bench {

// The desktop the environment names, with this process as a client showing the screen's content.
struct Desktop {
    bool ok = false;
    std::string why;
    GDBusConnection* bus = nullptr;
    std::string display, runtime;
    GtkWidget* window = nullptr;
    GtkWidget* picture = nullptr;
    GdkTexture* textures[2] = {nullptr, nullptr};  // the screen and its negative
    guint ticking = 0;

    bool gnome = false;

    Desktop() {
        const char* bus = std::getenv("VELRA_TEST_WAYLAND_BUS");
        const char* d = std::getenv("VELRA_TEST_WAYLAND_DISPLAY");
        const char* r = std::getenv("VELRA_TEST_WAYLAND_RUNTIME_DIR");
        if (!bus && std::getenv("VELRA_TEST_GNOME_BUS")) {
            gnome = true;
            bus = std::getenv("VELRA_TEST_GNOME_BUS");
            d = std::getenv("VELRA_TEST_GNOME_DISPLAY");
            r = std::getenv("VELRA_TEST_GNOME_RUNTIME_DIR");
        }
        if (!bus || !d || !r) {
            why = "no Wayland desktop: run under tools/headless-wayland run or tools/headless-gnome run";
            return;
        }
        display = d;
        runtime = r;
        setenv("WAYLAND_DISPLAY", d, 1);
        setenv("XDG_RUNTIME_DIR", r, 1);
        setenv("GDK_BACKEND", "wayland", 1);
        setenv("GTK_A11Y", "none", 1);
        this->bus = g_dbus_connection_new_for_address_sync(
            bus,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!this->bus || !gtk_init_check()) {
            why = "cannot reach the Wayland desktop";
            return;
        }
        Gtk::init_gtkmm_internals();
        velra::portal::setConnectionForTesting(this->bus);
        if (gnome) {
            leaveOverview();
            shareOnce();
        }
        // The screen's content, full screen, as the X11 benchmarks paint it.
        // A photo-like screen (what the X11 benchmarks' photo screen holds), opaque.
        const auto screen = velra::bench::screens::photo(1920, 1080, 7);
        std::vector<std::uint32_t> pixels(screen->pixels(), screen->pixels() + 1920 * 1080);
        for (auto& p : pixels) p |= 0xFF000000u;
        window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        for (int i = 0; i < 2; ++i) {
            GBytes* bytes = g_bytes_new(pixels.data(), pixels.size() * 4);
            textures[i] = gdk_memory_texture_new(1920, 1080, GDK_MEMORY_DEFAULT, bytes, 1920 * 4);
            g_bytes_unref(bytes);
            for (auto& p : pixels) p = 0xFF000000u | ~p;
        }
        picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(textures[0]));
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_window_set_child(GTK_WINDOW(window), picture);
        gtk_window_fullscreen(GTK_WINDOW(window));
        gtk_window_present(GTK_WINDOW(window));
        pump(1.5);
        ok = true;
    }

    // GNOME: a keyboard of mutter's (RemoteDesktop) for the dialogs the desktop shows once. One
    // session for a dialog's keys: keys from a session made for each key were not taken.
    GVariant* call(const char* name, const char* path, const char* iface, const char* method, GVariant* args) {
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus, name, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  10000, nullptr, &error);
        if (error) {
            std::fprintf(stderr, "%s: %s\n", method, error->message);
            g_error_free(error);
        }
        return r;
    }
    std::string startKeyboard() {
        constexpr const char* rd = "org.gnome.Mutter.RemoteDesktop";
        GVariant* r = call(rd, "/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession", nullptr);
        if (!r) return "";
        const char* path = nullptr;
        g_variant_get(r, "(&o)", &path);
        const std::string session = path;
        g_variant_unref(r);
        if ((r = call(rd, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr)))
            g_variant_unref(r);
        pump(0.5);
        return session;
    }
    void press(const std::string& session, guint keysym) {
        for (const bool down : {true, false})
            if (GVariant* r = call("org.gnome.Mutter.RemoteDesktop", session.c_str(),
                                   "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                   g_variant_new("(ub)", keysym, down)))
                g_variant_unref(r);
        pump(0.2);
    }
    void stopKeyboard(const std::string& session) {
        if (GVariant* r = call("org.gnome.Mutter.RemoteDesktop", session.c_str(),
                               "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr))
            g_variant_unref(r);
    }
    // The Shell starts in its overview, whose search field would take the keys.
    void leaveOverview() {
        const std::string session = startKeyboard();
        if (session.empty()) return;
        press(session, 0xff1b);
        stopKeyboard(session);
    }
    // The Shell's own screenshot into `file` (this process owns a name the Shell lets call it).
    bool shellScreenshot(const fs::path& file) {
        static const bool named = [this] {
            GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                               g_variant_new("(su)", "org.gnome.Screenshot", 4u));
            if (r) g_variant_unref(r);
            return r != nullptr;
        }();
        if (!named) return false;
        GVariant* r = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                           "Screenshot", g_variant_new("(bbs)", FALSE, FALSE, file.c_str()));
        if (!r) return false;
        gboolean ok = FALSE;
        g_variant_get(r, "(bs)", &ok, nullptr);
        g_variant_unref(r);
        return ok;
    }
    // Whether GNOME's "Screen Share" dialog's Share button is blue (a monitor chosen).
    bool shareEnabled() {
        const fs::path file = scratch() / "shell-dialog.png";
        if (!shellScreenshot(file)) return false;
        velra::ImageRef picture = velra::codec::decodeFile(file);
        if (!picture || picture->pixelWidth() != 1920) return false;
        int n = 0;
        for (int y = 340; y < 540; ++y)
            for (int x = 960; x < 1400; ++x) {
                const std::uint32_t p = picture->pixelAt(x, y);
                n += std::abs(int((p >> 16) & 0xFF) - 0x35) < 8 && std::abs(int((p >> 8) & 0xFF) - 0x84) < 8 &&
                     std::abs(int(p & 0xFF) - 0xE4) < 8;
            }
        return n > 200;
    }
    // Whether GNOME's "Screen Share" dialog is up, and whether it has the keyboard, as the Shell's
    // window list tells (this process owns a name the Shell lets read it).
    std::optional<bool> shareDialogFocused() {
        static const bool named = [this] {
            GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                               g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gtk", 4u));
            if (r) g_variant_unref(r);
            return r != nullptr;
        }();
        if (!named) return std::nullopt;
        GVariant* r = g_dbus_connection_call_sync(bus, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                                  "org.gnome.Shell.Introspect", "GetWindows", nullptr,
                                                  G_VARIANT_TYPE("(a{ta{sv}})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
        if (!r) return std::nullopt;
        std::optional<bool> found;
        GVariantIter* list = nullptr;
        g_variant_get(r, "(a{ta{sv}})", &list);
        guint64 id = 0;
        GVariant* properties = nullptr;
        while (g_variant_iter_loop(list, "{t@a{sv}}", &id, &properties)) {
            const char* title = nullptr;
            gboolean focus = FALSE;
            g_variant_lookup(properties, "has-focus", "b", &focus);
            if (g_variant_lookup(properties, "title", "&s", &title) && g_strcmp0(title, "Screen Share") == 0)
                found = focus;
        }
        g_variant_iter_free(list);
        g_variant_unref(r);
        return found;
    }
    // Answers the "Screen Share" dialog: Tab until the monitor's row takes the focus (which
    // chooses it), then past Cancel to Share.
    void share() {
        const std::string session = startKeyboard();
        for (int i = 0; i < 5; ++i) {
            press(session, 0xff09);
            if (pumpUntil([&] { return shareEnabled(); }, 2)) {
                for (const guint k : {0xff09u, 0xff09u, 0xff0du}) press(session, k);
                break;
            }
        }
        stopKeyboard(session);
    }
    // GNOME asks once which monitor to share; the restore token it hands back (kept in this
    // process's defaults) spares every later opening. Asked before the bench's window exists.
    void shareOnce() {
        using State = velra::wayland::ScreenCastFeed::State;
        velra::wayland::ScreenCastFeed feed;
        for (int attempt = 0; attempt < 3 && !feed.hasFrame(); ++attempt) {
            feed.open();
            // A back end the bus has just started answers its first session with 2.
            if (!pumpUntil([&] { return feed.state() != State::opening || shareEnabled(); }, 5) &&
                feed.state() == State::opening)
                share();
            pumpUntil([&] { return feed.hasFrame() || feed.state() == State::closed; }, 20);
        }
        feed.close();
        pump(0.5);
    }
    // The Screenshot portal's grant for a program without an app id, as Allow stores it.
    void allowScreenshots() {
        const char* const yes[] = {"yes", nullptr};
        GVariant* r = call("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
                           "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
                           g_variant_new("(sbss^as)", "screenshot", TRUE, "screenshot", "", yes));
        if (r) g_variant_unref(r);
    }

    // The bench's own window leaves the screen (to the application's presentation) and comes back.
    void show(bool shown) {
        gtk_widget_set_visible(window, shown);
        if (shown) gtk_window_present(GTK_WINDOW(window));
        pump(1.0);
    }

    // The whole screen changes every frame (a video played full screen), or stands still.
    void animate(bool on) {
        if (on && !ticking) {
            ticking = gtk_widget_add_tick_callback(
                picture,
                [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
                    auto* self = static_cast<Desktop*>(data);
                    static int n = 0;
                    gtk_picture_set_paintable(GTK_PICTURE(widget), GDK_PAINTABLE(self->textures[++n % 2]));
                    return G_SOURCE_CONTINUE;
                },
                this, nullptr);
        } else if (!on && ticking) {
            gtk_widget_remove_tick_callback(picture, ticking);
            ticking = 0;
            gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(textures[0]));
        }
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// Processor time (milliseconds) of the desktop's own processes that serve this run: the
// compositor (sway or GNOME Shell), the portal's back end and PipeWire (found by their runtime
// folder).
double desktopCpuMs(const std::string& runtime) {
    double total = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "sway" && name != "gnome-shell" && name != "xdg-desktop-por" && name != "pipewire") continue;
        std::ifstream env(entry.path() / "environ", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (all.find("XDG_RUNTIME_DIR=" + runtime + std::string(1, '\0')) == std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) {
                stime = std::atof(field.c_str());
                break;
            }
        }
        total += (utime + stime) * 1000.0 / tick;
    }
    return total;
}

// Processor time (milliseconds) of this process's threads named `name` (the stream's own thread).
double threadCpuMs(const char* name) {
    double total = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string thread;
        std::getline(comm, thread);
        if (thread != name) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; fields >> field && i <= 15; ++i)
            if (i == 14 || i == 15) ticks += std::atof(field.c_str());
        total += ticks * 1000.0 / tick;
    }
    return total;
}

// The chord, through Velra's tap, to the PNG on disk: from the presentation's screen stream
// (`stream`), or from the Screenshot portal alone.
// Whether the desktop's own ScreenCast portal starts a stream with a frame here. Not on a machine
// without a GPU: sway's software renderer offers screen copies in shared memory only, and
// xdg-desktop-portal-wlr 0.7 refuses every Start without a DMA-BUF format.
bool desktopShares() {
    static const bool shares = [] {
        velra::wayland::ScreenCastFeed feed;
        feed.open();
        pumpUntil([&] { return feed.state() != velra::wayland::ScreenCastFeed::State::opening; }, 20);
        // A desktop streams a frame when the screen changes (mutter only then): the screen moves a
        // moment, or a still screen would pass for one that cannot be shared.
        desktop().animate(true);
        const bool streaming = pumpUntil([&] { return feed.hasFrame(); }, 5);
        desktop().animate(false);
        feed.close();
        pump(0.5);
        return streaming;
    }();
    return shares;
}

void chordToPng(benchmark::State& state, bool stream) {
    Desktop& d = desktop();
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    // Where the desktop cannot share, a PipeWire source on its daemon plays a grim picture of the
    // screen behind a ScreenCast portal of the bench's own: what Velra does with a stream is the
    // same, the compositor's part of the cost is not measured.
    std::unique_ptr<velra::testing::TestScreenSource> source;
    std::unique_ptr<velra::testing::FakeScreenCastPortal> fake;
    if (stream && !desktopShares()) {
        const fs::path shot = scratch() / "screen.png";
        if (std::system(("grim '" + shot.string() + "'").c_str()) != 0) {
            state.SkipWithError("grim failed");
            return;
        }
        source = std::make_unique<velra::testing::TestScreenSource>(velra::codec::decodeFile(shot));
        fake = std::make_unique<velra::testing::FakeScreenCastPortal>(velra::testing::FakeScreenCastPortal::Options{});
        if (!pumpUntil([&] { return source->node() != SPA_ID_INVALID; }, 20) || !fake->ready()) {
            state.SkipWithError("no test PipeWire source");
            return;
        }
        fake->source = source.get();
        velra::portal::setConnectionForTesting(fake->client());
        state.SetLabel("test source at 20 fps: the desktop's portal cannot share here");
    } else if (stream) {
        state.SetLabel("the desktop's own screen stream");
    }
    struct Restore {
        GDBusConnection* bus;
        ~Restore() { velra::portal::setConnectionForTesting(bus); }
    } restore{d.bus};
    if (d.gnome) d.allowScreenshots();
    int portalShots = 0;
    auto captures = std::make_shared<velra::wayland::WaylandScreenCaptureBackend>(
        [&](bool interactive, std::function<void(velra::portal::ScreenshotResult)> done) {
            ++portalShots;
            return velra::portal::takeScreenshot(interactive, std::move(done));
        },
        nullptr, false, stream);
    velra::wayland::WaylandEventTap* tap = nullptr;
    velra::SystemScreenshotSessionTracker tracker(captures, [&](velra::EventTap::Callback callback) {
        auto made = velra::wayland::WaylandEventTap::create(std::move(callback), false);
        tap = made.get();
        return std::unique_ptr<velra::EventTap>(std::move(made));
    });
    velra::ImageRef received;
    Clock::time_point arrived;
    const auto opened = Clock::now();
    tracker.beginTracking(velra::Uuid::generate(), std::nullopt, false,
                          [&](const velra::SystemScreenshotSessionTracker::Detection& detection) {
                              received = detection.capturedImage;
                              arrived = Clock::now();
                          });
    if (!tap) {
        state.SkipWithError("no tap");
        return;
    }
    if (stream) {
        if (!pumpUntil([&] { return captures->hasDirectDisplayImage(); }, 20)) {
            state.SkipWithError("the screen stream gave no frame");
            return;
        }
        state.counters["stream_first_frame_ms"] = msSince(opened);
    }
    // Shift+Super+3 as the focused window hands it on (the key code of the 3 key on evdev).
    const auto chord = [&] {
        tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, 12, GDK_SHIFT_MASK | GDK_SUPER_MASK);
        tap->keyReleased(12);
    };
    chord();  // the first request also starts the portal's back end
    if (!pumpUntil([&] { return received != nullptr; }, 20)) {
        state.SkipWithError("no detection: the portal did not answer");
        return;
    }
    double image = 0, encode = 0, write = 0, cpu = 0;
    std::size_t bytes = 0;
    int n = 0;
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        received.reset();
        const double c0 = processMs();
        const auto start = Clock::now();
        chord();
        if (!pumpUntil([&] { return received != nullptr; }, 20)) {
            state.SkipWithError("no detection");
            return;
        }
        const double p = std::chrono::duration<double, std::milli>(arrived - start).count();
        const auto e0 = Clock::now();
        // The PNG the capture began (as the writer takes it), else made here.
        const auto ahead = velra::takeShotEncodedAhead(received);
        if (!ahead && !velra::encodeShotPNG(*received, png)) {
            state.SkipWithError("encode failed");
            return;
        }
        const std::span<const std::uint8_t> file =
            ahead ? std::span<const std::uint8_t>(*ahead) : std::span<const std::uint8_t>(png);
        const double e = msSince(e0);
        const auto w0 = Clock::now();
        velra::files::writeAtomically(scratch() / "Deck \u2013 Screenshot 1.png", file);
        const double w = msSince(w0);
        cpu += processMs() - c0;
        state.SetIterationTime((p + e + w) / 1000);
        image += p;
        encode += e;
        write += w;
        bytes = file.size();
        ++n;
    }
    state.counters["to_image_ms"] = image / n;
    state.counters["encode_ms"] = encode / n;
    state.counters["write_ms"] = write / n;
    state.counters["cpu_ms"] = cpu / n;
    state.counters["png_kB"] = bytes / 1024.0;
    state.counters["portal_shots"] = portalShots;
    figures()[{stream ? "wayland-stream" : "wayland-portal", 1920, 1080, 0}] = {(image + encode + write) / n, bytes / 1024.0};

    if (stream) {
        // What the open stream costs over 3 s: processor time of this process and of the desktop's
        // compositor, portal and PipeWire, with the stream open and after it closed; on a desktop
        // that shares, over a still screen and over one that changes every frame.
        const auto* feed = captures->screenCast();
        double lastStreamThreadMs = 0;
        auto cost = [&](bool moving) {
            d.animate(moving);
            pump(0.5);
            const auto f0 = feed->stream() ? feed->stream()->framesReceived() : 0;
            const double self0 = processMs(), desk0 = desktopCpuMs(d.runtime), thread0 = threadCpuMs("velra-screen"),
                         test0 = threadCpuMs("test-screen-sou");
            pump(3.0);
            // The test source's own thread is the desktop's part, not Velra's.
            const double test = threadCpuMs("test-screen-sou") - test0;
            const double self = processMs() - self0 - test, desk = desktopCpuMs(d.runtime) - desk0 + test;
            lastStreamThreadMs = threadCpuMs("velra-screen") - thread0;
            const auto f1 = feed->stream() ? feed->stream()->framesReceived() : 0;
            d.animate(false);
            return std::tuple{self / 3.0, desk / 3.0, double(f1 - f0) / 3.0};  // ms per second, frames per second
        };
        const bool real = !source;
        const auto [stillSelf, stillDesk, stillFps] = cost(false);
        const double streamThread = lastStreamThreadMs / 3.0;
        const auto [movingSelf, movingDesk, movingFps] = real ? cost(true) : std::tuple{0.0, 0.0, 0.0};
        tracker.endTracking();
        pump(0.5);
        const auto [stillSelfOff, stillDeskOff, _s] = cost(false);
        const auto [movingSelfOff, movingDeskOff, _m] = real ? cost(true) : std::tuple{0.0, 0.0, 0.0};
        state.counters["stream_fps"] = stillFps;
        state.counters["stream_thread_ms_per_s"] = streamThread;
        state.counters["velra_cpu_ms_per_s"] = stillSelf;
        state.counters["velra_cpu_ms_per_s_closed"] = stillSelfOff;
        state.counters["desktop_cpu_ms_per_s"] = stillDesk;
        state.counters["desktop_cpu_ms_per_s_closed"] = stillDeskOff;
        std::fprintf(stderr,
                     "screen stream cost (processor ms per second, Velra + desktop)%s: %.1f frames/s: %.1f + %.1f "
                     "(closed: %.1f + %.1f); Velra's stream thread %.1f ms/s, %.2f ms per frame\n",
                     real ? ", still screen" : ", test source", stillFps, stillSelf, stillDesk, stillSelfOff,
                     stillDeskOff, streamThread, stillFps > 0 ? streamThread / stillFps : 0.0);
        if (real)
            std::fprintf(stderr,
                         "screen stream cost, screen changing every frame: %.1f frames/s: %.1f + %.1f (closed: %.1f + "
                         "%.1f)\n",
                         movingFps, movingSelf, movingDesk, movingSelfOff, movingDeskOff);
    } else {
        tracker.endTracking();
    }
}

// The chord to the PNG from the presentation's screen stream.
void BM_WaylandStreamChordToPng(benchmark::State& state) { chordToPng(state, true); }
BENCHMARK(BM_WaylandStreamChordToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The chord to the PNG through the Screenshot portal alone (the fallback).
void BM_WaylandChordToPng(benchmark::State& state) { chordToPng(state, false); }
BENCHMARK(BM_WaylandChordToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The running application on the Wayland desktop: build/velra presents the bench's poster and
// each chord, typed with wtype, is timed by the shot writer's own "chord to file" log line. With
// `stream`, the ScreenCast portal on its bus shares a PipeWire source that mirrors the compositor
// (grim, ten times a second); without, the desktop's own portals answer (the Screenshot portal,
// since its ScreenCast cannot share here).
void gnomeAppChordToFile(benchmark::State& state, bool stream);

void appChordToFile(benchmark::State& state, bool stream) {
    Desktop& d = desktop();
    if (d.ok && d.gnome) {
        gnomeAppChordToFile(state, stream);
        return;
    }
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    // The photo the other Wayland benchmarks show, presented by the application.
    const fs::path poster = scratch() / "photo.png";
    if (!fs::exists(poster)) velra::codec::writePNG(*velra::bench::screens::photo(1920, 1080, 7), poster);
    d.show(false);
    struct Back {
        Desktop& d;
        ~Back() { d.show(true); }
    } back{d};
    std::unique_ptr<velra::testing::TestScreenSource> source;
    std::unique_ptr<velra::testing::FakeScreenCastPortal> fake;
    std::atomic<bool> stopMirror{false};
    std::thread mirror;
    std::string bus = std::getenv("VELRA_TEST_WAYLAND_BUS");
    if (stream) {
        const fs::path shot = scratch() / "mirror.png";
        const std::string grab = "grim -l 0 '" + shot.string() + "'";
        if (std::system(grab.c_str()) != 0) {
            state.SkipWithError("grim failed");
            return;
        }
        source = std::make_unique<velra::testing::TestScreenSource>(velra::codec::decodeFile(shot));
        fake = std::make_unique<velra::testing::FakeScreenCastPortal>(velra::testing::FakeScreenCastPortal::Options{});
        if (!pumpUntil([&] { return source->node() != SPA_ID_INVALID; }, 20) || !fake->ready()) {
            state.SkipWithError("no test PipeWire source");
            return;
        }
        fake->source = source.get();
        bus = fake->address();
        mirror = std::thread([&, grab, shot] {
            while (!stopMirror) {
                if (std::system(grab.c_str()) == 0) source->setPicture(velra::codec::decodeFile(shot));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } join{stopMirror, mirror};
    velra::testing::setReturningUser();
    velra::UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    const fs::path log = scratch() / (stream ? "app-wayland-stream.log" : "app-wayland-portal.log");
    fs::remove(log);
    // A keyboard that stays: a client binds its keyboard only once the seat has one.
    velra::testing::Child keyboard;
    {
        GPid pid = 0;
        const gchar* argv[] = {"wtype", "-s", "600000", nullptr};
        if (g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &pid, nullptr))
            keyboard.pid = pid;
    }
    velra::testing::LaunchOptions options;
    options.output = log;
    options.environment = {{"VELRA_PRESENT_AT_LAUNCH", poster.string()},
                           {"WAYLAND_DISPLAY", d.display},
                           {"XDG_RUNTIME_DIR", d.runtime},
                           {"XDG_CURRENT_DESKTOP", "sway"},
                           {"XDG_SESSION_TYPE", "wayland"}};
    options.unset = {"DISPLAY", "GDK_BACKEND"};
    setenv("VELRA_EXECUTABLE", appExecutable().c_str(), 1);
    velra::testing::Child app = velra::testing::start(bus, options);
    auto logHas = [&](const std::string& needle) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    };
    if (app.pid <= 0 || !velra::testing::waitUntil([&] { return logHas("Capture listener installed"); }, 60)) {
        state.SkipWithError("the application did not present");
        return;
    }
    if (stream && !velra::testing::waitUntil([&] { return logHas("Screen stream started"); }, 20)) {
        state.SkipWithError("the application's screen stream did not start");
        return;
    }
    // The presentation has the keyboard, as when a presenter starts it.
    const std::string focus = "SWAYSOCK='" + std::string(std::getenv("VELRA_TEST_SWAYSOCK")) +
                              "' swaymsg '[title=\"Velra Presentation\"] focus' >/dev/null";
    for (int i = 0; i < 20 && std::system(focus.c_str()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto chord = [] { return std::system("wtype -M shift -M logo 3 -m logo -m shift") == 0; };
    // A first shot, untimed: the first of a process pays for its threads and buffers.
    chord();
    velra::testing::waitUntil([&] { return chordToFileLines(log).size() >= 1; }, 20);
    const auto mean = timeChords(
        state, log,
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            chord();
        },
        20);
    if (!mean && state.error_occurred()) return;
    // grim on the same screen, in turns with nothing else running: the reference for this screen.
    double grimTotal = 0;
    const fs::path grimOut = scratch() / "grim-app.png";
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        std::system(("grim '" + grimOut.string() + "'").c_str());
        grimTotal += msSince(start);
    }
    state.counters["grim_same_screen_ms"] = grimTotal / 5;
    if (mean) state.counters["ratio_to_grim"] = *mean / (grimTotal / 5);
    ::kill(app.pid, SIGTERM);
    app.waitExit(20);
    if (fake) state.counters["portal_shots"] = fake->screenshots.load();
    // The application's screen differs from the others' (its window, the desktop around it): its
    // own grim time is its reference.
    if (mean) figures()[{stream ? "wayland-app-stream" : "wayland-app-portal", 1920, 1080, 0}] = {*mean, 0, grimTotal / 5};
}

// The running application on GNOME Shell: build/velra presents the bench's photo as a returning
// user (no tutorial) and asks GNOME to share the screen, which the bench answers in GNOME's own
// dialog (Share, or Cancel for the Screenshot portal); each Shift+Super+3, typed with mutter's
// keyboard into the presentation, is timed by the shot writer's "chord to file" line. The
// reference is the Shell's own screenshot of the same screen, called in turns afterwards.
void gnomeAppChordToFile(benchmark::State& state, bool stream) {
    Desktop& d = desktop();
    const fs::path poster = scratch() / "photo.png";
    if (!fs::exists(poster)) velra::codec::writePNG(*velra::bench::screens::photo(1920, 1080, 7), poster);
    if (!stream) d.allowScreenshots();
    d.show(false);
    struct Back {
        Desktop& d;
        ~Back() { d.show(true); }
    } back{d};
    velra::testing::setReturningUser();
    velra::UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    // A new presenter's run: GNOME asks which screen to share. An earlier row's application wrote
    // its token to the file behind this process's back: changed here, the file is written anew.
    velra::UserDefaults::standard().remove(velra::portal::kScreenCastRestoreTokenKey);
    velra::UserDefaults::standard().setString(velra::portal::kScreenCastRestoreTokenKey, "");
    const fs::path log = scratch() / (stream ? "app-gnome-stream.log" : "app-gnome-portal.log");
    fs::remove(log);
    velra::testing::LaunchOptions options;
    options.output = log;
    options.environment = {{"VELRA_PRESENT_AT_LAUNCH", poster.string()},
                           {"WAYLAND_DISPLAY", d.display},
                           {"XDG_RUNTIME_DIR", d.runtime},
                           {"XDG_CURRENT_DESKTOP", "GNOME"},
                           {"XDG_SESSION_TYPE", "wayland"}};
    options.unset = {"DISPLAY", "GDK_BACKEND"};
    setenv("VELRA_EXECUTABLE", appExecutable().c_str(), 1);
    velra::testing::Child app = velra::testing::start(std::getenv("VELRA_TEST_GNOME_BUS"), options);
    auto logHas = [&](const std::string& needle) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line.find(needle) != std::string::npos) return true;
        return false;
    };
    struct End {
        velra::testing::Child& app;
        ~End() {
            if (app.pid <= 0) return;
            ::kill(app.pid, SIGTERM);
            app.waitExit(20);
        }
    } end{app};
    if (app.pid <= 0 || !velra::testing::waitUntil([&] { return logHas("Capture listener installed"); }, 60)) {
        state.SkipWithError("the application did not present");
        return;
    }
    // GNOME's Screen Share dialog, over the presentation.
    if (!pumpUntil([&] { return d.shareDialogFocused().has_value(); }, 30)) {
        state.SkipWithError("no Screen Share dialog");
        return;
    }
    // The presentation, raised after the dialog came up, may hold the keyboard: Alt+Tab brings the
    // dialog forward, as a user would.
    for (int i = 0; i < 3 && !d.shareDialogFocused().value_or(true); ++i) {
        const std::string session = d.startKeyboard();
        for (const bool down : {true, false})
            for (const guint key : {0xffe9u, 0xff09u})
                if (GVariant* r = d.call("org.gnome.Mutter.RemoteDesktop", session.c_str(),
                                         "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                         g_variant_new("(ub)", key, down)))
                    g_variant_unref(r);
        d.stopKeyboard(session);
        pumpUntil([&] { return d.shareDialogFocused().value_or(true); }, 3);
    }
    if (stream) {
        d.share();
        if (!velra::testing::waitUntil([&] { return logHas("Screen stream started"); }, 20)) {
            state.SkipWithError("the application's screen stream did not start");
            return;
        }
    } else {
        const std::string session = d.startKeyboard();
        for (int i = 0; i < 3 && d.shareDialogFocused(); ++i) {
            d.press(session, 0xff1b);
            pumpUntil([&] { return !d.shareDialogFocused(); }, 5);
        }
        d.stopKeyboard(session);
        if (!velra::testing::waitUntil([&] { return logHas("The screen stream did not start"); }, 20)) {
            state.SkipWithError("the Screen Share dialog stayed");
            return;
        }
    }
    pump(1.5);
    const std::string keyboard = d.startKeyboard();
    struct Stop {
        Desktop& d;
        std::string session;
        ~Stop() { d.stopKeyboard(session); }
    } stop{d, keyboard};
    const auto chord = [&] {
        for (const bool down : {true, false})
            for (const guint key : down ? std::vector<guint>{0xffe1, 0xffeb, 0x33} : std::vector<guint>{0x33, 0xffeb, 0xffe1}) {
                if (GVariant* r = d.call("org.gnome.Mutter.RemoteDesktop", keyboard.c_str(),
                                         "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                         g_variant_new("(ub)", key, down)))
                    g_variant_unref(r);
                pump(0.03);
            }
    };
    // A first shot, untimed: the first of a process pays for its threads and buffers.
    chord();
    if (!velra::testing::waitUntil([&] { return chordToFileLines(log).size() >= 1; }, 30)) {
        state.SkipWithError("the first chord filed nothing");
        return;
    }
    const auto mean = timeChords(
        state, log,
        [&] {
            pump(0.3);
            chord();
        },
        30);
    if (!mean && state.error_occurred()) return;
    // The Shell's own screenshot of the same screen, in turns with nothing else running.
    double shellTotal = 0;
    int shots = 0;
    const fs::path shellOut = scratch() / "shell-app.png";
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        if (d.shellScreenshot(shellOut)) {
            shellTotal += msSince(start);
            ++shots;
        }
    }
    if (!shots) {
        state.SkipWithError("the Shell's screenshot failed");
        return;
    }
    state.counters["shell_same_screen_ms"] = shellTotal / shots;
    if (mean) state.counters["ratio_to_shell"] = *mean / (shellTotal / shots);
    if (mean)
        figures()[{stream ? "wayland-app-stream" : "wayland-app-portal", 1920, 1080, 0}] = {*mean, 0,
                                                                                           shellTotal / shots};
}

void BM_WaylandAppStreamChordToFile(benchmark::State& state) { appChordToFile(state, true); }
BENCHMARK(BM_WaylandAppStreamChordToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WaylandAppChordToFile(benchmark::State& state) { appChordToFile(state, false); }
BENCHMARK(BM_WaylandAppChordToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference: grim (Debian package grim) writing the PNG of the same screen, whole process.
void BM_GrimWholeProcess(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok || d.gnome) {
        state.SkipWithError(d.ok ? "grim needs a wlroots desktop" : d.why.c_str());
        return;
    }
    const fs::path out = scratch() / "grim.png";
    const std::string command = "grim '" + out.string() + "'";
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        total += ms;
        ++n;
    }
    state.counters["png_kB"] = fs::file_size(out) / 1024.0;
    if (n) figures()[{"grim", 1920, 1080, 0}] = {total / n, fs::file_size(out) / 1024.0};
}
BENCHMARK(BM_GrimWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference on GNOME: the Shell's own screenshot of the same screen into a PNG file, as GNOME's
// screenshot tool asks for it (no flash), one D-Bus call each.
void BM_GnomeShellScreenshot(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok || !d.gnome) {
        state.SkipWithError(d.ok ? "needs GNOME Shell: run under tools/headless-gnome run" : d.why.c_str());
        return;
    }
    const fs::path out = scratch() / "shell.png";
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        fs::remove(out);
        const auto start = Clock::now();
        if (!d.shellScreenshot(out)) {
            state.SkipWithError("the Shell's screenshot failed");
            return;
        }
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        total += ms;
        ++n;
    }
    state.counters["png_kB"] = fs::file_size(out) / 1024.0;
    if (n) figures()[{"gnome-shell", 1920, 1080, 0}] = {total / n, fs::file_size(out) / 1024.0};
}
BENCHMARK(BM_GnomeShellScreenshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The chord to the PNG on Wayland against grim (wlroots) or the Shell's screenshot (GNOME).
void printWaylandSummary() {
    const auto find = [](const char* what) -> const Figure* {
        for (const auto& [key, figure] : figures())
            if (std::get<0>(key) == what) return &figure;
        return nullptr;
    };
    const Figure* shell = find("gnome-shell");
    const Figure* grim = shell ? shell : find("grim");
    if (!grim) return;
    std::printf("\n%-38s %9s %9s %8s\n", shell ? "GNOME Shell 43, 1920 x 1080" : "Wayland, 1920 x 1080", "ms",
                shell ? "Shell ms" : "grim ms", "ratio");
    const std::pair<const char*, const char*> rows[] = {
        {"wayland-stream", "chord to PNG, screen stream"},
        {"wayland-portal", "chord to PNG, Screenshot portal"},
        {"wayland-app-stream", "app chord to file, screen stream"},
        {"wayland-app-portal", "app chord to file, Screenshot portal"},
    };
    for (const auto& [what, label] : rows)
        if (const Figure* f = find(what)) {
            // The application's rows keep grim's time on their own screen.
            const double reference = f->writeMs > 0 ? f->writeMs : grim->ms;
            std::printf("%-38s %9.1f %9.1f %7.3fx\n", label, f->ms, reference, f->ms / reference);
        }
}

}  // namespace wayland_bench
