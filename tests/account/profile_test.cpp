// The profile's members of the home, headless: the nickname editor's decisions, the confirmation
// overlay on the virtual clock, the image import with a fake chooser, the allow actions, the
// browsing data row's clearing and the version and links.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "account/AccountRecords.h"
#include "account/NicknameEditorOverlay.h"
#include "account/ProfileDangerConfirmationModel.h"
#include "account/ProfileDangerConfirmationOverlay.h"
#include "account/ProfileBadgeImages.h"
#include "account/ProfileImageImport.h"
#include "account/VelraBrowsingDataSelection.h"
#include "capture/PermissionSetup.h"
#include "core/Files.h"
#include "core/Image.h"
#include "core/Url.h"
#include "home/home_harness.h"
#include "support/ImageFixtures.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "updates/AppFooter.h"
#include "web/ExternalURLOpener.h"
#include "web/FakeHttpClient.h"

namespace velra::testing {
namespace {

namespace fs = std::filesystem;

// The draft is trimmed before it is compared, and the comparison respects case. "  Ada \n" trims
// to the current "Ada" and cannot be saved, while "ada" counts as a change. A draft that trims to
// nothing is refused even where the current name is "Ada".
TEST(NicknameEditor, SavesOnlyAChangedNonBlankDraft) {
    struct Case {
        const char* draft;
        const char* current;
        bool canSave;
    };
    const Case cases[] = {{"Ada", "Ada", false},   {"  Ada \n", "Ada", false}, {"   ", "Ada", false},
                          {"", "", false},         {"Ada Lovelace", "Ada", true}, {" Grace ", "Ada", true},
                          {"ada", "Ada", true}};
    for (const auto& c : cases) EXPECT_EQ(NicknameEditorModel::canSave(c.draft, c.current), c.canSave) << c.draft;
}

// Drives the model with no view around it. Members are built in the order they are declared, so
// the clock and its scheduler are in place before the model, and they outlive it on the way down.
// Applying a name only records it, so `current` stays "Ada" for the whole test.
class NicknameModelTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    Observable<bool> presented{false};
    std::string current = "Ada";
    std::vector<std::string> applied;
    NicknameEditorModel model{presented, [this] { return current; },
                              [this](const std::string& name) { applied.push_back(name); }};
};

TEST_F(NicknameModelTest, OpensFromTheCurrentNicknameFocusesNextTurnAndAppliesTrimmed) {
    model.draftNickname = "left over";
    // The test reports the change itself while `presented` is still false. Opening replaces the
    // leftover draft at once, but focus waits for the next main turn, hence the check on both
    // sides of runDue.
    model.presentationChanged(true);
    EXPECT_EQ(model.draftNickname.get(), "Ada");
    EXPECT_FALSE(model.isFieldFocused.get());
    clock.runDue();
    EXPECT_TRUE(model.isFieldFocused.get());
    EXPECT_TRUE(model.isSheetVisible());

    model.save();  // unchanged: nothing happens
    EXPECT_TRUE(applied.empty());
    model.draftNickname = "  Ada Lovelace ";
    // Raised by hand because the fixture starts it at false. Without this the later check that
    // saving lowers it would pass even if save() never touched it.
    presented = true;
    model.save();
    EXPECT_EQ(applied, std::vector<std::string>{"Ada Lovelace"});
    EXPECT_FALSE(presented.get());
    EXPECT_FALSE(model.isFieldFocused.get());
}

TEST_F(NicknameModelTest, CloseDropsTheDraftAndTheHiddenSheetLiesBelowTheWindow) {
    presented = true;
    model.presentationChanged(true);
    clock.runDue();
    model.draftNickname = "Grace";
    model.close();
    // close() lowers `presented`, and the test then passes that change on to the model, as it did
    // for the opening. Only after both steps are the hit testing and the offset of the hidden
    // sheet checked.
    model.presentationChanged(false);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(presented.get());
    EXPECT_FALSE(model.takesHits());
    EXPECT_EQ(model.sheetOffset(48), 324);
}

// The model works through main-thread turns and delays, so each test moves the virtual clock:
// runDue() for the show turn, advance() for the slide.
class DangerOverlayTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    ProfileDangerConfirmationModel model;
};

TEST_F(DangerOverlayTest, ShowsNextTurnAndRetiresAfterTheSlide) {
    model.followAction(ProfileDangerAction::logOut, 236);
    EXPECT_EQ(model.displayed(), ProfileDangerAction::logOut);
    EXPECT_FALSE(model.isSheetVisible());
    clock.runDue();
    EXPECT_TRUE(model.isSheetVisible());
    // The log out sheet has a fixed height. It is 322 here with a list height of 236, and still
    // 322 in the list height test below after 104 is reported.
    EXPECT_EQ(model.sheetHeight(), 322);

    model.followAction(std::nullopt, 236);
    EXPECT_FALSE(model.isSheetVisible());
    // Two steps bracket the retirement: 0.83 s after the action is cleared it is still displayed,
    // and at 0.85 s it is gone. A change to the slide's duration has to move both numbers.
    clock.advance(0.83);
    EXPECT_EQ(model.displayed(), ProfileDangerAction::logOut);  // kept while it slides away
    clock.advance(0.02);
    EXPECT_FALSE(model.displayed());
}

TEST_F(DangerOverlayTest, ReopeningWhileLeavingStartsANewPresentation) {
    model.followAction(ProfileDangerAction::deleteAccount, 236);
    clock.runDue();
    model.followAction(std::nullopt, 236);
    clock.advance(0.5);
    // Read while the sheet is leaving, so the check below counts just the reopening. The same
    // action is asked for again, which must still count as a new presentation.
    const auto before = model.presentationCount();
    model.followAction(ProfileDangerAction::deleteAccount, 236);
    clock.runDue();
    EXPECT_EQ(model.presentationCount(), before + 1);
    // The first departure was 0.5 s old at the reopening, so its retirement would fall due about
    // 0.35 s later. Advancing a full second passes that point and shows that the old retirement no
    // longer clears the reopened sheet.
    clock.advance(1);
    EXPECT_TRUE(model.isSheetVisible());
    EXPECT_EQ(model.displayed(), ProfileDangerAction::deleteAccount);
}

TEST_F(DangerOverlayTest, AHostThatClearsBeforeTheShowTurnLeavesTheSheetLowered) {
    model.followAction(ProfileDangerAction::clearBrowsingData, 157);
    EXPECT_EQ(model.sheetHeight(), 361);
    // Cleared before runDue(), so the show turn is still pending when the action goes away. That
    // turn must not raise a sheet whose action is gone, yet the displayed action still retires
    // after the usual delay.
    model.followAction(std::nullopt, 157);
    clock.runDue();
    EXPECT_FALSE(model.isSheetVisible());
    clock.advance(0.85);
    EXPECT_FALSE(model.displayed());
}

TEST_F(DangerOverlayTest, TheClearingSheetFollowsTheListHeight) {
    model.followAction(ProfileDangerAction::clearBrowsingData, 104);
    // The clearing sheet is 204 taller than its list: 157 gives 361 in the test above, and 210
    // gives 414 here. The height follows at once, with no turn of the clock needed.
    model.listHeightChanged(210);
    EXPECT_EQ(model.displayedListHeight(), 210);
    EXPECT_EQ(model.sheetHeight(), 414);
    // Switches straight from one action to another without clearing in between. From then on a
    // reported list height must leave the sheet alone; with the clearing rule, 104 would have
    // given 308.
    model.followAction(ProfileDangerAction::logOut, 236);
    model.listHeightChanged(104);
    EXPECT_EQ(model.sheetHeight(), 322);
}

TEST(DangerSheet, SliderWordsPerAction) {
    struct Case {
        ProfileDangerAction action;
        const char* caption;
        const char* asset;
        const char* fallback;
    };
    const Case cases[] = {
        {ProfileDangerAction::logOut, "Slide to Log out", "profile-log-out-icon", "rectangle.portrait.and.arrow.right"},
        {ProfileDangerAction::deleteAccount, "Slide to Delete", "delete-screenshot-icon", "trash"},
        {ProfileDangerAction::clearBrowsingData, "Slide to Clear", "delete-screenshot-icon", "trash"},
    };
    for (const auto& c : cases) {
        const auto labels = ProfileDangerConfirmationModel::sliderLabels(c.action);
        // The labels are C strings, so they are compared by content. EXPECT_EQ would compare the
        // pointers instead.
        EXPECT_STREQ(labels.caption, c.caption);
        EXPECT_STREQ(labels.iconAsset, c.asset);
        EXPECT_STREQ(labels.iconFallback, c.fallback);
    }
}

TEST(DangerSheet, AccountCardNamesTheUserOrVelraUser) {
    EXPECT_EQ(ProfileDangerConfirmationSheet::accountName("  Ada Lovelace \n"), "Ada Lovelace");
    // A name of nothing but white space counts as missing. The match is exact, and this fallback
    // has a small "u", unlike the "Velra User" of the nickname row.
    EXPECT_EQ(ProfileDangerConfirmationSheet::accountName(" \n "), "Velra user");
    EXPECT_EQ(ProfileDangerConfirmationSheet::message(ProfileDangerAction::logOut).find("Mac"), std::string::npos);
    // Only the prefix is fixed here, which leaves the wording of the date after it free.
    EXPECT_TRUE(ProfileDangerConfirmationSheet::memberSinceText(0).starts_with("User since "));
}

// ---- The home's members ----

class ProfileHomeTest : public HomeTest {
protected:
    // Replaces what would need a screen or the real profile folder. The chooser answers inside the
    // call with whatever `chosen` holds at that moment, alerts are collected instead of shown, and
    // the images go to a folder under the test home.
    ProfileHomeTest() {
        home->profile().profileImageCalls.chooseFile = [this](auto done) { done(chosen); };
        home->profile().profileImageCalls.showAlert = [this](const ProfileModel::ProfileAlert& a) { alerts.push_back(a); };
        home->profile().profileImageCalls.profileFolder = [this] { return profileFolder; };
    }

    // Runs one import to its end: the choice is answered at once, then the main loop is pumped
    // until the importing flag drops. An ASSERT that fails here leaves only this helper, so the
    // calling test goes on to its own checks.
    void choose(const fs::path& file) {
        chosen = file;
        home->profile().chooseProfileImage();
        ASSERT_TRUE(pumpUntil([this] { return !home->profile().isImportingProfileImage.get(); }, &clock, 30));
    }
    fs::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path file = testHome() / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
    fs::path writePNG(const std::string& name, int w, int h) {
        const fs::path file = testHome() / name;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(codec::writePNG(*Image::filled(w, h, 0xFF3366CC), file));
        return file;
    }
    std::vector<fs::path> profileFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. Tests can therefore ask for "no files" even when no import ever created the
        // folder.
        for (const auto& e : fs::directory_iterator(profileFolder, ec)) out.push_back(e.path());
        return out;
    }

    // Empty stands for a cancelled chooser.
    std::optional<fs::path> chosen;
    std::vector<ProfileModel::ProfileAlert> alerts;
    fs::path profileFolder = testHome() / "ProfileImages";
};

TEST_F(ProfileHomeTest, ASquareImageIsWrittenAsPNGAndPublishedAndRemembered) {
    signIn();
    choose(writePNG("square.png", 512, 512));
    ASSERT_TRUE(alerts.empty());
    const auto files = profileFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("profile-"));
    EXPECT_EQ(files[0].extension(), ".png");
    auto written = codec::decodeFile(files[0]);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), 512);
    EXPECT_EQ(written->pixelHeight(), 512);
    // The same file is kept in two forms: published as a file URL, but remembered as a plain path
    // under a key that ends in the account's ID. Code that reads one must not expect the other.
    EXPECT_EQ(sequence.profileImageURL.get(), Url::fromFilePath(files[0].string()).string());
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.profileImageOverride." + kHomeAccount), files[0].string());

    // A second choice leaves both files; the newer one is used.
    choose(writePNG("square2.png", 64, 64));
    EXPECT_EQ(profileFiles().size(), 2u);
    EXPECT_NE(sequence.profileImageURL.get(), Url::fromFilePath(files[0].string()).string());
}

TEST_F(ProfileHomeTest, RefusalsShowTheirAlertsAndChangeNothing) {
    auto tiny = Image::filled(2, 2, 0xFF000000);
    auto png = codec::encodePNG(*tiny);
    ASSERT_TRUE(png);
    struct Case {
        fs::path file;
        const char* message;
    };
    // Each refusal sits just past its limit or far beyond it: 512 × 511 is one pixel short of
    // square, and 4097 is one over the 4096 allowed. The two oversized files claim square
    // dimensions, so the shape check cannot be what refuses them.
    const Case cases[] = {
        {writePNG("wide.png", 512, 511), "Choose a square image"},
        // Its header claims 30000²; decoding it would fail, so the alert proves only the header was read.
        {writeFile("huge.png", pngClaiming(*png, 30000, 30000)), "Choose a smaller image"},
        {writeFile("over.png", pngClaiming(*png, 4097, 4097)), "Choose a smaller image"},
    };
    for (const auto& c : cases) {
        // Emptied per case so that exactly one alert belongs to each file. The last case's alert
        // survives the loop, and its longer text is checked afterwards.
        alerts.clear();
        choose(c.file);
        ASSERT_EQ(alerts.size(), 1u) << c.file;
        EXPECT_EQ(alerts[0].message, c.message);
        EXPECT_EQ(alerts[0].style, ProfileModel::ProfileAlert::Style::informational);
    }
    EXPECT_EQ(alerts[0].informativeText, "The profile image can be at most 4096 \u00d7 4096 pixels.");
    EXPECT_TRUE(profileFiles().empty());
    EXPECT_FALSE(sequence.profileImageURL.get());
}

TEST_F(ProfileHomeTest, AFileWhereTheFolderBelongsCannotBeSaved) {
    // A regular file now holds the folder's name, so nothing can be written inside it. The picture
    // itself is small and square, which leaves saving as the step that fails, and that alert is a
    // warning rather than informational.
    std::ofstream(profileFolder) << "not a folder";
    choose(writePNG("square.png", 32, 32));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Profile image could not be saved");
    EXPECT_EQ(alerts[0].informativeText, "Please choose the image again.");
    EXPECT_EQ(alerts[0].style, ProfileModel::ProfileAlert::Style::warning);
    EXPECT_FALSE(sequence.profileImageURL.get());
}

TEST_F(ProfileHomeTest, NotAnImageOrCancelledSaysNothing) {
    // The name promises a PNG but the five bytes are no picture. Unlike a picture of the wrong
    // shape or size, this ends without an alert.
    choose(writeFile("notes.png", {'h', 'e', 'l', 'l', 'o'}));
    chosen = std::nullopt;
    // Called directly because choose() would set a file again. The fake chooser answers the
    // cancellation within the call, so there is nothing to wait for.
    home->profile().chooseProfileImage();
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(sequence.profileImageURL.get());
}

// A FIFO or a picture padded past the size limit is never read: nothing is saved or said, and the
// next image still imports.
TEST_F(ProfileHomeTest, AFileThatIsNoRegularFileOrTooLargeIsNotRead) {
    signIn();
    const fs::path pipe = testHome() / "pipe.png";
    // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here.
    // An import that tried it would keep the importing flag up and fail the wait in choose().
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path padded = writePNG("padded.png", 64, 64);
    // Lengthens a valid PNG with zero bytes to one byte over the limit. The picture at its start
    // is intact and square, so the file's size is the reason it is turned away.
    ASSERT_EQ(::truncate(padded.c_str(), static_cast<off_t>(codec::kMaxImageFileBytes + 1)), 0);
    for (const auto& file : {pipe, padded}) {
        choose(file);
        EXPECT_TRUE(alerts.empty()) << file;
        EXPECT_TRUE(profileFiles().empty()) << file;
    }
    EXPECT_FALSE(sequence.profileImageURL.get());
    choose(writePNG("square.png", 48, 48));
    EXPECT_EQ(profileFiles().size(), 1u);
}

TEST_F(ProfileHomeTest, WithoutAnAccountTheImageShowsButIsNotRemembered) {
    // The remembered path is stored per account, so without an active one there is no key to
    // write. The published URL does not depend on it and is still set.
    UserDefaults::standard().remove("velra.activeAccountID");
    choose(writePNG("square.png", 16, 16));
    EXPECT_TRUE(sequence.profileImageURL.get());
    EXPECT_FALSE(UserDefaults::standard().stringValue("velra.profileImageOverride." + kHomeAccount));
}

// The allow actions, with the permission calls recorded.
class AllowActionTest : public ProfileHomeTest {
protected:
    AllowActionTest() {
        // Filled by position, so the order must match the struct's members; some of these take and
        // return the same types, and swapping them could still compile. Each records its name in
        // `calls`, except the last, which only answers. The "refresh" and "poll" entries in the
        // expected lists are not recorded here but by the home's harness.
        home->profile().permissionCalls = {
            [this](PermissionSetupKind) { calls.push_back("preflight"); return preflight; },
            [this](PermissionSetupKind) { calls.push_back("request"); return requestAnswer; },
            [this] { calls.push_back("arm"); },
            [this] { calls.push_back("removeMarker"); },
            [this](PermissionSetupKind kind) {
                calls.push_back(std::string("pane ") + privacySettingsAnchor(kind));
                return false;
            },
            [this](PermissionSetupKind) { return relaunches; },
        };
    }
    bool preflight = false;
    bool requestAnswer = false;
    bool relaunches = true;
};

TEST_F(AllowActionTest, EachStateAsksWhatItMust) {
    struct Case {
        bool granted, preflight, request;
        std::vector<std::string> calls;
    };
    // The lists grow with what is still unknown. A granted permission only opens the pane; one
    // that the preflight finds is refreshed first; otherwise a request is made, with "arm" before
    // it. An accepted request adds "removeMarker" after the poll, while a refused one leaves that
    // out.
    const Case cases[] = {
        {true, false, false, {"pane Privacy_ScreenCapture"}},
        {false, true, false, {"preflight", "refresh", "pane Privacy_ScreenCapture"}},
        {false, false, false, {"preflight", "arm", "request", "refresh", "poll", "pane Privacy_ScreenCapture"}},
        {false, false, true,
         {"preflight", "arm", "request", "refresh", "poll", "removeMarker", "pane Privacy_ScreenCapture"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.granted << c.preflight << c.request);
        setPermissions(c.granted, false);
        screenGranted = c.granted;
        preflight = c.preflight;
        requestAnswer = c.request;
        // Emptied after the set-up, so only calls made by the allow action itself are compared, in
        // their exact order.
        calls.clear();
        home->profile().allowScreenRecording();
        EXPECT_EQ(calls, c.calls) << c.granted << c.preflight << c.request;
    }
}

TEST_F(AllowActionTest, ARefusedRequestArmsTheWatcherOnlyWhereARestartIsHowItTakesEffect) {
    // Matches the refused case in the table above apart from this answer, and the only difference
    // in the expected calls is the absent "arm".
    relaunches = false;
    setPermissions(false, false);
    home->profile().allowScreenRecording();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"preflight", "request", "refresh", "poll", "pane Privacy_ScreenCapture"}));
}

TEST_F(AllowActionTest, APermissionStillMissingIsExplained) {
    setPermissions(true, false);
    home->profile().allowInputMonitoring();
    EXPECT_EQ(calls.back(), "pane Privacy_ListenEvent");
    EXPECT_EQ(home->sourceToastMessage, missingPermissionExplanation(PermissionSetupKind::inputMonitoring));

    // Granted outside the application: the refresh moves the switch and nothing is explained.
    home->sourceToastPhase = std::nullopt;
    // The first half left its explanation here. It has to go, or the final check for an empty
    // message would see the old text.
    home->sourceToastMessage.clear();
    preflight = true;
    inputGranted = true;
    home->profile().allowInputMonitoring();
    EXPECT_TRUE(tracker.inputMonitoringGranted.get());
    EXPECT_TRUE(home->sourceToastMessage.empty());
}

// The browsing data row's flow over a store whose answers come at once.
class InstantStore : public WebsiteDataStore {
public:
    void fetchRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) override {
        ++fetches;
        std::vector<WebsiteDataRecord> records;
        for (const auto& n : names) records.push_back({n, nullptr});
        completion(records);
    }
    // Erases by display name first and then answers with `removes`. Setting that to false changes
    // only the answer: the names are gone from the store even when it reports failure.
    void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void(bool)> completion) override {
        for (const auto& r : records) std::erase(names, r.displayName);
        completion(removes);
    }
    std::vector<std::string> names;
    bool removes = true;
    int fetches = 0;
};

class BrowsingDataRowTest : public ProfileHomeTest {
protected:
    BrowsingDataRowTest() {
        // Member initializers run before the constructor body, so the store already exists here
        // although it is declared further down. The test and the selection share it, which lets a
        // test change the names or the answer later.
        home->profile().setBrowsingDataSelection(std::make_shared<VelraBrowsingDataSelection>(store, UserDefaults::standard()));
    }
    std::shared_ptr<InstantStore> store = std::make_shared<InstantStore>();
};

TEST_F(BrowsingDataRowTest, ClearingRunsAfterConfirmationAndEndsWithAToast) {
    store->names = {"a.com", "b.com", "c.com"};
    home->profile().openBrowsingDataConfirmation();  // nothing listed yet
    EXPECT_FALSE(home->profile().isShowingBrowsingDataConfirmation.get());
    home->isShowingProfilePage = true;
    home->profile().reloadBrowsingDataForProfilePage();
    EXPECT_EQ(home->profile().browsingDataListHeight(), 210);
    home->profile().openBrowsingDataConfirmation();
    EXPECT_TRUE(home->profile().isShowingBrowsingDataConfirmation.get());
    // Counts over everything so far: the refused opening, the reload and the opening that
    // succeeded. An added or dropped fetch in that flow shows up here.
    EXPECT_EQ(store->fetches, 2);

    auto& selection = home->profile().browsingDataSelection();
    // Listed sites start out selected, so taking out b.com leaves a.com and c.com. Those two are
    // removed from the store and make up the "2 websites" of the toast.
    selection.setSelected("b.com", false);
    home->profile().confirmBrowsingDataClearing(ProfileDangerAction::logOut);  // not this host's action
    EXPECT_TRUE(home->profile().isShowingBrowsingDataConfirmation.get());
    home->profile().confirmBrowsingDataClearing(ProfileDangerAction::clearBrowsingData);
    EXPECT_FALSE(home->profile().isShowingBrowsingDataConfirmation.get());
    EXPECT_TRUE(home->profile().isClearingBrowsingData.get());
    EXPECT_EQ(store->names, std::vector<std::string>{"b.com"});
    // The store has already answered, yet the row stays busy until the sheet has had time to slide
    // away, between 0.83 and 0.85 s. Only then does the toast appear.
    clock.advance(0.83);
    EXPECT_TRUE(home->profile().isClearingBrowsingData.get());
    clock.advance(0.02);
    EXPECT_FALSE(home->profile().isClearingBrowsingData.get());
    EXPECT_EQ(home->sourceToastMessage, "Browsing data cleared for 2 websites");
    EXPECT_TRUE(home->sourceToastIsSuccess);
    EXPECT_EQ(ProfileModel::browsingDataClearedMessage(1), "Browsing data cleared for 1 website");
}

TEST_F(BrowsingDataRowTest, AConfirmationWithNothingSelectedStaysOpen) {
    store->names = {"a.com"};
    home->isShowingProfilePage = true;
    home->profile().reloadBrowsingDataForProfilePage();
    home->profile().openBrowsingDataConfirmation();
    home->profile().browsingDataSelection().setSelected("a.com", false);
    // With the only entry deselected, confirming does nothing: the sheet stays up and no clearing
    // begins.
    home->profile().confirmBrowsingDataClearing(ProfileDangerAction::clearBrowsingData);
    EXPECT_TRUE(home->profile().isShowingBrowsingDataConfirmation.get());
    EXPECT_FALSE(home->profile().isClearingBrowsingData.get());
}

TEST_F(BrowsingDataRowTest, AFailedRemovalSaysSoInsteadOfSuccess) {
    store->names = {"a.com"};
    store->removes = false;
    home->isShowingProfilePage = true;
    home->profile().reloadBrowsingDataForProfilePage();
    home->profile().openBrowsingDataConfirmation();
    home->profile().confirmBrowsingDataClearing(ProfileDangerAction::clearBrowsingData);
    clock.advance(0.9);
    EXPECT_EQ(home->sourceToastMessage, ProfileModel::browsingDataClearFailedMessage);
    EXPECT_FALSE(home->sourceToastIsSuccess);
    // The fake store has dropped its name by now, so a fresh fetch would come back empty. The one
    // entry left is what the selection kept after the failure.
    EXPECT_EQ(home->profile().browsingDataSelection().entries.get().size(), 1u);
}

TEST_F(ProfileHomeTest, NicknameRowDangerButtonsAndLinks) {
    sequence.userName = "";
    EXPECT_EQ(home->profile().profileNicknameText(), "Velra User");
    // Only the first word is shown: the leading spaces are skipped and everything from the next
    // space on is dropped.
    sequence.userName = "  Ada  Lovelace ";
    EXPECT_EQ(home->profile().profileNicknameText(), "Ada");
    // Gives a field the focus so that opening the editor has something to take away.
    home->options().focusedInput = HomeInputField::websiteURL;
    home->profile().openNicknameEditor();
    EXPECT_FALSE(home->options().focusedInput.get());
    EXPECT_TRUE(isShowingNicknameEditor.get());
    home->profile().requestProfileDangerAction(ProfileDangerAction::logOut);
    EXPECT_EQ(pendingProfileDangerAction.get(), ProfileDangerAction::logOut);

    EXPECT_EQ(AppFooter::versionText(), "V" + ProfileModel::appShortVersion());
    std::vector<std::string> opened;
    setExternalURLOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
    home->profile().openChangelog();
    home->profile().openDocumentation();
    // The opener holds a reference to the local `opened`, so it must be removed before the test
    // returns. It comes before the ASSERT because a failure there returns at once and would skip
    // it.
    setExternalURLOpenerForTesting(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].ends_with("/docs/changelog")) << opened[0];
    EXPECT_TRUE(opened[1].ends_with("/docs")) << opened[1];
}

TEST(ProfileBadgeImages, ReadsOnlyRegularFilesAndFetchesOnlyAllowedPictures) {
    const fs::path picture = testHome() / "badge.png";
    ASSERT_TRUE(codec::writePNG(*Image::filled(8, 8, 0xFF112233), picture));
    auto image = ProfileBadgeImages::fileImage(Url::fromFilePath(picture.string()).string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 8);
    EXPECT_FALSE(ProfileBadgeImages::fileImage(Url::fromFilePath((testHome() / "gone.png").string()).string()));
    const fs::path fifo = testHome() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ProfileBadgeImages::fileImage(Url::fromFilePath(fifo.string()).string())) << "never opened";

    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    FakeHttpClient client;
    int refused = 0;
    // None of these uses https. Each must answer with no image, and the count of three also shows
    // that no callback was dropped.
    for (const char* address : {"http://example.com/a.png", "ftp://example.com/a.png", "file:///etc/passwd"})
        ProfileBadgeImages::fetch(address, client, [&](ImageRef i) { refused += i ? 0 : 1; });
    clock.runDue();
    EXPECT_EQ(refused, 3);
    EXPECT_TRUE(client.requests.empty()) << "nothing is sent for a refused address";

    ImageRef fetched;
    bool answered = false;
    ProfileBadgeImages::fetch("https://avatars.example.com/me.png", client, [&](ImageRef i) {
        fetched = i;
        answered = true;
    });
    ASSERT_EQ(client.requests.size(), 1u);
    // The size limit travels with the request, so an oversized body is refused during the transfer
    // instead of being cut short and handed over.
    EXPECT_EQ(client.requests[0].maxBodyBytes, ProfileBadgeImages::kMaxBytes);
    EXPECT_EQ(client.requests[0].overflow, HttpRequest::Overflow::refuse);
    // The test plays the server and finishes the request by hand. The image arrives later, so the
    // loop is pumped until the callback has run; 4 × 6 makes the height distinct from the width.
    client.completions[0](FakeHttpClient::answer(200, *codec::encodePNG(*Image::filled(4, 6, 0xFF445566))));
    ASSERT_TRUE(pumpUntil([&] { return answered; }, &clock));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->pixelHeight(), 6);

    // A picture whose header claims more than the fetch limit allows is never decoded.
    answered = false;
    ProfileBadgeImages::fetch("https://avatars.example.com/huge.png", client, [&](ImageRef i) {
        fetched = i;
        answered = true;
    });
    auto tiny = codec::encodePNG(*Image::filled(2, 2, 0xFF000000));
    // The second request has the second completion. `fetched` still holds the 4 × 6 image at this
    // point, so finding it empty afterwards proves that the callback delivered no picture.
    client.completions[1](FakeHttpClient::answer(200, pngClaiming(*tiny, 30000, 30000)));
    ASSERT_TRUE(pumpUntil([&] { return answered; }, &clock));
    EXPECT_FALSE(fetched);
}

}  // namespace
}  // namespace velra::testing
