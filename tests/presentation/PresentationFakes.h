/*
 * Stands in for the windows, screen and random draws around a presentation, so a test can run
 * without a display. The environment owns one log and hands it to the main window and to each
 * presentation window it makes, so entries from all of them fall into a single order that a test
 * can compare. State that a test wants to steer or inspect sits in public fields. Nothing advances
 * by itself: callbacks waiting for a frame run when the test calls presentFrame, and random draws
 * come from queues filled beforehand.
 */
#pragma once
// Doubles of the presentation controller's desktop: they record what the controller asks of them.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "presentation/PresentationEnvironment.h"
#include "presentation/PresentationSurface.h"

namespace velra::testing {

using Log = std::vector<std::string>;

// Uses %g, so whole coordinates print without decimals: {12, 40.5} gives "(12,40.5)". Expected log
// entries must match this form.
inline std::string describe(Point p) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%g,%g)", p.x, p.y);
    return buffer;
}

class FakePresentationWindow : public PresentationWindowPort {
public:
    FakePresentationWindow(std::shared_ptr<Log> log, PresentationWindowConfiguration configuration,
                           std::optional<PresentationScreen> screen)
        : log(std::move(log)), configuration(configuration), screenValue(screen) {
        // The window starts at the origin with the configured size; this first frame is not added
        // to frames.
        frameValue = {0, 0, configuration.size.width, configuration.size.height};
    }

    Rect frame() const override { return frameValue; }
    void setFrameOrigin(Point origin) override {
        frameValue.x = origin.x;
        frameValue.y = origin.y;
        log->push_back("window.origin" + describe(origin));
    }
    // Goes to frames and not to the log, so a resize never appears in an expected log sequence.
    // Moves through setFrameOrigin do the reverse: they are logged and leave frames as it was.
    void setFrame(const Rect& frame) override {
        frameValue = frame;
        frames.push_back(frame);
    }
    void setAlphaValue(double a) override {
        alpha = a;
        // std::to_string writes six decimals and the cut keeps four characters, so 1 logs as
        // "1.00" and 0.999 as "0.99": truncated, not rounded.
        log->push_back("window.alpha(" + std::to_string(a).substr(0, 4) + ")");
    }
    bool hasShadow() const override { return configuration.hasShadow; }
    bool isVisible() const override { return visible; }
    std::optional<PresentationScreen> screen() const override { return screenValue; }
    void makeKeyAndOrderFront() override {
        visible = true;
        log->push_back("window.orderFront");
    }
    void orderOut() override {
        visible = false;
        log->push_back("window.orderOut");
    }
    void releaseContent() override {
        contentReleased = true;
        log->push_back("window.releaseContent");
    }
    void invalidateShadow() override {
        ++shadowInvalidations;
        log->push_back("window.invalidateShadow");
    }
    // Held until the test presents a frame.
    void whenFramePresented(std::function<void()> done) override { frameWaiters.push_back(std::move(done)); }
    // The waiters are moved out before any runs, so a callback that asks for another frame is
    // queued for the next call and does not disturb this loop.
    void presentFrame() {
        auto waiters = std::move(frameWaiters);
        frameWaiters.clear();
        for (auto& done : waiters) done();
    }

    std::shared_ptr<Log> log;
    PresentationWindowConfiguration configuration;
    std::optional<PresentationScreen> screenValue;
    Rect frameValue;
    std::vector<Rect> frames;
    double alpha = 1;
    bool visible = false;
    bool contentReleased = false;
    int shadowInvalidations = 0;
    std::vector<std::function<void()>> frameWaiters;
};

class FakeMainWindow : public PresentationMainWindow {
public:
    explicit FakeMainWindow(std::shared_ptr<Log> log) : log(std::move(log)) {}
    bool exists() const override { return alive; }
    void makeKeyAndOrderFront() override { log->push_back("main.orderFront"); }
    std::shared_ptr<Log> log;
    // A test clears this to make exists() report the main window as gone.
    bool alive = true;
};

class FakePresentationEnvironment : public PresentationEnvironment {
public:
    FakePresentationEnvironment() : log(std::make_shared<Log>()), main(std::make_shared<FakeMainWindow>(log)) {}

    std::optional<PresentationScreen> preferredPresentationScreen() override {
        log->push_back("env.screen");
        return screen;
    }
    std::shared_ptr<PresentationMainWindow> mainWindow() override {
        log->push_back("env.mainWindow");
        return main;
    }
    PresentationOptions presentationOptions() const override { return options; }
    void setPresentationOptions(const PresentationOptions& o) override {
        options = o;
        log->push_back(std::string("env.options(") + (o.keepsAbove ? "above" : "normal") + "," +
                       (o.skipsTaskSwitcher ? "skip" : "listed") + ")");
    }
    // The caller gets the only strong reference to the window. The window copies the current
    // screen, so changing the environment's screen later does not affect it.
    std::shared_ptr<PresentationWindowPort> makePresentationWindow(PresentationSessionController&,
                                                                   std::shared_ptr<PresentationSurface> content,
                                                                   const PresentationWindowConfiguration& c) override {
        log->push_back("env.makeWindow");
        lastContent = content;
        auto window = std::make_shared<FakePresentationWindow>(log, c, screen);
        windows.push_back(window);
        return window;
    }
    bool reduceMotion() const override { return reducesMotion; }
    bool canFadeWindows() const override { return compositing; }
    Point pointerLocation() const override { return pointer; }

    // Null when no window was made or when the newest one has been destroyed; an older window
    // still alive is not returned instead.
    std::shared_ptr<FakePresentationWindow> lastWindow() const {
        return windows.empty() ? nullptr : windows.back().lock();
    }

    // Must stay declared before main: members are initialised in declaration order, and main is
    // built from log.
    std::shared_ptr<Log> log;
    std::shared_ptr<FakeMainWindow> main;
    // The second rectangle leaves out a strip 32 high at the top: 32 + 1048 = 1080. Reset it to
    // act as a desktop with no screen.
    std::optional<PresentationScreen> screen =
        PresentationScreen{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1};
    PresentationOptions options;
    bool reducesMotion = false;
    bool compositing = true;
    Point pointer;
    // Weak, as is lastContent, so the fake does not prolong lifetimes and a test can see whether
    // they were released.
    std::vector<std::weak_ptr<FakePresentationWindow>> windows;
    std::weak_ptr<PresentationSurface> lastContent;
};

// Fixed draws: the integers and reals come from queues, repeating the last value when they run out.
class ScriptedRandomSource : public PresentationRandomSource {
public:
    ScriptedRandomSource(std::deque<int> integers, std::deque<double> reals)
        : integers_(std::move(integers)), reals_(std::move(reals)) {}
    // The range is only recorded for the test to check; the scripted value is returned even if it
    // lies outside it.
    int integer(int lo, int hi) override {
        lastIntegerRange = {lo, hi};
        return take(integers_);
    }
    double real(double lo, double hi) override {
        lastRealRange = {lo, hi};
        return take(reals_);
    }
    std::pair<int, int> lastIntegerRange;
    std::pair<double, double> lastRealRange;

private:
    template <class T>
    static T take(std::deque<T>& q) {
        // The queue must hold at least one value, since front() on an empty deque is undefined.
        // The last value is never popped: {3, 7} yields 3, 7, 7 and so on.
        T v = q.front();
        if (q.size() > 1) q.pop_front();
        return v;
    }
    std::deque<int> integers_;
    std::deque<double> reals_;
};

// A surface that is never put on screen: the fake environment does not ask for its widget.
class HeadlessSurface : public PresentationSurface {
public:
    // Ends the test process if anything asks for the widget.
    Gtk::Widget& widget() override { std::abort(); }
};

}  // namespace velra::testing
