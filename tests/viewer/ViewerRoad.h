#pragma once
// The road from launch to the quick viewer, shared by the viewer's display tests: the real main
// window launched in-process on a private display, a session of three screenshots filed by the
// capture storage, its detail opened from the home's row and "Open in Quick Look" clicked.
#include <gtest/gtest.h>

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraShotsStorage.h"
#include "capture/capture_fakes.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "editor/VelraEditorCanvas.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentSessionsStore.h"
#include "support/StoredSession.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/VelraCanvasLayerImageView.h"
#include "ui/WindowSizeManager.h"
#include "viewer/VelraQuickViewerBody.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra::testing {

// The first label showing `text` under `root`, depth first.
inline Gtk::Widget* findLabel(Gtk::Widget& root, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) return label;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (Gtk::Widget* found = findLabel(*c, text)) return found;
    return nullptr;
}

// Counts the wheel events a window receives, before its widgets take them: a test that turns the
// wheel waits for all its notches instead of a time.
class WheelNotches {
public:
    explicit WheelNotches(Gtk::Window& window) : window_(window) {
        controller_ = Gtk::EventControllerScroll::create();
        controller_->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
        controller_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        controller_->signal_scroll().connect(
            [this](double, double) {
                ++count_;
                return false;
            },
            false);
        window_.add_controller(controller_);
    }
    ~WheelNotches() { window_.remove_controller(controller_); }
    WheelNotches(const WheelNotches&) = delete;
    WheelNotches& operator=(const WheelNotches&) = delete;
    int count() const { return count_; }

private:
    Gtk::Window& window_;
    Glib::RefPtr<Gtk::EventControllerScroll> controller_;
    int count_ = 0;
};

// Counts the presses of a key a window receives, before its widgets take them.
class KeyPresses {
public:
    KeyPresses(Gtk::Window& window, guint keyval) : window_(window) {
        controller_ = Gtk::EventControllerKey::create();
        controller_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        controller_->signal_key_pressed().connect(
            [this, keyval](guint pressed, guint, Gdk::ModifierType) {
                count_ += pressed == keyval;
                return false;
            },
            false);
        window_.add_controller(controller_);
    }
    ~KeyPresses() { window_.remove_controller(controller_); }
    KeyPresses(const KeyPresses&) = delete;
    KeyPresses& operator=(const KeyPresses&) = delete;
    int count() const { return count_; }

private:
    Gtk::Window& window_;
    Glib::RefPtr<Gtk::EventControllerKey> controller_;
    int count_ = 0;
};

class ViewerRoadTest : public ::testing::Test {
protected:
    static constexpr const char* kAccount = "7B2D4E61-0C3A-4F5E-8D19-6A2B3C4D5E6F";

    void SetUp() override {
        app = displayTestApplication();
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setBool("velra.permissionSetupCompleted", true);
        d.setString("velra.homeUserName", "Ada Lovelace");
        d.setString("velra.activeAccountID", kAccount);
        permissions.screen = permissions.input = true;
    }
    void TearDown() override {
        VelraQuickViewerWindowCoordinator::shared().closeViewer();
        runLoopFor(0.1);
        delegate.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }

    // Three 1440 × 900 PNGs filed in a session folder by the capture storage, stored as one recent
    // session of the signed-in account.
    void storeSession(const std::string& title = "Checkout flow") {
        const auto stored = storeRecentSession(kAccount, title, 3);
        sessionID = stored.id;
        sessionFolder = stored.folder;
    }

    void clickAt(Gtk::Window& window, Point p) {
        XInput input(x11::displayOf(window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        input.click();
    }
    // The widget's centre on the screen.
    Point centreOf(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds));
        const Rect f = window.port().frame();
        return {f.x + bounds.origin.x + bounds.size.width / 2, f.y + bounds.origin.y + bounds.size.height / 2};
    }

    // Launches, opens the stored session's detail and clicks "Open in Quick Look"; returns once the
    // viewer's window rests at its base frame showing its picture. Call storeSession() first.
    void openViewerFromDetail() {
        auto& window = launchInProcess(delegate, app);
        mainWindow = &window;
        auto& root = contentViewOf(window);
        ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
        homeBody = root.homeBody();
        home = &homeBody->home();
        auto settled = [&] {
            return !home->recents().isRecentSessionTransitioning.get() &&
                   !WindowSizeManager::shared().hasRunningResize();
        };
        ASSERT_TRUE(runLoopUntil(
            [&] { return home->homeRecentSessions().size() == 1 && !home->isGreetingRetiring.get() && settled(); },
            30));
        runLoopFor(0.6);
        clickAt(window, centreOf(window, homeBody->recentsSection().tray().homeRows().row(0)));
        ASSERT_TRUE(
            runLoopUntil([&] { return home->recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
        runLoopFor(0.9);
        Gtk::Widget* open = findLabel(homeBody->recentSessionDetail(), "Open in Quick Look");
        ASSERT_TRUE(open);
        clickAt(window, centreOf(window, *open));

        auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
        ASSERT_TRUE(runLoopUntil([&] { return coordinator.viewerWindow() && coordinator.view(); }, 10));
        auto* shell = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow());
        viewerWindow = &shell->window();
        viewerBody = dynamic_cast<VelraQuickViewerBody*>(&shell->content());
        ASSERT_TRUE(viewerBody);
        view = coordinator.view();
        ASSERT_EQ(view->items.size(), 3u);
        ASSERT_TRUE(viewerFrameIs(coordinator.viewerBaseFrame()));
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return viewerBody->stage().quickLookImage() && viewerBody->stage().quickLookImage()->isShowingLevel();
            },
            10));
    }

    // Opens `items` straight in the editor through the coordinator, as the detail's "Open Editor"
    // does, and waits until the window rests at its editor frame with the toolbar revealed.
    void openEditorWith(std::vector<VelraQuickViewerItem> items) {
        auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
        sessionID = Uuid::generate();
        coordinator.openViewer(sessionID, std::move(items), 0, true);
        ASSERT_TRUE(coordinator.viewerWindow() && coordinator.view());
        auto* shell = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow());
        viewerWindow = &shell->window();
        viewerBody = dynamic_cast<VelraQuickViewerBody*>(&shell->content());
        ASSERT_TRUE(viewerBody);
        view = coordinator.view();
        ASSERT_TRUE(runLoopUntil([&] { return viewerWindow->get_mapped(); }, 30));
        ASSERT_TRUE(viewerFrameIs(coordinator.editorFrame(coordinator.viewerBaseFrame())));
        ASSERT_TRUE(runLoopUntil([&] { return view->editorToolbarRevealCount.get() == 10; }, 20));
    }

    // True once the viewer window rests at `expected`, in the whole pixels the window takes it in (a
    // screen smaller than 1400 × 950 and its margins scales the viewer's frames to fractions).
    bool viewerFrameIs(const Rect& expected) {
        auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
        const Rect shown = roundToPixels(expected, x11::scaleOf(*viewerWindow));
        return runLoopUntil(
            [&] {
                auto f = x11::frameOf(*viewerWindow);
                return f && *f == shown && !coordinator.frameAnimator().isRunning();
            },
            20);
    }

    // Enters the editor through the model and waits until the toolbar is fully revealed.
    void enterEditorAndSettle() {
        auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
        view->enterEditorMode();
        ASSERT_TRUE(viewerFrameIs(coordinator.editorFrame(coordinator.viewerBaseFrame())));
        ASSERT_TRUE(runLoopUntil([&] { return view->editorToolbarRevealCount.get() == 10; }, 10));
    }

    // The selected tool once the key chord that picks it has arrived.
    void pickTool(XInput& input, KeySym key, VelraEditorTool tool) {
        input.keyChord({key});
        ASSERT_TRUE(runLoopUntil([&] { return view->editor().selectedEditorTool.get() == tool; }, 30));
    }
    // Whether the canvas draws the zoom and offset the view holds (animations done).
    bool drawnAsHeld() const {
        const auto* canvas = viewerBody->stage().editorCanvas();
        if (!canvas) return true;
        const Size shown = canvas->shownOffset(), held = view->editor().committedOffset.get();
        return std::abs(canvas->shownZoom() - view->editor().committedZoom.get()) < 1e-6 &&
               std::abs(shown.width - held.width) < 0.01 && std::abs(shown.height - held.height) < 0.01;
    }

    // The screen point at (fx, fy) of the selected editor page, as the canvas shows it now.
    // A press at `from` dragged to `to` (screen points) in twelve steps, as a hand draws a stroke.
    void strokeAcross(XInput& input, Point from, Point to) {
        input.moveTo(int(from.x), int(from.y));
        runLoopFor(0.05);
        input.drag(int(from.x), int(from.y), int(to.x), int(to.y), 12, [] { runLoopFor(0.02); });
        runLoopFor(0.2);
    }

    Point onSelectedPage(double fx, double fy = 0.5) {
        const Rect f = *x11::frameOf(*viewerWindow);
        const Size size{double(viewerBody->get_width()), double(viewerBody->get_height())};
        const auto a = view->editor().editorArrangement(viewerStageSize(size));
        auto* canvas = viewerBody->stage().editorCanvas();
        EXPECT_TRUE(canvas);
        const std::size_t i = std::size_t(view->editor().selectedIndex.get());
        const double z = canvas->shownZoom();
        const Size o = canvas->shownOffset();
        return {f.x + size.width / 2 + o.width + z * (a.centers[i] + (fx - 0.5) * a.sizes[i].width),
                f.y + size.height / 2 + kViewerCanvasDrop + o.height +
                    z * (a.centerYs[i] + (fy - 0.5) * a.sizes[i].height)};
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    SwitchablePermissions permissions;
    Uuid sessionID;
    std::filesystem::path sessionFolder;
    BorderlessKeyWindow* mainWindow = nullptr;
    FreeHomeBody* homeBody = nullptr;
    FreeHomeView* home = nullptr;
    BorderlessKeyWindow* viewerWindow = nullptr;
    VelraQuickViewerBody* viewerBody = nullptr;
    VelraQuickViewerView* view = nullptr;
};

}  // namespace velra::testing
