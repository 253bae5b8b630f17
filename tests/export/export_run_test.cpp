// Export runs from the panel's Export button with a picker the test answers: what each road asks
// for, what it writes, the notice it ends in, and that the panel closes only on success.

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/Files.h"
#include "export/ExportDestinationPicker.h"
#include "support/TestEnvironment.h"
#include "viewer/ViewerModeFixture.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {

// Completes inside the call itself, so by the time runExport returns the destination is already
// known and the export has started. The fixture declares the picker before the viewer fixture, so
// it is destroyed after the viewer that holds its address.
struct AnsweringPicker : ExportDestinationPicker {
    std::vector<SaveRequest> saves;
    std::vector<FolderRequest> folders;
    // Empty means the dialog was cancelled. The same value answers both dialogs, so a test sets a
    // file path for the save road and a directory for the folder road.
    std::optional<fs::path> answer;
    void chooseSaveDestination(const SaveRequest& request, Completion completion) override {
        // The request is stored before the completion runs, because completing carries the export
        // on at once.
        saves.push_back(request);
        completion(answer);
    }
    void chooseFolder(const FolderRequest& request, Completion completion) override {
        folders.push_back(request);
        completion(answer);
    }
};

ImageRef board(std::uint32_t colour) { return Image::filled(64, 40, colour); }

// Runs exports against a real directory and the real main loop. Tests that need other pages call
// open() a second time and must use v as it stands after that call.
struct ExportRunTest : ::testing::Test {
    fs::path folder = testHome() / "exports";
    AnsweringPicker picker;
    ViewerModeFixture m;
    VelraQuickViewerView* v = nullptr;

    void SetUp() override {
        // Many tests compare names() with an exact set, so they count on this directory holding
        // nothing from an earlier test.
        fs::create_directories(folder);
        open({board(0xFF3086FF), board(0xFF18C916), board(0xFFFFB515)});
    }
    // Opens the viewer in the editor over bitmap pages of the session "Demo: final/review.".
    void open(std::vector<ImageRef> pictures, int start = 0) {
        // SetUp has already put three pages here, and a test that calls open() again wants its own
        // pages instead of these.
        m.f.items.clear();
        for (auto& p : pictures)
            m.f.items.push_back({Uuid::generate(), ImageSource::bitmap(p), std::nullopt, "Demo: final/review."});
        m.f.sessionID = Uuid::generate();  // a session of its own: no saved pages from an earlier one
        v = &m.open(true, start);
        // Set on the viewer just opened and before any runExport, which would otherwise have no
        // test picker to ask.
        v->seams.exportDestinationPicker = &picker;
        // Opening the panel chooses scope and kind itself: all pages for several, the current one
        // for a single page. Tests therefore set their own choices after open(), not before.
        v->editorExport().toggleExportChoice();
    }
    // Runs the main loop until the export's result has come back.
    bool settle() {
        // Gives up after 3000 rounds of at least 1 ms, roughly three seconds, and returns false so
        // that a stuck export fails the test instead of hanging it.
        for (int i = 0; i < 3000; ++i) {
            while (g_main_context_iteration(nullptr, false)) {
            }
            // Both halves are needed: the working flag is also down before an export starts, and a
            // notice may be left from an earlier run.
            if (!v->editorExport().isEditorExportWorking.get() && v->editorExportNotice.get()) return true;
            g_usleep(1000);
        }
        return false;
    }
    // A set makes the directory's listing order irrelevant. Subdirectories and hidden files are
    // listed too, so a temporary file left behind makes an exact comparison fail.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
    // Falls back to a default notice, so a missing one shows up as a failed comparison instead of
    // an access to an empty optional.
    VelraEditorExportNotice notice() const { return v->editorExportNotice.get().value_or(VelraEditorExportNotice{}); }
};

}  // namespace

TEST_F(ExportRunTest, ASinglePageGoesThroughTheSaveDialogWithItsNumberedName) {
    v->editorExport().editorExportScope = VelraEditorExportScope::current;
    // The index counts from zero while the proposed name counts from one, so index 1 gives the
    // second page and a name ending in 2.
    v->editor().editorExportPreviewIndex = 1;
    // Must be set before runExport, since the picker answers during that call.
    picker.answer = folder / "chosen.png";
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    // Holds without turning the main loop: the flag goes up as soon as the destination is known,
    // and the result can come back only once settle() runs the loop.
    EXPECT_TRUE(v->editorExport().isEditorExportWorking.get());
    v->editorExport().closeExportChoice();  // refused while it works
    EXPECT_TRUE(v->editorExport().isEditorExportChoiceVisible.get());
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker.saves.size(), 1u);
    // The session name "Demo: final/review." is made fit for a file: the colon becomes a space
    // beside the one already there, the slash becomes a space, and the final dot goes.
    EXPECT_EQ(picker.saves[0].proposedName, "Demo  final review \u2013 2.png");
    EXPECT_EQ(picker.saves[0].mimeType, "image/png");
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"Image exported", true}));
    EXPECT_FALSE(v->editorExport().isEditorExportChoiceVisible.get());
    const ImageRef back = codec::decodeFile(folder / "chosen.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelAt(3, 3), 0xFF18C916u);  // the second page, at its pixel size
    EXPECT_EQ(back->pixelWidth(), 64);
}

TEST_F(ExportRunTest, OnePageInTheEditorHasNoNumberAndJPEGAsksForJPEG) {
    // With one page the panel opens on the current scope, so this run reaches the save dialog
    // without the test setting a scope.
    open({board(0xFF3086FF)});
    v->editorExport().editorExportImageFormat = VelraEditorExportImageFormat::jpeg;
    picker.answer = folder / "one.jpg";
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker.saves.size(), 1u);
    // No page number, because the editor holds a single page; the extension follows the chosen
    // format.
    EXPECT_EQ(picker.saves[0].proposedName, "Demo  final review.jpg");
    EXPECT_EQ(picker.saves[0].mimeType, "image/jpeg");
    ASSERT_TRUE(codec::decodeFile(folder / "one.jpg"));
}

// A dialog that answers later: the format the panel shows meanwhile changes neither road's
// encoding, and no second dialog opens while one is up.
TEST_F(ExportRunTest, TheFormatIsFixedWhenTheDialogOpensAndOneDialogAtATime) {
    // Keeps the completion instead of calling it, which holds the export in the state between
    // asking and answering for as long as the test needs.
    struct LaterPicker : ExportDestinationPicker {
        std::vector<Completion> pending;
        // Counts both kinds of dialog together, so a second one of either kind is noticed.
        int asked = 0;
        void chooseSaveDestination(const SaveRequest&, Completion completion) override {
            ++asked;
            pending.push_back(std::move(completion));
        }
        void chooseFolder(const FolderRequest&, Completion completion) override {
            ++asked;
            pending.push_back(std::move(completion));
        }
    } later;
    v->seams.exportDestinationPicker = &later;
    // The first pass takes the save dialog through the current scope, the second the folder dialog
    // through all pages.
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "one page" : "a folder");
        // settle() waits for a notice, and the one from the first pass would already meet that
        // half of its condition.
        v->editorExportNotice = std::nullopt;
        // The previous pass left the format on JPEG, so it has to be put back before the dialog
        // opens.
        v->editorExport().editorExportImageFormat = VelraEditorExportImageFormat::png;
        v->editorExport().editorExportScope = single ? VelraEditorExportScope::current : VelraEditorExportScope::all;
        later.asked = 0;
        // Makes pending[0] the dialog of this pass and not the one already answered.
        later.pending.clear();
        v->editorExport().runExport(VelraEditorExportKind::separateImages);
        ASSERT_EQ(later.asked, 1);
        EXPECT_TRUE(v->editorExport().isChoosingExportDestination.get());
        // Changed after the dialog opened and before it is answered. The files checked below must
        // still be PNG.
        v->editorExport().editorExportImageFormat = VelraEditorExportImageFormat::jpeg;
        // Neither the same kind nor the PDF kind may open a dialog while the first is unanswered,
        // so the count stays at one.
        v->editorExport().runExport(VelraEditorExportKind::separateImages);
        v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
        EXPECT_EQ(later.asked, 1);
        const fs::path target = single ? folder / "kept.png" : folder / "pages";
        fs::create_directories(folder / "pages");
        later.pending[0](target);
        EXPECT_FALSE(v->editorExport().isChoosingExportDestination.get());
        ASSERT_TRUE(settle());
        // Recursive, because the second pass writes into the pages directory; it also looks again
        // at kept.png from the first pass.
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(e.path().extension(), ".png") << e.path();
            // The extension proves little on the save road, where the test chose the name. Bytes 1
            // to 3 of a PNG file spell its format, so they show how the data was really encoded.
            const auto bytes = files::readText(e.path()).value_or("");
            EXPECT_EQ(bytes.substr(1, 3), "PNG") << e.path();
        }
    }
}

TEST_F(ExportRunTest, AllPagesGoToAFolderWithoutReplacingAnything) {
    // Takes the name that the first page would get, before the export runs.
    ASSERT_TRUE(files::writeAtomically(folder / "Demo  final review \u2013 1.png", std::string_view("mine")));
    picker.answer = folder;
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker.folders.size(), 1u);
    EXPECT_EQ(picker.folders[0].acceptLabel, "Export");
    EXPECT_EQ(picker.folders[0].message, "Choose a folder for the separate Velra images.");
    // Four entries for three pages: the file already there, the first page moved on to "1 2", and
    // the other two under their plain numbers.
    EXPECT_EQ(names(), (std::set<std::string>{"Demo  final review \u2013 1.png", "Demo  final review \u2013 1 2.png",
                                              "Demo  final review \u2013 2.png", "Demo  final review \u2013 3.png"}));
    EXPECT_EQ(files::readText(folder / "Demo  final review \u2013 1.png").value_or(""), "mine");
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"3 images exported", true}));
}

TEST_F(ExportRunTest, AFailureOnTheSecondPageKeepsTheFirstAndThePanel) {
    open({board(0xFF3086FF), board(0xFF18C916), board(0xFFFFB515)});
    // The source states a size of 64 by 40 but its file does not exist, so the failure comes when
    // the export needs the pixels.
    v->editor().editorItems[1].image = ImageSource::file(folder / "missing.png", 64, 40);
    picker.answer = folder;
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    ASSERT_TRUE(settle());
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"Velra couldn\u2019t finish the image export.", false}));
    // The third page is absent although it could have been rendered: the run stops at the first
    // page that fails and leaves earlier files in place.
    EXPECT_EQ(names(), std::set<std::string>{"Demo  final review \u2013 1.png"});
    EXPECT_TRUE(v->editorExport().isEditorExportChoiceVisible.get());
    EXPECT_EQ(v->editorExport().editorExportKind.get(), VelraEditorExportKind::separateImages);  // the same choices to try again
}

TEST_F(ExportRunTest, CancellingOrNoPagesChangesNothing) {
    v->editorExport().runExport(VelraEditorExportKind::separateImages);  // the picker answers none
    v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
    // One folder request for the separate images of all pages and one save request for the PDF.
    // The empty answer ends both without a notice.
    EXPECT_EQ(picker.folders.size() + picker.saves.size(), 2u);
    v->editorExport().editorExportScope = VelraEditorExportScope::current;
    // Valid indexes here are 0 to 2, so the current scope covers no page and there is nothing to
    // ask a destination for.
    v->editor().editorExportPreviewIndex = 7;
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    EXPECT_EQ(picker.folders.size() + picker.saves.size(), 2u);  // not even asked
    // Turns the loop without blocking, so a result wrongly sent after a cancel would have a chance
    // to land before the checks.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, false);
    EXPECT_FALSE(v->editorExport().isEditorExportWorking.get());
    EXPECT_FALSE(v->editorExportNotice.get());
    EXPECT_TRUE(v->editorExport().isEditorExportChoiceVisible.get());
    EXPECT_TRUE(names().empty());
}

TEST_F(ExportRunTest, OnePDFOfThePages) {
    picker.answer = folder / "Doc.pdf";
    v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker.saves.size(), 1u);
    EXPECT_EQ(picker.saves[0].proposedName, "Demo  final review.pdf");
    EXPECT_EQ(picker.saves[0].mimeType, "application/pdf");
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"PDF exported", true}));
    // Needs the qpdf tool on the search path. It reads the finished file independently of the code
    // that wrote it.
    FILE* pipe = ::popen(("qpdf --show-npages '" + (folder / "Doc.pdf").string() + "'").c_str(), "r");
    char line[64] = {};
    ASSERT_TRUE(pipe && std::fgets(line, sizeof line, pipe));
    ::pclose(pipe);
    // fgets keeps the line break, so it belongs to the expected text.
    EXPECT_EQ(std::string(line), "3\n");
}

TEST_F(ExportRunTest, PDFFailuresSayWhich) {
    // The first two pages are good, yet no file may appear: unlike the folder road, a PDF is all
    // pages or nothing.
    v->editor().editorItems[2].image = ImageSource::file(folder / "missing.png", 64, 40);
    picker.answer = folder / "Doc.pdf";
    v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
    ASSERT_TRUE(settle());
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"Velra couldn\u2019t prepare the PDF.", false}));
    EXPECT_TRUE(names().empty());

    // Starts again with one good page, so that this time preparing succeeds and saving is what
    // fails.
    open({board(0xFF3086FF)});
    const fs::path gone = folder / "gone";
    fs::create_directories(gone);
    // Created and removed again, so the parent directory is certain to be missing when the export
    // writes.
    fs::remove(gone);
    picker.answer = gone / "Doc.pdf";
    v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
    ASSERT_TRUE(settle());
    // The notice's words, then why.
    EXPECT_EQ(notice(),
              (VelraEditorExportNotice{"Velra couldn\u2019t save the PDF. No such file or directory.", false}));
    EXPECT_TRUE(v->editorExport().isEditorExportChoiceVisible.get());
}

TEST_F(ExportRunTest, AFullDiskEndsInTheSaveFailure) {
    const fs::path small = folder / "small";
    fs::create_directories(small);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead
    // of failing.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small disk here";
    // Unmounts on every way out of the test, a failed ASSERT included. The detach flag lets this
    // work even while something still has a file open there.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    std::vector<std::uint32_t> px(200 * 200);
    std::uint32_t s = 7;
    // Pseudo-random colour hardly compresses: 40,000 pixels of three bytes are about 120,000 bytes
    // against a disk of 16k. The shift keeps the upper bits of the generator, the OR makes each
    // pixel opaque, and the fixed seed repeats the same picture.
    for (auto& p : px) p = 0xFF000000u | ((s = s * 1103515245u + 12345u) >> 8);
    open({Image::fromPixels(200, 200, std::move(px))});
    picker.answer = small / "Noise.png";
    v->editorExport().runExport(VelraEditorExportKind::separateImages);
    ASSERT_TRUE(settle());
    EXPECT_EQ(notice(), (VelraEditorExportNotice{"Velra couldn\u2019t save this image. No space left on device.", false}));
    // The part that did fit before the disk filled must be gone as well.
    EXPECT_TRUE(fs::is_empty(small));
}

TEST_F(ExportRunTest, AViewerClosedWhileItWorksIsNeverTouched) {
    picker.answer = folder / "Late.pdf";
    v->editorExport().runExport(VelraEditorExportKind::groupedPDF);
    // Destroys the view while the export is under way, with its result not yet delivered.
    m.f.view.reset();  // the window closed meanwhile
    v = nullptr;
    // settle() reads v and cannot be used here, so the loop watches for the finished file instead,
    // for about three seconds at most.
    for (int i = 0; i < 3000 && !fs::exists(folder / "Late.pdf"); ++i) {
        g_main_context_iteration(nullptr, false);
        g_usleep(1000);
    }
    // The file can exist before the result reaches the main loop. These extra rounds let that
    // result arrive while the test is still running, where touching the dead view would show.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, false);
    EXPECT_EQ(names(), std::set<std::string>{"Late.pdf"});  // finished, and no temporary file left
}

}  // namespace velra::testing
