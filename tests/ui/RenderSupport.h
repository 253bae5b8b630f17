#pragma once
// What the kit's display tests share: GTK on a display of the test's own (they press buttons and
// move the pointer), a window to show a widget in, and a rendering of that window saved under
// test-artifacts/ui/ for a person to look at, with its pixels to check.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "ui/RendererCache.h"

namespace velra::testing {

inline void ensureGtk() {
    static const bool ready = [] {
        if (!processDisplay().ok()) ADD_FAILURE() << "Xvfb did not start";
        gtk_init();
        Gtk::init_gtkmm_internals();
        auto css = Gtk::CssProvider::create();
        css->load_from_data("window { background: #000; } label.probe { color: white; font-size: 15px; }"
                            " label.dark { color: #111; }");
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css->gobj()),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)ready;
}

inline void pump(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, false)) {
        }
        g_usleep(2000);
    }
}

// Iterates the main loop until `done` holds or `seconds` pass; whether it held. No default for
// `seconds`: a one-argument call is support/MainLoop.h's, which a unit may include as well.
inline bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, false)) g_usleep(1000);
    }
    return true;
}

struct Shot {
    Glib::RefPtr<Gdk::Texture> texture;
    std::vector<guchar> pixels;  // BGRA premultiplied, as gdk_texture_download gives
    int width = 0, height = 0;

    // Colour at (x, y) as 0..255 (straight alpha ignored; shots are opaque).
    std::array<int, 3> rgb(int x, int y) const {
        const guchar* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[2], p[1], p[0]};
    }
    int brightness(int x, int y) const {
        const auto c = rgb(x, y);
        return (c[0] + c[1] + c[2]) / 3;
    }
};

// An undecorated window of w × h showing `content`, presented and drawn once.
inline Gtk::Window* showInWindow(Gtk::Widget& content, int w, int h) {
    ensureGtk();
    auto* window = new Gtk::Window();
    window->set_decorated(false);
    window->set_default_size(w, h);
    window->set_child(content);
    window->present();
    // A loaded machine may take a while to map the window; snapshots of an unmapped one are empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!window->get_mapped() && std::chrono::steady_clock::now() < deadline) pump(0.02);
    pump(0.25);
    return window;
}

inline void closeWindow(Gtk::Window* window) {
    window->unset_child();
    window->destroy();
    delete window;
    pump(0.05);
}

// Renders the window's content to test-artifacts/<area>/<name>.png and returns its pixels.
inline Shot snapshot(Gtk::Window& window, int w, int h, const std::string& name, const std::string& area = "ui") {
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    // A starved machine can map the window before it has laid it out: nothing to draw until then.
    GskRenderNode* node = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, w, h);
        node = gtk_snapshot_free_to_node(snapshot);
        if (node || std::chrono::steady_clock::now() >= deadline) break;
        pump(0.05);
    }
    Shot shot;
    shot.width = w;
    shot.height = h;
    if (node) {
        const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &viewport);
        const std::filesystem::path dir = artifactsDir() / area;
        std::filesystem::create_directories(dir);
        gdk_texture_save_to_png(texture, (dir / (name + ".png")).c_str());
        shot.pixels.resize(std::size_t(gdk_texture_get_width(texture)) * gdk_texture_get_height(texture) * 4);
        gdk_texture_download(texture, shot.pixels.data(), gdk_texture_get_width(texture) * 4);
        shot.width = gdk_texture_get_width(texture);
        shot.height = gdk_texture_get_height(texture);
        shot.texture = Glib::wrap(texture);
        // As the application does with what it renders outside the window's frames.
        releaseRenderNodeAfterFrames(GTK_WIDGET(window.gobj()), node);
    }
    g_object_unref(paintable);
    return shot;
}

// Shows `content` in a window of w × h, lets it draw (and animate for `settle` s, after running
// `whileShown`), renders it to test-artifacts/ui/<name>.png and closes the window.
inline Shot render(Gtk::Widget& content, int w, int h, const std::string& name, double settle = 0.4,
                   const std::function<void()>& whileShown = {}) {
    Gtk::Window* window = showInWindow(content, w, h);
    if (whileShown) whileShown();
    pump(settle);
    Shot shot = snapshot(*window, w, h, name);
    closeWindow(window);
    return shot;
}

// The same, rendered again until `shows` holds of the rendering (a loaded machine decodes and
// draws late) or `seconds` pass; the last rendering.
inline Shot renderWhen(Gtk::Widget& content, int w, int h, const std::string& name, double settle,
                       const std::function<void()>& whileShown, const std::function<bool(const Shot&)>& shows,
                       double seconds = 10) {
    Gtk::Window* window = showInWindow(content, w, h);
    if (whileShown) whileShown();
    pump(settle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Shot shot = snapshot(*window, w, h, name);
    while (!(shot.texture && shows(shot)) && std::chrono::steady_clock::now() < deadline) {
        pump(0.1);
        shot = snapshot(*window, w, h, name);
    }
    closeWindow(window);
    return shot;
}

inline bool differs(const std::array<int, 3>& a, const std::array<int, 3>& b, int by) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > by;
}

}  // namespace velra::testing
