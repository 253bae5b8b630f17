// Where a detected screenshot goes: the session it belongs to, its file, the recents list and the
// home toast, for each row of the delivery's decision table.

#include <gtest/gtest.h>

#include <future>

#include "capture/capture_fakes.h"
#include "capture/delivery_harness.h"
#include "core/BackgroundWork.h"
#include "core/Files.h"
#include "home/HomeSourceOptionsModel.h"
#include "presentation/PresentationSessionController.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace fs = std::filesystem;

namespace {
// Each name is the session's title, an en dash (U+2013), the word "Screenshot" and a number
// counting from 1. The tests give their sessions the title "Quarterly review" so that the files in
// the folder can be compared with these names in the order they were filed.
const std::string kShot1 = "Quarterly review \u2013 Screenshot 1.png";
const std::string kShot2 = "Quarterly review \u2013 Screenshot 2.png";
const std::string kShot3 = "Quarterly review \u2013 Screenshot 3.png";
}  // namespace

// Each start of tracking is recorded in begins, so the test reads back what the home handed over.
// The display provider and the cursor option are set before startPresenting, because they are read
// when tracking starts and a later change would not show in begins[0].
TEST_F(DeliveryTest, StartHandsTheTrackerTheSessionDisplayAndCursorOption) {
    signIn();
    home->capture().presentationDisplayID = [] { return std::optional<std::uint32_t>(7); };
    home->options().isShowCursorEnabled = true;
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].sessionID, draft.id);
    EXPECT_EQ(begins[0].displayID, 7u);
    EXPECT_TRUE(begins[0].showsCursor);

    // Without a display number the tracker is given none.
    home->capture().presentationDisplayID = nullptr;
    // Starting again for the same session adds another entry to begins, so back() is the one made
    // without a provider while begins[0] still holds display 7.
    home->capture().startCaptureTracking();
    EXPECT_EQ(begins.back().displayID, std::nullopt);
}

// With neither a draft nor an opened session there is no ID to track under. The start must leave
// exactly one error in the log and must not reach the tracker at all, which the empty begins
// shows.
TEST_F(DeliveryTest, StartWithoutASessionLogsAndDoesNotTrack) {
    home->capture().startCaptureTracking();
    EXPECT_TRUE(begins.empty());
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Presentation capture tracking has no active session ID"});
    EXPECT_EQ(logs[0].level, LogLevel::Error);
}

// Follows a draft into the recents list. The writer holds its jobs until finishWrites, so the
// state between detection and written file can be checked: the draft moves to the front of the
// list only with its first filed full-screen shot, and a second shot joins the same entry instead
// of adding another.
TEST_F(DeliveryTest, FirstFullScreenShotPromotesTheDraftAndLaterOnesAppend) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    Session older = makeSession("Older");
    home->recents().recentSessions = std::vector<Session>{older};
    startPresenting(draft);

    detect(CaptureType::display);
    EXPECT_EQ(recents().size(), 1u) << "nothing listed before the PNG is written";
    finishWrites();

    ASSERT_EQ(recents().size(), 2u);
    EXPECT_EQ(recents()[0].id, draft.id);
    EXPECT_EQ(recents()[1].id, older.id);
    // Promotion empties the draft slot, so the session is held in one place only and later shots
    // are added to the listed copy.
    EXPECT_FALSE(home->recents().activeDraftRecentSession.get());
    ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 1u);
    const auto& shot = recents()[0].fullScreenScreenshots[0];
    EXPECT_EQ(shot.fileURL, *draft.shotsFolderURL / kShot1);
    EXPECT_EQ(shot.capturedAt, 1'750'000'000.5);
    EXPECT_FALSE(shot.id.isNil());
    // Written, it is held by its file alone.
    EXPECT_FALSE(shot.image.image());
    EXPECT_EQ(shot.image.file(), shot.fileURL);
    // The size is still known after the bitmap has been let go, so it can be read without decoding
    // the file.
    EXPECT_EQ(shot.image.pixelWidth(), 64);
    auto decoded = codec::decodeFile(*shot.fileURL);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelAt(10, 10), 0xFF336699u);

    EXPECT_EQ(logMessages(), (std::vector<std::string>{
                                 "Screenshot delivery: session present=true; restorable=true; image present=true",
                                 "Screenshot retained: file saved=true",
                             }));
    EXPECT_EQ(logs[0].level, LogLevel::Notice);

    // The session is now found in the list rather than in the draft slot. Screenshot 1 is on disk,
    // so this one becomes number 2 and the list stays at two sessions.
    detectAndFile(CaptureType::display);
    ASSERT_EQ(recents().size(), 2u);
    ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(recents()[0].fullScreenScreenshots[1].fileURL, *draft.shotsFolderURL / kShot2);
    EXPECT_NE(recents()[0].fullScreenScreenshots[0].id, recents()[0].fullScreenScreenshots[1].id);
    EXPECT_FALSE(home->sourceToastPhase.get());
}

// Filing and listing are separate decisions: selections and windows get a file and a number in the
// session folder, but they neither appear among its screenshots nor promote the draft.
TEST_F(DeliveryTest, SelectionAndWindowCapturesAreFiledButNotListed) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    // A file that is already there takes number 1, so the selection becomes Screenshot 2 and the
    // window Screenshot 3. Numbering goes by what the folder holds, not by what the session lists.
    files::writeAtomically(*draft.shotsFolderURL / kShot1, std::string_view("earlier"));
    startPresenting(draft);

    detectAndFile(CaptureType::selection);
    detectAndFile(CaptureType::window);
    EXPECT_EQ(visibleFiles(*draft.shotsFolderURL), (std::vector<std::string>{kShot1, kShot2, kShot3}));
    EXPECT_TRUE(recents().empty());
    ASSERT_TRUE(home->recents().activeDraftRecentSession.get());
    EXPECT_TRUE(home->recents().activeDraftRecentSession.get()->fullScreenScreenshots.empty());
    EXPECT_EQ(logMessages().back(), "Screenshot retained: file saved=true");
}

// Each case starts as a valid presentation and then breaks one condition, so a drop can be put
// down to that condition alone. Dropped here means no log line, no write job, no listed session,
// no file and no toast.
TEST_F(DeliveryTest, DetectionsOutsideTheSignedInAccountAreDroppedSilently) {
    struct Case {
        const char* what;
        std::function<void(DeliveryTest&)> arrange;
    };
    const Case cases[] = {
        {"signed out", [](DeliveryTest&) { UserDefaults::standard().remove("velra.activeAccountID"); }},
        {"another account's recents loaded",
         [](DeliveryTest& t) { t.home->recents().loadedRecentAccountID = kOtherAccount; }},
        {"no recents loaded", [](DeliveryTest& t) { t.home->recents().loadedRecentAccountID = std::nullopt; }},
        {"session of another account",
         [](DeliveryTest& t) {
             // The draft is copied, changed and assigned back whole. Only the owner differs from
             // the valid session, so the ID still matches the one being tracked.
             auto draft = *t.home->recents().activeDraftRecentSession.get();
             draft.ownerAccountID = kOtherAccount;
             t.home->recents().activeDraftRecentSession = draft;
         }},
        {"session of nobody",
         [](DeliveryTest& t) {
             auto draft = *t.home->recents().activeDraftRecentSession.get();
             draft.ownerAccountID = std::nullopt;
             t.home->recents().activeDraftRecentSession = draft;
         }},
        {"no session at all",
         [](DeliveryTest& t) {
             // Tracking began with nothing to capture; the detection's session is nowhere.
             t.home->recents().activeDraftRecentSession = std::nullopt;
             // Starting again without a draft makes this the newest start, and it has no session
             // to offer. The log line such a start leaves elsewhere would break the empty-log
             // check below, unless an opened session's ID is still set.
             t.home->capture().startCaptureTracking();
         }},
    };
    for (const auto& c : cases) {
        // A new home and emptied records for each case keep one case's toast, sessions or log
        // lines from being counted against the next.
        makeHome();
        begins.clear();
        logs.clear();
        signIn();
        const Session draft = makeSession("Quarterly review");
        startPresenting(draft);
        c.arrange(*this);
        detect(CaptureType::display);
        // The detection without an image is tried as well, because it takes another way through
        // the delivery and must be dropped just as quietly.
        detect(CaptureType::selection, false);
        // Carries out whatever was queued, so a detection accepted by mistake would leave a file
        // in the folder or a session in the list for the checks below to find.
        finishWrites();
        EXPECT_TRUE(logs.empty()) << c.what;
        EXPECT_TRUE(writer->jobs.empty()) << c.what;
        EXPECT_TRUE(recents().empty()) << c.what;
        EXPECT_TRUE(visibleFiles(*draft.shotsFolderURL).empty()) << c.what;
        EXPECT_FALSE(home->sourceToastPhase.get()) << c.what;
    }
}

// Tracking starts on a listed session, which is then removed from the list. A full-screen shot
// brings it back from the copy the home kept, earlier screenshot included, and puts it ahead of
// the other session.
TEST_F(DeliveryTest, SessionDeletedDuringThePresentationReturnsWithTheNewScreenshot) {
    signIn();
    Session session = makeSession("Quarterly review");
    SessionScreenshot earlier;
    earlier.id = Uuid::generate();
    earlier.image = ImageSource::bitmap(screenImage());
    earlier.fileURL = *session.shotsFolderURL / kShot1;
    // The earlier shot needs a real file, since the number of the next one comes from the folder:
    // with Screenshot 1 there, the new shot becomes Screenshot 2.
    files::writeAtomically(*earlier.fileURL, std::string_view("earlier"));
    session.fullScreenScreenshots.push_back(earlier);
    Session other = makeSession("Other");
    home->recents().recentSessions = std::vector<Session>{other, session};
    home->recents().activeOptionRecentSessionID = session.id;
    home->capture().startCaptureTracking();

    home->recents().recentSessions = std::vector<Session>{other};  // deleted while presenting
    // Unlike a draft, which waits for its file, the deleted session is listed again as soon as the
    // shot is detected. The new screenshot itself is added only after finishWrites.
    detect(CaptureType::display);
    ASSERT_EQ(recents().size(), 2u) << "the copy is back before the file is written";
    EXPECT_EQ(recents()[0].id, session.id);
    finishWrites();

    ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 2u);
    EXPECT_EQ(recents()[0].fullScreenScreenshots[0].id, earlier.id);
    EXPECT_EQ(recents()[0].fullScreenScreenshots[1].fileURL, *session.shotsFolderURL / kShot2);
    // The line describes the moment of delivery, before the session was put back: not present, but
    // restorable.
    EXPECT_EQ(logMessages()[0], "Screenshot delivery: session present=false; restorable=true; image present=true");
}

// The same deletion as for the full-screen shot, but a window capture is never listed and so does
// not bring a session back. It is reported as not restorable, and the delivery ends before a write
// is queued, which leaves the deleted session's folder empty.
TEST_F(DeliveryTest, WindowCaptureOfAnUnavailableSessionIsDroppedWithAnError) {
    signIn();
    Session session = makeSession("Quarterly review");
    home->recents().recentSessions = std::vector<Session>{session};
    home->recents().activeOptionRecentSessionID = session.id;
    home->capture().startCaptureTracking();
    home->recents().recentSessions = std::vector<Session>{};

    detect(CaptureType::window);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{
                                 "Screenshot delivery: session present=false; restorable=false; image present=true",
                                 "Screenshot delivery dropped because its session is unavailable",
                             }));
    EXPECT_EQ(logs[1].level, LogLevel::Error);
    EXPECT_TRUE(writer->jobs.empty());
    EXPECT_TRUE(recents().empty());
    EXPECT_TRUE(visibleFiles(*session.shotsFolderURL).empty());
}

// The selection comes first so that the toast checked afterwards can only come from the
// full-screen capture. Neither queues a write, and the draft stays a draft because promotion needs
// a picture.
TEST_F(DeliveryTest, CapturesWithoutAnImage) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);

    detect(CaptureType::selection, false);
    EXPECT_FALSE(home->sourceToastPhase.get()) << "a selection without an image shows nothing";
    detect(CaptureType::display, false);
    ASSERT_TRUE(home->sourceToastPhase.get());
    EXPECT_EQ(home->sourceToastMessage, kCouldNotSave);
    EXPECT_FALSE(home->sourceToastIsSuccess);
    EXPECT_FALSE(home->sourceToastIsPermissionReminder);
    EXPECT_TRUE(writer->jobs.empty());
    EXPECT_TRUE(home->recents().activeDraftRecentSession.get());
}

// A full-screen capture that brought no image is told to the presenter, whom the home's toast
// cannot reach, by its cause: a failure (a crashed screenshot service) may be tried again, a
// question left unanswered must be answered first, and a refusal is no use trying again: the home
// shows screenshots refused and, once the presentation stops, opens the set-up sheet whose Allow
// is the way back. After a failure the next chord is filed.
TEST_F(DeliveryTest, AFullScreenCaptureWithoutAnImageIsToldToThePresenterByItsCause) {
    // One row for each cause: the failure handed to the detection, the exact words the presenter
    // gets, and whether the permission sheet opens once the presentation is over. Only the refusal
    // leads to the sheet.
    struct Case {
        const char* what;
        CaptureFailure failure;
        const char* told;
        bool leadsToTheSheet;
    };
    const Case cases[] = {
        {"a failed capture", CaptureFailure::failed, kCouldNotSave, false},
        {"a question left unanswered", CaptureFailure::unanswered,
         "Your desktop\u2019s question about screenshots went unanswered. Answer it, then try again.", false},
        {"a refusal", CaptureFailure::refused, "Velra isn\u2019t allowed to take screenshots. Stop playing to allow them.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeHome();
        begins.clear();
        // The sheet's state belongs to the fixture and is only handed to the home, so makeHome
        // does not clear it and a refusal in an earlier case would still show here.
        activePermissionSheet = std::nullopt;
        signIn();
        std::vector<std::optional<std::string>> notices;
        home->capture().notifyPresenter = [&](std::optional<std::string> message) { notices.push_back(message); };
        const Session draft = makeSession("Quarterly review");
        startPresenting(draft);
        // The controller is shared by the whole process, so the flag outlives each case's home. It
        // is set by hand here and taken back at the end of the loop body, where its fall is also
        // what lets the sheet open.
        PresentationSessionController::shared().isPresenting = true;

        detect(CaptureType::selection, false);
        EXPECT_TRUE(notices.empty()) << "a selection without an image is only a cancelled one";
        detect(CaptureType::display, false, std::nullopt, c.failure);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], std::optional<std::string>(c.told));
        EXPECT_EQ(home->capture().screenshotsRefused.get(), c.leadsToTheSheet);
        EXPECT_EQ(home->sourceToastIsPermissionReminder, c.leadsToTheSheet);
        // For a refusal the home's toast is the permission reminder, so its text is not held to
        // the words the presenter was told.
        if (!c.leadsToTheSheet) {
            EXPECT_EQ(home->sourceToastMessage, c.told);
        }
        EXPECT_FALSE(activePermissionSheet.get()) << "nothing opens behind the presentation";

        // After a failure or an unanswered question nothing may stay blocked: a capture with an
        // image must queue exactly one write. The refusal is left out, as it needs the sheet
        // first.
        if (!c.leadsToTheSheet) {
            detect(CaptureType::display, true);
            EXPECT_EQ(writer->jobs.size(), 1u) << "the next chord is filed";
            finishWrites();
        }
        PresentationSessionController::shared().isPresenting = false;
        // The sheet does not have to open at the very moment the presentation stops. Running the
        // due work on the test's clock lets it appear, and it also gives a sheet that should stay
        // closed its chance to open wrongly.
        clock.runDue();
        EXPECT_EQ(activePermissionSheet.get(), c.leadsToTheSheet
                                                   ? std::optional<PermissionSetupKind>(PermissionSetupKind::screenCapture)
                                                   : std::nullopt);
    }
}

// The open session has no screenshots, so index 5 points at nothing. The first shot moves the
// selection to 0; the second must leave the 3 set in between alone, so that a new shot does not
// move the view away from what the user chose.
TEST_F(DeliveryTest, OpenSessionDetailSelectsItsFirstScreenshot) {
    signIn();
    Session session = makeSession("Quarterly review");
    home->recents().recentSessions = std::vector<Session>{session};
    home->recents().selectedRecentSessionID = session.id;
    home->recents().selectedRecentScreenshotIndex = 5;
    home->recents().activeOptionRecentSessionID = session.id;
    home->capture().startCaptureTracking();

    detectAndFile(CaptureType::display);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 0);
    home->recents().selectedRecentScreenshotIndex = 3;
    detectAndFile(CaptureType::display);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 3) << "only the first screenshot selects";
}

// A session folder without screenshots is removed by pruning even while its session is being
// presented. The delivery has to create the folder again and write the owner marker along with the
// shot, and the numbering starts at 1 because the new folder is empty.
TEST_F(DeliveryTest, PrunedFolderComesBackWithItsMarkerAndNumberOne) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    VelraShotsStorage::shared().pruneEmptySessionFolders();
    ASSERT_FALSE(fs::exists(*draft.shotsFolderURL));

    detectAndFile(CaptureType::display);
    EXPECT_EQ(files::readText(*draft.shotsFolderURL / ".velra-owner"), kAccount);
    EXPECT_EQ(visibleFiles(*draft.shotsFolderURL), std::vector<std::string>{kShot1});
}

// A full-screen shot that gets no file is still listed, without a file URL, and the toast says it
// was kept but not saved. Each case blocks the filing in a different way and must end in that same
// state.
TEST_F(DeliveryTest, ScreenshotsThatCannotBeFiledAreKeptAndReported) {
    struct Case {
        const char* what;
        std::function<void(DeliveryTest&, const Session&)> arrange;
        bool encoderFails = false;
    };
    const Case cases[] = {
        {"folder claimed by another account",
         [](DeliveryTest&, const Session& s) {
             files::writeAtomically(*s.shotsFolderURL / ".velra-owner", std::string_view(kOtherAccount));
         }},
        {"folder outside the shots root",
         [](DeliveryTest& t, const Session& s) {
             auto draft = s;
             draft.shotsFolderURL = velra::testing::testHome() / "Elsewhere" / "Session";
             // Only the draft's copy points outside the shots root, while the session folder made
             // earlier stays as it was. The checks below cover both places: nothing new in the old
             // folder, and "Elsewhere" not even created.
             t.home->recents().activeDraftRecentSession = draft;
         }},
        {"no screenshot number left",
         [](DeliveryTest&, const Session& s) {
             // The number is the largest a signed 64-bit integer can hold, so there is no next
             // one. The file counts although its title is "x" and not the session's: numbers are
             // taken from every title in the folder.
             files::writeAtomically(*s.shotsFolderURL / "x \u2013 Screenshot 9223372036854775807.png",
                                    std::string_view("x"));
         }},
        {"PNG cannot be encoded", [](DeliveryTest&, const Session&) {}, true},
    };
    for (const auto& c : cases) {
        makeHome();
        begins.clear();
        logs.clear();
        signIn();
        const Session draft = makeSession("Quarterly review");
        startPresenting(draft);
        c.arrange(*this, draft);
        // Taken after the case is arranged, because the case without a free number puts a file of
        // its own into the folder.
        const auto before = visibleFiles(*draft.shotsFolderURL);

        detect(CaptureType::display);
        finishWrites(!c.encoderFails);

        ASSERT_EQ(recents().size(), 1u) << c.what;
        ASSERT_EQ(recents()[0].fullScreenScreenshots.size(), 1u) << c.what;
        EXPECT_FALSE(recents()[0].fullScreenScreenshots[0].fileURL) << c.what;
        ASSERT_TRUE(home->sourceToastPhase.get()) << c.what;
        EXPECT_EQ(home->sourceToastMessage, kKeptNotSaved) << c.what;
        EXPECT_FALSE(home->sourceToastIsSuccess) << c.what;
        const auto messages = logMessages();
        // The write error is looked for anywhere in the log, while the closing line about the
        // retained shot must come last.
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Could not write the screenshot to the managed session folder"),
                  messages.end())
            << c.what;
        EXPECT_EQ(messages.back(), "Screenshot retained: file saved=false") << c.what;
        EXPECT_EQ(visibleFiles(*draft.shotsFolderURL), before) << c.what;
        EXPECT_FALSE(fs::exists(velra::testing::testHome() / "Elsewhere")) << c.what;
    }
}

// The first shot was headed for number 1, but that file appears while it waits, so it takes 2. The
// selection then takes 3 and the second full-screen shot 4, which makes four files with the saved
// page. The list holds only 2 and 4, since the selection is not listed.
TEST_F(DeliveryTest, DetectionsAreFiledOneAtATimeInOrder) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);

    detect(CaptureType::display);
    detect(CaptureType::selection);
    detect(CaptureType::display);
    EXPECT_EQ(writer->jobs.size(), 1u) << "later detections wait for the first";

    // Something else files the next number while the first image encodes: it is not overwritten.
    files::writeAtomically(*draft.shotsFolderURL / kShot1, std::string_view("saved page"));
    finishWrites();

    EXPECT_EQ(files::readText(*draft.shotsFolderURL / kShot1), "saved page");
    EXPECT_EQ(visibleFiles(*draft.shotsFolderURL).size(), 4u);
    ASSERT_EQ(recents().size(), 1u);
    const auto& shots = recents()[0].fullScreenScreenshots;
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].fileURL->filename().string(), kShot2);
    EXPECT_EQ(shots[1].fileURL->filename().string(), "Quarterly review \u2013 Screenshot 4.png");
}

// The handler and the queued job are taken out before the home is destroyed, so both can be used
// afterwards. Neither may reach into the home that is gone: the job's answer is ignored, and a
// late detection queues nothing.
TEST_F(DeliveryTest, OnceTheHomeViewIsGoneOnlyTheShotBeingWrittenLands) {
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    auto handler = begins.back().handler;

    detect(CaptureType::display);
    ASSERT_EQ(writer->jobs.size(), 1u);
    auto job = std::move(writer->jobs.front());
    writer->jobs.pop_front();
    // Holds on to the writer, which would otherwise lose the home's share in it when the home is
    // reset.
    auto keepWriter = home->capture().shotWriter;
    home.reset();  // the account changed

    // The write was already on its way: the file lands, and its answer reaches no one.
    job.completion(writeShot(job.request));
    Detection late;
    late.sessionID = draft.id;
    late.capturedImage = screenImage();
    handler(late);
    clock.runUntilIdle();
    EXPECT_EQ(visibleFiles(*draft.shotsFolderURL), std::vector<std::string>{kShot1});
    EXPECT_TRUE(writer->jobs.empty()) << "a detection after the view went is not filed";
}

// Uses the real writer in place of the one finishWrites drives. Its answer comes back through the
// main loop, so the test has to pump until the session is listed; by then the file must be
// complete and decodable.
TEST_F(DeliveryTest, BackgroundWriterWritesADecodablePNG) {
    home->capture().shotWriter = std::make_shared<BackgroundShotWriter>();
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    detect(CaptureType::display);
    ASSERT_TRUE(pumpUntil([&] { return !recents().empty(); }, &clock));
    const auto& shot = recents()[0].fullScreenScreenshots.at(0);
    ASSERT_TRUE(shot.fileURL);
    auto decoded = codec::decodeFile(*shot.fileURL);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 64);
    EXPECT_EQ(decoded->pixelAt(63, 39), 0xFF336699u);
}

TEST_F(DeliveryTest, TrackerDetectionsReachTheHomeThroughItsOwnHandler) {
    // The real tracker on a scripted screen: the home begins tracking through the tracker itself.
    auto screen = std::make_shared<FakeScreen>();
    // The picture is stored under display 7, the number the home's provider returns below, so the
    // tracker finds it only if that number really travels from the home to the screen.
    screen->displayImages[7] = screenImage();
    TapFactoryProbe taps;
    SystemScreenshotSessionTracker realTracker(screen, taps.factory());
    // A second home is built around the real tracker, since the fixture's own home reports to the
    // recorded one. It shares the fixture's state, but its account, draft and writer have to be
    // set up by hand below.
    FreeHomeView wired(VelraUpdater::shared(), sequence(), 400.0, realTracker, activePermissionSheet,
                       pendingScreenshotDeletion, pendingProfileDangerAction, isShowingRecentsSettings,
                       isShowingNicknameEditor, savedRetentionPeriod, draftRetentionPeriod, 0);
    wired.capture().presentationDisplayID = [] { return std::optional<std::uint32_t>(7); };
    auto manual = std::make_shared<ManualShotWriter>();
    wired.capture().shotWriter = manual;

    UserDefaults::standard().setString("velra.activeAccountID", kAccount);
    wired.recents().loadedRecentAccountID = kAccount;
    const Session draft = makeSession("Quarterly review");
    wired.recents().activeOptionRecentSessionID = draft.id;
    wired.recents().activeDraftRecentSession = draft;
    wired.capture().startCaptureTracking();
    EXPECT_EQ(realTracker.activeSessionID(), draft.id);
    EXPECT_EQ(realTracker.activeDisplayID(), 7u);

    // Starts the capture at the tracker instead of calling the handler directly. The picture goes
    // from the scripted screen through the tracker to the home, and running the clock brings it as
    // far as one queued write.
    realTracker.captureFullDisplay(draft.id);
    clock.runDue();
    ASSERT_EQ(manual->jobs.size(), 1u);
    auto job = std::move(manual->jobs.front());
    manual->jobs.pop_front();
    job.completion(writeShot(job.request));

    ASSERT_EQ(wired.recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(wired.recents().recentSessions.get()[0].fullScreenScreenshots.at(0).fileURL,
              *draft.shotsFolderURL / kShot1);
    // Stops tracking while both ends still exist: the home was declared after the tracker and is
    // destroyed before it.
    realTracker.endTracking();
}

TEST_F(DeliveryTest, WindowAndSelectionCapturesThatCannotBeWrittenAreReportedAsLost) {
    // Only full-screen captures are listed: one of the others without a file is gone, and the
    // toast says so rather than claiming it was kept.
    for (CaptureType type : {CaptureType::window, CaptureType::selection}) {
        // The two passes fail for different reasons. With the folder claimed by another account
        // the encoder works, and with the folder free the encoder fails, because the same flag is
        // handed to finishWrites. Each pass therefore has a single cause.
        for (bool claimedByAnother : {true, false}) {
            makeHome();
            begins.clear();
            signIn();
            const Session draft = makeSession("Quarterly review");
            startPresenting(draft);
            if (claimedByAnother)
                files::writeAtomically(*draft.shotsFolderURL / ".velra-owner", std::string_view(kOtherAccount));
            detect(type);
            finishWrites(claimedByAnother);
            ASSERT_TRUE(home->sourceToastPhase.get());
            EXPECT_EQ(home->sourceToastMessage, kCouldNotSave);
            EXPECT_TRUE(recents().empty());
            // The draft is not used up by a lost capture, so a later full-screen shot can still
            // promote it.
            EXPECT_TRUE(home->recents().activeDraftRecentSession.get());
            EXPECT_TRUE(visibleFiles(*draft.shotsFolderURL).empty());
        }
    }
}

TEST_F(DeliveryTest, TheMainThreadNeitherClaimsNorWritesTheFolder) {
    // The writer's worker is held up: whatever touches the disk waits for it.
    auto queue = std::make_shared<SerialWorkQueue>();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // This job occupies the worker until the promise is fulfilled, so everything the writer queues
    // behind it stays undone. The shared future can be copied into the job.
    queue->run([gate] { gate.wait(); return true; }, [](bool) {});
    home->capture().shotWriter = std::make_shared<BackgroundShotWriter>(queue);
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    VelraShotsStorage::shared().pruneEmptySessionFolders();  // the marker has to be written again

    detect(CaptureType::display);
    EXPECT_FALSE(fs::exists(*draft.shotsFolderURL)) << "no folder, marker or file from the main thread";
    // Has to come before the pump: while the gate is closed the shot cannot be written, and the
    // session would not be listed.
    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return !recents().empty(); }, &clock));
    EXPECT_EQ(files::readText(*draft.shotsFolderURL / ".velra-owner"), kAccount);
    EXPECT_EQ(recents()[0].fullScreenScreenshots.at(0).fileURL, *draft.shotsFolderURL / kShot1);
}

// Three detections are waiting, of which only the first has gone to the writer. The flush has to
// see all of them through by itself, in order: the full-screen shots become 1 and 3 and are
// listed, and the selection becomes 2 and is only filed.
TEST_F(DeliveryTest, QuittingFilesEveryDetectionAlreadyReceived) {
    home->capture().shotWriter = std::make_shared<BackgroundShotWriter>();
    signIn();
    const Session draft = makeSession("Quarterly review");
    startPresenting(draft);
    detect(CaptureType::display);
    detect(CaptureType::selection);
    detect(CaptureType::display);

    // No turn of the main loop follows: the process is about to end.
    home->capture().flushPendingScreenshotDeliveries();
    EXPECT_EQ(visibleFiles(*draft.shotsFolderURL), (std::vector<std::string>{kShot1, kShot2, kShot3}));
    ASSERT_EQ(recents().size(), 1u);
    const auto& shots = recents()[0].fullScreenScreenshots;
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].fileURL, *draft.shotsFolderURL / kShot1);
    EXPECT_EQ(shots[1].fileURL, *draft.shotsFolderURL / kShot3);
    home->capture().flushPendingScreenshotDeliveries();  // nothing left: returns at once
}

}  // namespace velra::testing
