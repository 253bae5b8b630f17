// The page menu's actions: save into the session folder, export, copy; their notices, and the
// failures that change nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "capture/VelraShotsStorage.h"
#include "core/Files.h"
#include "core/UserDefaults.h"
#include "export/ExportDestinationPicker.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

using Action = VelraEditorScreenshotMenuAction;
// Set as the active account by the fixture, and expected back as the text of a claimed folder's
// .velra-owner file.
constexpr const char* kAccount = "5B0E3F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B";

// Answers every request with `answer` and records what was asked.
struct FakePicker : ExportDestinationPicker {
    // Left empty, it stands for a chooser that the user cancelled.
    std::optional<fs::path> answer;
    std::vector<SaveRequest> asked;
    void chooseSaveDestination(const SaveRequest& request, Completion completion) override {
        asked.push_back(request);
        // Completes before returning, so a test can look at `asked` right after starting an
        // export, without running the main loop.
        completion(answer);
    }
    // Folder requests get the same answer but are not recorded.
    void chooseFolder(const FolderRequest&, Completion completion) override { completion(answer); }
};

// Makes writes of more than a few bytes fail (EFBIG), whoever runs the test, root included.
struct FileSizeLimit {
    // The limit applies to the whole process, so the old one is kept for the destructor to put
    // back; otherwise later tests could not write their files.
    rlimit old{};
    FileSizeLimit() {
        // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write return an error instead, so this must come before the limit is lowered.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit goes down. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// Lists the file names in sorted order, since a directory is read in no fixed order. Names that
// start with a dot are left out, so the .velra-owner file does not count. A folder that cannot be
// opened gives an empty list instead of an exception.
std::vector<fs::path> visibleFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string()[0] != '.') out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A session folder of four screenshots (pages of 400 × 300 pixels), opened in the editor.
struct PageActionsFixture {
    // The order of the members matters: the storage and the session folder are built from this
    // path, and members are destroyed in reverse, so the view inside `f` goes before the scheduler
    // scope, the clock, the picker and the storage it was given.
    fs::path pictures = testHome() / "Pictures";
    VelraShotsStorage storage{VelraShotsStorage::Environment{pictures, {}, {}, {}}};
    fs::path folder = pictures / "My Velra Shots" / "Pitch \u2014 1 Dec 2026, 9.00 AM";
    FakePicker picker;
    std::vector<ImageRef> copied;
    bool clipboardTakes = true;
    std::vector<fs::path> revealed;
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    ViewerFixture f{std::vector<Size>(4, Size{400, 300})};
    // Points to the view that `f` owns; it is set at the end of the constructor.
    VelraQuickViewerView* v = nullptr;

    PageActionsFixture() {
        // The account is set again by each fixture, so a test that removes it does not affect the
        // next one.
        UserDefaults::standard().setString("velra.activeAccountID", kAccount);
        fs::create_directories(folder);
        EXPECT_TRUE(storage.claimFolderOwnership(folder, kAccount));
        f.items.clear();
        for (int n = 1; n <= 4; ++n) {
            const fs::path file = folder / ("Pitch \u2013 Screenshot " + std::to_string(n) + ".png");
            // Real files, because saving looks at the numbers already in the folder and the pages
            // are decoded from disk. With 1 to 4 present, the next screenshot saved is number 5.
            EXPECT_TRUE(codec::writePNG(*Image::filled(400, 300, 0xFF808080), file));
            f.items.push_back({Uuid::generate(), ImageSource::file(file, 400, 300), file, "Pitch"});
        }
        VelraQuickViewerView::Inputs inputs{f.sessionID, f.items, true, {}, {}, {}};
        // The seams point to members of this fixture and the lambdas capture `this`, so the view
        // may only be used while the fixture exists at the same address.
        VelraQuickViewerView::Seams seams;
        seams.progressStore = &f.store;
        seams.exportDestinationPicker = &picker;
        seams.copyImageToClipboard = [this](const ImageRef& image) {
            copied.push_back(image);
            return clipboardTakes;
        };
        seams.revealFile = [this](const fs::path& p) { revealed.push_back(p); };
        seams.shotsStorage = &storage;
        f.view = std::make_unique<VelraQuickViewerView>(std::move(inputs), f.store.progress(f.sessionID), 0, seams);
        v = f.view.get();
        // No window lays out the view here, so the sizes that a layout would supply are set by
        // hand.
        v->editor().editorReferenceViewportSize = {800, 500};
        v->editor().canvasSize = Size{960, 500};
    }

    // Returns a copy. Tests may change its file or picture without touching the page held by the
    // editor.
    VelraQuickViewerItem page(int i) { return v->editor().editorItems[std::size_t(i)]; }
    // A black marker stroke across the middle of page `i`.
    void strokeOn(int i) {
        v->editor().selectedEditorTool = VelraEditorTool::marker;
        v->editor().editorColourBrightness = 0.0;
        f.drag(std::size_t(i), {50, 200}, {{500, 200}});
    }
    // Runs the action and waits for its notice.
    std::optional<VelraEditorExportNotice> act(Action action, int i) {
        // Cleared first, because a notice left by an earlier action would end the wait below at
        // once.
        v->editorExportNotice = std::nullopt;
        v->editorExport().performScreenshotMenuAction(action, page(i));
        pumpUntil([&] { return v->editorExportNotice.get().has_value(); }, &clock, 30);
        return v->editorExportNotice.get();
    }
};

// The second value is false for failures and true for successes.
VelraEditorExportNotice failure(const char* message) { return {message, false}; }
// Shared by the save, export and copy failures that happen before there is a finished picture to
// hand on. Failing to write or to copy that picture has a message of its own for each action.
const char* kPrepare = "Velra couldn\u2019t prepare this screenshot.";

}  // namespace

TEST(PageActionsTest, SavingWritesTheNextScreenshotWithThisPagesAnnotationsOnly) {
    PageActionsFixture x;
    // Duplicated before the stroke is drawn, so the stroke belongs to page 0 alone.
    x.v->editor().duplicatePage(x.page(0), VelraEditorDuplicateDirection::right);  // [1, 1′, 2, 3, 4]
    x.strokeOn(0);                                                         // on the original only
    x.v->editor().editorScreenshotMenu = VelraEditorScreenshotMenuSelection{x.page(1).id, VelraEditorScreenshotMenuKind::exportMenu};
    x.v->editor().isEditorScreenshotMenuHovered = true;

    EXPECT_EQ(x.act(Action::saveToVelra, 1), (VelraEditorExportNotice{"Saved to Velra", true}));
    EXPECT_FALSE(x.v->editor().editorScreenshotMenu.get());  // the menu closes first
    // The hover flag is checked only after the due tasks have run, whereas the menu is already
    // closed when the notice appears.
    x.clock.runDue();
    EXPECT_FALSE(x.v->editor().isEditorScreenshotMenuHovered.get());
    const fs::path fifth = x.folder / "Pitch \u2013 Screenshot 5.png";
    ASSERT_EQ(x.revealed, (std::vector<fs::path>{fifth}));
    ImageRef saved = codec::decodeFile(fifth);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 400);
    EXPECT_EQ(saved->pixelHeight(), 300);
    EXPECT_EQ(saved->pixelAt(200, 150), 0xFF808080u);  // the duplicate has no stroke

    EXPECT_EQ(x.act(Action::saveToVelra, 0), (VelraEditorExportNotice{"Saved to Velra", true}));
    ImageRef sixth = codec::decodeFile(x.folder / "Pitch \u2013 Screenshot 6.png");
    ASSERT_TRUE(sixth);
    // The stroke lies at y = 200 of 500 page points, which is 200 / 500 × 300 = 120 pixels down.
    // The page's plain grey, 0xFF808080, would fail this comparison, while a nearly black pixel
    // passes, so the blending of the stroke need not be exact.
    EXPECT_LT(sixth->pixelAt(200, 120), 0xFF404040u);  // the original's stroke, burnt in
    // Saving adds a file but leaves the page on its own: page 0 still refers to screenshot 1, not
    // to the new number 6.
    EXPECT_EQ(x.page(0).fileURL, x.folder / "Pitch \u2013 Screenshot 1.png");  // no record changes
}

TEST(PageActionsTest, AVanishedSessionFolderComesBackClaimedInsideTheShotsRoot) {
    PageActionsFixture x;
    VelraQuickViewerItem page = x.page(0);
    // Removing the folder also removes the file this page is drawn from, so the copy gets its
    // picture from memory. Its fileURL still names the old folder, which is where the save has to
    // go.
    page.image = ImageSource::bitmap(Image::filled(400, 300, 0xFF808080));  // drawn from memory
    fs::remove_all(x.folder);
    x.v->editorExport().saveScreenshotToVelra(page);
    pumpUntil([&] { return x.v->editorExportNotice.get().has_value(); }, &x.clock);
    EXPECT_EQ(x.v->editorExportNotice.get(), (VelraEditorExportNotice{"Saved to Velra", true}));
    // The new folder holds no numbered files, so numbering starts again at 1.
    EXPECT_EQ(visibleFiles(x.folder), (std::vector<fs::path>{"Pitch \u2013 Screenshot 1.png"}));
    EXPECT_EQ(files::readText(x.folder / ".velra-owner"), std::optional<std::string>(kAccount));
    EXPECT_TRUE(isOwnedByActiveAccount(x.folder));  // so it can be deleted with its session
}

TEST(PageActionsTest, FailuresShowTheirNoticeAndChangeNothing) {
    {
        SCOPED_TRACE("a page without a file");
        PageActionsFixture x;
        VelraQuickViewerItem noFile = x.page(0);
        noFile.fileURL.reset();
        x.v->editorExport().saveScreenshotToVelra(noFile);
        // Checked without running the main loop: a page with no file is turned down before any
        // background work starts.
        EXPECT_EQ(x.v->editorExportNotice.get(), failure(kPrepare));
    }
    {
        SCOPED_TRACE("a folder outside the shots root");
        PageActionsFixture x;
        VelraQuickViewerItem elsewhere = x.page(0);
        // The page's file decides which folder is saved into. Outside the shots root the save is
        // refused, and the folder must not be created on the way.
        elsewhere.fileURL = testHome() / "elsewhere" / "a.png";
        x.v->editorExport().saveScreenshotToVelra(elsewhere);
        pumpUntil([&] { return x.v->editorExportNotice.get().has_value(); }, &x.clock);
        EXPECT_EQ(x.v->editorExportNotice.get(), failure(kPrepare));
        EXPECT_FALSE(fs::exists(testHome() / "elsewhere"));
    }
    {
        SCOPED_TRACE("no free number left");
        PageActionsFixture x;
        // This is 2^63 − 1, the largest signed 64-bit number, so adding one for the next
        // screenshot would overflow. The save has to fail rather than wrap around or reuse a
        // number.
        ASSERT_TRUE(files::writeAtomically(x.folder / "Pitch \u2013 Screenshot 9223372036854775807.png", "x"));
        EXPECT_EQ(x.act(Action::saveToVelra, 0), failure(kPrepare));
        // The four pages and the file just written; nothing was added.
        EXPECT_EQ(visibleFiles(x.folder).size(), 5u);
    }
    {
        SCOPED_TRACE("a vanished folder without a signed-in account");
        PageActionsFixture x;
        UserDefaults::standard().remove("velra.activeAccountID");
        // Bringing the folder back means claiming it for an account, and there is none now, so it
        // must stay away.
        fs::remove_all(x.folder);
        EXPECT_EQ(x.act(Action::saveToVelra, 0), failure(kPrepare));
        EXPECT_FALSE(fs::exists(x.folder));
    }
    {
        SCOPED_TRACE("a picture that cannot be decoded");
        PageActionsFixture x;
        // Overwrites the file of page 1 after the view was built. Saving, copying and exporting
        // all need the decoded picture, so the three fail with the same notice and leave nothing
        // behind.
        ASSERT_TRUE(files::writeAtomically(x.folder / "Pitch \u2013 Screenshot 2.png", "not a png"));
        EXPECT_EQ(x.act(Action::saveToVelra, 1), failure(kPrepare));
        EXPECT_EQ(x.act(Action::copy, 1), failure(kPrepare));
        x.picker.answer = testHome() / "out.png";
        EXPECT_EQ(x.act(Action::exportPage, 1), failure(kPrepare));
        EXPECT_EQ(visibleFiles(x.folder).size(), 4u);
        EXPECT_FALSE(fs::exists(testHome() / "out.png"));
        EXPECT_TRUE(x.copied.empty());
    }
    {
        SCOPED_TRACE("writes that fail");
        PageActionsFixture x;
        x.picker.answer = testHome() / "out.png";
        // Starts only after the fixture has written its own pictures, which would fail under the
        // limit too. As the last object in the block it is also destroyed first, so the old limit
        // is back before the fixture goes.
        FileSizeLimit limit;
        EXPECT_EQ(x.act(Action::saveToVelra, 0), failure("Velra couldn\u2019t save this screenshot."));
        EXPECT_EQ(x.act(Action::exportPage, 0), failure("Velra couldn\u2019t export this screenshot."));
        EXPECT_EQ(visibleFiles(x.folder).size(), 4u);
        EXPECT_FALSE(fs::exists(testHome() / "out.png"));
        // The file is revealed only after a successful save.
        EXPECT_TRUE(x.revealed.empty());
    }
}

TEST(PageActionsTest, ExportProposesTheNumberedNameAndWritesWhereTheChooserSays) {
    PageActionsFixture x;
    x.strokeOn(2);
    x.picker.answer = testHome() / "chosen.png";
    EXPECT_EQ(x.act(Action::exportPage, 2), (VelraEditorExportNotice{"Screenshot exported", true}));
    ASSERT_EQ(x.picker.asked.size(), 1u);
    // The number is the page's place in the editor, counted from 1, so index 2 gives 3. Unlike a
    // saved file, the name leaves out the word Screenshot.
    EXPECT_EQ(x.picker.asked[0].proposedName, "Pitch \u2013 3.png");
    EXPECT_EQ(x.picker.asked[0].mimeType, "image/png");
    ImageRef written = codec::decodeFile(testHome() / "chosen.png");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), 400);
    EXPECT_LT(written->pixelAt(200, 120), 0xFF404040u);

    // Cancelled: nothing at all.
    x.picker.answer.reset();
    x.v->editorExportNotice = std::nullopt;
    // Called directly, since act waits for a notice and a cancelled export shows none.
    x.v->editorExport().exportScreenshot(x.page(0));
    // Lets work still under way finish, so that a late notice would be caught by the check below.
    drainBackgroundWork(&x.clock);
    EXPECT_FALSE(x.v->editorExportNotice.get());
}

TEST(PageActionsTest, ExportOfTheOnlyPageProposesTheCleanTitle) {
    PageActionsFixture x;
    FakePicker picker;
    // A second view with a single page, where the proposed name needs no number. It has its own
    // picker, so its request is counted apart from those of the fixture.
    VelraQuickViewerView::Inputs inputs{x.f.sessionID, {x.f.items[0]}, true, {}, {}, {}};
    VelraQuickViewerView::Seams seams;
    seams.progressStore = &x.f.store;
    seams.exportDestinationPicker = &picker;
    VelraQuickViewerView one(std::move(inputs), {}, 0, seams);
    one.editorExport().exportScreenshot(one.editor().editorItems[0]);
    // The chooser is asked during the call itself, so nothing has to be waited for. The picker has
    // no answer set, so the export ends there.
    ASSERT_EQ(picker.asked.size(), 1u);
    EXPECT_EQ(picker.asked[0].proposedName, "Pitch.png");
}

TEST(PageActionsTest, CopyPutsThePageAtItsPixelSizeOnTheClipboard) {
    PageActionsFixture x;
    EXPECT_EQ(x.act(Action::copy, 3), (VelraEditorExportNotice{"Copied to clipboard", true}));
    ASSERT_EQ(x.copied.size(), 1u);
    // The size of the picture in pixels, not the size at which the page is shown on the canvas.
    EXPECT_EQ(x.copied[0]->pixelWidth(), 400);
    EXPECT_EQ(x.copied[0]->pixelHeight(), 300);
    // Read each time a picture is handed over, so it also affects the view that is already open. A
    // refusal by the clipboard must turn into the failure notice.
    x.clipboardTakes = false;
    EXPECT_EQ(x.act(Action::copy, 3), failure("Velra couldn\u2019t copy this screenshot."));
}

TEST(PageActionsTest, TheDuplicateMenuActionsAddAndDelete) {
    PageActionsFixture x;
    EXPECT_EQ(x.act(Action::duplicateBelow, 0), (VelraEditorExportNotice{"Duplicate added below", true}));
    EXPECT_EQ(x.v->editor().editorItems.size(), 5u);
    // The copy was placed directly after its original, so it is at index 1, and deleting it brings
    // the count from 5 back to 4.
    EXPECT_EQ(x.act(Action::deleteDuplicate, 1), (VelraEditorExportNotice{"Duplicate deleted", true}));
    EXPECT_EQ(x.v->editor().editorItems.size(), 4u);
}

}  // namespace velra::testing
