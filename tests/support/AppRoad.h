#pragma once
// One launch of the real executable as a returning user, on a display and a session bus of the
// test's own, driven by XTest: finding its windows (the main window by the X id it first had, so a
// presentation window of the same process is not taken for it), waiting for conditions, and
// pictures saved under test-artifacts/<area>/.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Image.h"
#include "core/UserDefaults.h"
#include "platform/X11ScreenCapture.h"
#include "support/Pixels.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

// The first row of a run of 40 white pixels down column `x`, or -1 (the Start capsule is 60 high).
inline int whiteRunTop(const Image& image, int x) { return brightRunTop(image, x, 235, 40); }

// Mean brightness difference over `box` of two pictures (0 when the box is empty).
inline double meanDifference(const Image& a, const Image& b, Box box) {
    long sum = 0, count = 0;
    for (int y = box.y; y < box.y + box.height && y < a.pixelHeight() && y < b.pixelHeight(); ++y)
        for (int x = box.x; x < box.x + box.width && x < a.pixelWidth() && x < b.pixelWidth(); ++x, ++count)
            sum += std::abs(brightness(a.pixelAt(x, y)) - brightness(b.pixelAt(x, y)));
    return count ? double(sum) / double(count) : 0;
}

inline std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& root, const std::string& extension) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
        if (entry.path().extension() == extension) found.push_back(entry.path());
    return found;
}

class AppRoad {
public:
    explicit AppRoad(std::string area, PrivateDisplay::Options display = {})
        : area_(std::move(area)), display_(std::move(display)) {
        dpy_ = display_.ok() ? XOpenDisplay(nullptr) : nullptr;
        if (dpy_) input_.emplace(dpy_);
    }
    ~AppRoad() {
        input_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }
    AppRoad(const AppRoad&) = delete;
    AppRoad& operator=(const AppRoad&) = delete;

    bool ready() const { return dpy_ && !bus_.address.empty(); }
    // Where the runs' output goes (every launch of the test appends to it).
    std::filesystem::path logFile() const {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return artifactsDir() / area_ / (std::string(test ? test->name() : "road") + ".log");
    }
    Display* display() const { return dpy_; }
    XInput& input() { return *input_; }

    // Starts the executable (its output kept as <area>/<test>.log, `environment` set for it on top
    // of the test's own); the main window's geometry once it is shown.
    std::optional<Geometry> launch(std::vector<std::pair<std::string, std::string>> environment = {}) {
        LaunchOptions options;
        options.environment = std::move(environment);
        std::filesystem::create_directories(artifactsDir() / area_);
        options.output = logFile();
        if (!launched_) std::filesystem::remove(*options.output);
        launched_ = true;
        app_ = start(bus_.address, options);
        auto g = waitForWindow(dpy_, app_.pid);
        if (g) main_ = *g;
        return g;
    }
    // Waits for the process to end by itself; whether it did with status 0.
    bool exitsCleanly(double seconds) {
        return app_.waitExit(seconds) && WIFEXITED(app_.status) && WEXITSTATUS(app_.status) == 0;
    }
    pid_t pid() const { return app_.pid; }
    // Whether the process started last has not ended.
    bool running() { return !app_.exited && !app_.waitExit(0.05); }
    bool waitExit(double seconds) { return app_.exited || app_.waitExit(seconds); }
    // Its wait status once it ended.
    int exitStatus() const { return app_.status; }

    // Asks the main window to close and waits for the process to end; whether it did.
    bool quit() {
        sendClose(dpy_, main_.window);
        return app_.waitExit(15);
    }
    // Sends `signum` to the process and waits for it to end; whether it did.
    bool signal(int signum) {
        ::kill(app_.pid, signum);
        return app_.waitExit(15);
    }

    // What the main window shows now (its last known geometry when it is not viewable), the room
    // for its shadow left out.
    Geometry main() {
        x11::ErrorTrap trap(dpy_);
        XWindowAttributes attrs;
        Window child;
        int x = 0, y = 0;
        // In root coordinates, also when a window manager's frame holds the window.
        if (XGetWindowAttributes(dpy_, main_.window, &attrs) && attrs.map_state == IsViewable &&
            XTranslateCoordinates(dpy_, main_.window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
            main_ = shownPartOf(dpy_, Geometry{main_.window, x, y, attrs.width, attrs.height});
        return main_;
    }

    // Waits until the main window's height has not changed for `still` seconds; whether it did.
    bool waitForSettledHeight(double seconds, double still = 0.8) {
        int last = -1;
        auto since = std::chrono::steady_clock::now();
        return waitFor(
            [&] {
                const int h = main().height;
                if (h != last) {
                    last = h;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since > std::chrono::duration<double>(still);
            },
            seconds);
    }

    // Waits until the screen's pixel at (x, y) satisfies `holds` (a window not yet drawn shows what
    // was there before); whether it did.
    bool waitForPixel(int x, int y, const std::function<bool(std::uint8_t r, std::uint8_t g, std::uint8_t b)>& holds,
                      double seconds) {
        return waitFor(
            [&] {
                auto shown = pictureOf({x, y, 1, 1}, "");
                if (!shown) return false;
                const std::uint32_t p = shown->pixelAt(0, 0);
                return holds((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            },
            seconds);
    }

    static bool waitFor(const std::function<bool()>& done, double seconds) { return waitUntil(done, seconds); }
    static void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

    // What the screen shows in `box` (root coordinates), saved as <area>/<name>.png.
    ImageRef pictureOf(Box box, const std::string& name) {
        x11::X11ScreenCaptureBackend screen(1);
        ImageRef image = screen.grabRoot(box.x, box.y, box.width, box.height, false);
        if (image && !name.empty()) {
            const auto dir = artifactsDir() / area_;
            std::filesystem::create_directories(dir);
            codec::writePNG(*image, dir / (name + ".png"));
        }
        return image;
    }
    ImageRef picture(const std::string& name) {
        const auto g = main();
        return pictureOf({g.x, g.y, g.width, g.height}, name);
    }
    ImageRef screen(const std::string& name) {
        return pictureOf({0, 0, DisplayWidth(dpy_, 0), DisplayHeight(dpy_, 0)}, name);
    }
    // Pictures of the main window until one satisfies `shows` (a loaded machine draws late), or
    // the last one after `seconds`.
    ImageRef pictureWhen(const std::string& name, const std::function<bool(const Image&)>& shows, double seconds = 10) {
        ImageRef image;
        waitFor([&] { return (image = picture(name)) && shows(*image); }, seconds);
        return image;
    }

    // The viewable top-level windows, bottom to top.
    std::vector<Geometry> stack() const {
        x11::ErrorTrap trap(dpy_);
        std::vector<Geometry> windows;
        Window root = DefaultRootWindow(dpy_), parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy_, root, &root, &parent, &children, &count)) return windows;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(dpy_, children[i], &attrs) && attrs.map_state == IsViewable)
                windows.push_back(Geometry{children[i], attrs.x, attrs.y, attrs.width, attrs.height});
        }
        if (children) XFree(children);
        return windows;
    }
    std::optional<Geometry> windowSized(int width, int height) const {
        for (const auto& g : stack())
            if (g.width == width && g.height == height) return g;
        return std::nullopt;
    }
    std::optional<Geometry> windowTitled(const std::string& title) const { return testing::windowTitled(dpy_, title); }
    // Whether keys typed now reach `window`: it holds the keyboard focus, or the focus follows the
    // pointer (no window manager).
    bool takesKeys(Window window) const {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        if (focus == PointerRoot) return true;
        x11::ErrorTrap trap(dpy_);
        // The focus may sit on a window of the toolkit's own inside the top level.
        for (int depth = 0; focus != None && depth < 8; ++depth) {
            if (focus == window) return true;
            Window root = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy_, focus, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            focus = parent;
        }
        return false;
    }
    // Whether the main window is the topmost window on the display.
    bool mainInFront() const {
        const auto windows = stack();
        return !windows.empty() && windows.back().window == main_.window;
    }

private:
    std::string area_;
    PrivateDisplay display_;
    Display* dpy_ = nullptr;
    PrivateBus bus_;
    std::optional<XInput> input_;
    Child app_;
    Geometry main_{};
    bool launched_ = false;
};

}  // namespace velra::testing
