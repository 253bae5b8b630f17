// The capture tracker over the Wayland ports, without a compositor: the portal's screenshots
// answered by the test, the window pick of a desktop that offers one, the part of a whole-screen
// image a monitor shows, and how the tap hears the chords in Velra's windows and from the
// GlobalShortcuts portal.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "capture/SystemScreenshotSessionTracker.h"
#include "capture_fakes.h"
#include "platform/PortalClient.h"
#include "platform/WaylandEventTap.h"
#include "platform/WaylandScreenCapture.h"

namespace velra::testing {

namespace {

using Tracker = SystemScreenshotSessionTracker;
using Shot = portal::ScreenshotResult::Outcome;

// The portal as the test answers it: each request waits until the test gives its answer.
struct ScriptedPortal {
    struct Asked {
        bool interactive;
        std::function<void(portal::ScreenshotResult)> done;
    };
    std::vector<Asked> asked;
    wayland::WaylandScreenCaptureBackend::ScreenshotTaker taker() {
        return [this](bool interactive, std::function<void(portal::ScreenshotResult)> done) {
            asked.push_back({interactive, std::move(done)});
            return std::unique_ptr<portal::Request>();
        };
    }
    void answer(Shot status, ImageRef image = nullptr) {
        portal::ScreenshotResult r;
        r.status = status;
        r.image = std::move(image);
        auto done = std::move(asked.back().done);
        done(std::move(r));
    }
};

struct PortalCaptureTest : ::testing::Test {
    VirtualScheduler clock;
    ScopedMainScheduler scope{clock};
    SwitchablePermissions permissions;
    ScriptedPortal desktop;
    TapFactoryProbe taps;
    std::unique_ptr<Tracker> tracker;
    std::shared_ptr<wayland::WaylandScreenCaptureBackend> screen;
    std::vector<Tracker::Detection> detections;
    const Uuid session = Uuid::generate();

    void SetUp() override { setPermissionBackendForTesting(&permissions); }
    void TearDown() override {
        tracker.reset();
        setPermissionBackendForTesting(nullptr);
    }
    void begin(bool desktopPicksWindows) {
        // The overlay's presses and releases reach the tracker as the tap's own events would.
        screen = std::make_shared<wayland::WaylandScreenCaptureBackend>(
            desktop.taker(), [this](const TapEvent& e) { tracker->handleTapEvent(e); }, desktopPicksWindows);
        tracker = std::make_unique<Tracker>(screen, taps.factory());
        tracker->beginTracking(session, std::nullopt, false,
                               [this](const Tracker::Detection& d) { detections.push_back(d); });
        ASSERT_TRUE(tracker->hasEventTap());
    }
    void settle() {
        for (int i = 0; i < 5; ++i) clock.runDue();
    }
};

}  // namespace

TEST_F(PortalCaptureTest, TheDisplayCaptureWaitsForThePortal) {
    LogRecorder log;
    begin(false);
    taps.send(key(TapKey::digit3, kChord));
    settle();  // the capture's task starts on a later turn
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_FALSE(desktop.asked[0].interactive);
    settle();
    EXPECT_TRUE(detections.empty()) << "nothing before the desktop answers";

    desktop.answer(Shot::taken, coordinateImage(200, 100));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].captureType, Tracker::CaptureType::display);
    ASSERT_TRUE(detections[0].capturedImage);
    EXPECT_EQ(detections[0].capturedImage->pixelWidth(), 200);

    // Refused: the detection comes without an image, and the log says why.
    taps.send(key(TapKey::print, 0));
    settle();
    desktop.answer(Shot::refused);
    settle();
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_FALSE(detections[1].capturedImage);
    EXPECT_TRUE(log.has("Display screenshot failed: The desktop refused Velra\u2019s screenshots.", LogLevel::Error));
}

TEST_F(PortalCaptureTest, AWindowPickedInTheDesktopsOwnInterface) {
    begin(true);
    taps.send(key(TapKey::digit5, kChord));
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_TRUE(desktop.asked[0].interactive) << "the desktop's interface offers window choice";
    EXPECT_TRUE(tracker->pendingCaptureSessionID());
    desktop.answer(Shot::taken, coordinateImage(120, 80));
    settle();
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].captureType, Tracker::CaptureType::window);
    ASSERT_TRUE(detections[0].capturedImage);
    EXPECT_EQ(detections[0].capturedImage->pixelWidth(), 120);
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    EXPECT_TRUE(screen->onScreenWindows(false).empty()) << "the pick is forgotten with the capture";

    // Cancelled in the desktop's interface: the armed capture ends as Escape ends it.
    taps.send(key(TapKey::print, tapmod::alt));
    ASSERT_EQ(desktop.asked.size(), 2u);
    desktop.answer(Shot::cancelled);
    settle();
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    EXPECT_EQ(detections.size(), 1u);
}

TEST_F(PortalCaptureTest, ASelectionTheDesktopRefusesEndsWithoutAnOverlay) {
    begin(false);
    taps.send(key(TapKey::digit4, kChord));
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_FALSE(desktop.asked[0].interactive) << "the display image is taken first, without an interface";
    EXPECT_TRUE(screen->isWaitingForScreenshot());
    desktop.answer(Shot::refused);
    settle();
    EXPECT_FALSE(tracker->pendingCaptureSessionID());
    EXPECT_FALSE(screen->overlay());
    EXPECT_TRUE(detections.empty());

    // Escape while the desktop still works: its answer, when it comes, is not used.
    taps.send(key(TapKey::digit4, kChord));
    taps.send(key(TapKey::escape, 0));
    EXPECT_FALSE(screen->isWaitingForScreenshot());
    desktop.answer(Shot::taken, coordinateImage(50, 50));
    settle();
    EXPECT_FALSE(screen->overlay());
    EXPECT_FALSE(screen->frozenImage());
}

TEST(PortalDisplayPart, TheMonitorsPartOfAWholeScreenImage) {
    const auto screen = coordinateImage(400, 100);  // two 100 x 50 point monitors side by side at 2x
    const Rect layout{0, 0, 200, 50};
    struct Case {
        Rect monitor;
        int x, width, height;
        double scale;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, 0, 200, 100, 2},
        {{100, 0, 100, 50}, 200, 200, 100, 2},
        {{500, 0, 100, 50}, 0, 400, 100, 1},  // not in the layout: the whole image, untouched
        {{0, 0, 200, 50}, 0, 400, 100, 2},
    };
    for (const auto& c : cases) {
        auto part = wayland::displayPartOf(screen, layout, c.monitor);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->pixelWidth(), c.width) << c.monitor.x;
        EXPECT_EQ(part->pixelHeight(), c.height) << c.monitor.x;
        EXPECT_EQ(pixelX(part->pixelAt(0, 0)), c.x) << c.monitor.x;
        EXPECT_EQ(part->scale(), c.scale);
    }
    EXPECT_EQ(wayland::displayPartOf(screen, Rect{}, Rect{0, 0, 10, 10}), screen) << "no monitors known";
}

// ---- The chords as Velra's windows and the portal hear them ----

namespace {
struct HeardTap {
    std::vector<TapEvent> events;
    std::unique_ptr<wayland::WaylandEventTap> tap =
        wayland::WaylandEventTap::create([this](const TapEvent& e) { events.push_back(e); }, false);
    std::vector<ChordAction> actions() const {
        std::vector<ChordAction> out;
        for (const auto& e : events)
            if (!e.isAutorepeat) out.push_back(chordActionFor(e.key, e.modifiers));
        return out;
    }
};
constexpr unsigned kKey3 = 12, kKeyEscape = 9, kKeySuper = 133, kKeyShift = 50;
}  // namespace

TEST(WaylandChordKeys, KeysAndModifiersTable) {
    struct Case {
        unsigned keyval, unmodified;
        TapKey key;
    };
    const Case cases[] = {
        {GDK_KEY_numbersign, GDK_KEY_3, TapKey::digit3},  // Shift+3 on a US layout
        {GDK_KEY_3, GDK_KEY_quotedbl, TapKey::digit3},     // the same key on a French one
        {GDK_KEY_dollar, GDK_KEY_4, TapKey::digit4},
        {GDK_KEY_percent, GDK_KEY_5, TapKey::digit5},
        {GDK_KEY_Print, GDK_KEY_Print, TapKey::print},
        {GDK_KEY_Sys_Req, GDK_KEY_Print, TapKey::print},  // Alt+Print
        {GDK_KEY_Escape, GDK_KEY_Escape, TapKey::escape},
        {GDK_KEY_KP_3, GDK_KEY_KP_3, TapKey::other},
        {GDK_KEY_a, GDK_KEY_a, TapKey::other},
    };
    for (const auto& c : cases) EXPECT_EQ(wayland::tapKeyFor(c.keyval, c.unmodified), c.key) << c.keyval;

    EXPECT_EQ(wayland::tapModifiersFor(GDK_SHIFT_MASK | GDK_SUPER_MASK), kChord);
    EXPECT_EQ(wayland::tapModifiersFor(GDK_SHIFT_MASK, true), kChord) << "Super from the compositor's mask";
    EXPECT_EQ(wayland::tapModifiersFor(GDK_SHIFT_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_LOCK_MASK),
              kChord | tapmod::capsLock);
    EXPECT_EQ(wayland::tapModifiersFor(GDK_CONTROL_MASK | GDK_ALT_MASK), tapmod::control | tapmod::alt);
}

TEST(WaylandChordKeys, SuperHeldInTheWindowRepeatsAndFocusLoss) {
    HeardTap heard;
    // GTK 4.8 reports only Shift in the state; the Super key pressed before makes the chord.
    heard.tap->keyPressed(GDK_KEY_Super_L, GDK_KEY_Super_L, kKeySuper, 0);
    heard.tap->keyPressed(GDK_KEY_Shift_L, GDK_KEY_Shift_L, kKeyShift, 0);
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK);
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK);  // held: repeats
    ASSERT_EQ(heard.events.size(), 4u);
    EXPECT_EQ(chordActionFor(heard.events[2].key, heard.events[2].modifiers), ChordAction::captureDisplay);
    EXPECT_FALSE(heard.events[2].isAutorepeat);
    EXPECT_TRUE(heard.events[3].isAutorepeat);

    heard.tap->keyReleased(kKey3);
    heard.tap->keyReleased(kKeySuper);
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK);
    EXPECT_EQ(chordActionFor(heard.events.back().key, heard.events.back().modifiers), ChordAction::none)
        << "Super released: Shift+3 alone";

    // Keys released while another program had the focus are not held any more.
    heard.tap->keyPressed(GDK_KEY_Super_L, GDK_KEY_Super_L, kKeySuper, 0);
    heard.tap->forgetHeldKeys();
    heard.tap->keyPressed(GDK_KEY_Escape, GDK_KEY_Escape, kKeyEscape, 0);
    EXPECT_FALSE(heard.events.back().isAutorepeat);
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK);
    EXPECT_EQ(chordActionFor(heard.events.back().key, heard.events.back().modifiers), ChordAction::none);
}

TEST(WaylandChordKeys, PortalShortcutsAndTheSameChordFromBothRoutes) {
    std::size_t count = 0;
    const auto* chords = wayland::portalChords(&count);
    ASSERT_EQ(count, 6u);
    HeardTap heard;
    for (std::size_t i = 0; i < count; ++i) {
        heard.tap->shortcutActivated(chords[i].id);
        heard.tap->keyPressed(GDK_KEY_Escape, GDK_KEY_Escape, kKeyEscape, 0);  // a different chord between
        heard.tap->keyReleased(kKeyEscape);
    }
    heard.tap->shortcutActivated("not-a-shortcut");
    using A = ChordAction;
    EXPECT_EQ(heard.actions(), (std::vector<A>{A::captureDisplay, A::disarm, A::armSelection, A::disarm,
                                               A::armWindow, A::disarm, A::captureDisplay, A::disarm,
                                               A::armSelection, A::disarm, A::armWindow, A::disarm}));

    // A desktop that lets the bound chord through to the window as well: one capture, not two.
    heard.events.clear();
    heard.tap->shortcutActivated("capture-display");
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK | GDK_SUPER_MASK);
    heard.tap->keyReleased(kKey3);
    EXPECT_EQ(heard.actions(), (std::vector<A>{A::captureDisplay}));
    // Two presses in the window are two captures.
    heard.tap->keyPressed(GDK_KEY_numbersign, GDK_KEY_3, kKey3, GDK_SHIFT_MASK | GDK_SUPER_MASK);
    EXPECT_EQ(heard.actions(), (std::vector<A>{A::captureDisplay, A::captureDisplay}));
}

}  // namespace velra::testing
