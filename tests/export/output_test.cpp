// Exported images on disk: numbered names on the folder road (also for a file that appears while
// the export runs), the dialog road replacing atomically, and every failure ending as one.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <set>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "core/Files.h"
#include "export/VelraExportOutput.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

// The defaults give a small opaque page, for tests where the picture itself hardly matters.
ImageRef page(std::uint32_t argb = 0xFF3086FFu, int w = 40, int h = 30) { return Image::filled(w, h, argb); }

// Calls the writing functions directly, without a viewer or a picker. The tests compare names()
// with exact sets, so whatever a writer leaves behind makes them fail.
struct OutputTest : ::testing::Test {
    fs::path folder = velra::testing::testHome() / "out";
    void SetUp() override { fs::create_directories(folder); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
};

}  // namespace

TEST(ExportNamesTest, NumberedNames) {
    // Attempt 0 is the name as given and attempt n adds n + 1, so the first clash gives 2.
    EXPECT_EQ(numberedExportName("Demo – 1.png", 0), "Demo – 1.png");
    EXPECT_EQ(numberedExportName("Demo – 1.png", 1), "Demo – 1 2.png");
    // The number goes before the last dot; the earlier dot in "v1.2" is part of the name.
    EXPECT_EQ(numberedExportName("v1.2 notes.jpg", 2), "v1.2 notes 3.jpg");
}

TEST_F(OutputTest, AFolderThatHoldsTheFirstNameGetsTheNextNumber) {
    ASSERT_TRUE(files::writeAtomically(folder / "Demo – 1.png", std::string_view("mine")));
    std::vector<VelraExportImagesPage> pages;
    // A page is a function that renders on demand plus its name, so rendering takes place while
    // the export runs and not when the list is built.
    for (int i = 1; i <= 3; ++i) pages.push_back({[] { return page(); }, "Demo – " + std::to_string(i) + ".png"});
    // The return value counts the pages written, including the one that had to take another name.
    EXPECT_EQ(writeExportImages(folder, pages, VelraEditorExportImageFormat::png), 3);
    EXPECT_EQ(names(), (std::set<std::string>{"Demo – 1.png", "Demo – 1 2.png", "Demo – 2.png", "Demo – 3.png"}));
    EXPECT_EQ(files::readText(folder / "Demo – 1.png").value_or(""), "mine");  // never replaced
    const ImageRef back = codec::decodeFile(folder / "Demo – 3.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelAt(5, 5), 0xFF3086FFu);
}

TEST_F(OutputTest, AFileThatAppearsWhileTheExportRunsIsNotReplaced) {
    // The file shows up after the export looked and before it writes: while the page renders.
    std::vector<VelraExportImagesPage> pages{{[&] {
                                                  // Runs from inside the page's own render function,
                                                  // which places the clash exactly between the two
                                                  // steps without any timing.
                                                  files::writeAtomically(folder / "A.jpg", std::string_view("theirs"));
                                                  return page();
                                              },
                                              "A.jpg"}};
    EXPECT_EQ(writeExportImages(folder, pages, VelraEditorExportImageFormat::jpeg), 1);
    EXPECT_EQ(files::readText(folder / "A.jpg").value_or(""), "theirs");
    const ImageRef back = codec::decodeFile(folder / "A 2.jpg");
    ASSERT_TRUE(back);
    // Only the size is compared, as JPEG does not keep colours exactly.
    EXPECT_EQ(back->pixelWidth(), 40);
}

TEST_F(OutputTest, AFailureStopsTheFolderRoadAndKeepsThePagesBefore) {
    std::vector<VelraExportImagesPage> pages{
        {[] { return page(); }, "P – 1.png"}, {[] { return ImageRef(); }, "P – 2.png"}, {[] { return page(); }, "P – 3.png"}};
    // The null image of the second page ends the run. The third page would render but is not
    // written, so the count of 1 also says where it stopped.
    EXPECT_EQ(writeExportImages(folder, pages, VelraEditorExportImageFormat::png), 1);
    EXPECT_EQ(names(), std::set<std::string>{"P – 1.png"});

    const fs::path gone = folder / "gone";
    fs::create_directories(gone);
    fs::remove(gone);  // the chosen folder removed before the export writes (mode bits prove nothing as root)
    EXPECT_EQ(writeExportImages(gone, {{[] { return page(); }, "Q.png"}}, VelraEditorExportImageFormat::png), 0);
    // The writer must not bring back a destination folder that has gone.
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(OutputTest, TheDialogRoadReplacesAtomicallyAndFailsCleanly) {
    ASSERT_TRUE(files::writeAtomically(folder / "One.png", std::string_view("old")));
    EXPECT_EQ(writeExportImage(folder / "One.png", [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::written);
    // The old content was plain text, so decoding as an image shows that it was replaced.
    EXPECT_TRUE(codec::decodeFile(folder / "One.png"));

    // The two failures are told apart by the step: a null image never reaches the disk, while a
    // missing parent directory fails a page that rendered well.
    EXPECT_EQ(writeExportImage(folder / "Two.png", [] { return ImageRef(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::prepareFailed);
    EXPECT_EQ(writeExportImage(folder / "gone" / "Three.png", [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::saveFailed);
    EXPECT_EQ(names(), std::set<std::string>{"One.png"});
}

TEST_F(OutputTest, ANameAtTheByteLimitStillWrites) {
    // 251 bytes of name and ".png": the temporary file beside it must not need more.
    const std::string name = std::string(251, 'n') + ".png";
    // 251 bytes and the four of ".png" make 255, the usual limit for one file name on Linux. A
    // temporary name made by adding to this one would be refused.
    EXPECT_EQ(writeExportImages(folder, {{[] { return page(); }, name}}, VelraEditorExportImageFormat::png), 1);
    // The file exists by now, so this also covers replacing one whose name is at the limit.
    EXPECT_EQ(writeExportImage(folder / name, [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::written);
    EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(OutputTest, AFullDiskEndsInFailureOnBothRoads) {
    const fs::path small = folder / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small disk here";
    // Declared after the mount succeeded, so it never unmounts what was not mounted, and it runs
    // on an early return too.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    auto noise = [] {
        std::vector<std::uint32_t> px(300 * 300);
        std::uint32_t s = 99;
        // Noise keeps the encoded file near its raw size: 90,000 pixels of three bytes are about
        // 270,000 bytes, far more than the 64k disk holds.
        for (auto& p : px) p = 0xFF000000u | ((s = s * 1103515245u + 12345u) >> 8);
        return Image::fromPixels(300, 300, std::move(px));
    };
    // The picture itself is valid, so the result has to name saving and not preparing as the step
    // that failed.
    EXPECT_EQ(writeExportImage(small / "Big.png", noise, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::saveFailed);
    // The first attempt must have given its space back and left no file; the same name is used
    // here again.
    EXPECT_EQ(writeExportImages(small, {{noise, "Big.png"}}, VelraEditorExportImageFormat::png), 0);
    EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace velra

namespace velra {

// An export under way keeps its data in a file without a name: a process killed while writing
// (a PDF of many pages, a folder of images) leaves nothing beside the destination, and what it
// wrote is only visible once complete.
TEST_F(OutputTest, AWriterKilledMidWayLeavesNothingBesideTheDestination) {
    ASSERT_TRUE(files::writeAtomically(folder / "Deck.pdf", std::string_view("old")));
    // The child reports through this pipe once its data is written, so the parent looks and kills
    // at a known point and not after a guessed delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new PDF going over the old one, and a new image on the folder road, both half-written.
        files::AtomicFileWriter pdf, image;
        // One mebibyte; eight rounds put 8 MiB into both files, and neither is committed.
        const std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
        bool ok = pdf.open(folder / "Deck.pdf") && image.open(folder / "Deck \u2013 1.png");
        for (int i = 0; ok && i < 8; ++i) ok = pdf.write(chunk) && image.write(chunk);
        // 'u' means both files are open without a name, 'n' that the writing worked but at least
        // one has a name, and 'f' that opening or writing failed.
        const char state = ok && pdf.isUnnamed() && image.isUnnamed() ? 'u' : ok ? 'n' : 'f';
        [[maybe_unused]] const auto n = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    // Blocks until the child reports. The parent has closed its own writing end, so a child that
    // dies early ends the read with 0 bytes instead of leaving it waiting.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    if (state == 'n') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child is waiting in pause() and would outlive the test, so it is killed and reaped
        // before the skip.
        GTEST_SKIP() << "this file system has no files without a name";
    }
    EXPECT_EQ(state, 'u');
    // Checked while the child still lives and holds its files open; a temporary file under any
    // name would appear in this list.
    EXPECT_EQ(names(), std::set<std::string>{"Deck.pdf"}) << "visible while writing";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked after waitpid, when the child is certainly gone and its unnamed files with it.
    EXPECT_EQ(names(), std::set<std::string>{"Deck.pdf"});
    EXPECT_EQ(files::readText(folder / "Deck.pdf").value_or(""), "old");
}

TEST_F(OutputTest, AnUnnamedFileTakesItsNameOnlyWhenCompleteAndNeverReplacesOnTheFolderRoad) {
    ASSERT_TRUE(files::writeAtomically(folder / "Deck.png", std::string_view("taken")));
    files::AtomicFileWriter file;
    // Opening for a name already in use succeeds, because the name matters only at the commit.
    ASSERT_TRUE(file.open(folder / "Deck.png"));
    ASSERT_TRUE(file.write(std::vector<std::uint8_t>{'n', 'e', 'w'}));
    // Attempt 0 asks for "Deck.png", which is taken, so attempt 1 supplies "Deck 2.png". The path
    // returned is the one really used, which the caller cannot know beforehand.
    const auto written = file.commitUnderFreeName(
        [](int attempt) { return std::optional<std::string>(numberedExportName("Deck.png", attempt)); });
    EXPECT_EQ(written, folder / "Deck 2.png");
    EXPECT_EQ(files::readText(folder / "Deck.png").value_or(""), "taken");
    EXPECT_EQ(files::readText(folder / "Deck 2.png").value_or(""), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"Deck.png", "Deck 2.png"}));

    files::AtomicFileWriter dropped;
    ASSERT_TRUE(dropped.open(folder / "Deck.png"));
    ASSERT_TRUE(dropped.write(std::vector<std::uint8_t>{'x'}));
    dropped.cancel();
    // After a cancel the commit reports failure, and the bytes already written appear nowhere.
    EXPECT_FALSE(dropped.commit());
    EXPECT_EQ(names(), (std::set<std::string>{"Deck.png", "Deck 2.png"}));
}

// Quitting: an export that ends within the wait is let finish; one that does not is stopped, said
// so, and its destination left as it was.
TEST_F(OutputTest, QuittingLetsAnExportEndOrStopsIt) {
    auto& jobs = VelraExportJobs::shared();
    struct Case {
        const char* name;
        double takes;  // seconds the export needs
        bool stopped;
    };
    // The wait below is one second: 0.2 ends well inside it, while 30 can end in time only by
    // being stopped.
    for (const Case& c : {Case{"ends within the wait", 0.2, false}, Case{"still running", 30, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / (std::string(c.name) + ".png");
        // Registered before the thread starts. Otherwise finishOrCancel could run first, find no
        // job and return at once.
        auto job = jobs.begin(path.string());
        std::atomic<int> result = -1;
        // The job is captured by copy and the rest by reference, which is sound because the thread
        // is joined before those locals go out of scope.
        std::thread worker([&, job] {
            const auto r = writeExportImage(
                path,
                [&] {
                    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(c.takes);
                    // Looks at the flag every 5 ms, so the 30 second job ends soon after it is
                    // cancelled and the join does not take the full time.
                    while (std::chrono::steady_clock::now() < end && !job->cancelled)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // Returns a good page even when cancelled. It is then up to writeExportImage,
                    // which gets the same flag, to report the cancel and write no file.
                    return page();
                },
                VelraEditorExportImageFormat::png, &job->cancelled);
            result = int(r);
            // Comes after the result is stored, and tells the waiting side that this job needs no
            // more time.
            jobs.end(job);
        });
        // Returns the exports it had to stop, so an empty answer means that all ended by
        // themselves.
        const auto stopped = jobs.finishOrCancel(1.0);
        // A stopped job may still be unwinding when finishOrCancel returns; joining first makes
        // the result and the directory final.
        worker.join();
        EXPECT_EQ(stopped.empty(), !c.stopped);
        EXPECT_EQ(result.load(), int(c.stopped ? VelraExportWriteResult::cancelled : VelraExportWriteResult::written));
        EXPECT_EQ(fs::exists(path), !c.stopped);
    }
    // Only the export that finished left a file, and the stopped one left no temporary file
    // either.
    EXPECT_EQ(names().size(), 1u);
}

}  // namespace velra
