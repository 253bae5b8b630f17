#pragma once
// What the shell's display tests share: one registered application (GTK is initialised by its
// start-up), running the main loop until something holds, and pictures of the screen.

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/Image.h"
#include "platform/X11Window.h"
#include "support/Pixels.h"
#include "support/PrivateDisplay.h"
#include "support/ScreenPicture.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"

namespace velra::testing {

inline Glib::RefPtr<Gtk::Application> displayTestApplication() {
    // These tests drive the real pointer: a display of their own keeps other tests' windows away.
    static Glib::RefPtr<Gtk::Application> app = [] {
        if (!processDisplay().ok()) std::abort();
        auto a = Gtk::Application::create("com.lomex.velra.shelltests", Gio::Application::Flags::NON_UNIQUE);
        a->register_application();
        a->hold();
        return a;
    }();
    return app;
}

// Runs the main loop until `done` holds or `seconds` pass; whether it held.
inline bool runLoopUntil(const std::function<bool()>& done, double seconds = 10) {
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

// The application launched in the test's own process, as a start from the desktop would: its
// main window mapped. `delegate` keeps it until the test resets it.
inline BorderlessKeyWindow& launchInProcess(std::unique_ptr<AppDelegate>& delegate,
                                            const Glib::RefPtr<Gtk::Application>& app) {
    delegate = std::make_unique<AppDelegate>(app);
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->window();
    EXPECT_TRUE(runLoopUntil([&] { return window->get_mapped(); }, 30));
    return *window;
}

inline ContentView& contentViewOf(BorderlessKeyWindow& window) {
    return *dynamic_cast<ContentView*>(window.get_child()->get_first_child());
}

// The window as the screen shows it after `settle` seconds, saved as
// test-artifacts/<folder>/<name>.png.
inline ImageRef pictureOfWindow(BorderlessKeyWindow& window, const std::string& folder, const std::string& name,
                                double settle) {
    window.queue_draw();
    runLoopFor(settle);
    const Rect f = window.port().frame();
    return savedScreenPicture(int(f.x), int(f.y), int(f.width), int(f.height), folder, name);
}

// Pictures of the window until one shows what `shows` looks for (a loaded machine draws late), or
// the last one after `seconds`.
inline ImageRef pictureOfWindowWhen(BorderlessKeyWindow& window, const std::string& folder, const std::string& name,
                                    const std::function<bool(const Image&)>& shows, double seconds = 10) {
    ImageRef image;
    runLoopUntil([&] { return (image = pictureOfWindow(window, folder, name, 0.1)) && shows(*image); }, seconds);
    return image;
}

// What tests of the main window launched in-process share: the application, its delegate (gone
// after each test) and no permission probe process. A test that installs a permission backend has
// it removed at the end.
class InProcessLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = displayTestApplication();
        setPermissionProbeExecutableForTesting(std::nullopt);
    }
    void TearDown() override {
        delegate.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }
    BorderlessKeyWindow& launch() { return launchInProcess(delegate, app); }
    ContentView& contentView(BorderlessKeyWindow& window) { return contentViewOf(window); }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace velra::testing
