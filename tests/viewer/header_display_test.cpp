// The viewer's header driven with the real pointer and keyboard, from the session detail's "Open in
// Quick Look": the chevrons slide between the screenshots and disable at the ends, the arrows move
// one screenshot however quickly pressed twice, "Editor" and "Quick Look" switch modes, locate
// reaches the file manager and close keeps the editor's work. Pictures go to test-artifacts/viewer/.
#include <chrono>
#include <memory>

#include "editor/VelraEditorProgressStore.h"
#include "support/FakeFileManager.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "viewer/VelraQuickViewerHeader.h"
#include "viewer/ViewerRoad.h"

namespace velra {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

class HeaderDisplay : public testing::ViewerRoadTest {
protected:
    void SetUp() override {
        // Before the application registers: the process's session bus is then the fake's own.
        fileManager = std::make_unique<testing::FakeFileManager>();
        ViewerRoadTest::SetUp();
    }
    void TearDown() override {
        ViewerRoadTest::TearDown();
        fileManager.reset();
    }

    VelraQuickViewerHeader& header() { return viewerBody->header(); }
    void click(Gtk::Widget& widget) { clickAt(*viewerWindow, centreOf(*viewerWindow, widget)); }
    // What the view tells the session detail, recorded on the way.
    void recordIndexChanges() {
        auto original = view->onIndexChange;
        view->onIndexChange = [this, original](int i) {
            reported.push_back(i);
            if (original) original(i);
        };
    }
    bool settled() {
        return runLoopUntil([&] { return !view->isScreenshotTransitioning.get(); }, 30);
    }

    std::unique_ptr<testing::FakeFileManager> fileManager;
    std::vector<int> reported;
};

TEST_F(HeaderDisplay, ChevronsAndArrowsStepThroughTheScreenshots) {
    storeSession();
    openViewerFromDetail();
    recordIndexChanges();
    auto& h = header();
    EXPECT_EQ(h.counterLabel().get_text(), "Screenshot 1");
    EXPECT_FALSE(h.previousButton().get_sensitive());
    EXPECT_TRUE(h.nextButton().get_sensitive());
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-1-first", 0.3);

    // The next screenshot is decoded ahead: when the change swaps it in, it shows at once.
    auto* image = viewerBody->stage().quickLookImage();
    ASSERT_NE(image, nullptr);
    const std::string nextID = view->items[1].id.toString();
    // The change is recorded as it starts: on a loaded machine it may start and end between two
    // looks of the test.
    bool changeSeen = false, nextWhileChanging = true, previousWhileChanging = true;
    sigc::connection watch = view->isScreenshotTransitioning.observe([&](const bool& changing) {
        if (!changing || changeSeen) return;
        changeSeen = true;
        nextWhileChanging = h.nextButton().get_sensitive();
        previousWhileChanging = h.previousButton().get_sensitive();
    });
    click(h.nextButton());
    ASSERT_TRUE(runLoopUntil([&] { return image->requestKey().find(nextID) != std::string::npos; }, 30));
    EXPECT_TRUE(image->shownImage()) << "an empty frame where the next screenshot slides in";
    ASSERT_TRUE(runLoopUntil([&] { return changeSeen; }, 30));
    watch.disconnect();
    EXPECT_FALSE(nextWhileChanging);  // both wait for the change
    EXPECT_FALSE(previousWhileChanging);
    // Swapped: the second screenshot slides in from the right, fading in.
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().selectedIndex.get() == 1; }, 30));
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-2-mid-change", 0.05);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->editor().selectedIndex.get(), 1);
    EXPECT_EQ(h.counterLabel().get_text(), "Screenshot 2");
    EXPECT_EQ(reported, std::vector<int>{1});
    EXPECT_TRUE(runLoopUntil([&] { return home->selectedRecentScreenshotIndex.get() == 1; }, 30));
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-3-second", 0.3);

    // Right twice at once: the second press meets the running change and is ignored.
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    testing::KeyPresses rights(*viewerWindow, GDK_KEY_Right);
    input.keyChord({XK_Right});
    input.keyChord({XK_Right});
    ASSERT_TRUE(runLoopUntil([&] { return view->isScreenshotTransitioning.get(); }, 30));
    ASSERT_TRUE(runLoopUntil([&] { return rights.count() == 2; }, 30)) << rights.count() << " of the presses arrived";
    ASSERT_TRUE(settled());
    runLoopFor(0.8);
    EXPECT_EQ(view->editor().selectedIndex.get(), 2);
    EXPECT_EQ(reported, (std::vector<int>{1, 2}));
    EXPECT_EQ(h.counterLabel().get_text(), "Screenshot 3");
    EXPECT_FALSE(h.nextButton().get_sensitive());
    EXPECT_TRUE(h.previousButton().get_sensitive());
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-4-last", 0.2);

    // A click on the disabled chevron does nothing.
    click(h.nextButton());
    runLoopFor(0.4);
    EXPECT_FALSE(view->isScreenshotTransitioning.get());
    EXPECT_EQ(view->editor().selectedIndex.get(), 2);
}

TEST_F(HeaderDisplay, EditorAndQuickLookSwitchTheMode) {
    storeSession();
    openViewerFromDetail();
    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    const Rect base = coordinator.viewerBaseFrame();
    auto& h = header();

    click(h.modeSwitch().segment(true));
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(runLoopUntil([&] { return view->editor().isEditorMode.get(); }, 5));
    auto at = [&](double seconds, const char* name) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
        testing::pictureOfWindow(*viewerWindow, "viewer", name, std::max(seconds - elapsed, 0.0));
    };
    at(0.5, "header-entry-0.5s");
    at(1.2, "header-entry-1.2s");
    at(2.1, "header-entry-2.1s");
    ASSERT_TRUE(viewerFrameIs(coordinator.editorFrame(base)));
    ASSERT_TRUE(runLoopUntil([&] { return view->editorToolbarRevealCount.get() == 10; }, 10));
    EXPECT_EQ(h.screenshotCounter().presentedOpacity(), 0);
    EXPECT_NEAR(h.modeBlend(), 1, 1e-9);
    EXPECT_TRUE(h.modeSwitch().titleColour(true) == colorFromHex("151515"));
    EXPECT_TRUE(h.modeSwitch().titleColour(false) == colorFromHex("808080"));

    click(h.modeSwitch().segment(false));
    ASSERT_TRUE(runLoopUntil([&] { return !view->editor().isEditorMode.get(); }, 10));
    ASSERT_TRUE(viewerFrameIs(base));
    runLoopFor(0.9);
    EXPECT_EQ(h.screenshotCounter().presentedOpacity(), 1);
    EXPECT_TRUE(view->isEditorEntryVisible.get());
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-back-in-quick-look", 0.2);
}

TEST_F(HeaderDisplay, LocateShowsTheScreenshotInTheFileManager) {
    ASSERT_TRUE(fileManager->ready());
    storeSession();
    openViewerFromDetail();
    ASSERT_TRUE(view->editor().currentItem().fileURL);
    click(header().locateButton());
    ASSERT_TRUE(runLoopUntil([&] { return !fileManager->calls.empty(); }, 10));
    runLoopFor(0.2);
    ASSERT_EQ(fileManager->calls.size(), 1u);
    EXPECT_EQ(fileManager->calls[0].method, "ShowItems");
    EXPECT_EQ(fileManager->calls[0].uris,
              std::vector<std::string>{testing::FakeFileManager::uri(view->editor().currentItem().fileURL->string())});
}

TEST_F(HeaderDisplay, CloseKeepsTheEditorsWork) {
    storeSession();
    openViewerFromDetail();
    enterEditorAndSettle();
    x11::raiseAndFocus(*viewerWindow);
    runLoopFor(0.3);
    testing::XInput input(x11::displayOf(*viewerWindow));
    input.keyChord({XK_s});
    runLoopFor(0.15);
    const Point from = onSelectedPage(0.2), to = onSelectedPage(0.8);
    strokeAcross(input, from, to);
    ASSERT_EQ(view->editor().editorStrokes.size(), 1u);
    testing::pictureOfWindow(*viewerWindow, "viewer", "header-editor-before-close", 0.2);

    auto& coordinator = VelraQuickViewerWindowCoordinator::shared();
    click(header().closeButton());
    ASSERT_TRUE(runLoopUntil([&] { return coordinator.view() == nullptr; }, 10));
    EXPECT_EQ(VelraEditorProgressStore::shared().progress(sessionID).strokes.size(), 1u);
}

}  // namespace
}  // namespace velra
