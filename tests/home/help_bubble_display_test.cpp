// The file row's "?" help, from launch, on a desktop with a window manager and no compositor, then
// with xcompmgr: a click on the button shows the help inside the main window, beside the button
// and clear of it, and nothing on the screen changes outside the bubble (no window of its own whose
// transparent margin shows black). A press elsewhere, Escape and the button itself close it.
// Pictures go to test-artifacts/home/.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/capture_fakes.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeHelpBubble.h"
#include "home/FreeHomeSourceOptionButtons.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "platform/X11Window.h"
#include "support/CompositingDesktop.h"
#include "support/Pixels.h"
#include "support/ScreenPicture.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/WindowSizeManager.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

FreeHomeHelpBubble* findBubble(Gtk::Widget& root) {
    if (auto* bubble = dynamic_cast<FreeHomeHelpBubble*>(&root)) return bubble;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = findBubble(*c)) return found;
    return nullptr;
}

class HelpBubbleDisplay : public testing::InProcessLaunchTest {
protected:
    void SetUp() override {
        InProcessLaunchTest::SetUp();
        permissions.input = permissions.screen = true;
        setPermissionBackendForTesting(&permissions);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.activeAccountID", "0B7E4C21-8F3A-4D6B-9C2E-5A1F7D3E9B40");
        d.setString("velra.homeUserName", "Ada Lovelace");
    }
    // A widget's box in root pixels.
    Rect onScreen(Gtk::Widget& widget) {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &b));
        const Rect f = window->port().frame();
        return {f.x + b.origin.x, f.y + b.origin.y, b.size.width, b.size.height};
    }
    void clickAt(Point p) {
        testing::XInput input(x11::displayOf(*window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        // Held as a finger holds it: the window manager must not take a press a button keeps.
        input.button(true);
        runLoopFor(0.12);
        input.button(false);
    }

    BorderlessKeyWindow* window = nullptr;
    testing::SwitchablePermissions permissions;
};

TEST_F(HelpBubbleDisplay, TheFileRowsHelpShowsInsideTheWindowWithAndWithoutACompositor) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    window = &launch();
    auto& root = contentView(*window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 10));
    FreeHomeBody* body = root.homeBody();
    FreeHomeView& home = body->home();
    // The greeting retires about six seconds after the home appears, moving the rows up and
    // shrinking the window: the button is looked for, and the screen compared, once that is over.
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return home.hasCompletedOptionsEntrance.get() && home.captionStage.get() == 3 &&
                   !home.isGreetingRetiring.get() && !WindowSizeManager::shared().hasRunningResize();
        },
        60));
    Gtk::Widget& button = body->sourceButtons().fileHelpButton();

    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositor");
        testing::CompositingDesktop desktop(other, composited);
        ASSERT_TRUE(desktop.ok()) << "openbox and xcompmgr are in tools/packages.txt";
        ASSERT_TRUE(runLoopUntil([&] { return !WindowSizeManager::shared().hasRunningResize(); }, 10));
        // The window and 300 pixels right of it, where a popover of its own used to reach. A
        // compositor starting (or leaving) moves the window by its shadow and repaints the screen
        // a while after: the picture to compare with is taken once two in a row agree.
        Rect frame, seen;
        ImageRef before, last;
        ASSERT_TRUE(runLoopUntil(
            [&] {
                runLoopFor(0.3);
                const Rect now = window->port().frame();
                const Rect area{now.x, now.y, now.width + 300, now.height};
                ImageRef picture = testing::captureScreen(int(area.x), int(area.y), int(area.width), int(area.height));
                const bool same = picture && last && area == seen && picture->pixelWidth() == last->pixelWidth() &&
                                  picture->pixelHeight() == last->pixelHeight() &&
                                  testing::changedPixels(*picture, *last,
                                                         {0, 0, picture->pixelWidth(), picture->pixelHeight()}) == 0;
                frame = now;
                seen = area;
                last = picture;
                return same;
            },
            20))
            << "the screen never settled";
        before = last;
        const std::string name = composited ? "file-help-composited" : "file-help-plain";
        ASSERT_TRUE(before);

        const Rect b = onScreen(button);
        clickAt({b.midX(), b.midY()});
        ASSERT_TRUE(runLoopUntil([&] { return home.options().isShowingFileHelp.get(); }, 5));
        FreeHomeHelpBubble* bubble = nullptr;
        ASSERT_TRUE(runLoopUntil([&] { return (bubble = findBubble(*window)) && bubble->isShown(); }, 5));
        runLoopFor(0.5);
        const ImageRef after =
            testing::savedScreenPicture(int(seen.x), int(seen.y), int(seen.width), int(seen.height), "home", name);
        ASSERT_TRUE(after);

        // Inside the window, beside the button and clear of it, its text the file row's.
        graphene_rect_t h;
        ASSERT_TRUE(gtk_widget_compute_bounds(bubble->host()->gobj(), GTK_WIDGET(window->gobj()), &h));
        const Rect inHost = bubble->bubbleFrame();
        const Rect shown{frame.x + h.origin.x + inHost.x, frame.y + h.origin.y + inHost.y, inHost.width, inHost.height};
        EXPECT_GE(shown.minX(), frame.minX());
        EXPECT_LE(shown.maxX(), frame.maxX());
        EXPECT_GE(shown.minY(), frame.minY());
        EXPECT_LE(shown.maxY(), frame.maxY());
        EXPECT_TRUE(shown.intersection(b).isEmpty()) << "the bubble covers its button";
        EXPECT_EQ(bubble->label().get_text(), FreeHomeSourceOptionButtons::fileHelpText);

        // Nothing changed right of the window (where a popover of its own used to reach) or around
        // the bubble and its arrow, where a surface's margin would show.
        const Rect reach = shown.insetBy(-FreeHomeHelpBubble::kArrowLength - 2, -FreeHomeHelpBubble::kArrowLength - 2);
        const Rect around = reach.insetBy(-24, -24);
        int changed = 0, bubbleBright = 0;
        auto channel = [](std::uint32_t c, int s) { return int(c >> s & 0xFF); };
        for (int y = 0; y < after->pixelHeight(); ++y)
            for (int x = 0; x < after->pixelWidth(); ++x) {
                const Point p{seen.x + x + 0.5, seen.y + y + 0.5};
                const std::uint32_t was = before->pixelAt(x, y), is = after->pixelAt(x, y);
                if (reach.contains(p)) {
                    if (channel(is, 0) > 150 && channel(is, 8) > 150) ++bubbleBright;  // its text
                    continue;
                }
                if (b.insetBy(-4, -4).contains(p)) continue;  // the button, hovered and pressed
                if (!around.contains(p) && p.x < frame.maxX()) continue;
                if (std::abs(channel(was, 16) - channel(is, 16)) > 24 || std::abs(channel(was, 8) - channel(is, 8)) > 24 ||
                    std::abs(channel(was, 0) - channel(is, 0)) > 24)
                    ++changed;
            }
        EXPECT_LT(changed, 40) << "pixels changed outside the bubble";
        EXPECT_GT(bubbleBright, 30) << "no text drawn in the bubble";

        // Closed by a press elsewhere in the window, by Escape, and by the button again.
        clickAt({frame.x + frame.width / 2, frame.y + 90});  // on the question
        ASSERT_TRUE(runLoopUntil([&] { return !home.options().isShowingFileHelp.get() && !bubble->isShown(); }, 5));
        runLoopFor(0.3);
        clickAt({b.midX(), b.midY()});
        ASSERT_TRUE(runLoopUntil([&] { return bubble->isShown(); }, 5));
        // The window manager answers the click (focus, raise, a brief grab) after the button has:
        // a key sent meanwhile goes to the manager, as a user's would.
        runLoopFor(0.3);
        ASSERT_TRUE(runLoopUntil([&] { return window->is_active(); }, 5));
        testing::XInput(x11::displayOf(*window)).keyChord({XK_Escape});
        ASSERT_TRUE(runLoopUntil([&] { return !home.options().isShowingFileHelp.get() && !bubble->isShown(); }, 5));
        runLoopFor(0.3);
        clickAt({b.midX(), b.midY()});
        ASSERT_TRUE(runLoopUntil([&] { return bubble->isShown(); }, 5));
        runLoopFor(0.3);
        clickAt({b.midX(), b.midY()});
        ASSERT_TRUE(runLoopUntil([&] { return !home.options().isShowingFileHelp.get() && !bubble->isShown(); }, 5));
        runLoopFor(0.3);
    }
    XCloseDisplay(other);
}

}  // namespace
}  // namespace velra
