// The real main window, launched in-process by the application delegate: what it shows, how it
// drags and how the pointer's cursor is chosen over it. Pictures go to test-artifacts/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionSetupOverlay.h"
#include "capture/PermissionSetupSheet.h"
#include "capture/VelraPermissionSnapshot.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "support/TestEnvironment.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/EffectBin.h"
#include "ui/MacCursorRegionView.h"
#include "ui/PremiumPressButtonStyle.h"
#include "ui/VelraQuickViewerWindowMoveHandle.h"
#include "ui/VelraWindowMotionCoordinator.h"
#include "ui/WindowSizeManager.h"
#include "updates/AppFooter.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using testing::brightness;
using testing::runLoopFor;
using testing::runLoopUntil;

class MainWindowDisplay : public testing::InProcessLaunchTest {
protected:
    // The main window, launched and centred.
    BorderlessKeyWindow& launch() {
        auto& window = InProcessLaunchTest::launch();
        EXPECT_TRUE(runLoopUntil(
            [&] {
                const Rect f = window.port().frame();
                const auto screen = window.port().screenVisibleFrame();
                return screen && std::abs(f.midX() - screen->midX()) <= 1 && std::abs(f.midY() - screen->midY()) <= 1;
            },
            10));
        runLoopFor(0.6);  // the first frames and the root view's start-up
        return window;
    }
    // A whole fresh frame: without a compositor the screen may still hold parts of an earlier window.
    ImageRef picture(BorderlessKeyWindow& window, const std::string& name) {
        auto image = testing::pictureOfWindow(window, "app", name, 0.3);
        EXPECT_TRUE(image);
        return image;
    }
    // Pictures until one shows what `shows` looks for: a loaded machine draws late.
    ImageRef pictureWhen(BorderlessKeyWindow& window, const std::string& name,
                         const std::function<bool(const Image&)>& shows) {
        auto image = testing::pictureOfWindowWhen(window, "app", name, shows);
        EXPECT_TRUE(image);
        return image;
    }
    Display* xdisplay(BorderlessKeyWindow& window) { return x11::displayOf(window); }
    void movePointer(BorderlessKeyWindow& window, Point rootPoint) {
        testing::XInput(xdisplay(window)).moveTo(static_cast<int>(rootPoint.x), static_cast<int>(rootPoint.y));
    }
    void button(BorderlessKeyWindow& window, bool press) { testing::XInput(xdisplay(window)).button(press); }
};

TEST_F(MainWindowDisplay, FirstLaunchShowsTheOnboardingColumnOverTheFooter) {
    auto& window = launch();
    const Rect f = window.port().frame();
    const Rect screen = *window.port().screenVisibleFrame();
    EXPECT_EQ(f.size(), (Size{420, 232}));
    EXPECT_NEAR(f.midX(), screen.midX(), 1);
    EXPECT_NEAR(f.midY(), screen.midY(), 1);
    auto& root = contentView(window);
    EXPECT_TRUE(root.showsOnboardingColumn());
    EXPECT_EQ(WindowSizeManager::shared().window(), &window.port());
    EXPECT_TRUE(window.port().isMovableByWindowBackground());
    EXPECT_FALSE(window.port().areCursorRectsEnabled());

    // The caption block's gradient brightens towards its bottom; the footer below it is black.
    const int x = 210;
    auto image = pictureWhen(window, "main-window-first-launch", [&](const Image& p) {
        return brightness(p.pixelAt(x, 60)) < brightness(p.pixelAt(x, 170)) && brightness(p.pixelAt(x, 170)) > 60 &&
               brightness(p.pixelAt(x, 232 - 20)) < 8 && brightness(p.pixelAt(10 + 10 + 7, 10 + 8 + 7)) > 180;
    });
    ASSERT_TRUE(image);
    EXPECT_LT(brightness(image->pixelAt(x, 60)), brightness(image->pixelAt(x, 170)));
    EXPECT_GT(brightness(image->pixelAt(x, 170)), 60);
    EXPECT_LT(brightness(image->pixelAt(x, 232 - 20)), 8);
    // The close control of the pill is drawn near-white at the top left.
    EXPECT_GT(brightness(image->pixelAt(10 + 10 + 7, 10 + 8 + 7)), 180);
}

TEST_F(MainWindowDisplay, ReturningLaunchOpensTheHomeAt260) {
    auto& d = UserDefaults::standard();
    d.setBool("velra.didEnterHome", true);
    d.setString("velra.homeUserName", "Mia Wong");
    auto& window = launch();
    EXPECT_EQ(window.port().frame().size(), (Size{420, 260}));
    auto& root = contentView(window);
    EXPECT_TRUE(root.showsHomePane());
    EXPECT_TRUE(root.homeBackdropIsBlack());
    EXPECT_FALSE(root.homeShowsCaptionBlock());
    EXPECT_EQ(root.popupHosts().size(), 6u);
    EXPECT_TRUE(WindowSizeManager::shared().automaticSizingPaused);
    picture(window, "main-window-returning-home");
}

TEST_F(MainWindowDisplay, TheDragAreaMovesTheWindowUnlessALeaseHoldsIt) {
    auto& window = launch();
    const Rect start = window.port().frame();
    const Point grip{start.midX(), start.y + 20};  // in the drag area at the top centre
    movePointer(window, grip);
    runLoopFor(0.1);
    button(window, true);
    runLoopFor(0.1);
    movePointer(window, {grip.x + 60, grip.y + 40});
    runLoopFor(0.2);
    button(window, false);
    ASSERT_TRUE(runLoopUntil([&] { return window.port().frame().origin() != start.origin(); }, 10));
    EXPECT_EQ(window.port().frame().origin(), (Point{start.x + 60, start.y + 40}));

    const Rect moved = window.port().frame();
    const Uuid lease = VelraWindowMotionCoordinator::shared().acquireLease(window.port());
    const Point grip2{moved.midX(), moved.y + 20};
    movePointer(window, grip2);
    runLoopFor(0.1);
    button(window, true);
    runLoopFor(0.1);
    movePointer(window, {grip2.x - 80, grip2.y + 30});
    runLoopFor(0.3);
    button(window, false);
    runLoopFor(0.2);
    EXPECT_EQ(window.port().frame().origin(), moved.origin());
    VelraWindowMotionCoordinator::shared().releaseLease(lease);
}

TEST_F(MainWindowDisplay, PointerOverACursorRegionGetsItsCursor) {
    auto& window = launch();
    // A pointing-hand region over the lower half of the footer's strip, laid into the window's frame.
    auto* frame = dynamic_cast<Gtk::Box*>(window.get_child());
    auto* area = Gtk::make_managed<Gtk::Box>();
    area->set_size_request(100, 20);
    auto& region = macCursorModifier(*area, Cursor::pointingHand());
    region.set_halign(Gtk::Align::CENTER);
    frame->append(region);
    EXPECT_TRUE(runLoopUntil([&] { return region.get_mapped() && region.get_width() > 0; }, 10));
    runLoopFor(0.1);

    const Rect f = window.port().frame();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(region.gobj()), GTK_WIDGET(window.gobj()), &bounds));
    movePointer(window, {f.x + bounds.origin.x + 50, f.y + bounds.origin.y + 10});
    ASSERT_TRUE(runLoopUntil([&] { return window.port().currentCursor() == Cursor::pointingHand(); }, 10));

    movePointer(window, {f.x + 210, f.y + 100});  // over the caption block: nothing declares a cursor
    ASSERT_TRUE(runLoopUntil([&] { return window.port().currentCursor() == Cursor::arrow(); }, 10));
}

// The top row of the first run of at least 20 near-white rows in a column, or -1.
int firstBrightRun(const Image& image, int x) {
    int run = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        run = brightness(image.pixelAt(x, y)) > 200 ? run + 1 : 0;
        if (run == 20) return y - 19;
    }
    return -1;
}

TEST_F(MainWindowDisplay, ThePermissionSheetSlidesInOverTheHomeAndOutAgain) {
    auto& d = UserDefaults::standard();
    d.setBool("velra.didEnterHome", true);
    d.setString("velra.homeUserName", "Mia Wong");
    auto& window = launch();
    auto& root = contentView(window);
    auto* host = root.popupHost(ContentViewState::Popup::permissionSetup);
    ASSERT_NE(host, nullptr);
    auto* overlay = root.permissionSetupOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->get_parent(), host);
    EXPECT_FALSE(host->get_visible());
    // The home at rest first: its entrance and the greeting's retirement resize the window.
    ASSERT_TRUE(runLoopUntil(
        [&] {
            const FreeHomeView* home = root.state().homeView();
            return home && home->captionStage.get() == 3 && !home->isGreetingRetiring.get() &&
                   !WindowSizeManager::shared().hasRunningResize();
        },
        60));

    root.state().activePermissionSheet = PermissionSetupKind::screenCapture;
    ASSERT_TRUE(runLoopUntil([&] { return host->get_visible() && overlay->sheet() != nullptr; }, 10));
    // The Allow Permission pill, white, 10 points above the sheet's bottom, which rests on the footer.
    const Rect f = window.port().frame();
    const int restingTop = static_cast<int>(f.height) - 48 - 10 - 60;
    const int x = 60;
    auto open = pictureWhen(window, "main-window-permission-sheet",
                            [&](const Image& p) { return std::abs(firstBrightRun(p, x) - restingTop) <= 2; });
    ASSERT_TRUE(open);
    EXPECT_NEAR(firstBrightRun(*open, x), restingTop, 2);
    EXPECT_TRUE(host->get_can_target());

    // The sheet's close button clears the kind; the host stays on screen while the sheet slides out.
    overlay->sheet()->closeButton().activate();
    ASSERT_TRUE(runLoopUntil([&] { return !host->isOpen(); }, 10));
    EXPECT_TRUE(host->get_visible());
    EXPECT_FALSE(host->get_can_target()) << "clicks pass through during the exit";
    // Sampled as fast as the screen can be read until the host goes, so a loaded machine that
    // draws few frames still shows the ones it drew.
    // The slide's own offset is read alongside: a machine loaded enough may draw no frame of the
    // motion at all (the home under the sheet makes every frame of it heavier), but the sheet must
    // still move through it rather than go at once.
    auto* slide = dynamic_cast<EffectBin*>(overlay->sheet()->get_parent());
    ASSERT_NE(slide, nullptr);
    std::vector<int> tops;
    std::vector<double> offsets;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (host->get_visible() && std::chrono::steady_clock::now() < deadline) {
        runLoopFor(0.015);
        if (overlay->sheet()) offsets.push_back(slide->model().current().offsetY);
        auto frame = testing::captureScreen(static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.width),
                                            static_cast<int>(f.height));
        ASSERT_TRUE(frame);
        tops.push_back(firstBrightRun(*frame, x));
    }
    std::vector<int> between;
    for (int top : tops)
        if (top > restingTop + 2) between.push_back(top);
    std::vector<double> moving;
    for (double offset : offsets)
        if (offset > 1 && offset < slide->model().target().offsetY - 1) moving.push_back(offset);
    ASSERT_GE(moving.size(), 1u) << "the sheet passes between rest and gone";
    EXPECT_TRUE(std::is_sorted(moving.begin(), moving.end())) << "and moves only downwards";
    EXPECT_TRUE(std::is_sorted(between.begin(), between.end())) << "as the frames drawn of it show";
    ASSERT_TRUE(runLoopUntil([&] { return !host->get_visible(); }, 10));
    EXPECT_EQ(overlay->sheet(), nullptr);
    auto closed = pictureWhen(window, "main-window-permission-sheet-closed",
                              [&](const Image& p) { return firstBrightRun(p, x) == -1; });
    ASSERT_TRUE(closed);
    EXPECT_EQ(firstBrightRun(*closed, x), -1);

    // Reopened during the exit: the pending hide is dropped and the sheet comes back up. (A loaded
    // machine may end the exit before the reopening; the sheet then comes up afresh, to the same end.)
    root.state().activePermissionSheet = PermissionSetupKind::inputMonitoring;
    ASSERT_TRUE(runLoopUntil([&] { return host->get_visible(); }, 10));
    runLoopFor(1.0);
    root.state().activePermissionSheet = std::nullopt;
    runLoopFor(0.3);
    root.state().activePermissionSheet = PermissionSetupKind::inputMonitoring;
    EXPECT_TRUE(runLoopUntil([&] { return host->get_visible() && host->get_can_target(); }, 10));
    auto reopened = pictureWhen(window, "main-window-permission-sheet-reopened",
                                [&](const Image& p) { return std::abs(firstBrightRun(p, x) - restingTop) <= 2; });
    EXPECT_TRUE(host->get_visible());
    EXPECT_TRUE(host->get_can_target());
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(firstBrightRun(*reopened, x), restingTop, 2);
}

// A window like the viewer's: resizable, with a top handle action.
class ViewerLikeWindowDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
        window = std::make_unique<BorderlessKeyWindow>(600, 400);
        window->setResizeLimits({true, {400, 300}, {1200, 900}});
        window->onTopHandleDoubleClick = [this] { ++topHandleActions; };
        auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        frame->add_css_class("velra-window-frame");
        window->set_child(*frame);
        app->add_window(*window);
        window->present();
        ASSERT_TRUE(runLoopUntil([&] { return window->get_mapped(); }));
        x11::moveTo(*window, {300, 200});
        x11::raiseAndFocus(*window);
        ASSERT_TRUE(runLoopUntil([&] { return window->port().frame() == Rect{300, 200, 600, 400}; }));
        // Cursors are only chosen for the active application.
        ASSERT_TRUE(runLoopUntil([&] { return window->is_active(); }));
        runLoopFor(0.3);
    }
    void TearDown() override {
        window.reset();
        runLoopFor(0.05);
    }
    Display* dpy() { return x11::displayOf(*window); }
    void moveTo(Point p) {
        testing::XInput(dpy()).moveTo(static_cast<int>(p.x), static_cast<int>(p.y));
        runLoopFor(0.1);
    }
    void click(int times) {
        testing::XInput(dpy()).click(times);
        runLoopFor(0.2);
    }
    void button(bool down) { testing::XInput(dpy()).button(down); }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<BorderlessKeyWindow> window;
    int topHandleActions = 0;
};

TEST_F(ViewerLikeWindowDisplay, DoubleClickInTheTopHandleZoneRunsTheWindowsAction) {
    moveTo({300 + 300 + 40, 200 + 10});
    click(2);
    EXPECT_TRUE(runLoopUntil([&] { return topHandleActions == 1; }, 10));
    moveTo({300 + 300 + 50, 200 + 10});
    runLoopFor(0.5);  // not a continuation of the first double click
    click(2);
    EXPECT_EQ(topHandleActions, 1) << "outside the zone the click goes on to the views";
}

TEST_F(ViewerLikeWindowDisplay, EdgesShowResizeCursorsAndResizeTheWindow) {
    moveTo({300 + 3, 200 + 200});
    ASSERT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::resizeLeftRight(); }, 10));
    // (The corners themselves lie outside the window's rounded shape.)
    moveTo({300 + 300, 200 + 3});
    ASSERT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::resizeUpDown(); }, 10));

    // Drag the right edge 50 points outwards, then far inwards: the minimum width holds.
    moveTo({300 + 597, 200 + 200});
    button(true);
    runLoopFor(0.1);
    moveTo({300 + 647, 200 + 200});
    EXPECT_TRUE(runLoopUntil([&] { return window->port().frame().width == 650; }, 10))
        << "width " << window->port().frame().width;
    moveTo({300 + 100, 200 + 200});
    EXPECT_TRUE(runLoopUntil([&] { return window->port().frame().width == 400; }, 10));
    button(false);
    runLoopFor(0.2);
    EXPECT_EQ(window->port().frame(), (Rect{300, 200, 400, 400}));
}

TEST_F(ViewerLikeWindowDisplay, TheViewerHandleSizesToItsModeAndCarriesTheOpenHand) {
    auto* frame = dynamic_cast<Gtk::Box*>(window->get_child());
    auto* handle = Gtk::make_managed<VelraQuickViewerWindowMoveHandle>(false);
    frame->append(*handle);
    runLoopUntil([&] { return handle->get_width() > 0; }, 10);
    EXPECT_EQ(handle->get_width(), 140);
    EXPECT_EQ(handle->get_height(), 34);
    handle->setEditorMode(true);
    runLoopUntil([&] { return handle->get_width() != 140; }, 10);
    EXPECT_EQ(handle->get_width(), 72);
    EXPECT_EQ(handle->get_height(), 14);

    moveTo({300 + 300, 200 + 7});
    ASSERT_TRUE(runLoopUntil([&] { return handle->isPointerNear(); }, 10));
    ASSERT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::openHand(); }, 10));
    runLoopUntil([&] { return std::abs(handle->nearness() - 1) <= 0.01; }, 10);
    EXPECT_NEAR(handle->nearness(), 1, 0.01);
}

// Lays `content` into the window at a fixed size, centred under the top edge; its root-coordinate centre.
Point placeInWindow(BorderlessKeyWindow& window, Gtk::Widget& content, int width, int height) {
    auto* frame = dynamic_cast<Gtk::Box*>(window.get_child());
    content.set_size_request(width, height);
    content.set_halign(Gtk::Align::CENTER);
    content.set_margin_top(60);
    frame->append(content);
    EXPECT_TRUE(runLoopUntil([&] { return content.get_mapped() && content.get_width() == width; }, 10));
    runLoopFor(0.1);
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(content.gobj()), GTK_WIDGET(window.gobj()), &bounds));
    const Rect f = window.port().frame();
    return {f.x + bounds.origin.x + width / 2.0, f.y + bounds.origin.y + height / 2.0};
}

TEST_F(ViewerLikeWindowDisplay, ARegionFadedByTheKitShowsNoCursor) {
    auto* area = Gtk::make_managed<Gtk::Box>();
    auto& region = macCursorModifier(*area, Cursor::pointingHand());
    auto* bin = Gtk::make_managed<EffectBin>(region);
    const Point centre = placeInWindow(*window, *bin, 120, 40);
    moveTo(centre);
    ASSERT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::pointingHand(); }, 10));

    // Faded below 0.01 through the bin: the region no longer counts; at 0.01 it does again.
    struct Step {
        double opacity;
        Cursor expected;
    };
    const Step steps[] = {{0, Cursor::arrow()}, {0.5, Cursor::pointingHand()}, {0.005, Cursor::arrow()},
                          {0.01, Cursor::pointingHand()}};
    double nudge = 1;
    for (const auto& step : steps) {
        Effect faded;
        faded.opacity = step.opacity;
        bin->setEffect(faded);
        nudge = -nudge;
        moveTo({centre.x + nudge, centre.y});
        EXPECT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == step.expected; }, 10))
            << "opacity " << step.opacity;
    }
}

TEST_F(ViewerLikeWindowDisplay, OnlyNativeButtonsTakeTheArrowBeforeRegionsAreRanked) {
    // A row of two buttons inside one pointing-hand region: a plain one and one in the kit's press style.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* native = Gtk::make_managed<Gtk::Button>("Native");
    native->set_size_request(100, 40);
    auto* styled = Gtk::make_managed<Gtk::Button>();
    styled->set_size_request(100, 40);
    PremiumPressButtonStyle::apply(*styled, *Gtk::make_managed<Gtk::Label>("Styled"), 16, false);
    row->append(*native);
    row->append(*styled);
    auto& region = macCursorModifier(*row, Cursor::pointingHand());
    const Point centre = placeInWindow(*window, region, 200, 40);

    moveTo({centre.x - 50, centre.y});
    EXPECT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::arrow(); }, 10));
    moveTo({centre.x + 50, centre.y});
    EXPECT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::pointingHand(); }, 10))
        << "the press-styled button leaves the cursor to the region over it";
    moveTo({centre.x - 50, centre.y + 1});
    EXPECT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::arrow(); }, 10));

    // Without a region the styled button still shows the arrow: the arbitration's fallback.
    auto* lone = Gtk::make_managed<Gtk::Button>();
    PremiumPressButtonStyle::apply(*lone, *Gtk::make_managed<Gtk::Label>("Lone"), 16, false);
    const Point loneCentre = placeInWindow(*window, *lone, 100, 40);
    moveTo(loneCentre);
    EXPECT_TRUE(runLoopUntil([&] { return window->port().currentCursor() == Cursor::arrow(); }, 10));
}

}  // namespace
}  // namespace velra
