// The viewer from launch, in the real main window launched in-process on a private display: a
// session of three screenshots filed by the capture storage, its detail opened from the home's row,
// "Open in Quick Look", the editor entered (the window resizing to its editor frame), "s" and a drag
// drawing on a page, Ctrl+Z and Ctrl+Shift+Z, and the way back to Quick Look on the page nearest the
// centre. Pictures go to test-artifacts/viewer/.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/BorderlessKeyWindow.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "app/WindowSizeManager.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraShotsStorage.h"
#include "capture/capture_fakes.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "editor/VelraCanvasLayerImageView.h"
#include "editor/VelraEditorCanvas.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeView.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/RecentSessionsStore.h"
#include "viewer/VelraQuickViewerBody.h"
#include "viewer/VelraQuickViewerLayout.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::runLoopFor;
using testing::runLoopUntil;

const std::string kAccount = "7B2D4E61-0C3A-4F5E-8D19-6A2B3C4D5E6F";

ImageRef board(std::uint32_t light) {
    constexpr int w = 1440, h = 900;
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = ((x / 48 + y / 48) % 2) ? light : 0xFF202020;
    return Image::fromPixels(w, h, std::move(px));
}

Gtk::Widget* findLabel(Gtk::Widget& root, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) return label;
    for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (Gtk::Widget* found = findLabel(*c, text)) return found;
    return nullptr;
}

class ViewerRoadDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app = testing::displayTestApplication();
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

    // Three PNGs filed in a session folder by the capture storage, stored as one recent session.
    void storeSession() {
        auto& storage = VelraShotsStorage::shared();
        ASSERT_TRUE(storage.prepareRootFolder());
        const auto folder = storage.createSessionFolder("Checkout flow", VelraShotsStorage::Clock::now());
        ASSERT_TRUE(folder);
        FreeHomeView::RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = kAccount;
        session.date = double(g_get_real_time()) / 1e6;
        session.kind = FreeHomeView::RecentSessionKind::url;
        session.title = "Checkout flow";
        session.shotsFolderURL = *folder;
        session.previewImage = ImageSource::bitmap(board(0xFFE0E0E0));
        const std::uint32_t lights[] = {0xFFE0E0E0, 0xFFD0E0F0, 0xFFF0E0D0};
        for (int k = 0; k < 3; ++k) {
            const auto file = storage.nextScreenshotURL(*folder, session.title, "png");
            ASSERT_TRUE(file);
            ASSERT_TRUE(codec::writePNG(*board(lights[k]), *file));
            session.fullScreenScreenshots.push_back(
                {Uuid::generate(), ImageSource::file(*file, 1440, 900), *file, session.date + k});
        }
        sessionID = session.id;
        RecentSessionsStore store(files::appDataDir() / "Accounts" / kAccount / "RecentSessions",
                                  storage.rootFolderURL());
        RecentSessionsStore::SaveRequest request;
        request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
        request.previews.push_back({session.id, session.previewImage});
        ASSERT_TRUE(store.save(request));
    }
    void clickAt(Gtk::Window& window, Point p) {
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        input.click();
    }
    Point centreOf(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds));
        const Rect f = window.port().frame();
        return {f.x + bounds.origin.x + bounds.size.width / 2, f.y + bounds.origin.y + bounds.size.height / 2};
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    testing::SwitchablePermissions permissions;
    Uuid sessionID;
};

TEST_F(ViewerRoadDisplay, FromTheDetailToTheEditorAndBack) {
    storeSession();
    auto& window = testing::launchInProcess(delegate, app);
    auto& root = testing::contentViewOf(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
    FreeHomeBody& body = *root.homeBody();
    FreeHomeView& home = body.home();
    auto settled = [&] {
        return !home.isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    };
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.homeRecentSessions().size() == 1 && !home.isGreetingRetiring.get() && settled(); }, 30));
    runLoopFor(0.6);
    clickAt(window, centreOf(window, body.recentsSection().tray().homeRows().row(0)));
    ASSERT_TRUE(runLoopUntil([&] { return home.selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    runLoopFor(0.9);
    Gtk::Widget* open = findLabel(body.recentSessionDetail(), "Open in Quick Look");
    ASSERT_TRUE(open);
    clickAt(window, centreOf(window, *open));

    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    ASSERT_TRUE(runLoopUntil([&] { return coordinator.viewerWindow() && coordinator.view(); }, 10));
    auto& viewerWindow = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow())->window();
    auto* viewerBody = dynamic_cast<VelraQuickViewerBody*>(&static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow())->content());
    ASSERT_TRUE(viewerBody);
    VelraQuickViewerView& view = *coordinator.view();
    ASSERT_EQ(view.items.size(), 3u);
    const Rect base = coordinator.viewerBaseFrame();
    auto frameIs = [&](const Rect& expected) {
        return runLoopUntil(
            [&] {
                auto f = x11::frameOf(viewerWindow);
                return f && *f == expected && !coordinator.frameAnimator().isRunning();
            },
            20);
    };
    ASSERT_TRUE(frameIs(base));
    ASSERT_TRUE(runLoopUntil(
        [&] { return viewerBody->stage().quickLookImage() && viewerBody->stage().quickLookImage()->isShowingLevel(); }, 10));
    testing::pictureOfWindow(viewerWindow, "viewer", "road-1-quick-look", 0.3);

    view.enterEditorMode();
    ASSERT_TRUE(runLoopUntil([&] { return coordinator.frameAnimator().isRunning(); }, 5));
    testing::pictureOfWindow(viewerWindow, "viewer", "road-2-mid-entry", 0.2);
    ASSERT_TRUE(frameIs(coordinator.editorFrame(base)));
    ASSERT_TRUE(runLoopUntil([&] { return view.editorToolbarRevealCount.get() == 10; }, 10));
    testing::pictureOfWindow(viewerWindow, "viewer", "road-3-editor", 0.3);

    x11::raiseAndFocus(viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(viewerWindow));
    input.keyChord({XK_s});
    runLoopFor(0.15);
    ASSERT_EQ(view.selectedEditorTool.get(), VelraEditorTool::marker);
    const Rect f = *x11::frameOf(viewerWindow);
    const Size size{double(viewerBody->get_width()), double(viewerBody->get_height())};
    const auto a = view.editorArrangement(viewerStageSize(size));
    auto* canvas = viewerBody->stage().editorCanvas();
    ASSERT_TRUE(canvas);
    const auto onPage = [&](double fx) {
        const std::size_t i = std::size_t(view.selectedIndex.get());
        const double z = canvas->shownZoom();
        const Size o = canvas->shownOffset();
        return Point{f.x + size.width / 2 + o.width + z * (a.centers[i] + (fx - 0.5) * a.sizes[i].width),
                     f.y + size.height / 2 + kViewerCanvasDrop + o.height + z * a.centerYs[i]};
    };
    const Point from = onPage(0.2), to = onPage(0.8);
    input.moveTo(int(from.x), int(from.y));
    runLoopFor(0.05);
    input.drag(int(from.x), int(from.y), int(to.x), int(to.y), 12, [] { runLoopFor(0.02); });
    runLoopFor(0.2);
    ASSERT_EQ(view.editorStrokes.size(), 1u);
    input.keyChord({XK_Control_L, XK_z});
    runLoopFor(0.15);
    EXPECT_TRUE(view.editorStrokes.empty());
    input.keyChord({XK_Control_L, XK_Shift_L, XK_z});
    runLoopFor(0.15);
    EXPECT_EQ(view.editorStrokes.size(), 1u);

    // Page 2 centred: Quick Look returns on the third screenshot and the detail follows.
    view.committedOffset = Size{-a.centers[2], -a.centerYs[2]};
    runLoopFor(0.3);
    view.leaveEditorMode();
    ASSERT_TRUE(runLoopUntil([&] { return !view.isEditorMode.get(); }, 10));
    // The window is moving back meanwhile: a capture reaching past the screen's edge is retried.
    ImageRef midExit;
    for (int attempt = 0; attempt < 20 && !midExit; ++attempt)
        midExit = testing::pictureOfWindow(viewerWindow, "viewer", "road-4-mid-exit", 0.05);
    EXPECT_TRUE(midExit);
    ASSERT_TRUE(frameIs(base));
    EXPECT_EQ(view.selectedIndex.get(), 2);
    EXPECT_EQ(view.currentItem().id, view.items[2].id);
    EXPECT_TRUE(runLoopUntil([&] { return home.selectedRecentScreenshotIndex.get() == 2; }, 5));
}

}  // namespace
}  // namespace velra
