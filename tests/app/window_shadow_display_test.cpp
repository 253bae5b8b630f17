// The real executable's main window on a desktop with a window manager and a compositor: the shadow
// it casts there, the margin that takes no clicks, and the way back to today's shaped window when the
// compositor goes (and to the shadow when one comes again), the content staying where it is. Under
// each of GTK's renderers; pictures go to test-artifacts/app/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "platform/X11ErrorTrap.h"
#include "platform/X11ScreenCapture.h"
#include "support/AppRoad.h"
#include "support/CompositingDesktop.h"
#include "support/Pixels.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"
#include "ui/WindowShadow.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace velra::testing {
namespace {

constexpr int kGrey = 0x80;  // the root, with or without the compositor

struct Placed {
    Window window = None;
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable window of `pid`, looked for through the window manager's frames.
std::optional<Window> clientOf(Display* dpy, Window parent, Atom pidAtom, pid_t pid) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attrs;
        const bool ours = XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                                             &after, &data) == Success &&
                          data && n == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
        if (data) XFree(data);
        if (ours && XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable && attrs.width > 10)
            found = children[i];
        else
            found = clientOf(dpy, children[i], pidAtom, pid);
    }
    if (children) XFree(children);
    return found;
}

Placed placed(Display* dpy, Window w) {
    x11::ErrorTrap trap(dpy);
    Placed p{w};
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs)) return p;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &p.x, &p.y, &child);
    p.width = attrs.width;
    p.height = attrs.height;
    return p;
}

std::vector<XRectangle> shapeOf(Display* dpy, Window w, int kind) {
    int event = 0, error = 0;
    if (!XShapeQueryExtension(dpy, &event, &error)) return {};
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, w, kind, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    return out;
}

std::vector<long> frameExtentsOf(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_GTK_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && n == 4)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    if (data) XFree(data);
    return out;
}

class MainWindowShadowDisplay : public ::testing::TestWithParam<const char*> {
protected:
    // What the screen shows around the content (80 points either side), saved for a look.
    ImageRef around(const Placed& content, const std::string& name) {
        x11::X11ScreenCaptureBackend screen(1);
        auto image = screen.grabRoot(content.x - 80, content.y - 80, content.width + 160, content.height + 160, false);
        if (image) {
            std::filesystem::create_directories(artifactsDir() / "app");
            codec::writePNG(*image, artifactsDir() / "app" / ("shadow-" + name + "-" + GetParam() + ".png"));
        }
        return image;
    }
    // Brightness at a screen point inside a picture taken by around().
    static int at(const Image& image, const Placed& content, int x, int y) {
        return brightness(image.pixelAt(x - (content.x - 80), y - (content.y - 80)));
    }
};

TEST_P(MainWindowShadowDisplay, CastsAShadowUnderACompositorAndFallsBackWithoutOne) {
    PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    XSetWindowBackground(dpy, root, 0x808080);
    XClearWindow(dpy, root);
    XFlush(dpy);
    CompositingDesktop desktop(dpy);
    ASSERT_TRUE(desktop.ok()) << "openbox and xcompmgr are in tools/packages.txt";
    PrivateBus bus;
    setReturningUser();
    LaunchOptions options;
    options.environment = {{"GSK_RENDERER", GetParam()}};
    options.output = artifactsDir() / "app" / (std::string("shadow-") + GetParam() + ".log");
    std::filesystem::create_directories(options.output->parent_path());
    Child app = start(bus.address, options);

    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    std::optional<Window> client;
    ASSERT_TRUE(waitUntil([&] { return (client = clientOf(dpy, root, pidAtom, app.pid)).has_value(); }, 60));
    // The home at rest (418 high once the greeting has gone), the same frame for a second.
    const EdgeInsets room = windowShadow::kRoom;
    Placed window;
    auto since = std::chrono::steady_clock::now();
    waitUntil(
        [&] {
            const Placed now = placed(dpy, *client);
            if (now.width != window.width || now.height != window.height || now.x != window.x || now.y != window.y)
                since = std::chrono::steady_clock::now();
            window = now;
            return window.height == 418 + int(room.top + room.bottom) &&
                   std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
        },
        40);

    // The toplevel is the content and the shadow's room around it.
    ASSERT_EQ(window.width, 420 + int(room.left + room.right));
    const Placed content{*client, window.x + int(room.left), window.y + int(room.top),
                         window.width - int(room.left + room.right), window.height - int(room.top + room.bottom)};
    const auto input = shapeOf(dpy, *client, ShapeInput);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].x, room.left);
    EXPECT_EQ(input[0].y, room.top);
    EXPECT_EQ(input[0].width, content.width);
    EXPECT_EQ(input[0].height, content.height);
    EXPECT_EQ(frameExtentsOf(dpy, *client), (std::vector<long>{40, 40, 22, 58}));

    ImageRef shadowed;
    const auto shows = [&](const Image& image) {
        return at(image, content, content.x + content.width / 2, content.y + content.height + 12) < kGrey - 15;
    };
    waitUntil([&] { return (shadowed = around(content, "composited")) && shows(*shadowed); }, 10);
    ASSERT_TRUE(shadowed);
    const int midX = content.x + content.width / 2, midY = content.y + content.height / 2;
    EXPECT_LT(at(*shadowed, content, midX, content.y + content.height + 12), kGrey - 15) << "below";
    EXPECT_LT(at(*shadowed, content, content.x - 8, midY), kGrey - 5) << "beside";
    EXPECT_NEAR(at(*shadowed, content, midX, content.y + content.height + int(room.bottom) + 2), kGrey, 3) << "beyond";
    // The rounded corners show what lies beneath, not black.
    const auto corners = [&](const Image& image, int low, int high) {
        for (const auto& [x, y] : {std::pair{content.x + 1, content.y + 1}, std::pair{content.x + content.width - 2, content.y + 1},
                                   std::pair{content.x + 1, content.y + content.height - 2},
                                   std::pair{content.x + content.width - 2, content.y + content.height - 2}}) {
            const int b = at(image, content, x, y);
            EXPECT_TRUE(b >= low && b <= high) << "corner " << x - content.x << "," << y - content.y << ": " << b;
        }
    };
    corners(*shadowed, kGrey - 45, kGrey + 3);

    // No compositor: the margin goes, the content stays; the corners are shaped away.
    ASSERT_TRUE(desktop.stopCompositor());
    ASSERT_TRUE(waitUntil([&] { return placed(dpy, *client).width == content.width; }, 10));
    const Placed bare = placed(dpy, *client);
    EXPECT_EQ(bare.x, content.x);
    EXPECT_EQ(bare.y, content.y);
    EXPECT_EQ(bare.height, content.height);
    EXPECT_TRUE(frameExtentsOf(dpy, *client).empty());
    const auto bounding = shapeOf(dpy, *client, ShapeBounding);
    const bool cornerKept = std::any_of(bounding.begin(), bounding.end(), [](const XRectangle& r) {
        return r.x == 0 && r.y == 0 && r.width > 0 && r.height > 0;
    });
    EXPECT_FALSE(cornerKept);
    // The content is drawn as it was, where it was: the same picture inside the content's frame
    // (the corners aside), once a frame at the new size has come.
    const auto sameContent = [&](const Image& image) {
        long sum = 0, count = 0;
        for (int y = content.y + 30; y < content.y + content.height - 30; y += 3)
            for (int x = content.x + 30; x < content.x + content.width - 30; x += 3, ++count)
                sum += std::abs(at(image, content, x, y) - at(*shadowed, content, x, y));
        return count && sum / count <= 3;
    };
    ImageRef plain;
    waitUntil([&] { return (plain = around(content, "uncomposited")) && sameContent(*plain); }, 10);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(sameContent(*plain));
    EXPECT_NEAR(at(*plain, content, midX, content.y + content.height + 12), kGrey, 3) << "no shadow";
    corners(*plain, kGrey - 3, kGrey + 3);  // shaped away

    // A compositor again: the shadow comes back around the same content.
    ASSERT_TRUE(desktop.startCompositor());
    ASSERT_TRUE(waitUntil([&] { return placed(dpy, *client).width == window.width; }, 10));
    const Placed again = placed(dpy, *client);
    EXPECT_EQ(again.x + int(room.left), content.x);
    EXPECT_EQ(again.y + int(room.top), content.y);

    sendClose(dpy, *client);
    EXPECT_TRUE(app.waitExit(15));
    XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Renderers, MainWindowShadowDisplay, ::testing::Values("gl", "cairo"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace velra::testing
