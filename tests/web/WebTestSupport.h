#pragma once
// Display-test helpers for web content: GTK start-up, spinning the main loop until something
// happens, a loopback server the adult-site guard lists, and a window to show a widget in.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/PrivateDisplay.h"
#include "web/AdultSiteGuard.h"

namespace velra::testing {

// On a display of the process's own: a picture of the screen where a page shows must not catch a
// window of a test running beside it (presentations of one size open at one place).
inline void ensureGtk() {
    static bool done = [] {
        if (!processDisplay().ok()) ADD_FAILURE() << "Xvfb did not start";
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)done;
}

// Runs the main loop until `done` holds or `seconds` pass; true when it held.
inline bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

inline void spin(double seconds) {
    runUntil([] { return false; }, seconds);
}

// Web processes start slowly when many tests run at once: waits for pages are generous.
inline constexpr double kPageTimeout = 90;

// A server on the second loopback address, which the adult-site guard lists for as long as the
// server lives, so a refused redirect can be told from one that was followed (it counts requests).
class ListedLoopbackServer : public LoopbackServer {
public:
    ListedLoopbackServer() : LoopbackServer("127.0.0.2") { setAdultHostSetForTesting(&hosts_); }
    ~ListedLoopbackServer() { setAdultHostSetForTesting(nullptr); }

private:
    AdultHostSet hosts_ = AdultHostSet::parse("0.0.0.0 127.0.0.2\n");
};

// A toplevel that shows one widget at a given size.
class TestWindow {
public:
    TestWindow(Gtk::Widget& child, int width, int height) {
        window_.set_decorated(false);
        window_.set_default_size(width, height);
        window_.set_child(child);
        window_.present();
    }
    ~TestWindow() {
        window_.unset_child();
        window_.hide();
    }
    Gtk::Window& window() { return window_; }

private:
    Gtk::Window window_;
};

}  // namespace velra::testing
