#pragma once
// From the screenshot chord to the PNG on disk on a Wayland desktop: headless sway with
// xdg-desktop-portal and its wlroots back end (tools/headless-wayland), showing the same
// desktop-like screen as the X11 benchmarks, full screen in a window of this process. The chord
// is the key event Velra's focused window hands the tap; from there the Screenshot portal is asked
// (xdg-desktop-portal, then its back end, which runs grim into a file), the file is read, decoded
// and removed, and the detection's image is encoded and written as the delivery does. `grim` (whole
// process) on the same screen is the reference: the portal's back end runs it itself, so the ratio
// is what the portal's hops and Velra's own decode, encode and write add to it.
//
//   tools/headless-wayland run build/bench/capture_bench --benchmark_filter=Wayland\|Grim
//
// Included by capture_bench.cpp after its own helpers (BenchScreens.h, pump, pumpUntil, scratch).

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "platform/PortalClient.h"
#include "platform/WaylandEventTap.h"
#include "platform/WaylandScreenCapture.h"

namespace wayland_bench {

// The desktop the environment names, with this process as a client showing the screen's content.
struct Desktop {
    bool ok = false;
    std::string why;
    GDBusConnection* bus = nullptr;
    std::string display, runtime;

    Desktop() {
        const char* bus = std::getenv("VELRA_TEST_WAYLAND_BUS");
        const char* d = std::getenv("VELRA_TEST_WAYLAND_DISPLAY");
        const char* r = std::getenv("VELRA_TEST_WAYLAND_RUNTIME_DIR");
        if (!bus || !d || !r) {
            why = "no Wayland desktop: run under tools/headless-wayland run";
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
        // The screen's content, full screen, as the X11 benchmarks paint it.
        // A photo-like screen (what the X11 benchmarks' photo screen holds), opaque.
        const auto screen = velra::bench::screens::photo(1920, 1080, 7);
        std::vector<std::uint32_t> pixels(screen->pixels(), screen->pixels() + 1920 * 1080);
        for (auto& p : pixels) p |= 0xFF000000u;
        GtkWidget* window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        GBytes* bytes = g_bytes_new(pixels.data(), pixels.size() * 4);
        GdkTexture* texture = gdk_memory_texture_new(1920, 1080, GDK_MEMORY_DEFAULT, bytes, 1920 * 4);
        g_bytes_unref(bytes);
        GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
        g_object_unref(texture);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_window_set_child(GTK_WINDOW(window), picture);
        gtk_window_fullscreen(GTK_WINDOW(window));
        gtk_window_present(GTK_WINDOW(window));
        pump(1.5);
        ok = true;
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// The chord, through Velra's tap and the Screenshot portal, to the PNG on disk.
void BM_WaylandChordToPng(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    auto captures = std::make_shared<velra::wayland::WaylandScreenCaptureBackend>();
    velra::wayland::WaylandEventTap* tap = nullptr;
    velra::SystemScreenshotSessionTracker tracker(captures, [&](velra::EventTap::Callback callback) {
        auto made = velra::wayland::WaylandEventTap::create(std::move(callback), false);
        tap = made.get();
        return std::unique_ptr<velra::EventTap>(std::move(made));
    });
    velra::ImageRef received;
    Clock::time_point arrived;
    tracker.beginTracking(velra::Uuid::generate(), std::nullopt, false,
                          [&](const velra::SystemScreenshotSessionTracker::Detection& detection) {
                              received = detection.capturedImage;
                              arrived = Clock::now();
                          });
    if (!tap) {
        state.SkipWithError("no tap");
        return;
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
    double portal = 0, encode = 0, write = 0;
    std::size_t bytes = 0;
    int n = 0;
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        received.reset();
        const auto start = Clock::now();
        chord();
        if (!pumpUntil([&] { return received != nullptr; }, 20)) {
            state.SkipWithError("no detection");
            return;
        }
        const double p = std::chrono::duration<double, std::milli>(arrived - start).count();
        const auto e0 = Clock::now();
        if (!velra::encodeShotPNG(*received, png)) {
            state.SkipWithError("encode failed");
            return;
        }
        const double e = msSince(e0);
        const auto w0 = Clock::now();
        velra::files::writeAtomically(scratch() / "Deck \u2013 Screenshot 1.png", std::span<const std::uint8_t>(png));
        const double w = msSince(w0);
        state.SetIterationTime((p + e + w) / 1000);
        portal += p;
        encode += e;
        write += w;
        bytes = png.size();
        ++n;
    }
    state.counters["portal_to_image_ms"] = portal / n;
    state.counters["encode_ms"] = encode / n;
    state.counters["write_ms"] = write / n;
    state.counters["png_kB"] = bytes / 1024.0;
    tracker.endTracking();
}
BENCHMARK(BM_WaylandChordToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference: grim (Debian package grim) writing the PNG of the same screen, whole process.
void BM_GrimWholeProcess(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    const fs::path out = scratch() / "grim.png";
    const std::string command = "grim '" + out.string() + "'";
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(msSince(start) / 1000);
    }
    state.counters["png_kB"] = fs::file_size(out) / 1024.0;
}
BENCHMARK(BM_GrimWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace wayland_bench
