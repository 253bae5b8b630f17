// The home's store members: the folder and account rows, the change key, the save on every change
// of it, and the load that rebuilds the list for the signed-in account.
#include <gtest/gtest.h>

#include "core/Files.h"
#include "home/home_harness.h"
#include "recents/store_fixtures.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;
using Session = RecentPresentationSession;

// Drives a home's recents list against the store on disk and checks what lands in the account's
// folder and what a later home reads back. A test signs in and loads first, then assigns a list;
// the assignment itself sets off the save, and the files are read once the pending writes are
// done. The record file, its previous copy and the previews are shared between homes through that
// folder, which is how a second home made in the same test finds the first one's sessions.
class RecentsStoreHomeTest : public HomeTest {
protected:
    RecentsStoreHomeTest() {
        home->recents().recentsStore = {};  // the store on disk
        root = VelraShotsStorage::shared().rootFolderURL();
        fs::create_directories(root / "Deck");
    }
    fs::path folder() const { return files::appDataDir() / "Accounts" / kHomeAccount / "RecentSessions"; }
    // Waits for pending writes before reading, so a call right after a list is assigned sees that
    // save and not the file from before it.
    std::string stored() {
        RecentsModel::waitForRecentSessionsWrites();
        return readText(folder() / "sessions.json");
    }
    // Builds a session with a fresh id and real screenshot files. File names come from the title
    // and index, so two sessions of one title in a test would write over each other's files.
    Session session(const std::string& title, int screenshots) {
        Session s;
        s.id = Uuid::generate();
        s.ownerAccountID = kHomeAccount;
        s.title = title;
        s.date = 1796000000;
        s.previewImage = ImageSource::bitmap(Image::filled(20, 10, 0xFF445566));
        for (int i = 0; i < screenshots; ++i) {
            const fs::path file = root / "Deck" / (title + " " + std::to_string(i) + ".png");
            writeBytes(file, smallPNG());
            s.fullScreenScreenshots.push_back({Uuid::generate(), ImageSource::file(file, 8, 6), file, 1796000000.0 + i});
        }
        return s;
    }
    // The account is set before the load, which lists for whichever account is active, and the
    // load is finished here so that callers can assign or read the list at once.
    void signInAndLoad() {
        UserDefaults::standard().setString("velra.activeAccountID", kHomeAccount);
        home->recents().loadRecentSessions();
        home->recents().finishLoadingRecentSessions();
    }
    fs::path root;
};

TEST_F(RecentsStoreHomeTest, SignatureListsIdsAndCountsOnly) {
    Session a = session("A", 0), b = session("B", 0);
    // Fixed ids let the expected text be written out. These screenshots have no file, yet they
    // count: the signature says 2 where a stored record would leave them out.
    a.fullScreenScreenshots = {{*Uuid::parse("00000000-0000-4000-8000-0000000000AA"), {}, std::nullopt, 0},
                               {*Uuid::parse("00000000-0000-4000-8000-0000000000BB"), {}, std::nullopt, 0}};
    home->recents().recentSessions = {a, b};
    // Sessions are joined by a bar with none at the end, and one without screenshots still ends in
    // its colon, as in ":0:".
    const std::string expected = a.id.toString() + ":2:00000000-0000-4000-8000-0000000000AA,00000000-0000-4000-8000-0000000000BB|" +
                                 b.id.toString() + ":0:";
    EXPECT_EQ(home->recents().recentSessionsSignature(), expected);
    a.title = "Renamed";
    // The list holds copies, so the renamed session has to be assigned again before the signature
    // could show a difference.
    home->recents().recentSessions = {a, b};
    EXPECT_EQ(home->recents().recentSessionsSignature(), expected);
    home->recents().recentSessions = std::vector<Session>{};
    EXPECT_EQ(home->recents().recentSessionsSignature(), "");
}

TEST_F(RecentsStoreHomeTest, AccountRows) {
    struct Row {
        const char* name;
        std::optional<std::string> account;
        bool hasFolder;
    };
    const std::vector<Row> rows = {
        {"no account", std::nullopt, false},
        {"an id that is not a UUID", std::string("not-a-uuid"), false},
        {"a UUID, as stored", std::string("5f1c2b7a-9d3e-4c1b-8a6f-2e4d7b9c0a13"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row removes the key instead of storing an empty text, because the loaded
        // account is compared below with an absent value.
        if (row.account) UserDefaults::standard().setString("velra.activeAccountID", *row.account);
        else UserDefaults::standard().remove("velra.activeAccountID");
        // Seeded so that the empty list checked below is the load's doing and not just how the
        // home began.
        home->recents().recentSessions = {session("Left over", 1)};
        home->recents().loadRecentSessions();
        home->recents().finishLoadingRecentSessions();
        EXPECT_TRUE(home->recents().recentSessions.get().empty());
        // The id is noted as loaded even when it gives no folder, as with "not-a-uuid".
        EXPECT_EQ(home->recents().loadedRecentAccountID.get(), row.account);
        const auto folderURL = home->recents().recentSessionsFolderURL();
        EXPECT_EQ(folderURL.has_value(), row.hasFolder);
        if (folderURL) { EXPECT_EQ(*folderURL, files::appDataDir() / "Accounts" / *row.account / "RecentSessions"); }
    }

    // A list loaded for another account is neither listed nor saved.
    signInAndLoad();
    // The account changes with no load after it, so the loaded account is still the home account;
    // that mismatch is what keeps the next list out.
    UserDefaults::standard().setString("velra.activeAccountID", kOtherAccount);
    home->recents().recentSessions = {session("Theirs", 1)};
    EXPECT_TRUE(home->recents().accountRecentSessions().empty());
    // Without this wait a write still under way could create the folder after the check.
    RecentsModel::waitForRecentSessionsWrites();
    EXPECT_FALSE(fs::exists(files::appDataDir() / "Accounts" / kOtherAccount));
}

TEST_F(RecentsStoreHomeTest, EveryChangeOfTheSignatureSavesAndTheNextHomeLoadsIt) {
    signInAndLoad();
    Session withShots = session("Deck", 3);
    withShots.fullScreenScreenshots[1].fileURL.reset();  // its file could not be written
    home->recents().recentSessions = {withShots, session("Empty", 0)};
    auto records = RecentSessionsStore::decodeRecords(stored());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u) << "a session without screenshots is not stored";
    // The count is of the screenshots the record lists: one without a file is not among them.
    EXPECT_EQ((*records)[0].screenshotCount, 2);
    EXPECT_EQ((*records)[0].screenshots.size(), 2u);
    EXPECT_TRUE(fs::exists(folder() / (withShots.id.toString() + ".png")));

    // A title alone is no change; a new screenshot is.
    const std::string before = stored();
    auto list = home->recents().recentSessions.get();
    list[0].title = "Renamed";
    home->recents().recentSessions = list;
    EXPECT_EQ(stored(), before);
    // Borrows a screenshot with a new id and a real file from a throwaway session. The signature's
    // count goes from 3 to 4, the record's from 2 to 3.
    list[0].fullScreenScreenshots.push_back(session("More", 1).fullScreenScreenshots[0]);
    home->recents().recentSessions = list;
    EXPECT_EQ(RecentSessionsStore::decodeRecords(stored())->front().screenshots.size(), 3u);
    // A save keeps the record file it replaces, here the one with the old title and two
    // screenshots.
    EXPECT_EQ(readText(folder() / "sessions.previous.json"), before);

    // A new home for the account (the root view makes one per account) loads the list back.
    makeHome();
    home->recents().recentsStore = {};
    // Set to a session that does come back, so the check below shows that the load clears the
    // choice itself.
    home->recents().activeOptionRecentSessionID = withShots.id;
    home->recents().loadRecentSessions();
    home->recents().finishLoadingRecentSessions();
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    const Session& back = home->recents().recentSessions.get()[0];
    EXPECT_EQ(back.title, "Renamed") << "saved with the screenshot that followed";
    // Three of the four in memory: the one without a file was never recorded.
    EXPECT_EQ(back.fullScreenScreenshots.size(), 3u);
    EXPECT_EQ(back.previewImage.file(), folder() / (withShots.id.toString() + ".png"));
    EXPECT_FALSE(home->recents().activeOptionRecentSessionID.get());
    EXPECT_EQ(home->recents().accountRecentSessions().size(), 1u);
}

TEST_F(RecentsStoreHomeTest, APlaceholderPreviewIsNeverWrittenAsThePreviewFile) {
    signInAndLoad();
    Session s = session("Site", 1);
    s.isPreviewPlaceholder = true;
    home->recents().recentSessions = {s};
    // The flag holds back the picture alone; the session's record is written as usual.
    ASSERT_EQ(RecentSessionsStore::decodeRecords(stored())->size(), 1u);
    EXPECT_FALSE(fs::exists(folder() / (s.id.toString() + ".png")));

    // The next load shows the first screenshot, and the save after it writes that as the preview.
    makeHome();
    home->recents().recentsStore = {};
    home->recents().loadRecentSessions();
    home->recents().finishLoadingRecentSessions();
    // Nothing is assigned after the load, so the save awaited here is one the load brought about.
    RecentsModel::waitForRecentSessionsWrites();
    // Equal contents mean the preview is the screenshot file byte for byte.
    EXPECT_EQ(readText(folder() / (s.id.toString() + ".png")), readText(*s.fullScreenScreenshots[0].fileURL));
}

TEST_F(RecentsStoreHomeTest, AWebsiteStartedBeforeItsPictureStoresThePictureOnceItArrives) {
    const Url site = *Url::parse("https://late-picture.example/");
    std::function<void(ImageRef, const Url&)> social;
    home->makePresentationSurface = [](const auto&) { return std::make_shared<HeadlessSurface>(); };
    // Keeps the callback instead of answering, so the test decides when the picture arrives.
    home->sourceCalls.loadURLPreview = [&](const Url&, auto onSocial, auto) { social = std::move(onSocial); };
    completeSetUp();
    signInAndLoad();
    home->acceptWebsiteURL(site);
    home->options().isImagePageTransitioning = false;
    home->startPresentation();
    ASSERT_TRUE(home->recents().activeDraftRecentSession.get());

    // A first screenshot makes the draft a stored session while the dark stand-in still shows.
    const Uuid id = home->recents().activeDraftRecentSession.get()->id;
    // The draft is there to take it: no copy from the start of tracking is needed.
    home->capture().deliverDetectedScreenshot({id, SystemScreenshotSessionTracker::CaptureType::display, 1796000000, true,
                                               Image::filled(40, 30, 0xFF336699)},
                                              std::nullopt);
    // Pushes the delivery through now, so the draft has its screenshot before the store is read.
    home->capture().flushPendingScreenshotDeliveries();
    ASSERT_EQ(RecentSessionsStore::decodeRecords(stored())->size(), 1u);
    const fs::path preview = folder() / (id.toString() + ".png");
    EXPECT_FALSE(fs::exists(preview)) << "the stand-in is not the session's picture";

    ASSERT_TRUE(social);
    // A new picture changes neither ids nor counts, so the signature stays the same and the
    // preview has to be written without its help.
    social(Image::filled(60, 20, 0xFFCC8800), site);
    RecentsModel::waitForRecentSessionsWrites();
    ASSERT_TRUE(fs::exists(preview));
    const ImageRef written = codec::decodeFile(preview);
    ASSERT_TRUE(written);
    // Compares shapes, so a scaled copy passes too: 60 × 20 gives 1200 on both sides, while the 40
    // × 30 screenshot would give 800 against 1800.
    EXPECT_EQ(written->pixelWidth() * 20, written->pixelHeight() * 60) << "the social picture, not the screenshot";

    // And the next home shows it.
    makeHome();
    home->recents().recentsStore = {};
    home->recents().loadRecentSessions();
    home->recents().finishLoadingRecentSessions();
    ASSERT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(home->recents().recentSessions.get()[0].previewImage.file(), preview);
}

TEST_F(RecentsStoreHomeTest, QuittingSavesAndWaitsForTheWrite) {
    signInAndLoad();
    home->recents().recentsStore.saveRecentSessions = [] {};  // the watch saves nothing
    home->recents().recentSessions = {session("Deck", 1)};
    // The real store returns after the list was assigned, so the save checked below comes from the
    // quit.
    home->recents().recentsStore = {};
    home->handleWillTerminate();
    // Reads the file directly, since stored() would do the waiting itself and hide a quit that
    // returned too early.
    EXPECT_EQ(RecentSessionsStore::decodeRecords(readText(folder() / "sessions.json"))->size(), 1u);
}

}  // namespace
}  // namespace velra::testing
