// The capture tracker on synthetic tap events and a scripted screen: tracking, chords, armed
// captures, their expiry, detections and log lines.
#include <gtest/gtest.h>

#include "capture/SystemScreenshotSessionTracker.h"
#include "capture_fakes.h"
#include "core/Scheduler.h"

namespace velra::testing {

using Tracker = SystemScreenshotSessionTracker;
using CaptureType = Tracker::CaptureType;

namespace {

// Runs a tracker against a fake tap, a fake screen, switchable permissions and a virtual clock, so
// each test decides what happens and when. A test calls begin() to start tracking with a handler
// that appends to detections, then send() to put events through the tap's callback. Arming,
// reading the screen and logging happen inside send(), while a finished detection is queued and
// reaches the handler only when settle() or the clock runs. Most tests therefore check the
// tracker's state straight after send() and the detections after settle(). The session id stays
// the same for the whole test, so a second begin() updates the running session unless tracking has
// ended in between.
struct TrackerTest : ::testing::Test {
    VirtualScheduler clock;
    // Must stand after clock and before tracker: members are built in this order and destroyed in
    // reverse, so the scheduler is in place before the constructor makes the tracker and the scope
    // ends before the clock does.
    ScopedMainScheduler scope{clock};
    SwitchablePermissions permissions;
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    TapFactoryProbe taps;
    LogRecorder log;
    std::unique_ptr<Tracker> tracker;
    std::vector<Tracker::Detection> detections;
    const Uuid session = Uuid::generate();

    TrackerTest() {
        setPermissionBackendForTesting(&permissions);
        // The pixels encode their own coordinates, which pixelX and pixelY read back, so a test
        // can tell from a crop's first pixel where it was cut.
        screen->displayImages[7] = coordinateImage(400, 200, 2);  // 200 x 100 points at twice the pixels
        tracker = std::make_unique<Tracker>(screen, taps.factory());
    }
    // The tracker goes first, while the clock, the screen and the permissions it was working with
    // still exist. The global backend pointer is cleared next, because it points at a member that
    // is about to be destroyed.
    ~TrackerTest() override {
        tracker.reset();
        setPermissionBackendForTesting(nullptr);
    }

    // The handler holds a bare pointer to the fixture, so it must not be called after the test;
    // resetting the tracker in the destructor comes before detections is destroyed.
    Tracker::DetectionHandler collect() {
        return [this](const Tracker::Detection& d) { detections.push_back(d); };
    }
    // Passing nullopt tracks without a display of its own, in which case a display capture takes
    // the main display.
    void begin(std::optional<std::uint32_t> display = 7, bool cursor = false) {
        tracker->beginTracking(session, display, cursor, collect());
    }
    void send(const TapEvent& e) { taps.send(e); }
    // Detections arrive on a later turn.
    void settle() { clock.runDue(); }
};

}  // namespace

TEST_F(TrackerTest, BeginningInstallsTheTapAndLogs) {
    begin();
    EXPECT_TRUE(tracker->hasEventTap());
    EXPECT_EQ(tracker->activeSessionID(), session);
    EXPECT_EQ(tracker->activeDisplayID(), 7u);
    const auto lines = log.messages();
    // Exactly two lines, so an additional message at the start fails the test; the assertion also
    // protects the two index reads below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Capture checkpoints v2: begin session " + session.toString() +
                            "; screen permission=true; input permission=true");
    EXPECT_EQ(lines[1], "Capture listener installed: enabled=true; mask=1030");
}

TEST_F(TrackerTest, BeginningAgainForTheSameSessionOnlyTakesTheNewDisplayHandlerAndCursorFlag) {
    begin();
    send(key(TapKey::other, 0));
    send(key(TapKey::digit3, kChord));
    // Drops the lines from the first begin and the chord, so that the emptiness check sees only
    // what the second begin writes.
    log.clear();
    std::vector<Tracker::Detection> second;
    tracker->beginTracking(session, 9, true, [&](const Tracker::Detection& d) { second.push_back(d); });
    EXPECT_TRUE(log.messages().empty()) << "no log line";
    EXPECT_EQ(taps.made, 1) << "the tap stays";
    EXPECT_EQ(tracker->activeDisplayID(), 9u);
    EXPECT_TRUE(tracker->showsCursorInCaptures());
    // The plain key and the chord both count as key events, and only the chord as a shortcut. Both
    // totals survive a second begin of the same session.
    EXPECT_EQ(tracker->observedKeyEventCount(), 2);
    EXPECT_EQ(tracker->observedCaptureShortcutCount(), 1);
    // The first detection was queued for the first handler before the change.
    settle();
    EXPECT_EQ(detections.size(), 1u);
    EXPECT_TRUE(second.empty());

    // Another session starts over.
    tracker->beginTracking(Uuid::generate(), 7, false, collect());
    // A new session id resets the counters and makes a second tap, where the same id kept both.
    EXPECT_EQ(tracker->observedKeyEventCount(), 0);
    EXPECT_EQ(taps.made, 2);
}

TEST_F(TrackerTest, WithoutInputMonitoringThereIsNoTapUntilActivation) {
    permissions.input = false;
    begin();
    EXPECT_FALSE(tracker->hasEventTap());
    EXPECT_TRUE(log.has("Screenshot tracking could not start: Input Monitoring is unavailable", LogLevel::Error));
    // Activation checks the permission afresh. While it is still refused no tap is made; once it
    // is given, the same call installs one without another begin().
    tracker->handleActivation();
    EXPECT_FALSE(tracker->hasEventTap());
    permissions.input = true;
    tracker->handleActivation();
    EXPECT_TRUE(tracker->hasEventTap());
    tracker->cancelPermissionStatusPolling();
}

TEST_F(TrackerTest, ATapThatCannotBeMadeLogsAndRefreshes) {
    taps.fail = true;
    int publications = 0;
    tracker->inputMonitoringGranted.observe([&](bool) { ++publications; });
    begin();
    EXPECT_FALSE(tracker->hasEventTap());
    EXPECT_TRUE(log.has("Screenshot event tap creation failed", LogLevel::Error));
    // The permission does not change between the two refreshes, so a publication that repeats the
    // same value counts too.
    EXPECT_EQ(publications, 2) << "the failed tap and beginTracking each refresh";
    EXPECT_EQ(tracker->activeSessionID(), session) << "the session stays active without a tap";
}

TEST_F(TrackerTest, ShiftSuper3CapturesTheDisplayOnce) {
    begin();
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Only this first event is a capture: caps lock is ignored in matching the chord. The two
    // events marked as repeats, and the ones with alt or control added, are still counted as keys,
    // which gives five key events and one shortcut.
    send(key(TapKey::digit3, kChord | tapmod::capsLock));
    send(key(TapKey::digit3, kChord | tapmod::capsLock, true));  // held: repeats
    send(key(TapKey::digit3, kChord | tapmod::capsLock, true));
    send(key(TapKey::digit3, kChord | tapmod::alt));
    send(key(TapKey::digit3, kChord | tapmod::control));
    EXPECT_TRUE(detections.empty()) << "delivered on a later turn";
    settle();
    ASSERT_EQ(detections.size(), 1u);
    const auto& d = detections[0];
    EXPECT_EQ(d.sessionID, session);
    EXPECT_EQ(d.captureType, CaptureType::display);
    EXPECT_TRUE(d.shouldIncrementCount);
    ASSERT_TRUE(d.capturedImage);
    EXPECT_EQ(d.capturedImage->pixelWidth(), 400);
    EXPECT_EQ(d.capturedImage->pixelHeight(), 200);
    // createdAt is in seconds since the epoch on the wall clock, not on the virtual clock; the
    // second subtracted leaves room for rounding.
    EXPECT_GE(d.createdAt, before - 1);
    EXPECT_EQ(tracker->observedKeyEventCount(), 5);
    EXPECT_EQ(tracker->observedCaptureShortcutCount(), 1);
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Recognized Shift-Command-3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Full-display capture requested; display=7"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Legacy display frame available: 400x200"), lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                // The length is tested before substr, since size() - 3 would wrap
                                // around on a shorter line and substr would throw. One match for
                                // five events means that the timing is logged for the recognized
                                // chord and not for the others.
                                return l.rfind("Screenshot event callback finished in ", 0) == 0 && l.size() > 3 &&
                                       l.substr(l.size() - 3) == " ms";
                            }),
              1);
}

TEST_F(TrackerTest, PrintCapturesTheMainDisplayWhenTrackingHasNone) {
    screen->displayList.push_back({9, {200, 0, 100, 100}});
    screen->displayImages[9] = coordinateImage(100, 100);
    // Display 7 stays in the list with a 400-pixel image, so a width of 100 and a single direct
    // read of display 9 show that the main display was chosen rather than the first one.
    screen->mainID = 9;
    begin(std::nullopt);
    send(key(TapKey::print, 0));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(screen->directDisplays, std::vector<std::uint32_t>{9});
    EXPECT_EQ(detections[0].capturedImage->pixelWidth(), 100);
}

TEST_F(TrackerTest, WithoutScreenRecordingTheDisplayDetectionHasNoImage) {
    begin();
    // Withdrawn after begin(), so the refusal can only come from a check made when the chord
    // arrives. The detection is still delivered, without an image and without a read of the
    // screen.
    permissions.screen = false;
    send(key(TapKey::digit3, kChord));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_FALSE(detections[0].capturedImage);
    EXPECT_EQ(screen->directCalls, 0);
    EXPECT_TRUE(log.has("Full-display capture stopped: Screen Recording preflight is false", LogLevel::Error));
}

TEST_F(TrackerTest, TheFallbackDeliversLaterToTheHandlerOfItsSession) {
    // Makes the direct image fail, which sends the chord to the fallback.
    screen->direct = false;
    screen->fallbackImage = coordinateImage(400, 200, 2);
    begin();
    send(key(TapKey::digit3, kChord));
    EXPECT_TRUE(log.has("Legacy frame unavailable; requesting ScreenCaptureKit fallback", LogLevel::Notice));
    // Tracking ends before the fallback has run: its detection still reaches the handler it took.
    tracker->endTracking();
    // Run twice because the fallback's answer may itself queue the delivery for a later turn.
    clock.runDue();
    clock.runDue();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_TRUE(detections[0].capturedImage);
    EXPECT_TRUE(log.has("ScreenCaptureKit frame available: 400x200", LogLevel::Notice));
}

TEST_F(TrackerTest, AFailedFallbackDeliversWithoutAnImage) {
    screen->displayImages.clear();  // the direct image fails as well
    begin();
    send(key(TapKey::digit3, kChord));
    clock.runDue();
    clock.runDue();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_FALSE(detections[0].capturedImage);
    // The fallback is asked once and not retried; its failure still ends in a detection, so the
    // handler hears of every chord here.
    EXPECT_EQ(screen->fallbackCalls, 1);
    EXPECT_TRUE(log.has("Display screenshot failed: The presentation display is unavailable.", LogLevel::Error));
}

// A display capture the desktop answers without an image carries why; a refusal closes the home's
// gate at once, even where a child probe's earlier answer (screen granted) is kept.
TEST_F(TrackerTest, AnImagelessDisplayCaptureCarriesItsCause) {
    for (const CaptureFailure why : {CaptureFailure::failed, CaptureFailure::unanswered, CaptureFailure::refused}) {
        SCOPED_TRACE(static_cast<int>(why));
        detections.clear();
        screen->direct = false;
        screen->fallbackLater = true;
        screen->fallbackFailure = why;
        // Set anew in each round, so that the status starts out as granted whatever the round
        // before did to it.
        tracker->verifiedPermissionSnapshot = VelraPermissionSnapshot{true, true};
        tracker->refreshPermissionStatus();
        begin();
        send(key(TapKey::digit3, kChord));
        clock.runDue();
        clock.runDue();
        // A third turn, because fallbackLater puts the fallback's answer off further than in the
        // tests above.
        clock.runDue();
        ASSERT_EQ(detections.size(), 1u);
        EXPECT_FALSE(detections[0].capturedImage);
        EXPECT_EQ(detections[0].failure, why);
        // Failing or going unanswered says nothing about the permission, so the status stays
        // granted. Only a refusal turns it off, and the input permission is left alone in all
        // three cases.
        EXPECT_EQ(tracker->screenRecordingGranted.get(), why != CaptureFailure::refused);
        EXPECT_TRUE(tracker->inputMonitoringGranted.get());
        tracker->cancelPermissionStatusPolling();
        tracker->endTracking();
    }
    // Without the permission the chord brings a refusal at once.
    detections.clear();
    // The direct image would succeed here, so the refusal comes from the permission alone,
    // although the stored snapshot still says that the screen is granted.
    screen->direct = true;
    permissions.screen = false;
    tracker->verifiedPermissionSnapshot = VelraPermissionSnapshot{true, true};
    begin();
    send(key(TapKey::digit3, kChord));
    clock.runDue();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].failure, CaptureFailure::refused);
    EXPECT_FALSE(tracker->screenRecordingGranted.get());
}

TEST_F(TrackerTest, EachDisplayChordProbesTheScreenOnce) {
    // Every probe opens an X connection of its own: the direct image, the fallback and the refusal
    // each take one.
    struct Case {
        const char* what;
        bool direct;
        bool granted;
    };
    for (const Case& c : {Case{"direct image", true, true}, Case{"fallback", false, true},
                          Case{"not granted", true, false}}) {
        screen->direct = c.direct;
        screen->fallbackImage = coordinateImage(400, 200, 2);
        permissions.screen = c.granted;
        begin();
        // Taken after begin(), which reads the permissions for its own purposes; the difference
        // then covers only the reads made while the chord is handled.
        const int before = permissions.screenReads;
        send(key(TapKey::digit3, kChord));
        EXPECT_EQ(permissions.screenReads - before, 1) << c.what;
        clock.runDue();
        clock.runDue();
        // Ends the session so that the next round's begin() starts over with that round's
        // permission instead of only updating a running session.
        tracker->endTracking();
    }
}

TEST_F(TrackerTest, SelectionIsCutFromTheImageTakenAtTheMouseDown) {
    begin();
    send(key(TapKey::digit4, kChord));
    EXPECT_EQ(tracker->pendingCaptureSessionID(), session);
    EXPECT_EQ(tracker->pendingCaptureType(), CaptureType::selection);
    EXPECT_TRUE(screen->overlayShown);
    EXPECT_TRUE(screen->overlaySelection);

    send(mouseDown(10.25, 10.25));
    EXPECT_EQ(screen->directCalls, 1);
    // These are the bounds of the display the drag started on, in points, and not the rectangle
    // being selected.
    EXPECT_EQ(tracker->pendingSelectionDisplayBounds(), (Rect{0, 0, 200, 100}));
    ASSERT_EQ(screen->feedbackStarts.size(), 1u) << "the rectangle is drawn after the image was taken";
    // The screen changes during the drag: the crop still comes from the mouse-down image.
    screen->displayImages[7] = Image::filled(400, 200, 0xFFFFFFFFu, 2);
    send(mouseUp(20.5, 20.5));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].captureType, CaptureType::selection);
    const auto& image = detections[0].capturedImage;
    ASSERT_TRUE(image);
    // At two pixels to the point the drag covers 20.5 to 41 pixels. The start is rounded down to
    // 20 and the end up to 41, so partly covered pixels are kept and the crop is 21 pixels wide
    // and high.
    EXPECT_EQ(image->pixelWidth(), 21);
    EXPECT_EQ(image->pixelHeight(), 21);
    EXPECT_EQ(pixelX(image->pixelAt(0, 0)), 20);
    EXPECT_EQ(pixelY(image->pixelAt(0, 0)), 20);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_FALSE(tracker->pendingCaptureSessionID()) << "completed: disarmed";
    EXPECT_FALSE(screen->overlayShown);
    EXPECT_EQ(screen->directCalls, 1);
}

TEST_F(TrackerTest, SelectionEdgeCases) {
    // Sizes and origins are in pixels of the image of the display where the drag began, not in
    // points. They stay zero where no image is expected.
    struct Case {
        const char* name;
        std::vector<TapEvent> events;
        bool image;
        int width = 0, height = 0;
        int originX = 0, originY = 0;
    };
    screen->displayList.push_back({9, {200, 0, 100, 100}});
    screen->displayImages[9] = coordinateImage(100, 100);
    // The corners may come in either order: 30,25 to 10,5 is 20 by 20 points from 10,5, hence 40
    // by 40 pixels from 20,10. A drag past the edge is cut at the starting display: from 190,90
    // only 10 by 9 points remain on display 7, hence 20 by 18 pixels from 380,180. Display 9
    // starts at x 200 and has one pixel to the point, so 210 becomes 10.
    const Case cases[] = {
        {"dragged from lower right to upper left", {mouseDown(30, 25), mouseUp(10, 5)}, true, 40, 40, 20, 10},
        {"a click without a drag", {mouseDown(30, 25), mouseUp(30, 25)}, false},
        {"a mouse-up without a mouse-down since arming", {mouseUp(30, 25)}, false},
        {"started on one display, ended on the next", {mouseDown(190, 90), mouseUp(250, 99)}, true, 20, 18, 380, 180},
        {"started on the second display", {mouseDown(210, 10), mouseUp(290, 20)}, true, 80, 10, 10, 10},
    };
    // The rounds share one session, so each chord arms again on the same tap. The third case also
    // shows that the mouse-down of the round before it is not carried over into a new arming.
    for (const auto& c : cases) {
        detections.clear();
        begin();
        send(key(TapKey::digit4, kChord));
        for (const auto& e : c.events) send(e);
        settle();
        ASSERT_EQ(detections.size(), 1u) << c.name;
        EXPECT_EQ(detections[0].captureType, CaptureType::selection) << c.name;
        const auto& image = detections[0].capturedImage;
        ASSERT_EQ(static_cast<bool>(image), c.image) << c.name;
        EXPECT_FALSE(tracker->pendingCaptureSessionID()) << c.name;
        // The remaining checks read the image, which the cases without one do not have.
        if (!image) continue;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.name;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.name;
        EXPECT_EQ(pixelX(image->pixelAt(0, 0)), c.originX) << c.name;
        EXPECT_EQ(pixelY(image->pixelAt(0, 0)), c.originY) << c.name;
    }
}

TEST_F(TrackerTest, WindowCaptureTakesTheWindowAtTheMouseDown) {
    // Both windows contain 20,20, and the one listed first wins: an image 100 pixels wide is
    // window 41, one of 400 would be window 42. The release at 150,90 lies in window 42 alone.
    screen->windows = {WindowListEntry{41, Rect{10, 10, 50, 40}, 0, {}, "Firefox"},
                       WindowListEntry{42, Rect{0, 0, 200, 100}, 0, {}, "Velra"}};
    screen->windowImages[41] = {coordinateImage(100, 80, 2), {10, 10, 50, 40}};
    screen->windowImages[42] = {coordinateImage(400, 200, 2), {0, 0, 200, 100}};
    begin();
    send(key(TapKey::digit5, kChord));
    EXPECT_EQ(tracker->pendingCaptureType(), CaptureType::window);
    EXPECT_FALSE(screen->overlaySelection);
    send(mouseDown(20, 20));
    EXPECT_EQ(screen->windowImageCalls, 1);
    ASSERT_TRUE(tracker->pendingWindowImage());
    send(mouseUp(150, 90));  // released elsewhere: the window of the mouse-down counts
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].captureType, CaptureType::window);
    ASSERT_TRUE(detections[0].capturedImage);
    EXPECT_EQ(detections[0].capturedImage->pixelWidth(), 100);
    EXPECT_EQ(screen->windowImageCalls, 1);
}

TEST_F(TrackerTest, WindowCaptureTriesAgainAtTheMouseUp) {
    screen->windows = {WindowListEntry{42, Rect{0, 0, 200, 100}, 0, {}, "Velra"}};
    begin();
    send(key(TapKey::digit5, kChord));
    // A failed attempt leaves the capture armed and nothing stored, which is what lets the
    // mouse-up ask a second time.
    send(mouseDown(20, 20));  // no image for the window yet
    EXPECT_FALSE(tracker->pendingWindowImage());
    screen->windowImages[42] = {coordinateImage(400, 200, 2), {0, 0, 200, 100}};
    send(mouseUp(30, 30));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_TRUE(detections[0].capturedImage);
    EXPECT_EQ(screen->windowImageCalls, 2);

    // Nothing but the desktop and panels under the point: no image.
    detections.clear();
    // Both entries cover the point, but their third value is 20 and -1, where the windows captured
    // in these tests have 0. The click still completes the capture, with a detection that has no
    // image.
    screen->windows = {WindowListEntry{43, Rect{0, 0, 200, 30}, 20, {}, "Panel"}};
    screen->desktopElements = {WindowListEntry{44, Rect{0, 0, 200, 100}, -1, {}, "Desktop"}};
    send(key(TapKey::digit5, kChord));
    send(mouseDown(20, 20));
    send(mouseUp(20, 20));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_FALSE(detections[0].capturedImage);
}

TEST_F(TrackerTest, AClickOnTheScreenshotToolbarNeitherCapturesNorDisarms) {
    screen->windows = {WindowListEntry{42, Rect{0, 0, 200, 100}, 0, {}, "Velra"}};
    screen->windowImages[42] = {coordinateImage(400, 200, 2), {0, 0, 200, 100}};
    // The toolbar covers 60,70 and so does window 42, so without the exception this click would
    // capture the window. The click is ignored from its mouse-down to its mouse-up, and the
    // capture stays armed for the next one.
    screen->desktopElements = {WindowListEntry{50, Rect{50, 60, 100, 40}, 25, {}, "Gnome-screenshot"}};
    begin();
    send(key(TapKey::digit5, kChord));
    send(mouseDown(60, 70));
    EXPECT_TRUE(tracker->isIgnoringScreenshotToolbarClick());
    send(mouseUp(60, 70));
    EXPECT_FALSE(tracker->isIgnoringScreenshotToolbarClick());
    EXPECT_EQ(tracker->pendingCaptureSessionID(), session);
    EXPECT_EQ(screen->windowImageCalls, 0);
    settle();
    EXPECT_TRUE(detections.empty());
    // Outside the toolbar, with no new chord: the capture armed before the ignored click takes
    // this one.
    send(mouseDown(10, 10));
    send(mouseUp(10, 10));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_TRUE(detections[0].capturedImage);
}

TEST_F(TrackerTest, ArmingEscapeAndTheExpiry) {
    begin();
    // Escape with nothing armed changes nothing.
    send(key(TapKey::escape, 0));
    EXPECT_FALSE(tracker->pendingCaptureSessionID());

    send(key(TapKey::digit4, kChord));
    // The first arming would run out at 45 s. Arming again at 30 s moves the end to 75 s, so the
    // capture is still there at 74.9 s and gone at 75 s.
    clock.advance(30);
    send(key(TapKey::digit5, kChord));  // replaces the selection with a fresh 45 s
    EXPECT_EQ(tracker->pendingCaptureType(), CaptureType::window);
    clock.advance(44.9);
    EXPECT_EQ(tracker->pendingCaptureSessionID(), session);
    clock.advance(0.1);
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    // The type falls back to selection when nothing is armed, so it does not tell whether a
    // capture is pending; the pending session id does.
    EXPECT_EQ(tracker->pendingCaptureType(), CaptureType::selection);
    EXPECT_FALSE(screen->overlayShown);
    // Later clicks do nothing.
    send(mouseDown(10, 10));
    send(mouseUp(20, 20));
    settle();
    EXPECT_TRUE(detections.empty());

    // Escape disarms with modifiers held, too; Shift+Super+3 leaves an armed capture in place.
    send(key(TapKey::digit4, kChord));
    send(key(TapKey::digit3, kChord));
    EXPECT_EQ(tracker->pendingCaptureSessionID(), session);
    send(key(TapKey::escape, kChord | tapmod::control));
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    EXPECT_FALSE(tracker->hasPendingCaptureExpiry());
    settle();
    EXPECT_EQ(detections.size(), 1u) << "only the display capture";
}

// Velra's own layers leave the screen before it is read: a display chord reads only once the
// clearing says so, keeps the hold until the image is taken, and chords are read in their order
// even when a later one finds the screen clear at once. An armed capture holds the screen clear
// from its chord, its overlay shown once it is, until it ends.
TEST_F(TrackerTest, TheScreenIsReadOnlyOnceVelrasOwnLayersHaveLeftIt) {
    struct Clearing {
        bool fullScreen = false;
        std::function<void(std::shared_ptr<void>)> ready;
    };
    // Each request is kept with its callback, so the test can answer when it likes and out of
    // order.
    std::vector<Clearing> asked;
    int holdsLetGo = 0;
    tracker->setScreenClearing([&](bool fullScreen, std::function<void(std::shared_ptr<void>)> ready) {
        asked.push_back({fullScreen, std::move(ready)});
    });
    // The deleter counts through a reference to a local of this test, so every hold must be let go
    // before the test returns.
    auto hold = [&] { return std::shared_ptr<void>(new int(0), [&](void* p) { delete static_cast<int*>(p); ++holdsLetGo; }); };
    begin();

    send(key(TapKey::digit3, kChord));
    send(key(TapKey::digit3, kChord));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].fullScreen);
    EXPECT_EQ(screen->directCalls, 0) << "read before the screen was clear";
    // The second finds nothing to clear at once, but waits for the first.
    asked[1].ready(nullptr);
    EXPECT_EQ(screen->directCalls, 0);
    // The one answer releases both reads, as the second was only waiting for its turn. It had been
    // answered with a null hold, so a single hold is counted as let go.
    asked[0].ready(hold());
    EXPECT_EQ(screen->directCalls, 2);
    EXPECT_EQ(holdsLetGo, 1) << "the hold is let go once the image is taken";
    settle();
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_TRUE(detections[0].capturedImage && detections[1].capturedImage);
    EXPECT_LE(detections[0].createdAt, detections[1].createdAt);

    // An armed selection: the overlay waits for the clear screen, which stays clear until the end.
    send(key(TapKey::digit4, kChord));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[2].fullScreen);
    EXPECT_EQ(screen->overlayShows, 0);
    asked[2].ready(hold());
    EXPECT_EQ(screen->overlayShows, 1);
    // Still one: the selection keeps its hold while it is armed, and lets go of it at the
    // mouse-up, before its detection has been delivered.
    EXPECT_EQ(holdsLetGo, 1);
    send(mouseDown(10, 10));
    send(mouseUp(60, 40));
    EXPECT_EQ(holdsLetGo, 2);
    // A clearing that answers after its capture was disarmed lets its hold go at once.
    send(key(TapKey::digit5, kChord));
    send(key(TapKey::escape, 0));
    asked[3].ready(hold());
    EXPECT_EQ(holdsLetGo, 3);
    EXPECT_EQ(screen->overlayShows, 1);

    // Quitting reads what still waits, as the screen is.
    send(key(TapKey::digit3, kChord));
    const int reads = screen->directCalls;
    // The last chord's clearing is never answered here. The read happens inside this call, while
    // the detection still waits for a later turn.
    tracker->finishPendingCaptures();
    EXPECT_EQ(screen->directCalls, reads + 1);
    settle();
    // Three display captures and the selection; the window capture that was disarmed adds none.
    EXPECT_EQ(detections.size(), 4u);
}

TEST_F(TrackerTest, TheOverlayOnlyWhereTheDesktopHasNoInterfaceOfItsOwn) {
    begin();
    TapEvent bound = key(TapKey::print, tapmod::shift);
    // Marks the chord as one the desktop handles itself. The selection is armed all the same, but
    // without an overlay; the next chord lacks the mark and shows it.
    bound.boundByDesktop = true;
    send(bound);
    EXPECT_EQ(tracker->pendingCaptureType(), CaptureType::selection);
    EXPECT_EQ(screen->overlayShows, 0);
    send(key(TapKey::print, tapmod::alt));
    EXPECT_EQ(screen->overlayShows, 1);
    EXPECT_TRUE(screen->overlayShown);
    tracker->endTracking();
    EXPECT_FALSE(screen->overlayShown);
}

TEST_F(TrackerTest, EndingTracking) {
    begin();
    send(key(TapKey::other, 0));
    send(key(TapKey::digit4, kChord));
    log.clear();
    tracker->endTracking(Uuid::generate());
    EXPECT_TRUE(tracker->hasEventTap()) << "another session's id changes nothing";
    EXPECT_TRUE(log.messages().empty());

    tracker->endTracking(session);
    EXPECT_FALSE(tracker->hasEventTap());
    EXPECT_FALSE(tracker->activeSessionID());
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    // The plain key and the selection chord are the two key events; arming a selection that is
    // never finished leaves the shortcut count at zero. Disarming it writes no line of its own.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"End capture tracking: key events=2; screenshot shortcuts=0"});

    // Without an id it always ends and logs, also with nothing tracked; with an id nothing happens.
    log.clear();
    tracker->endTracking(session);
    EXPECT_TRUE(log.messages().empty());
    tracker->endTracking();
    EXPECT_EQ(log.messages().size(), 1u);

    // With no session, only the system's disabling of the tap is acted upon.
    send(key(TapKey::digit3, kChord));
    settle();
    EXPECT_TRUE(detections.empty());
}

TEST_F(TrackerTest, ADetectionQueuedBeforeTheEndStillArrives) {
    begin();
    send(key(TapKey::digit3, kChord));
    // Ending stops new events but does not withdraw what is queued: the detection keeps the
    // handler it was given when the chord came.
    tracker->endTracking();
    settle();
    EXPECT_EQ(detections.size(), 1u);
}

TEST_F(TrackerTest, TheSystemDisablingTheTapIsLoggedAndUndone) {
    begin();
    TapEvent disabled;
    disabled.kind = TapEvent::Kind::disabledBySystem;
    // Logged as an unsigned decimal number, which makes 0xFFFFFFFE the 4294967294 expected below.
    disabled.systemType = 0xFFFFFFFE;
    taps.current->enabled = false;
    send(disabled);
    EXPECT_TRUE(log.has("Capture listener disabled by system; event type=4294967294", LogLevel::Error));
    EXPECT_EQ(taps.current->enables, 1);

    // Also when tracking has ended but the tap still reports.
    auto callback = taps.callback;
    tracker->endTracking();
    log.clear();
    callback(disabled);
    EXPECT_TRUE(log.has("Capture listener disabled by system; event type=4294967294", LogLevel::Error));
}

TEST_F(TrackerTest, ATapThatCannotStartAgainIsDroppedAndReplacedLater) {
    TapEvent disabled;
    disabled.kind = TapEvent::Kind::disabledBySystem;
    disabled.systemType = 0xFFFFFFFE;
    // Reinstalled at the next activation, and at the next begin of the same session.
    for (bool byActivation : {true, false}) {
        begin();
        const int made = taps.made;
        // Enabling is refused, so the tracker gives the tap up instead of keeping a dead one; the
        // session id stays, which is what allows a later reinstall.
        taps.current->canEnable = false;  // its display went away
        send(disabled);
        EXPECT_FALSE(tracker->hasEventTap());
        EXPECT_TRUE(log.has("Capture listener could not restart", LogLevel::Error));
        EXPECT_EQ(tracker->activeSessionID(), session) << "still tracking, without a tap";
        if (byActivation) {
            tracker->handleActivation();
            tracker->cancelPermissionStatusPolling();
        } else {
            // For a session that has its tap this would make no new one; with the tap gone it
            // installs another.
            begin();
        }
        EXPECT_TRUE(tracker->hasEventTap());
        EXPECT_EQ(taps.made, made + 1);
        send(key(TapKey::digit3, kChord));
        settle();
        EXPECT_FALSE(detections.empty()) << "the new tap is listened to";
        // Emptied so that the next round's check cannot pass on this round's detection.
        detections.clear();
        tracker->endTracking();
    }
}

TEST_F(TrackerTest, ThePointerIsDrawnOnlyWhenAskedAndInside) {
    screen->displayImages[7] = Image::filled(400, 200, 0xFF000000u, 2);
    screen->cursor = CursorImage{Image::filled(8, 8, 0xFFFF0000u, 2), {4, 4}, {0, 0}};
    screen->windows = {WindowListEntry{41, Rect{10, 10, 50, 40}, 0, {}, "App"}};
    screen->windowImages[41] = {Image::filled(100, 80, 0xFF000000u, 2), {10, 10, 50, 40}};

    auto redAt = [](const ImageRef& image, int x, int y) { return image->pixelAt(x, y) == 0xFFFF0000u; };

    begin(7, false);
    screen->pointer = Point{100, 50};
    send(key(TapKey::digit3, kChord));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    // With two pixels to the point, a pointer at 100,50 is drawn from pixel 200,100 on, so 201,101
    // lies just inside it. The display image is black, so red there can only be the pointer.
    EXPECT_FALSE(redAt(detections[0].capturedImage, 201, 101)) << "option off";

    // The session is the same, so this only turns the cursor option on.
    begin(7, true);
    send(key(TapKey::digit3, kChord));
    settle();
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_TRUE(redAt(detections[1].capturedImage, 201, 101));

    // In a window capture the pointer counts where it is when the image is made, and only inside.
    screen->pointer = Point{100, 50};  // outside the window
    send(key(TapKey::digit5, kChord));
    send(mouseDown(20, 20));
    send(mouseUp(20, 20));
    screen->pointer = Point{20, 20};  // inside, but too late for the image made at the mouse-down
    settle();
    ASSERT_EQ(detections.size(), 3u);
    EXPECT_TRUE(detections[2].capturedImage->isOpaque());
    EXPECT_FALSE(redAt(detections[2].capturedImage, 21, 21));

    send(key(TapKey::digit5, kChord));
    send(mouseDown(20, 20));
    send(mouseUp(20, 20));
    settle();
    ASSERT_EQ(detections.size(), 4u);
    // The pointer is placed relative to the window: 20,20 is 10,10 points from its corner, hence
    // pixel 20,20, and the sample is taken one pixel further in.
    EXPECT_TRUE(redAt(detections[3].capturedImage, 21, 21));
}

TEST_F(TrackerTest, TearingDownRemovesTheTapAndTheOverlay) {
    bool destroyed = false;
    begin();
    // The fake tap reports its destruction through this pointer, so the flag has to outlive the
    // tracker, which is why the tracker is reset within the test.
    taps.current->destroyed = &destroyed;
    send(key(TapKey::digit4, kChord));
    EXPECT_TRUE(screen->overlayShown);
    tracker.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(screen->overlayShown);
    // Goes past the 45 s expiry of the armed selection; a step left behind would run on a
    // destroyed tracker.
    clock.advance(60);  // the expiry step went with the tracker
}

}  // namespace velra::testing
