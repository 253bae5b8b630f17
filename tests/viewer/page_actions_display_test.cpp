// A page's menus from launch, in the real main window on a private display: the duplicate menu
// adds a page to the right, which is selected and centred; a stroke on it; the export menu saves
// it into the session folder (shown in the file manager), copies it and exports it; the duplicate
// menu deletes it, and Ctrl+Z never brings its stroke back; a duplicate made then survives leaving
// the editor, the next screenshot, closing and reopening. Pictures go to test-artifacts/editor/.
#include <gdk/gdk.h>

#include "export/ExportDestinationPicker.h"
#include "editor/VelraEditorScreenshotActionMenu.h"
#include "support/TestEnvironment.h"
#include "support/FakeFileManager.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;
namespace fs = std::filesystem;

// Answers the chooser with the proposed name in the test's home.
struct HomeFolderPicker : ExportDestinationPicker {
    std::vector<std::string> proposed;
    void chooseSaveDestination(const SaveRequest& request, Completion completion) override {
        proposed.push_back(request.proposedName);
        completion(testing::testHome() / request.proposedName);
    }
    void chooseFolder(const FolderRequest&, Completion completion) override { completion(testing::testHome()); }
};

class PageActionsDisplay : public testing::ViewerRoadTest {
protected:
    void SetUp() override {
        // Before the application registers: the process's session bus is then the fake's own.
        fileManager = std::make_unique<testing::FakeFileManager>();
        ViewerRoadTest::SetUp();
        ExportDestinationPicker::setShared(&picker);
    }
    void TearDown() override {
        ExportDestinationPicker::setShared(nullptr);
        ViewerRoadTest::TearDown();
        fileManager.reset();
    }

    // A widget's point on the screen.
    Point onScreen(Gtk::Widget& widget, Point local) {
        graphene_point_t in = GRAPHENE_POINT_INIT(float(local.x), float(local.y)), out;
        EXPECT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(viewerWindow->gobj()), &in, &out));
        const Rect f = *x11::frameOf(*viewerWindow);
        return {f.x + out.x, f.y + out.y};
    }

    // The selected page's menu button (its tooltip names it), by its place above the page.
    Gtk::Widget* pageButton(const std::string& tooltip) {
        std::vector<Gtk::Widget*> found;
        std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
            if (w.get_tooltip_text().raw() == tooltip && w.get_mapped()) found.push_back(&w);
            for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
        };
        walk(*viewerBody->stage().editorCanvas());
        const Point corner = onSelectedPage(1.0, 0.0);
        Gtk::Widget* best = nullptr;
        double bestDistance = 1e9;
        for (Gtk::Widget* w : found) {
            const Point c = onScreen(*w, {w->get_width() / 2.0, w->get_height() / 2.0});
            const double d = std::hypot(c.x - corner.x, c.y - corner.y);
            if (d < bestDistance) {
                bestDistance = d;
                best = w;
            }
        }
        return best;
    }

    VelraEditorScreenshotActionMenu* openMenu() {
        auto& host = viewerBody->layer(VelraQuickViewerBody::Layer::menu);
        return dynamic_cast<VelraEditorScreenshotActionMenu*>(host.get_first_child());
    }

    // Opens the selected page's menu by its button and clicks the row of `action`.
    void choose(const std::string& button, VelraEditorScreenshotMenuAction action, const std::string& picture) {
        Gtk::Widget* b = pageButton(button);
        ASSERT_TRUE(b);
        clickAt(*viewerWindow, onScreen(*b, {b->get_width() / 2.0, b->get_height() / 2.0}));
        ASSERT_TRUE(runLoopUntil([&] { return openMenu() && openMenu()->get_mapped() && openMenu()->fadeOpacity() > 0.99; }, 5));
        VelraEditorScreenshotActionMenu* menu = openMenu();
        const auto& rows = menu->rows();
        const auto row = std::find(rows.begin(), rows.end(), action);
        ASSERT_NE(row, rows.end());
        const Rect frame = menu->rowFrame(std::size_t(row - rows.begin()));
        const Point target = onScreen(*menu, {frame.midX(), frame.midY()});
        testing::XInput input(x11::displayOf(*viewerWindow));
        input.moveTo(int(target.x), int(target.y));
        ASSERT_TRUE(runLoopUntil([&] { return menu->hoveredAction() == action; }, 3));
        runLoopFor(0.25);
        testing::pictureOfWindow(*viewerWindow, "editor", picture, 0.05);
        input.click();
        ASSERT_TRUE(runLoopUntil([&] { return !view->editor().editorScreenshotMenu.get(); }, 3));
    }

    bool noticeIs(const std::string& message) {
        return runLoopUntil([&] {
            const auto& n = view->editorExportNotice.get();
            return n && n->message == message;
        }, 20);
    }

    HomeFolderPicker picker;
    std::unique_ptr<testing::FakeFileManager> fileManager;
};

TEST_F(PageActionsDisplay, DuplicateDrawSaveCopyExportAndDelete) {
    ASSERT_TRUE(fileManager->ready());
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    VelraQuickViewerView& v = *view;
    ASSERT_EQ(v.editor().selectedIndex.get(), 0);

    // "Add a duplicate to right": the new page follows the first, selected and centred.
    choose("Duplicate this screenshot", VelraEditorScreenshotMenuAction::duplicateRight, "pages-1-duplicate-menu");
    ASSERT_TRUE(noticeIs("Duplicate added to the right"));
    ASSERT_EQ(v.editor().editorItems.size(), 4u);
    EXPECT_EQ(v.editor().selectedIndex.get(), 1);
    const Uuid copyID = v.editor().editorItems[1].id;
    EXPECT_EQ(v.editor().editorDuplicateRoots.at(copyID), v.items[0].id);
    auto* canvas = viewerBody->stage().editorCanvas();
    const auto arrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
    ASSERT_TRUE(runLoopUntil([&] {
        const Size o = canvas->shownOffset();
        return std::abs(o.width + arrangement.centers[1] * v.editor().committedZoom.get()) < 1 &&
               std::abs(o.height + arrangement.centerYs[1] * v.editor().committedZoom.get()) < 1;
    }, 5));
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-2-duplicate-added", 0.2);
    const Rect framed = *x11::frameOf(*viewerWindow);

    // A stroke across the duplicate.
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_s});
    runLoopFor(0.15);
    const Point from = onSelectedPage(0.2), to = onSelectedPage(0.8);
    strokeAcross(input, from, to);
    ASSERT_EQ(v.editor().editorStrokes.size(), 1u);
    ASSERT_EQ(v.editor().editorStrokes[0]->itemID, copyID);
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-3-stroke", 0.3);
    // Drawing never moves the window.
    EXPECT_EQ(x11::frameOf(*viewerWindow), std::optional<Rect>(framed));

    // Save to Velra: the fourth screenshot, with the duplicate's stroke only, shown in Files.
    choose("Export this screenshot", VelraEditorScreenshotMenuAction::saveToVelra, "pages-4-export-menu");
    ASSERT_TRUE(noticeIs("Saved to Velra"));
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-5-saved", 0.2);
    const fs::path saved = sessionFolder / "Checkout flow \u2013 Screenshot 4.png";
    ImageRef file = codec::decodeFile(saved);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pixelWidth(), 1440);
    EXPECT_EQ(file->pixelHeight(), 900);
    ImageRef original = codec::decodeFile(sessionFolder / "Checkout flow \u2013 Screenshot 1.png");
    ASSERT_TRUE(original);
    int changed = 0;
    for (int x = 300; x < 1140; x += 10) changed += file->pixelAt(x, 450) != original->pixelAt(x, 450);
    EXPECT_GT(changed, 60);  // the stroke runs across the middle
    ASSERT_TRUE(runLoopUntil([&] { return !fileManager->calls.empty(); }, 10));
    EXPECT_EQ(fileManager->calls[0].method, "ShowItems");
    EXPECT_EQ(fileManager->calls[0].uris, std::vector<std::string>{testing::FakeFileManager::uri(saved)});

    // Copy: a texture of the screenshot's size on the clipboard.
    choose("Export this screenshot", VelraEditorScreenshotMenuAction::copy, "pages-5-copy-row");
    ASSERT_TRUE(noticeIs("Copied to clipboard"));
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    GdkTexture* texture = nullptr;
    bool read = false;
    struct Read {
        GdkTexture** texture;
        bool* done;
    } request{&texture, &read};
    gdk_clipboard_read_texture_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Read*>(data);
            *r->texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
            *r->done = true;
        },
        &request);
    ASSERT_TRUE(runLoopUntil([&] { return read; }, 10));
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture), 1440);
    EXPECT_EQ(gdk_texture_get_height(texture), 900);
    g_object_unref(texture);

    // Export: "<title> – 2.png" where the chooser says.
    choose("Export this screenshot", VelraEditorScreenshotMenuAction::exportPage, "pages-6-export-row");
    ASSERT_TRUE(noticeIs("Screenshot exported"));
    ASSERT_EQ(picker.proposed, std::vector<std::string>{"Checkout flow \u2013 2.png"});
    ImageRef exported = codec::decodeFile(testing::testHome() / "Checkout flow \u2013 2.png");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->pixelWidth(), 1440);

    // Delete the duplicate: its stroke goes for good.
    choose("Duplicate this screenshot", VelraEditorScreenshotMenuAction::deleteDuplicate, "pages-7-delete-row");
    ASSERT_TRUE(noticeIs("Duplicate deleted"));
    EXPECT_EQ(v.editor().editorItems.size(), 3u);
    EXPECT_EQ(v.editor().selectedIndex.get(), 0);
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-8-deleted", 0.6);
    input.keyChord({XK_Control_L, XK_z});
    runLoopFor(0.2);
    input.keyChord({XK_Control_L, XK_z});
    runLoopFor(0.2);
    EXPECT_TRUE(v.editor().editorStrokes.empty());
    EXPECT_EQ(v.editor().editorUndoDepth.get(), 0);

    // A duplicate below, kept through leaving, the next screenshot, closing and reopening. The
    // canvas is brought back to the first page, which stepped into the deleted one's place.
    const auto firstArrangement = v.editor().editorArrangement(v.editor().canvasSize.get());
    v.editor().centreCanvasOnPage(0, v.editor().committedZoom.get(), firstArrangement);
    ASSERT_TRUE(runLoopUntil([&] {
        const Size o = canvas->shownOffset();
        return std::abs(o.width + firstArrangement.centers[0] * v.editor().committedZoom.get()) < 1;
    }, 5));
    choose("Duplicate this screenshot", VelraEditorScreenshotMenuAction::duplicateBelow, "pages-9-below-row");
    ASSERT_TRUE(noticeIs("Duplicate added below"));
    const Uuid belowID = v.editor().editorItems[1].id;
    runLoopFor(0.8);
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-10-duplicate-below", 0.1);
    v.leaveEditorMode();
    ASSERT_TRUE(runLoopUntil([&] { return !v.editor().isEditorMode.get(); }, 10));
    ASSERT_TRUE(viewerFrameIs(VelraQuickViewerWindowCoordinator::shared().viewerBaseFrame()));
    v.navigateToScreenshot(1, 1);
    ASSERT_TRUE(runLoopUntil([&] { return home->selectedRecentScreenshotIndex.get() == 1; }, 5));
    VelraQuickViewerWindowCoordinator::shared().closeViewer();
    runLoopFor(0.5);

    Gtk::Widget* open = testing::findLabel(homeBody->recentSessionDetail(), "Open in Quick Look");
    ASSERT_TRUE(open);
    clickAt(*mainWindow, centreOf(*mainWindow, *open));
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    ASSERT_TRUE(runLoopUntil([&] { return coordinator.viewerWindow() && coordinator.view(); }, 10));
    view = coordinator.view();
    auto* shell = static_cast<VelraQuickViewerWindow*>(coordinator.viewerWindow());
    viewerWindow = &shell->window();
    viewerBody = dynamic_cast<VelraQuickViewerBody*>(&shell->content());
    ASSERT_TRUE(viewerFrameIs(coordinator.viewerBaseFrame()));
    enterEditorAndSettle();
    ASSERT_EQ(view->editor().editorItems.size(), 4u);
    EXPECT_EQ(view->editor().editorItems[1].id, belowID);
    EXPECT_EQ(view->editor().editorDuplicateDirections.at(belowID), VelraEditorDuplicateDirection::below);
    runLoopFor(0.5);
    testing::pictureOfWindow(*viewerWindow, "editor", "pages-11-reopened", 0.1);
}

}  // namespace
}  // namespace velra
