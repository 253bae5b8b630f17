#pragma once
// What the shell's display tests share: one registered application (GTK is initialised by its
// start-up), running the main loop until something holds, and pictures of the screen.

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/Image.h"
#include "platform/X11ScreenCapture.h"
#include "platform/X11Window.h"
#include "support/PrivateDisplay.h"

namespace velra::testing {

inline Glib::RefPtr<Gtk::Application> displayTestApplication() {
    // These tests drive the real pointer: a display of their own keeps other tests' windows away.
    static PrivateDisplay display;
    static Glib::RefPtr<Gtk::Application> app = [] {
        if (!display.ok()) std::abort();
        auto a = Gtk::Application::create("com.lomex.velra.shelltests", Gio::Application::Flags::NON_UNIQUE);
        a->register_application();
        a->hold();
        return a;
    }();
    return app;
}

// Runs the main loop until `done` holds or `seconds` pass; whether it held.
inline bool runLoopUntil(const std::function<bool()>& done, double seconds = 5) {
    auto context = Glib::MainContext::get_default();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void runLoopFor(double seconds) {
    runLoopUntil([] { return false; }, seconds);
}

// What the screen shows in a rectangle of root coordinates (pixels).
inline ImageRef captureScreen(int x, int y, int width, int height) {
    x11::X11ScreenCaptureBackend screen(1);
    return screen.grabRoot(x, y, width, height, false);
}

}  // namespace velra::testing
