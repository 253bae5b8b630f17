// Screenshots taken while Pictures cannot take them (a full disk, a read-only Pictures) are kept,
// the presenter is told, and they are written, in order, as soon as the disk takes them again:
// the session folder that could not be made when the session began is made with them, and the
// list names every one with its file. A tmpfs of a few hundred kilobytes and a read-only bind
// mount stand in for the disks, in a mount namespace of this test binary's own.
#include <gtest/gtest.h>

#include "capture/delivery_harness.h"
#include "core/Files.h"
#include "presentation/PresentationSessionController.h"
#include "recents/RecentSessionsStore.h"
#include "support/MainLoop.h"
#include "support/PrivateMounts.h"
#include "support/TestEnvironment.h"

namespace {
const bool kPrivateMounts = velra::testing::enterPrivateMountNamespace();
}  // namespace

namespace velra::testing {

namespace fs = std::filesystem;

struct UnwritableDisk {
    const char* name;
    // Makes Pictures unwritable; gives back what makes it writable again.
    std::function<std::function<void()>(const fs::path& pictures)> block;
};

class FullDiskTest : public DeliveryTest, public ::testing::WithParamInterface<UnwritableDisk> {
protected:
    void SetUp() override {
        if (!kPrivateMounts) GTEST_SKIP() << "mounting needs root and a mount namespace of our own";
        pictures = testHome() / "Pictures";
        home->recents().recentsStore = {};
        home->capture().notifyPresenter = [this](std::optional<std::string> message) { notices.push_back(message); };
        PresentationSessionController::shared().isPresenting = true;
    }
    void TearDown() override {
        PresentationSessionController::shared().isPresenting = false;
        while (unmount(pictures)) {
        }
    }
    fs::path pictures;
    std::vector<std::optional<std::string>> notices;
};

TEST_P(FullDiskTest, ShotsThatCannotBeWrittenAreKeptAndWrittenInOrderOnceTheDiskTakesThem) {
    const auto unblock = GetParam().block(pictures);
    ASSERT_TRUE(unblock) << "could not make the disk unwritable";
    signIn();
    // The session began on the unwritable disk: no folder could be made for it.
    Session draft = makeSession("Quarterly review");
    ASSERT_FALSE(draft.shotsFolderURL);
    startPresenting(draft);

    detect(CaptureType::display);
    finishWrites();
    detect(CaptureType::selection);
    finishWrites();
    ASSERT_EQ(recents().size(), 1u);
    ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 1u);
    EXPECT_FALSE(recents()[0].fullScreenScreenshots[0].fileURL);
    EXPECT_EQ(home->capture().unwrittenScreenshotCount(), 2u);
    EXPECT_EQ(home->sourceToastMessage, kKeptNotSaved);
    ASSERT_EQ(notices.size(), 1u) << "the presenter is told once";
    EXPECT_EQ(notices[0], std::string(kKeptNotSaved));

    // A retry while the disk is still unwritable keeps them as they were.
    clock.advance(CaptureModel::kUnwrittenRetryInterval);
    finishWrites();
    EXPECT_EQ(home->capture().unwrittenScreenshotCount(), 2u);

    unblock();
    detect(CaptureType::display);
    finishWrites();
    EXPECT_EQ(home->capture().unwrittenScreenshotCount(), 0u);
    const auto& session = recents().at(0);
    ASSERT_TRUE(session.shotsFolderURL) << "the folder is made with the first screenshot written";
    EXPECT_EQ(visibleFiles(*session.shotsFolderURL),
              (std::vector<std::string>{"Quarterly review \u2013 Screenshot 1.png", "Quarterly review \u2013 Screenshot 2.png",
                                        "Quarterly review \u2013 Screenshot 3.png"}));
    ASSERT_EQ(session.fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(session.fullScreenScreenshots[0].fileURL, *session.shotsFolderURL / "Quarterly review \u2013 Screenshot 1.png");
    EXPECT_EQ(session.fullScreenScreenshots[1].fileURL, *session.shotsFolderURL / "Quarterly review \u2013 Screenshot 3.png");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], std::nullopt) << "and told when they are all written";

    // The store names both, with the folder.
    RecentsModel::waitForRecentSessionsWrites();
    const auto stored = files::readText(files::appDataDir() / "Accounts" / kAccount / "RecentSessions" / "sessions.json");
    ASSERT_TRUE(stored);
    auto records = RecentSessionsStore::decodeRecords(*stored);
    ASSERT_TRUE(records) << *stored;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].screenshotCount, 2);
    EXPECT_EQ((*records)[0].screenshots.size(), 2u);
    EXPECT_TRUE((*records)[0].shotsFolderURL);
}

TEST_P(FullDiskTest, KeptShotsAreWrittenByTheRetryWithoutAnotherScreenshot) {
    const auto unblock = GetParam().block(pictures);
    ASSERT_TRUE(unblock);
    signIn();
    Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    detect(CaptureType::display);
    finishWrites();
    ASSERT_EQ(home->capture().unwrittenScreenshotCount(), 1u);

    unblock();
    clock.advance(CaptureModel::kUnwrittenRetryInterval);
    finishWrites();
    EXPECT_EQ(home->capture().unwrittenScreenshotCount(), 0u);
    ASSERT_TRUE(recents().at(0).fullScreenScreenshots.at(0).fileURL);
    EXPECT_TRUE(fs::exists(*recents()[0].fullScreenScreenshots[0].fileURL));
}

TEST_P(FullDiskTest, ShotsStillUnwrittenWhenTheApplicationEndsAreWrittenAndListedByALaterLaunch) {
    const auto unblock = GetParam().block(pictures);
    ASSERT_TRUE(unblock);
    signIn();
    Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    detect(CaptureType::display);
    finishWrites();
    detect(CaptureType::selection);
    finishWrites();
    home->capture().flushPendingScreenshotDeliveries();  // the application ends, the disk still unwritable
    home->handleWillTerminate();
    const fs::path waiting = unsavedShots::folder(kAccount);
    EXPECT_EQ(std::distance(fs::directory_iterator(waiting), fs::directory_iterator()), 4) << "two PNGs, each described";

    // A later launch on a disk that takes them writes them off the main thread; its home asks for
    // the recents meanwhile and lists them once they are written.
    unblock();
    int written = -1;
    unsavedShots::writeWaitingInBackground(kAccount, [&](int count) { written = count; });
    makeHome();
    home->recents().recentsStore = {};
    home->recents().loadRecentSessions();
    home->recents().loadRecentSessions();
    ASSERT_TRUE(pumpUntil([&] { return home->recents().loadedRecentAccountID.get() == kAccount; }, &clock, 30));
    home->recents().finishLoadingRecentSessions();
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(fs::is_empty(waiting));
    ASSERT_EQ(recents().size(), 1u);
    EXPECT_EQ(recents()[0].id, draft.id);
    ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 1u);
    const auto& shot = recents()[0].fullScreenScreenshots[0];
    ASSERT_TRUE(shot.fileURL);
    EXPECT_EQ(shot.fileURL->filename(), "Quarterly review \u2013 Screenshot 1.png");
    EXPECT_EQ(visibleFiles(shot.fileURL->parent_path()).size(), 2u) << "the selection beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskTest,
    ::testing::Values(
        UnwritableDisk{"FullDisk",
                       [](const fs::path& pictures) -> std::function<void()> {
                           if (!mountSmallDisk(pictures, 256)) return nullptr;
                           const fs::path filler = fillDisk(pictures);
                           return [filler] { fs::remove(filler); };
                       }},
        UnwritableDisk{"ReadOnlyPictures",
                       [](const fs::path& pictures) -> std::function<void()> {
                           fs::create_directories(pictures);
                           if (!mountReadOnly(pictures)) return nullptr;
                           return [pictures] { unmount(pictures); };
                       }}),
    [](const ::testing::TestParamInfo<UnwritableDisk>& info) { return std::string(info.param.name); });

}  // namespace velra::testing
