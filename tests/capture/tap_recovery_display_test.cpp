// The RECORD tap under a tracker when its context or its server goes away: a context ended by
// another client is replaced at once, a server that has gone leaves the process running with no
// connection left open, and the tap comes back at the next activation.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture/PermissionPreflight.h"
#include "capture/SystemScreenshotSessionTracker.h"
#include "capture/VelraPermissionSnapshot.h"
#include "capture_fakes.h"
#include "capture_xserver.h"
#include "core/Log.h"
#include "platform/X11EventTap.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include "support/XInput.h"

namespace velra::testing {

using Tracker = SystemScreenshotSessionTracker;

namespace {

int openFileDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Shift+Super+3 from another client.
void pressCaptureChord(Display* display) {
    XInput input(display);
    input.setKeyGap(std::chrono::milliseconds(5));
    input.keyChord({XK_Shift_L, XK_Super_L, XK_3});
}

struct TapRecoveryTest : ::testing::Test {
    SwitchablePermissions permissions;
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    x11::X11EventTap* current = nullptr;
    int tapsMade = 0;
    std::unique_ptr<Tracker> tracker;
    std::vector<Tracker::Detection> detections;
    LogRecorder log;
    const Uuid session = Uuid::generate();

    TapRecoveryTest() {
        setPermissionBackendForTesting(&permissions);
        setPermissionProbeExecutableForTesting(std::nullopt);  // polls get no answers
        screen->displayImages[7] = Image::filled(40, 20, 0xFF204060);
        tracker = std::make_unique<Tracker>(screen, [this](EventTap::Callback callback) -> std::unique_ptr<EventTap> {
            auto tap = x11::X11EventTap::create(std::move(callback), 1.0);
            current = tap.get();
            if (tap) ++tapsMade;
            return tap;
        });
    }
    ~TapRecoveryTest() override {
        tracker.reset();
        resetPermissionProbeExecutableForTesting();
        setPermissionBackendForTesting(nullptr);
    }
    void begin() {
        tracker->beginTracking(session, 7, false, [this](const Tracker::Detection& d) { detections.push_back(d); });
        pumpFor(0.2);  // the server has enabled the context
    }
    bool chordIsRecognized(Display* injector) {
        detections.clear();
        pressCaptureChord(injector);
        return pumpUntil([&] { return !detections.empty(); }, nullptr, 5);
    }
};

}  // namespace

TEST_F(TapRecoveryTest, ARecordContextEndedFromOutsideIsReplacedAtOnce) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    XSetErrorHandler(ignoreErrors);
    struct Case {
        const char* what;
        void (*end)(Display*, XRecordContext);
    };
    const Case cases[] = {
        {"disabled by another client", [](Display* d, XRecordContext c) { XRecordDisableContext(d, c); }},
        {"freed by another client", [](Display* d, XRecordContext c) { XRecordFreeContext(d, c); }},
        // Killing the client that made the context ends its connection, and the context with it.
        {"its owner's connection killed", [](Display* d, XRecordContext c) { XKillClient(d, c); }},
    };
    begin();
    ASSERT_TRUE(tracker->hasEventTap()) << "RECORD is needed (Xvfb +extension RECORD)";
    const int withOneTap = openFileDescriptors();
    for (const auto& c : cases) {
        const XRecordContext context = current->recordContext();
        ASSERT_NE(context, 0u) << c.what;
        const int made = tapsMade;
        c.end(other, context);
        XSync(other, False);
        ASSERT_TRUE(pumpUntil(
            [&] { return log.has("Capture listener disabled by system; event type=4294967294", LogLevel::Error); },
            nullptr, 5))
            << c.what;
        EXPECT_FALSE(log.has("Capture listener could not restart", LogLevel::Error)) << c.what;
        EXPECT_EQ(tapsMade, made) << c.what << ": the same tap starts over";
        EXPECT_TRUE(tracker->hasEventTap()) << c.what;
        pumpFor(0.2);
        EXPECT_TRUE(chordIsRecognized(other)) << c.what;
        EXPECT_EQ(openFileDescriptors(), withOneTap) << c.what << ": the old connections are closed";
        log.lines.clear();
    }
    tracker->endTracking();
    XCloseDisplay(other);
}

TEST_F(TapRecoveryTest, AServerThatGoesAwayEndsTheTapNotTheProcess) {
    const std::string shared = std::getenv("DISPLAY");
    {
        PrivateDisplay doomed;  // points DISPLAY at itself
        ASSERT_TRUE(doomed.ok());
        pumpFor(0.05);  // the main loop's own descriptors exist before counting
        const int withoutTap = openFileDescriptors();
        begin();
        ASSERT_TRUE(tracker->hasEventTap());
        doomed.kill();

        // The hang-up is noticed, the restart fails, and the dead tap is dropped with both its
        // connections closed; nothing called into the dead server on the way.
        ASSERT_TRUE(pumpUntil([&] { return !tracker->hasEventTap(); }, nullptr, 5));
        EXPECT_TRUE(log.has("Capture listener could not restart", LogLevel::Error));
        EXPECT_EQ(openFileDescriptors(), withoutTap);
        EXPECT_EQ(tracker->activeSessionID(), session);

        // Activation tries again while the server is still gone: no tap, no harm.
        tracker->handleActivation();
        tracker->cancelPermissionStatusPolling();
        EXPECT_FALSE(tracker->hasEventTap());
        EXPECT_TRUE(log.has("Screenshot event tap creation failed", LogLevel::Error));
    }
    // A display to listen on again: the next activation installs a tap that works.
    setenv("DISPLAY", shared.c_str(), 1);
    tracker->handleActivation();
    tracker->cancelPermissionStatusPolling();
    ASSERT_TRUE(tracker->hasEventTap());
    pumpFor(0.2);
    Display* injector = XOpenDisplay(nullptr);
    ASSERT_TRUE(injector);
    EXPECT_TRUE(chordIsRecognized(injector));
    tracker->endTracking();
    XCloseDisplay(injector);
}

}  // namespace velra::testing
