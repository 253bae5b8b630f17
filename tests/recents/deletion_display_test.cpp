// Deleting with undo in the real main window, launched in-process on a private display by a user whose
// recents store on disk holds one session of three real PNGs in its owned folder under "My Velra Shots": the
// detail opened from the home's row, Next, the screenshot slid to the Trash, Undo (the file untouched, the
// Trash empty, the store listing it again at its place), the same deletion left to run out (the file in the
// freedesktop Trash with its info), and the whole session from the detail reopened through the All Recents
// tray (its folder in the Trash); and a screenshot annotated and duplicated in the real editor, deleted, whose
// pages, strokes and history are gone from the editor opened again. HOME and the XDG folders are the test's own from before GLib first reads
// them, so the Trash is the test's. Pictures go to test-artifacts/deletion/.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/DisplayTestSupport.h"
#include "capture/PermissionPreflight.h"
#include "capture/VelraShotsStorage.h"
#include "capture/capture_fakes.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeBody.h"
#include "home/FreeHomeTopBarControls.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "platform/X11Window.h"
#include "recents/DeleteConfirmationOverlay.h"
#include "recents/DeleteConfirmationSheet.h"
#include "recents/FreeHomeRecentRow.h"
#include "recents/FreeHomeRecentScreenshotViewer.h"
#include "recents/FreeHomeRecentSessionDetailPage.h"
#include "recents/FreeHomeRecentsSection.h"
#include "recents/FreeHomeRecentsTray.h"
#include "recents/FreeHomeUndoToastRow.h"
#include "recents/RecentSessionsStore.h"
#include "support/TestEnvironment.h"
#include "support/TrashInfo.h"
#include "ui/BorderlessKeyWindow.h"
#include "ui/PopupSheet.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/WindowSizeManager.h"
#include "viewer/ViewerDrawing.h"
#include "viewer/VelraQuickViewerView.h"
#include "viewer/VelraQuickViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"
#include "support/CompositingDesktop.h"

namespace velra {
namespace {

namespace fs = std::filesystem;
using testing::runLoopFor;
using testing::runLoopUntil;
using testing::trashInfoPath;
using Phase = FreeHomeView::ScreenshotDeletionToastPhase;

const std::string kAccount = "3C9E1F20-6B7D-4A58-9E21-5D0F8C7B6A41";

ImageRef screenshotPicture(std::uint32_t from, std::uint32_t to) {
    constexpr int w = 1440, h = 900;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double t = double(x) / w;
            auto mix = [&](int shift) {
                return std::uint32_t(((from >> shift) & 0xFF) * (1 - t) + ((to >> shift) & 0xFF) * t) << shift;
            };
            const bool bar = y > 120 && y < 200 && x > 160 && x < 1280;
            pixels[std::size_t(y) * w + x] = bar ? 0xFFEDEDED : (0xFF000000 | mix(16) | mix(8) | mix(0));
        }
    return Image::fromPixels(w, h, std::move(pixels));
}

struct FileStamp {
    ino_t inode = 0;
    struct timespec mtime {};
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
FileStamp stampOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

class DeletionDisplay : public ::testing::Test {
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
    }
    void TearDown() override {
        delegate.reset();
        runLoopFor(0.05);
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }

    // One session of three PNGs in its owned folder, stored in the account's recents store.
    void storeSession(const std::string& title = "Landing page review") {
        auto& storage = VelraShotsStorage::shared();
        ASSERT_TRUE(storage.prepareRootFolder());
        const auto made = storage.createSessionFolder(title, VelraShotsStorage::Clock::now());
        ASSERT_TRUE(made);
        folder = *made;
        RecentPresentationSession session;
        session.id = Uuid::generate();
        session.ownerAccountID = kAccount;
        session.date = double(g_get_real_time()) / 1e6;
        session.kind = RecentSessionKind::url;
        session.title = title;
        session.shotsFolderURL = folder;
        session.previewImage = ImageSource::bitmap(screenshotPicture(0xFF2D6CDF, 0xFF8A2BE2));
        const std::uint32_t colours[][2] = {
            {0xFF1E9E6A, 0xFF0B3D2E}, {0xFFE2572B, 0xFFF2C94C}, {0xFF9B51E0, 0xFF2F80ED}};
        for (int k = 0; k < 3; ++k) {
            const auto file = storage.nextScreenshotURL(folder, session.title, "png");
            ASSERT_TRUE(file);
            ASSERT_TRUE(codec::writePNG(*screenshotPicture(colours[k][0], colours[k][1]), *file));
            files.push_back(*file);
            bytes.push_back(*files::readAll(*file));
            session.fullScreenScreenshots.push_back(
                {Uuid::generate(), ImageSource::file(*file, 1440, 900), *file, session.date + k});
        }
        sessionID = session.id;
        RecentSessionsStore::SaveRequest request;
        request.records.push_back(RecentSessionsStore::savedRecord(session, kAccount));
        request.previews.push_back({session.id, session.previewImage});
        ASSERT_TRUE(store().save(request));
    }
    RecentSessionsStore store() const {
        return RecentSessionsStore(files::appDataDir() / "Accounts" / kAccount / "RecentSessions",
                                   VelraShotsStorage::shared().rootFolderURL());
    }
    // The screenshot ids the store lists for the session, in order; empty without the session.
    std::vector<fs::path> storedFiles() {
        RecentsModel::waitForRecentSessionsWrites();
        std::vector<fs::path> out;
        for (const auto& s : store().load(kAccount).sessions)
            if (s.id == sessionID)
                for (const auto& shot : s.fullScreenScreenshots) out.push_back(*shot.fileURL);
        return out;
    }

    Point centreOf(BorderlessKeyWindow& window, Gtk::Widget& widget, double dx = 0) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds));
        const Rect f = window.port().frame();
        return {f.x + bounds.origin.x + bounds.size.width / 2 + dx, f.y + bounds.origin.y + bounds.size.height / 2};
    }
    void clickOn(BorderlessKeyWindow& window, Gtk::Widget& widget) {
        const Point p = centreOf(window, widget);
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(p.x), int(p.y));
        runLoopFor(0.1);
        input.click();
    }
    // The sheet's slider, dragged past its threshold.
    void slideToDelete(BorderlessKeyWindow& window, ContentView& root) {
        DeleteConfirmationOverlay* overlay = nullptr;
        ASSERT_TRUE(runLoopUntil(
            [&] {
                overlay = root.deleteConfirmationOverlay();
                return overlay && overlay->sheet() && overlay->model().isSheetVisible() && overlay->slide() &&
                       !overlay->slide()->slideModel().isMoving();
            },
            10));
        runLoopFor(0.3);
        auto& slider = overlay->sheet()->slider();
        const Point handle = centreOf(window, slider, -(384 / 2.0) + 5 + 35);
        testing::XInput input(x11::displayOf(window));
        // A press that lands while the sheet still settles can miss the handle: as a person would, let go and
        // slide again.
        bool dragged = false;
        for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
            input.moveTo(int(handle.x), int(handle.y));
            runLoopFor(0.15);
            input.button(true);
            runLoopFor(0.15);
            for (int dx = 20; dx <= 320; dx += 20) {
                input.moveTo(int(handle.x) + dx, int(handle.y));
                runLoopFor(0.03);
            }
            dragged = runLoopUntil([&] { return slider.model().dragOffset() > 290; }, 3);
            if (dragged) shot(window, "slide-" + std::to_string(++slides));
            input.button(false);
            if (!dragged) runLoopFor(0.8);
        }
        ASSERT_TRUE(dragged) << "the slider stayed at " << slider.model().dragOffset();
    }
    ImageRef shot(BorderlessKeyWindow& window, const std::string& name, double settle = 0.05) {
        return testing::pictureOfWindow(window, "deletion", name, settle);
    }

    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<AppDelegate> delegate;
    testing::SwitchablePermissions permissions;
    fs::path folder;
    std::vector<fs::path> files;
    std::vector<std::vector<std::uint8_t>> bytes;
    Uuid sessionID;
    int slides = 0;
};

TEST_F(DeletionDisplay, AScreenshotUndoneThenTrashedAndTheSessionTrashed) {
    // The Trash GLib uses is the test's: its data folder was set before GLib first read it.
    const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
    ASSERT_EQ(fs::path(g_get_user_data_dir()), testing::testHome() / ".local/share");
    storeSession();
    permissions.screen = permissions.input = true;

    auto& window = testing::launchInProcess(delegate, app);
    auto& root = testing::contentViewOf(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
    FreeHomeBody& body = *root.homeBody();
    FreeHomeView& home = body.home();
    auto settled = [&] {
        return !home.recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    };
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.homeRecentSessions().size() == 1 && !home.isGreetingRetiring.get() && settled(); }, 30))
        << "the stored session shows on the home";
    runLoopFor(0.6);
    ASSERT_TRUE(shot(window, "1-home"));

    // The row opens the detail on screenshot 1; Next shows screenshot 2.
    clickOn(window, body.recentsSection().tray().homeRows().row(0));
    ASSERT_TRUE(
        runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    auto& detail = body.recentSessionDetail();
    runLoopFor(0.9);
    ASSERT_NE(detail.controlsRow(), nullptr);
    ASSERT_TRUE(shot(window, "2-detail"));
    int indexChanges = 0;
    auto counting = home.recents().selectedRecentScreenshotIndex.observe([&](int) { ++indexChanges; });
    clickOn(window, detail.controlsRow()->next());
    runLoopFor(0.15);
    ASSERT_TRUE(shot(window, "3-next-mid-swap"));
    ASSERT_TRUE(runLoopUntil(
        [&] {
            return home.recents().selectedRecentScreenshotIndex.get() == 1 &&
                   !home.recents().isRecentScreenshotNavigating.get();
        },
        10));
    runLoopFor(0.5);
    counting.disconnect();
    EXPECT_EQ(indexChanges, 1) << "the image changes once";
    EXPECT_EQ(detail.viewerCard()->numberLabel().get_text(), "Screenshot 2");
    ASSERT_TRUE(shot(window, "4-screenshot-2"));

    // Slide screenshot 2 to the Trash: out of the list, the toast drops in and widens.
    const FileStamp before = stampOf(files[1]);
    clickOn(window, detail.controlsRow()->deleteScreenshot());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingScreenshotUndo.get().has_value(); }, 5));
    EXPECT_EQ(storedFiles(), (std::vector<fs::path>{files[0], files[2]}));
    runLoopFor(0.25);
    ASSERT_TRUE(shot(window, "5-toast-entering"));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().screenshotDeletionToastPhase.get() == Phase::icon; }, 5));
    runLoopFor(0.3);
    ASSERT_TRUE(shot(window, "6-toast-icon"));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().screenshotDeletionToastPhase.get() == Phase::expanded; }, 5));
    runLoopFor(0.6);
    ASSERT_TRUE(shot(window, "7-toast-expanded"));
    EXPECT_EQ(body.undoToastRow().message().get_text(), "Screenshot 2 moved to Trash");

    // Undo: the file never moved, the Trash is empty, the store lists it at index 1 again.
    clickOn(window, body.undoToastRow().undoButton());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingScreenshotUndoWasRestored.get(); }, 5));
    runLoopFor(0.2);
    ASSERT_TRUE(shot(window, "8-undone"));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().pendingScreenshotUndo.get(); }, 5));
    EXPECT_EQ(*files::readAll(files[1]), bytes[1]);
    EXPECT_TRUE(stampOf(files[1]) == before) << "same inode and modification time";
    EXPECT_FALSE(fs::exists(trash / "files") && !fs::is_empty(trash / "files"));
    EXPECT_EQ(storedFiles(), files);
    EXPECT_EQ(home.recents().selectedRecentScreenshotIndex.get(), 1);

    // Again, left to run out: in the Trash, byte for byte, its info naming where it was.
    runLoopFor(0.5);
    clickOn(window, detail.controlsRow()->deleteScreenshot());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingScreenshotUndo.get().has_value(); }, 5));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().screenshotDeletionToastPhase.get() == Phase::exiting; }, 15));
    runLoopFor(0.1);
    ASSERT_TRUE(shot(window, "9-toast-exiting"));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().pendingScreenshotUndo.get(); }, 10));
    const fs::path trashed = trash / "files" / files[1].filename();
    EXPECT_FALSE(fs::exists(files[1]));
    ASSERT_TRUE(fs::exists(trashed));
    EXPECT_EQ(*files::readAll(trashed), bytes[1]);
    EXPECT_EQ(trashInfoPath(trash / "info" / (files[1].filename().string() + ".trashinfo")), files[1].string());
    EXPECT_EQ(storedFiles(), (std::vector<fs::path>{files[0], files[2]}));

    // Back on the home, "See all" opens the tray, and its row the detail again.
    runLoopFor(0.5);
    clickOn(window, body.recentSessionBackButton());
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(); }, 15));
    runLoopFor(0.5);
    clickOn(window, body.recentsSection().seeAllButton());
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().allRecentsListProgress.get() == 1 && settled(); }, 15));
    runLoopFor(0.8);
    ASSERT_TRUE(shot(window, "9a-all-recents-tray"));
    clickOn(window, body.recentsSection().tray().listRows().row(0));
    ASSERT_TRUE(
        runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    runLoopFor(0.9);

    // The whole session: the detail closes, and its folder goes to the Trash once the window ends.
    runLoopFor(0.5);
    ASSERT_NE(detail.deleteSessionButton(), nullptr);
    {
        // The button lies below the fold: the wheel brings it up.
        const Point middle = centreOf(window, detail.column());
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(middle.x), int(middle.y));
        runLoopFor(0.1);
        for (int i = 0; i < 12; ++i) {
            input.click(1, 5);
            runLoopFor(0.03);
        }
        runLoopFor(0.5);
    }
    ASSERT_TRUE(shot(window, "10-detail-scrolled"));
    clickOn(window, *detail.deleteSessionButton());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingSessionUndo.get().has_value(); }, 5));
    runLoopFor(0.6);
    ASSERT_TRUE(shot(window, "11-session-deleting"));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(); }, 15));
    ASSERT_TRUE(shot(window, "12-home-without-the-session", 0.3));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().screenshotDeletionToastPhase.get() == Phase::expanded; }, 10));
    runLoopFor(0.6);
    ASSERT_TRUE(shot(window, "13-session-toast"));
    EXPECT_EQ(body.undoToastRow().message().get_text(), "Session \u201CLanding page review\u201D was deleted");
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().pendingSessionUndo.get(); }, 15));
    const fs::path trashedFolder = trash / "files" / folder.filename();
    EXPECT_FALSE(fs::exists(folder));
    ASSERT_TRUE(fs::exists(trashedFolder));
    EXPECT_EQ(*files::readAll(trashedFolder / files[0].filename()), bytes[0]);
    EXPECT_EQ(*files::readAll(trashedFolder / files[2].filename()), bytes[2]);
    EXPECT_TRUE(storedFiles().empty());
    ASSERT_TRUE(shot(window, "14-home-after", 0.5));
}

// The toast as it first offers Undo: all of its message shows inside the window and clear of the
// button, and the first click on the button undoes, for a screenshot and then for the whole session.
TEST_F(DeletionDisplay, TheFirstClickOnAFreshUndoLands) {
    const std::string title = "Quarterly design review deck";  // as long as a title gets
    storeSession(title);
    permissions.screen = permissions.input = true;
    auto& window = testing::launchInProcess(delegate, app);
    auto& root = testing::contentViewOf(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
    FreeHomeBody& body = *root.homeBody();
    FreeHomeView& home = body.home();
    auto settled = [&] {
        return !home.recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    };
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.homeRecentSessions().size() == 1 && !home.isGreetingRetiring.get() && settled(); }, 30));
    runLoopFor(0.6);
    clickOn(window, body.recentsSection().tray().homeRows().row(0));
    ASSERT_TRUE(
        runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    auto& detail = body.recentSessionDetail();
    runLoopFor(0.9);
    ASSERT_NE(detail.controlsRow(), nullptr);

    auto& toast = body.undoToastRow();
    // Waits for Undo to show, checks the toast's layout, and clicks Undo at once.
    auto clickUndoAsItShows = [&](const std::string& name) {
        ASSERT_TRUE(
            runLoopUntil([&] { return home.recents().screenshotDeletionToastPhase.get() == Phase::expanded; }, 10));
        runLoopFor(0.5);  // the widening's last pixels
        ASSERT_TRUE(shot(window, name));
        graphene_rect_t message, undo;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(toast.message().gobj()), GTK_WIDGET(window.gobj()), &message));
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(toast.undoButton().gobj()), GTK_WIDGET(window.gobj()), &undo));
        const double windowWidth = window.get_width();
        EXPECT_GE(message.origin.x, 0);
        EXPECT_LE(message.origin.x + message.size.width, undo.origin.x + 1) << "the message runs under Undo";
        EXPECT_LE(undo.origin.x + undo.size.width, windowWidth);
        clickOn(window, toast.undoButton());
    };

    clickOn(window, detail.controlsRow()->deleteScreenshot());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingScreenshotUndo.get().has_value(); }, 5));
    ASSERT_NO_FATAL_FAILURE(clickUndoAsItShows("undo-screenshot-toast"));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().pendingScreenshotUndo.get(); }, 5)) << "the click missed";
    EXPECT_EQ(storedFiles(), files);

    runLoopFor(0.5);
    {
        const Point middle = centreOf(window, detail.column());
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(middle.x), int(middle.y));
        runLoopFor(0.1);
        for (int i = 0; i < 12; ++i) {
            input.click(1, 5);
            runLoopFor(0.03);
        }
        runLoopFor(0.5);
    }
    ASSERT_NE(detail.deleteSessionButton(), nullptr);
    clickOn(window, *detail.deleteSessionButton());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingSessionUndo.get().has_value(); }, 5));
    EXPECT_EQ(std::string(toast.message().get_text()), "Session \u201C" + title + "\u201D was deleted");
    ASSERT_NO_FATAL_FAILURE(clickUndoAsItShows("undo-session-toast"));
    ASSERT_TRUE(runLoopUntil([&] { return !home.recents().pendingSessionUndo.get(); }, 5)) << "the click missed";
    ASSERT_TRUE(shot(window, "undo-session-restored", 0.3));
    EXPECT_EQ(home.recents().accountRecentSessions().size(), 1u);
    EXPECT_TRUE(fs::exists(folder)) << "the undone session's folder went to the Trash";
    EXPECT_EQ(storedFiles(), files);
}

TEST_F(DeletionDisplay, ADeletedScreenshotTakesItsPagesStrokesAndHistoryOutOfTheEditor) {
    const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
    storeSession();
    permissions.screen = permissions.input = true;

    auto& window = testing::launchInProcess(delegate, app);
    auto& root = testing::contentViewOf(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
    FreeHomeBody& body = *root.homeBody();
    FreeHomeView& home = body.home();
    auto settled = [&] {
        return !home.recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    };
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.homeRecentSessions().size() == 1 && !home.isGreetingRetiring.get() && settled(); }, 30));
    runLoopFor(0.6);
    clickOn(window, body.recentsSection().tray().homeRows().row(0));
    ASSERT_TRUE(
        runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    auto& detail = body.recentSessionDetail();
    runLoopFor(0.9);
    ASSERT_NE(detail.controlsRow(), nullptr);
    const auto shots = home.recents().selectedRecentSession()->fullScreenScreenshots;
    ASSERT_EQ(shots.size(), 3u);

    // Screenshot 1 in the editor: a copy of it to the right with a stroke, and a stroke on screenshot 2.
    auto& viewer = VelraQuickViewerWindowCoordinator::shared();
    auto editorReady = [&] {
        return viewer.view() && viewer.view()->editor().isEditorMode.get() && viewer.view()->editor().isCanvasReady.get();
    };
    clickOn(window, detail.controlsRow()->openEditor());
    ASSERT_TRUE(runLoopUntil(editorReady, 20)) << "the editor did not open";
    runLoopFor(0.5);
    {
        auto& view = *viewer.view();
        ASSERT_EQ(view.editor().editorItems.size(), 3u);
        view.editor().duplicatePage(view.editor().editorItems[0], VelraEditorDuplicateDirection::right);
        ASSERT_EQ(view.editor().editorItems.size(), 4u);
        ASSERT_EQ(view.editor().editorItems[2].id, shots[1].id);
        // The copy last: the detail follows the page worked on, back to screenshot 1.
        const Uuid kept = testing::drawMarkerStroke(view, 2, {60, 60}, {260, 160});
        testing::drawMarkerStroke(view, 1, {40, 40}, {240, 140});
        ASSERT_EQ(view.editor().editorStrokes.size(), 2u);
        ASSERT_EQ(view.editor().editorStrokes.front()->id, kept);
    }
    runLoopFor(0.3);
    viewer.closeViewer();
    ASSERT_TRUE(runLoopUntil([&] { return !viewer.viewerWindow(); }, 10));
    runLoopFor(0.5);
    ASSERT_EQ(home.recents().selectedRecentScreenshotIndex.get(), 0);

    // Screenshot 1 slid to the Trash; the editor opened again at once ends its undo window.
    clickOn(window, detail.controlsRow()->deleteScreenshot());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));
    ASSERT_TRUE(runLoopUntil([&] { return home.recents().pendingScreenshotUndo.get().has_value(); }, 5));
    ASSERT_TRUE(runLoopUntil(
        [&] {
            auto* overlay = root.deleteConfirmationOverlay();
            return !overlay || !overlay->model().isSheetVisible();
        },
        5));
    runLoopFor(0.8);
    ASSERT_EQ(home.recents().selectedRecentScreenshot()->id, shots[1].id);
    clickOn(window, detail.controlsRow()->openEditor());
    ASSERT_TRUE(runLoopUntil(editorReady, 20)) << "the editor did not open again";
    runLoopFor(0.5);
    ASSERT_TRUE(testing::pictureOfWindow(static_cast<VelraQuickViewerWindow*>(viewer.viewerWindow())->window(),
                                         "deletion", "20-editor-after-deletion", 0.3));
    EXPECT_FALSE(home.recents().pendingScreenshotUndo.get());
    EXPECT_TRUE(fs::exists(trash / "files" / files[0].filename()));
    {
        auto& view = *viewer.view();
        std::vector<Uuid> pages;
        for (const auto& page : view.editor().editorItems) pages.push_back(page.id);
        EXPECT_EQ(pages, (std::vector<Uuid>{shots[1].id, shots[2].id})) << "the deleted page or its copy is back";
        ASSERT_EQ(view.editor().editorStrokes.size(), 1u);
        EXPECT_EQ(view.editor().editorStrokes[0]->itemID, shots[1].id);
        EXPECT_EQ(view.editor().editorUndoDepth.get(), 1) << "undo would act on the deleted pages";
        EXPECT_EQ(view.editor().currentItem().id, shots[1].id);

        // Leaving the editor shows the screenshot it was on.
        view.leaveEditorMode();
    }
    ASSERT_TRUE(runLoopUntil([&] { return viewer.view() && !viewer.view()->editor().isEditorMode.get(); }, 10));
    runLoopFor(0.5);
    EXPECT_EQ(viewer.view()->editor().currentItem().id, shots[1].id);
    EXPECT_EQ(home.recents().selectedRecentScreenshot()->id, shots[1].id);
    viewer.closeViewer();
    runLoopFor(0.3);
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// The account badge's violet, as the screen shows it at any opacity over the dark home or the grey desktop.
bool isBadgeViolet(const Image& picture, int x, int y) {
    const std::uint32_t p = picture.pixelAt(x, y);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return b > 150 && r > 90 && b > g + 40;
}

// The last session deleted from its detail under a window manager and a compositor: as the window
// shrinks to the home without recents and the account badge comes back, no frame draws any of the
// badge outside the window, and it comes to rest 10 points in from the top and trailing edges.
TEST_F(DeletionDisplay, TheBadgeStaysInsideTheWindowAsTheLastSessionGoes) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    XSetWindowBackground(dpy, DefaultRootWindow(dpy), 0x808080);
    XClearWindow(dpy, DefaultRootWindow(dpy));
    XFlush(dpy);
    std::optional<testing::CompositingDesktop> desktop(std::in_place, dpy);
    ASSERT_TRUE(desktop->ok()) << "needs openbox and xcompmgr";
    storeSession();
    permissions.screen = permissions.input = true;
    auto& window = testing::launchInProcess(delegate, app);
    auto& root = testing::contentViewOf(window);
    ASSERT_TRUE(runLoopUntil([&] { return root.homeBody() != nullptr; }, 3));
    FreeHomeBody& body = *root.homeBody();
    FreeHomeView& home = body.home();
    auto settled = [&] {
        return !home.recents().isRecentSessionTransitioning.get() && !WindowSizeManager::shared().hasRunningResize();
    };
    ASSERT_TRUE(runLoopUntil(
        [&] { return home.homeRecentSessions().size() == 1 && !home.isGreetingRetiring.get() && settled(); }, 30));
    runLoopFor(0.6);
    clickOn(window, body.recentsSection().tray().homeRows().row(0));
    ASSERT_TRUE(
        runLoopUntil([&] { return home.recents().selectedRecentSessionID.get() == sessionID && settled(); }, 15));
    auto& detail = body.recentSessionDetail();
    runLoopFor(0.9);
    {
        const Point middle = centreOf(window, detail.column());
        testing::XInput input(x11::displayOf(window));
        input.moveTo(int(middle.x), int(middle.y));
        runLoopFor(0.1);
        for (int i = 0; i < 12; ++i) {
            input.click(1, 5);
            runLoopFor(0.03);
        }
        runLoopFor(0.5);
    }
    ASSERT_NE(detail.deleteSessionButton(), nullptr);
    clickOn(window, *detail.deleteSessionButton());
    ASSERT_NO_FATAL_FAILURE(slideToDelete(window, root));

    // The screen around the window on every frame from the slide until the home has settled.
    constexpr int kMargin = 60;
    struct Seen {
        Rect frame;
        ImageRef picture;
    };
    std::vector<Seen> seen;
    const auto tick = window.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        const Rect f = window.port().frame();
        seen.push_back({f, testing::captureScreen(int(f.x) - kMargin, int(f.y) - kMargin, int(f.width) + 2 * kMargin,
                                                  int(f.height) + 2 * kMargin)});
        return true;
    });
    // Whether a frame shows the badge, and where it first draws any of it outside the window.
    struct Looked {
        bool shown = false;
        std::optional<std::pair<int, int>> outside;
    };
    auto look = [&](const Seen& s) {
        Looked l;
        if (!s.picture) return l;
        const Image& picture = *s.picture;
        const int right = kMargin + int(s.frame.width), bottom = kMargin + int(s.frame.height);
        for (int y = 0; y < picture.pixelHeight() && y < kMargin + 80; ++y)
            for (int x = picture.pixelWidth() / 2; x < picture.pixelWidth(); ++x) {
                if (!isBadgeViolet(picture, x, y)) continue;
                const bool inside = x >= kMargin && x < right && y >= kMargin && y < bottom;
                l.shown = true;
                if (!inside && !l.outside) l.outside = std::make_pair(x - kMargin, y - kMargin);
            }
        return l;
    };
    // Until the home has settled and the badge has come back on a frame drawn after that: a
    // loaded machine draws fewer frames in any given time.
    EXPECT_TRUE(runLoopUntil([&] { return home.recents().pendingSessionUndo.get().has_value(); }, 30));
    EXPECT_TRUE(runLoopUntil([&] { return !home.recents().selectedRecentSessionID.get() && settled(); }, 30));
    const std::size_t settledAt = seen.size();
    std::size_t lookedAt = settledAt;
    EXPECT_TRUE(runLoopUntil(
        [&] {
            for (; lookedAt < seen.size(); ++lookedAt)
                if (look(seen[lookedAt]).shown) return true;
            return false;
        },
        30))
        << "no frame showed the badge after the home settled";
    // And on until it rests 10 points in from the top and trailing edges.
    auto badgeBounds = [&] {
        graphene_rect_t b{};
        // Not yet placed: no bounds, which the wait below does not take for the resting place.
        if (!gtk_widget_compute_bounds(GTK_WIDGET(body.topBar().profileBadgeButton().gobj()), GTK_WIDGET(window.gobj()), &b))
            return graphene_rect_t{};
        return b;
    };
    runLoopUntil(
        [&] {
            const auto b = badgeBounds();
            return std::abs(b.origin.x + b.size.width - (window.port().frame().width - 10)) <= 1 &&
                   std::abs(b.origin.y - 10) <= 1;
        },
        30);
    window.remove_tick_callback(tick);

    int framesWithBadge = 0, index = 0;
    for (const auto& s : seen) {
        ++index;
        const auto [shown, outside] = look(s);
        framesWithBadge += shown ? 1 : 0;
        if (outside) {
            testing::savedScreenPicture(int(s.frame.x) - kMargin, int(s.frame.y) - kMargin, s.picture->pixelWidth(),
                                        s.picture->pixelHeight(), "deletion", "badge-outside");
            ADD_FAILURE() << "frame " << index << ": the badge drawn at " << outside->first << "," << outside->second
                          << " outside the window of " << s.frame.width << "x" << s.frame.height;
            break;
        }
    }
    EXPECT_GT(framesWithBadge, 0) << "the badge never came back";
    const auto rest = shot(window, "15-badge-at-rest", 0.2);
    ASSERT_TRUE(rest);
    graphene_rect_t badge;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(body.topBar().profileBadgeButton().gobj()),
                                          GTK_WIDGET(window.gobj()), &badge));
    EXPECT_NEAR(badge.origin.x + badge.size.width, window.port().frame().width - 10, 1);
    EXPECT_NEAR(badge.origin.y, 10, 1);
    EXPECT_TRUE(isBadgeViolet(*rest, int(badge.origin.x + badge.size.width / 2), int(badge.origin.y + 4)));
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace velra
