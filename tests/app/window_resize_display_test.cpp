// Resizes the real main window (a borderless window holding the root view) with the sizer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/VelraPermissionSnapshot.h"
#include "support/CompositingDesktop.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class MainWindowResize : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
        setPermissionProbeExecutableForTesting(std::nullopt);
        window = std::make_unique<BorderlessKeyWindow>(420, 232);
        // The root view sizes nothing here: its own sizer holds no window.
        auto state = std::make_unique<ContentViewState>(nullptr, &idleSizer);
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        frame->append(*Gtk::make_managed<ContentView>(std::move(state)));
        window->set_child(*frame);
        app->add_window(*window);
        window->present();
        ASSERT_TRUE(runLoopUntil([&] { return window->get_mapped() && window->port().frame().height == 232; }));
        sizer.setWindow(&window->port());
        tick = window->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            ++ticks;
            if (recording) frames.push_back(window->port().frame());
            return true;
        });
        // The first frames of a process also set up its renderer: let them pass before timing anything.
        ASSERT_TRUE(runLoopUntil([&] { return ticks >= 5; }, 20));
    }
    void TearDown() override {
        window->remove_tick_callback(tick);
        window.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
    }
    void placeAt(Point origin) {
        x11::moveTo(*window, origin);
        ASSERT_TRUE(runLoopUntil([&] { return window->port().frame().origin() == origin; }));
    }
    // Runs one resize to its completion, recording the frame on every displayed frame.
    void resize(double height, std::optional<double> duration, bool curve) {
        frames.clear();
        bool completed = false;
        recording = true;
        sizer.resizeToHeight(height, duration, curve, [&] { completed = true; });
        ASSERT_TRUE(runLoopUntil([&] { return completed; }, 10));
        recording = false;
        runLoopFor(0.2);  // let the toolkit settle: it must not size the window back
    }

    // The resizes' clock moves a sixtieth of a second with each frame the window's clock starts:
    // a resize shows as many frames as at 60 Hz however slowly a loaded machine draws them.
    double frameTime() const {
        const auto clock = window ? window->get_frame_clock() : Glib::RefPtr<Gdk::FrameClock>();
        return clock ? double(clock->get_frame_counter()) / 60 : 0;
    }

    Glib::RefPtr<Gtk::Application> app;
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager idleSizer{motion, cursors};
    WindowSizeManager sizer{motion, cursors, [this] { return frameTime(); }};
    std::unique_ptr<BorderlessKeyWindow> window;
    std::vector<Rect> frames;
    bool recording = false;
    int ticks = 0;
    guint tick = 0;
};

TEST_F(MainWindowResize, CurveGrowsDownwardsFromAFixedTopEdge) {
    placeAt({700, 150});
    resize(600.4, 0.6, true);
    ASSERT_GE(frames.size(), 3u) << "intermediate frames on the display's refresh";
    double previous = 0;
    for (const Rect& f : frames) {
        EXPECT_EQ(f.y, 150);
        EXPECT_EQ(f.x, 700);
        EXPECT_GE(f.height, previous) << "the curve never overshoots";
        previous = f.height;
    }
    EXPECT_EQ(window->port().frame(), (Rect{700, 150, 420, 600}));
    EXPECT_EQ(window->get_height(), 600);
    EXPECT_FALSE(motion.isMotionLocked(window->port()));
}

TEST_F(MainWindowResize, SpringShrinksToTheRoundedTargetAndKeepsTheTopEdge) {
    placeAt({700, 150});
    resize(700, 0.5, true);
    resize(300.4, std::nullopt, false);
    ASSERT_FALSE(frames.empty());
    for (const Rect& f : frames) EXPECT_EQ(f.y, 150);
    EXPECT_EQ(window->port().frame().height, 300);
    EXPECT_EQ(window->get_height(), 300);
}

TEST_F(MainWindowResize, NearTheBottomTheWindowEndsOnTheScreensBottomEdge) {
    const Rect screen = *window->port().screenVisibleFrame();
    placeAt({700, screen.maxY() - 100});
    resize(400, 0.4, true);
    EXPECT_EQ(window->port().frame().maxY(), screen.maxY());
    EXPECT_EQ(window->port().frame().height, 400);
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// The window system answers the last step of a resize with a size from an earlier step (a late
// configure applied again, as a loaded machine does): the window goes back to the height asked for.
TEST_F(MainWindowResize, AStaleSizeAfterTheLastStepIsPutRight) {
    placeAt({700, 150});
    resize(600, 0.4, true);
    ASSERT_EQ(window->port().frame().height, 600);
    window->port().setFrame({700, 150, 420, 553});
    ASSERT_TRUE(runLoopUntil([&] { return window->port().frame().height == 553; }, 5)) << "the stale size never came";
    EXPECT_TRUE(runLoopUntil([&] { return window->port().frame().height == 600; }, 5))
        << "the window stayed " << window->port().frame().height << " high";
    EXPECT_EQ(window->port().frame().origin(), (Point{700, 150}));
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// Another client moves the window as a window manager does: directly, then from inside a frame of
// its own, reporting each move with a synthetic ConfigureNotify. The port's frame follows each one
// without asking the server, and agrees with the server's answer.
TEST_F(MainWindowResize, MovesByAnotherClientAreFollowed) {
    placeAt({700, 150});
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto xid = x11::xidOf(*window);
    const ::Window root = DefaultRootWindow(other);
    auto follows = [&](const Rect& expected) {
        return runLoopUntil([&] { return window->port().frame() == expected; }, 5);
    };

    XMoveResizeWindow(other, xid, 640, 120, 420, 300);
    XFlush(other);
    EXPECT_TRUE(follows({640, 120, 420, 300})) << "the frame stayed " << window->port().frame().height << " high";
    EXPECT_EQ(window->port().frame(), *x11::frameOf(*window));

    // Into a frame: the place on the root is unknown until the manager reports it.
    const ::Window frame = XCreateSimpleWindow(other, root, 500, 100, 420, 300, 0, 0, 0);
    XMapWindow(other, frame);
    XReparentWindow(other, xid, frame, 0, 0);
    XSync(other, False);
    EXPECT_TRUE(follows({500, 100, 420, 300}));
    XMoveWindow(other, frame, 560, 180);
    XEvent report{};
    report.xconfigure.type = ConfigureNotify;
    report.xconfigure.event = xid;
    report.xconfigure.window = xid;
    report.xconfigure.x = 560;
    report.xconfigure.y = 180;
    report.xconfigure.width = 420;
    report.xconfigure.height = 300;
    XSendEvent(other, xid, False, StructureNotifyMask, &report);
    XFlush(other);
    EXPECT_TRUE(follows({560, 180, 420, 300}));
    EXPECT_EQ(window->port().frame(), *x11::frameOf(*window));

    XReparentWindow(other, xid, root, 600, 140);
    XDestroyWindow(other, frame);
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(follows({600, 140, 420, 300}));
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// The toplevel's frame as the X server has it, asked over a connection of the test's own.
Rect serverFrame(Display* dpy, unsigned long xid) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, xid, &attrs);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {double(x), double(y), double(attrs.width), double(attrs.height)};
}

// Under a window manager that frames the window, whose reports come late and in parts (a new place
// with the old size, then the new size): the frame read at any moment is the one last asked for, or
// the server's once another client moved the window; with a shadow's margin around the content too.
TEST_F(MainWindowResize, UnderAWindowManagerTheFrameIsTheServers) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    testing::CompositingDesktop desktop(other, false);
    ASSERT_TRUE(desktop.ok()) << "openbox is in tools/packages.txt";
    const auto xid = x11::xidOf(*window);
    ASSERT_TRUE(runLoopUntil([&] {
        ::Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        XQueryTree(other, xid, &root, &parent, &children, &count);
        if (children) XFree(children);
        return parent != root && parent != None;
    }, 10)) << "the manager never framed the window";
    runLoopFor(0.3);
    GtkWindowPort& port = window->port();
    EXPECT_EQ(port.frame(), serverFrame(other, xid));

    // Moves and resizes in quick succession, as an animation makes them, each read at every turn
    // of the loop until the server has it.
    struct Case {
        EdgeInsets room;
        std::vector<Rect> steps;
    };
    const std::vector<Case> cases = {
        {{}, {{300, 200, 420, 300}, {310, 205, 430, 320}, {900, 100, 500, 260}, {16, 0, 600, 400}}},
        {windowShadow::kRoom, {{700, 150, 420, 232}, {690, 150, 440, 300}, {680, 140, 460, 418}}},
    };
    for (const Case& c : cases) {
        port.setContentInsets(c.room);
        for (const Rect& step : c.steps) {
            port.setFrame(step);
            const Rect toplevel{step.x - c.room.left, step.y - c.room.top, step.width + c.room.left + c.room.right,
                                step.height + c.room.top + c.room.bottom};
            std::vector<Rect> seen;
            runLoopUntil([&] {
                if (port.frame() != step) seen.push_back(port.frame());
                return serverFrame(other, xid) == toplevel;
            }, 5);
            EXPECT_EQ(serverFrame(other, xid), toplevel);
            ASSERT_TRUE(seen.empty()) << "read " << seen[0].x << "," << seen[0].y << " " << seen[0].width << "x"
                                      << seen[0].height << " while " << step.x << "," << step.y << " " << step.width
                                      << "x" << step.height << " was on its way";
        }
        runLoopFor(0.2);
        EXPECT_EQ(port.frame(), c.steps.back());
    }
    port.setContentInsets({});
    runLoopFor(0.6);

    // Another client asks the manager to move the window: its report is followed.
    XMoveWindow(other, xid, 520, 240);
    XFlush(other);
    EXPECT_TRUE(runLoopUntil([&] {
        const Rect server = serverFrame(other, xid);
        return server.x == 520 && server.y == 240 && port.frame() == server;
    }, 5)) << "the frame stayed at " << port.frame().x << "," << port.frame().y;
    XCloseDisplay(other);
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// The bounding box of one of the window's shapes (the whole window where none is set).
Rect shapeExtents(Display* dpy, unsigned long xid, int kind) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, xid, kind, &count, &ordering);
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        left = i == 0 ? r.x : std::min(left, double(r.x));
        top = i == 0 ? r.y : std::min(top, double(r.y));
        right = i == 0 ? r.x + r.width : std::max(right, double(r.x + r.width));
        bottom = i == 0 ? r.y + r.height : std::max(bottom, double(r.y + r.height));
    }
    if (rects) XFree(rects);
    return {left, top, right - left, bottom - top};
}

bool boundingShaped(Display* dpy, unsigned long xid) {
    Bool bounding = False, clip = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy, xid, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    return bounding;
}

// An animated resize gives the window system the larger of its two frames once and shows every
// step inside it: the X window is not resized (and redrawn by the server) on each frame, and its
// shapes cut it to the frame shown: the bounding shape without a compositor, where what lies
// beyond would show black, the input shape with one, where it shows what lies beneath.
TEST_F(MainWindowResize, EveryStepIsShownInsideOneToplevelCutToIt) {
    window->setShowsAnimatedFramesInside(true);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto xid = x11::xidOf(*window);
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        testing::CompositingDesktop desktop(other, composited);
        ASSERT_TRUE(desktop.ok()) << "openbox and xcompmgr are in tools/packages.txt";
        // The window has taken the desktop's compositing (or its absence) into its shapes.
        ASSERT_TRUE(runLoopUntil([&] { return boundingShaped(other, xid) != composited; }, 10));
        runLoopFor(0.3);
        placeAt({600, 120});
        const int kind = composited ? ShapeInput : ShapeBounding;
        struct Seen {
            Rect frame, shape;
            double serverHeight;
        };
        std::vector<Seen> seen;
        const guint probe = window->add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (recording)
                seen.push_back({window->port().frame(), shapeExtents(other, xid, kind), serverFrame(other, xid).height});
            return true;
        });
        for (const double height : {600.0, 232.0}) {
            seen.clear();
            const double from = window->port().frame().height;
            resize(height, 0.5, true);
            ASSERT_GE(seen.size(), 5u);
            int between = 0;
            for (const Seen& s : seen) {
                if (s.frame.height != from && s.frame.height != height) ++between;
                EXPECT_TRUE(s.serverHeight == from || s.serverHeight == height)
                    << "the server resized the window to " << s.serverHeight << " between " << from << " and " << height;
                EXPECT_EQ(s.shape, (Rect{0, 0, s.frame.width, s.frame.height}))
                    << "cut to " << s.shape.width << "x" << s.shape.height << " while " << s.frame.width << "x"
                    << s.frame.height << " was shown";
            }
            EXPECT_GE(between, 3) << "steps between the two frames were shown";
            EXPECT_EQ(window->port().frame(), (Rect{600, 120, 420, height}));
            EXPECT_EQ(serverFrame(other, xid), (Rect{600, 120, 420, height}));
            EXPECT_EQ(shapeExtents(other, xid, kind), (Rect{0, 0, 420, height}));
            EXPECT_EQ(window->get_height(), int(height));
        }
        window->remove_tick_callback(probe);
    }
    XCloseDisplay(other);
}

}  // namespace
}  // namespace velra
