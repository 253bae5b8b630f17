// Presentation mode under a window manager (openbox), by keys alone: the presentation keeps above other
// windows and out of the taskbar, yet Alt+Tab reaches the main window, which then stands over it with
// "Stop playing" focused where it shows, and a second Alt+Tab comes back to the presentation, above
// again, where Ctrl+Q stops it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "a11y/KeysRoad.h"
#include "support/CompositingDesktop.h"
#include "support/ServedPage.h"

namespace velra {
namespace {

using testing::pumpUntil;

struct PresentationSwitch : testing::KeysRoad {
    std::vector<unsigned long> property(Window w, const char* name, Atom type) {
        std::vector<unsigned long> values;
        Atom actual = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, type, &actual, &format, &n,
                               &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
        if (data) XFree(data);
        return values;
    }
    Window activeWindow() {
        auto values = property(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return values.empty() ? None : Window(values.front());
    }
    bool hasState(Window w, const char* state) {
        const Atom wanted = XInternAtom(dpy, state, False);
        for (unsigned long atom : property(w, "_NET_WM_STATE", XA_ATOM))
            if (Atom(atom) == wanted) return true;
        return false;
    }
    // Whether `upper` is stacked over `lower` (the manager's list runs from bottom to top).
    bool stackedOver(Window upper, Window lower) {
        const auto order = property(DefaultRootWindow(dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        const auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        return at(upper) < std::ptrdiff_t(order.size()) && at(lower) < std::ptrdiff_t(order.size()) &&
               at(upper) > at(lower);
    }
    // As fingers press it: the window manager cycles while Alt is held and chooses on its release.
    void altTab() {
        input->setKeyGap(std::chrono::milliseconds(60));
        input->keyChord({XK_Alt_L, XK_Tab});
        input->setKeyGap(std::chrono::milliseconds(0));
    }
};

TEST_F(PresentationSwitch, AltTabGoesToTheMainWindowAndBackToThePresentation) {
    testing::CompositingDesktop desktop(dpy, false);
    ASSERT_TRUE(desktop.ok()) << "openbox is in tools/packages.txt";
    testing::setReturningUser();
    testing::ServedPage site(
        "<html><body style='margin:0;background:#1d6f42;height:100vh'><h1 "
        "style='color:white'>Switch</h1></body></html>");
    testing::Child app = launch();
    ASSERT_TRUE(testing::waitForWindow(dpy, app.pid)) << "no window appeared";
    ASSERT_TRUE(settles(app));
    const Window main = window(app).window;
    keyWindow = main;  // the presentation, larger, is Velra's too
    ASSERT_TRUE(pumpUntil([&] { return activeWindow() == main; }, nullptr, 20))
        << "the main window never had the keyboard";
    restPointerOn(app);

    // Presenting from the keyboard, in presentation mode (the default).
    ASSERT_TRUE(tabTo(app, "Paste a URL or Link"));
    input->typeText(site.url());
    key(XK_Return);
    ASSERT_TRUE(heightBecomes(app, 660)) << "no option page";
    ASSERT_TRUE(settles(app));
    ASSERT_TRUE(tabTo(app, "Start playing"));
    key(XK_space);
    std::optional<testing::Geometry> shown;
    ASSERT_TRUE(pumpUntil(
        [&] {
            shown = testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes& a) {
                return w != main && a.width >= 800 && testing::windowOfProcess(dpy, w, app.pid);
            });
            return shown.has_value();
        },
        nullptr, 30))
        << "Space on \"Start playing\" started no presentation";
    const Window presentation = shown->window;
    ASSERT_TRUE(pumpUntil(
        [&] {
            return activeWindow() == presentation && hasState(presentation, "_NET_WM_STATE_ABOVE") &&
                   hasState(presentation, "_NET_WM_STATE_SKIP_TASKBAR");
        },
        nullptr, 20))
        << "the presentation is not in use, above and out of the taskbar";
    pumpUntil([] { return false; }, nullptr, 1);

    // Alt+Tab: the main window, over the presentation, its "Stop playing" focused and ringed.
    altTab();
    ASSERT_TRUE(pumpUntil([&] { return activeWindow() == main; }, nullptr, 20))
        << "Alt+Tab did not reach the main window";
    EXPECT_TRUE(pumpUntil([&] { return stackedOver(main, presentation); }, nullptr, 20))
        << "the main window stays under the presentation";
    EXPECT_FALSE(hasState(presentation, "_NET_WM_STATE_SKIP_TASKBAR")) << "Alt+Tab could not come back to it";
    EXPECT_TRUE(focusComesTo(app, "Stop playing")) << "the focus is on " << focusedName(app);
    key(XK_Shift_L);  // a key shows the ring again: GTK hides it a while after the last one
    EXPECT_TRUE(ringAroundFocus(app)) << "\"Stop playing\" does not show its ring";
    picture(app, "main-window-over-the-presentation");

    // Alt+Tab again: back to the presentation, above again and out of the taskbar.
    altTab();
    ASSERT_TRUE(pumpUntil([&] { return activeWindow() == presentation; }, nullptr, 20))
        << "a second Alt+Tab did not come back to the presentation; in use: " << activeWindow() << " (main " << main
        << ", presentation " << presentation << "), presentation above: " << hasState(presentation, "_NET_WM_STATE_ABOVE")
        << ", out of the taskbar: " << hasState(presentation, "_NET_WM_STATE_SKIP_TASKBAR");
    EXPECT_TRUE(pumpUntil(
        [&] {
            return stackedOver(presentation, main) && hasState(presentation, "_NET_WM_STATE_ABOVE") &&
                   hasState(presentation, "_NET_WM_STATE_SKIP_TASKBAR");
        },
        nullptr, 20))
        << "the presentation is not above and out of the taskbar again";

    // Its own keys work there: Ctrl+Q stops it.
    input->keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(pumpUntil([&] { return !testing::findWindow(dpy, app.pid) || activeWindow() == main; }, nullptr, 20));
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !testing::topLevelWindow(dpy, [&](Window w, const XWindowAttributes&) { return w == presentation; });
        },
        nullptr, 20))
        << "Ctrl+Q left the presentation up";

    testing::sendClose(dpy, main);
    EXPECT_TRUE(pumpUntil([&] { return app.waitExit(0.01); }, nullptr, 30));
}

}  // namespace
}  // namespace velra
