// Exported images on disk: numbered names on the folder road (also for a file that appears while
// the export runs), the dialog road replacing atomically, and every failure ending as one.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <set>

#include "core/Files.h"
#include "export/VelraExportOutput.h"
#include "support/TestEnvironment.h"

namespace velra {

namespace fs = std::filesystem;

namespace {

ImageRef page(std::uint32_t argb = 0xFF3086FFu, int w = 40, int h = 30) { return Image::filled(w, h, argb); }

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
    EXPECT_EQ(numberedExportName("Demo – 1.png", 0), "Demo – 1.png");
    EXPECT_EQ(numberedExportName("Demo – 1.png", 1), "Demo – 1 2.png");
    EXPECT_EQ(numberedExportName("v1.2 notes.jpg", 2), "v1.2 notes 3.jpg");
}

TEST_F(OutputTest, AFolderThatHoldsTheFirstNameGetsTheNextNumber) {
    ASSERT_TRUE(files::writeAtomically(folder / "Demo – 1.png", std::string_view("mine")));
    std::vector<VelraExportImagesPage> pages;
    for (int i = 1; i <= 3; ++i) pages.push_back({[] { return page(); }, "Demo – " + std::to_string(i) + ".png"});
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
                                                  files::writeAtomically(folder / "A.jpg", std::string_view("theirs"));
                                                  return page();
                                              },
                                              "A.jpg"}};
    EXPECT_EQ(writeExportImages(folder, pages, VelraEditorExportImageFormat::jpeg), 1);
    EXPECT_EQ(files::readText(folder / "A.jpg").value_or(""), "theirs");
    const ImageRef back = codec::decodeFile(folder / "A 2.jpg");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 40);
}

TEST_F(OutputTest, AFailureStopsTheFolderRoadAndKeepsThePagesBefore) {
    std::vector<VelraExportImagesPage> pages{
        {[] { return page(); }, "P – 1.png"}, {[] { return ImageRef(); }, "P – 2.png"}, {[] { return page(); }, "P – 3.png"}};
    EXPECT_EQ(writeExportImages(folder, pages, VelraEditorExportImageFormat::png), 1);
    EXPECT_EQ(names(), std::set<std::string>{"P – 1.png"});

    const fs::path gone = folder / "gone";
    fs::create_directories(gone);
    fs::remove(gone);  // the chosen folder removed before the export writes (mode bits prove nothing as root)
    EXPECT_EQ(writeExportImages(gone, {{[] { return page(); }, "Q.png"}}, VelraEditorExportImageFormat::png), 0);
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(OutputTest, TheDialogRoadReplacesAtomicallyAndFailsCleanly) {
    ASSERT_TRUE(files::writeAtomically(folder / "One.png", std::string_view("old")));
    EXPECT_EQ(writeExportImage(folder / "One.png", [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::written);
    EXPECT_TRUE(codec::decodeFile(folder / "One.png"));

    EXPECT_EQ(writeExportImage(folder / "Two.png", [] { return ImageRef(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::prepareFailed);
    EXPECT_EQ(writeExportImage(folder / "gone" / "Three.png", [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::saveFailed);
    EXPECT_EQ(names(), std::set<std::string>{"One.png"});
}

TEST_F(OutputTest, ANameAtTheByteLimitStillWrites) {
    // 251 bytes of name and ".png": the temporary file beside it must not need more.
    const std::string name = std::string(251, 'n') + ".png";
    EXPECT_EQ(writeExportImages(folder, {{[] { return page(); }, name}}, VelraEditorExportImageFormat::png), 1);
    EXPECT_EQ(writeExportImage(folder / name, [] { return page(); }, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::written);
    EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(OutputTest, AFullDiskEndsInFailureOnBothRoads) {
    const fs::path small = folder / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small disk here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    auto noise = [] {
        std::vector<std::uint32_t> px(300 * 300);
        std::uint32_t s = 99;
        for (auto& p : px) p = 0xFF000000u | ((s = s * 1103515245u + 12345u) >> 8);
        return Image::fromPixels(300, 300, std::move(px));
    };
    EXPECT_EQ(writeExportImage(small / "Big.png", noise, VelraEditorExportImageFormat::png),
              VelraExportWriteResult::saveFailed);
    EXPECT_EQ(writeExportImages(small, {{noise, "Big.png"}}, VelraEditorExportImageFormat::png), 0);
    EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace velra
