// The capture tracker against a real X server: keys and clicks injected with XTest reach the
// RECORD tap, the screen is read through MIT-SHM, the overlay keeps the gesture from the windows
// below, and a full-screen capture ends as a PNG in the session's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "capture/SystemScreenshotSessionTracker.h"
#include "capture_fakes.h"
#include "capture_xserver.h"
#include "delivery_harness.h"
#include "platform/X11ScreenCapture.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include "support/XInput.h"

namespace velra::testing {

using Tracker = SystemScreenshotSessionTracker;

namespace {

// What the test paints at each screen pixel, so any crop can be traced to where it came from.
std::uint32_t patternAt(int x, int y) {
    return static_cast<std::uint32_t>(((x & 0xFF) << 16) | ((y & 0xFF) << 8) | (((x >> 8) & 0xF) << 4) |
                                      ((y >> 8) & 0xF));
}

// A second client: paints the screen, owns a window to click on, and injects input with XTest.
class Injector {
public:
    Injector() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        input_ = std::make_unique<XInput>(display_);
        // A little time apart, as fingers are.
        input_->setKeyGap(std::chrono::milliseconds(5));
        screen_ = DefaultScreen(display_);
        width = DisplayWidth(display_, screen_);
        height = DisplayHeight(display_, screen_);
    }
    ~Injector() {
        if (!display_) return;
        input_.reset();
        for (::Window band : bands_) XDestroyWindow(display_, band);
        if (target_) XDestroyWindow(display_, target_);
        if (backdrop_) XDestroyWindow(display_, backdrop_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // A full-screen window with the pattern, and a plain window on top of it.
    void paint() {
        const ::Window root = RootWindow(display_, screen_);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        backdrop_ = XCreateWindow(display_, root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect, &attrs);
        XMapWindow(display_, backdrop_);
        XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_),
                                     ZPixmap, 0, nullptr, width, height, 32, 0);
        image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) XPutPixel(image, x, y, patternAt(x, y));
        GC gc = XCreateGC(display_, backdrop_, 0, nullptr);
        XSync(display_, False);
        XPutImage(display_, backdrop_, gc, image, 0, 0, 0, 0, width, height);

        // An ordinary application window (no window manager runs, so it stays where it is put).
        attrs.background_pixel = 0x2050A0;
        attrs.event_mask = ButtonPressMask | ButtonReleaseMask;
        target_ = XCreateWindow(display_, root, 500, 400, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWEventMask, &attrs);
        XClassHint hint{const_cast<char*>("target"), const_cast<char*>("Target")};
        XSetClassHint(display_, target_, &hint);
        XMapWindow(display_, target_);
        XFreeGC(display_, gc);
        XDestroyImage(image);
        XSync(display_, False);
    }

    void chord(KeySym key, std::initializer_list<KeySym> modifiers) {
        std::vector<KeySym> keys(modifiers);
        keys.push_back(key);
        input_->keyChord(keys);
    }
    void moveTo(int x, int y) { input_->moveTo(x, y); }
    void button(bool down) { input_->button(down); }
    // Other display tests share the X server: their windows can open over the target.
    void raiseTarget() {
        XRaiseWindow(display_, target_);
        XSync(display_, False);
    }
    // Button events the target window has received so far.
    int targetClicks() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if ((e.type == ButtonPress || e.type == ButtonRelease) && e.xany.window == target_) ++targetClicks_;
        }
        return targetClicks_;
    }
    // Whether another client holds the pointer (our overlay does while armed).
    bool pointerIsGrabbed() {
        const int result = XGrabPointer(display_, RootWindow(display_, screen_), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess) XUngrabPointer(display_, CurrentTime);
        XSync(display_, False);
        return result == AlreadyGrabbed;
    }

    // Plain windows side by side from `x`, each 150 wide, between `top` and `bottom`.
    void paintBands(int x, int top, int bottom, std::initializer_list<unsigned long> colours) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        for (unsigned long colour : colours) {
            attrs.background_pixel = colour;
            ::Window band = XCreateWindow(display_, RootWindow(display_, screen_), x, top, 150,
                                          static_cast<unsigned>(bottom - top), 0, CopyFromParent, InputOutput,
                                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
            XMapWindow(display_, band);
            bands_.push_back(band);
            x += 150;
        }
        XSync(display_, False);
    }
    // The target window shows the pointing hand.
    void giveTargetTheHand() {
        XDefineCursor(display_, target_, XCreateFontCursor(display_, XC_hand2));
        XSync(display_, False);
    }
    // Brightness (0...255) of a screen pixel.
    int brightnessAt(int x, int y) {
        XImage* image = XGetImage(display_, RootWindow(display_, screen_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return -1;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return static_cast<int>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }

    int width = 0, height = 0;

private:
    Display* display_ = nullptr;
    std::unique_ptr<XInput> input_;
    int screen_ = 0;
    ::Window backdrop_ = 0, target_ = 0;
    int targetClicks_ = 0;
    std::vector<::Window> bands_;
};

void expectPattern(const ImageRef& image, int originX, int originY, const char* what) {
    ASSERT_TRUE(image) << what;
    for (auto [x, y] : {std::pair{0, 0},
                        {image->pixelWidth() - 1, 0},
                        {0, image->pixelHeight() - 1},
                        {image->pixelWidth() / 2, image->pixelHeight() / 3}}) {
        EXPECT_EQ(image->pixelAt(x, y), 0xFF000000u | patternAt(originX + x, originY + y))
            << what << " at " << x << "," << y;
    }
}

struct CaptureDisplayTest : ::testing::Test {
    Injector injector;
    Tracker tracker;
    std::vector<Tracker::Detection> detections;
    const Uuid session = Uuid::generate();

    void SetUp() override {
        ASSERT_TRUE(injector.ok()) << "display tests need an X server (tools/run-tests starts one)";
        injector.paint();
        injector.moveTo(5, 5);
    }
    void begin(bool showsCursor = false) {
        tracker.beginTracking(session, std::nullopt, showsCursor,
                              [this](const Tracker::Detection& d) { detections.push_back(d); });
        ASSERT_TRUE(tracker.hasEventTap()) << "RECORD is needed (Xvfb +extension RECORD)";
        pumpFor(0.2);  // the server has enabled the context
    }
    bool waitForDetections(std::size_t count) {
        return pumpUntil([&] { return detections.size() >= count; }, nullptr, 5);
    }
};

}  // namespace

TEST_F(CaptureDisplayTest, ShiftSuper3CapturesTheWholeScreen) {
    begin();
    injector.chord(XK_3, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(waitForDetections(1));
    const auto& d = detections[0];
    EXPECT_EQ(d.sessionID, session);
    EXPECT_EQ(d.captureType, Tracker::CaptureType::display);
    ASSERT_TRUE(d.capturedImage);
    EXPECT_EQ(d.capturedImage->pixelWidth(), injector.width);
    EXPECT_EQ(d.capturedImage->pixelHeight(), injector.height);
    expectPattern(d.capturedImage, 0, 0, "display");
    EXPECT_EQ(tracker.observedCaptureShortcutCount(), 1);
    EXPECT_GE(tracker.observedKeyEventCount(), 3) << "every key-down counts";
    codec::writePNG(*d.capturedImage, artifactsDir() / "capture_display.png");
}

TEST_F(CaptureDisplayTest, TheDesktopsPrintKeyAndThePointer) {
    begin(true);
    injector.moveTo(300, 200);
    injector.chord(XK_Print, {});
    ASSERT_TRUE(waitForDetections(1));
    const auto& image = detections[0].capturedImage;
    ASSERT_TRUE(image);
    // Somewhere around the hot spot the cursor covers the pattern.
    bool cursorDrawn = false;
    for (int y = 180; y < 220 && !cursorDrawn; ++y)
        for (int x = 280; x < 320 && !cursorDrawn; ++x)
            cursorDrawn = image->pixelAt(x, y) != (0xFF000000u | patternAt(x, y));
    EXPECT_TRUE(cursorDrawn);
    EXPECT_EQ(image->pixelAt(10, 10), 0xFF000000u | patternAt(10, 10)) << "and only there";
}

TEST_F(CaptureDisplayTest, ShiftSuper4AndADragGiveTheSelection) {
    begin();
    injector.chord(XK_4, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(pumpUntil([&] { return tracker.pendingCaptureSessionID().has_value(); }, nullptr, 5));
    EXPECT_TRUE(pumpUntil([&] { return injector.pointerIsGrabbed(); }, nullptr, 2)) << "the overlay holds the pointer";

    // A drag from inside the target window: the window never sees it.
    injector.moveTo(700, 550);
    injector.button(true);
    pumpFor(0.1);
    injector.moveTo(600, 450);
    pumpFor(0.1);
    injector.moveTo(100, 100);
    injector.button(false);
    ASSERT_TRUE(waitForDetections(1));
    const auto& d = detections[0];
    EXPECT_EQ(d.captureType, Tracker::CaptureType::selection);
    ASSERT_TRUE(d.capturedImage);
    EXPECT_EQ(d.capturedImage->pixelWidth(), 600);
    EXPECT_EQ(d.capturedImage->pixelHeight(), 450);
    // The pattern everywhere but where the target window sits.
    EXPECT_EQ(d.capturedImage->pixelAt(0, 0), 0xFF000000u | patternAt(100, 100));
    EXPECT_EQ(d.capturedImage->pixelAt(599, 0), 0xFF000000u | patternAt(699, 100));
    EXPECT_EQ(d.capturedImage->pixelAt(450, 350), 0xFF2050A0u) << "the target window at (550, 450)";
    EXPECT_EQ(injector.targetClicks(), 0);
    EXPECT_FALSE(tracker.pendingCaptureSessionID());
    EXPECT_TRUE(pumpUntil([&] { return !injector.pointerIsGrabbed(); }, nullptr, 2)) << "the overlay let go";
    codec::writePNG(*d.capturedImage, artifactsDir() / "capture_selection.png");
}

TEST_F(CaptureDisplayTest, ShiftSuper5AndAClickGiveTheWindow) {
    begin();
    injector.chord(XK_5, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(pumpUntil([&] { return tracker.pendingCaptureSessionID().has_value(); }, nullptr, 5));
    injector.moveTo(600, 500);
    injector.button(true);
    injector.button(false);
    ASSERT_TRUE(waitForDetections(1));
    const auto& d = detections[0];
    EXPECT_EQ(d.captureType, Tracker::CaptureType::window);
    ASSERT_TRUE(d.capturedImage);
    EXPECT_EQ(d.capturedImage->pixelWidth(), 300);
    EXPECT_EQ(d.capturedImage->pixelHeight(), 200);
    EXPECT_EQ(d.capturedImage->pixelAt(150, 100), 0xFF2050A0u);
    EXPECT_EQ(injector.targetClicks(), 0) << "the click stayed with the overlay";
}

TEST_F(CaptureDisplayTest, TheSelectionFrameShowsOnDarkMiddleGreyAndLightContent) {
    injector.paintBands(100, 100, 300, {0x000000, 0x808080, 0xFFFFFF});
    begin();
    injector.chord(XK_4, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(pumpUntil([&] { return tracker.pendingCaptureSessionID().has_value(); }, nullptr, 5));
    injector.moveTo(120, 150);
    injector.button(true);
    pumpFor(0.1);
    injector.moveTo(530, 250);
    pumpFor(0.3);
    // Across the frame's top edge over each band: a line that stands out from what it covers.
    for (auto [x, background] : {std::pair{180, 0}, {320, 0x80}, {470, 0xFF}}) {
        int contrast = 0;
        for (int y = 146; y <= 154; ++y) contrast = std::max(contrast, std::abs(injector.brightnessAt(x, y) - background));
        EXPECT_GE(contrast, 100) << "the frame is hard to see over " << background;
    }
    x11::X11ScreenCaptureBackend screen(1);
    auto shown = screen.grabRoot(100, 130, 450, 140, false);
    if (shown) codec::writePNG(*shown, artifactsDir() / "capture_selection_frame.png");
    injector.button(false);
    ASSERT_TRUE(waitForDetections(1));
    ASSERT_TRUE(detections[0].capturedImage);
    EXPECT_EQ(detections[0].capturedImage->pixelAt(200, 10), 0xFF808080u) << "no frame in the capture";
    EXPECT_EQ(injector.brightnessAt(320, 150), 0x80) << "the frame is gone with the capture";
}

TEST_F(CaptureDisplayTest, AWindowCaptureShowsThePointersOwnCursorNotTheCrosshair) {
    injector.giveTargetTheHand();
    injector.moveTo(600, 500);
    begin(true);
    // The cursor the user sees over the window before the capture.
    x11::X11ScreenCaptureBackend probe(1);
    const auto hand = probe.currentCursor();
    ASSERT_TRUE(hand);
    injector.chord(XK_5, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(pumpUntil([&] { return injector.pointerIsGrabbed(); }, nullptr, 5));
    injector.button(true);
    injector.button(false);
    ASSERT_TRUE(waitForDetections(1));
    const auto& image = detections[0].capturedImage;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 300);
    std::vector<std::uint32_t> plain(300 * 200, 0xFF2050A0u);
    const auto expected = capture::drawPointer(Image::fromPixels(300, 200, std::move(plain)), {500, 400, 300, 200},
                                               {600, 500}, *hand);
    ASSERT_TRUE(expected);
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) differing += image->pixelAt(x, y) != expected->pixelAt(x, y);
    EXPECT_EQ(differing, 0) << "another cursor than the hand was drawn in";
    codec::writePNG(*image, artifactsDir() / "capture_window_cursor.png");
}

TEST_F(CaptureDisplayTest, EscapeDisarms) {
    begin();
    injector.chord(XK_4, {XK_Shift_L, XK_Super_L});
    ASSERT_TRUE(pumpUntil([&] { return tracker.pendingCaptureSessionID().has_value(); }, nullptr, 5));
    injector.chord(XK_Escape, {});
    ASSERT_TRUE(pumpUntil([&] { return !tracker.pendingCaptureSessionID().has_value(); }, nullptr, 5));
    EXPECT_TRUE(pumpUntil([&] { return !injector.pointerIsGrabbed(); }, nullptr, 2));
    // Clicks go to the windows again and capture nothing. A window of another test that opened over
    // the target in between takes a click; the target is raised and clicked again then.
    injector.moveTo(600, 500);
    bool clicked = false;
    for (int tries = 0; tries < 3 && !clicked; ++tries) {
        injector.raiseTarget();
        const int before = injector.targetClicks();
        injector.button(true);
        injector.button(false);
        clicked = pumpUntil([&] { return injector.targetClicks() >= before + 2; }, nullptr, 5);
    }
    EXPECT_TRUE(clicked) << "the clicks did not reach the window";
    // Once the window has the clicks, a capture they started would have been seen on the way.
    pumpFor(0.3);
    EXPECT_TRUE(detections.empty());
}

TEST(CaptureDisplayBackend, MonitorsAndTheDirectImage) {
    x11::X11ScreenCaptureBackend backend(1);
    Injector injector;
    ASSERT_TRUE(injector.ok());
    auto displays = backend.displays();
    ASSERT_FALSE(displays.empty());
    auto main = backend.mainDisplayID();
    ASSERT_TRUE(main);
    auto bounds = backend.displayBounds(*main);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->width, injector.width);
    EXPECT_EQ(bounds->height, injector.height);
    EXPECT_TRUE(backend.hasDirectDisplayImage());
    auto shm = backend.grabRoot(0, 0, 64, 32, true);
    auto plain = backend.grabRoot(0, 0, 64, 32, false);
    ASSERT_TRUE(shm);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::equal(shm->pixels(), shm->pixels() + 64 * 32, plain->pixels())) << "both paths agree";
    std::string error;
    EXPECT_FALSE(backend.fallbackDisplayImage(0xFFFFFF, &error));
    EXPECT_EQ(error, "The presentation display is unavailable.");
}

TEST(CaptureDisplayBackend, AFrameReadInBandsHasEveryPixelInPlace) {
    // Frames past 720p are converted in bands on several threads; an odd size leaves bands of
    // unequal heights. Every pixel must land where the screen shows it, by either path.
    constexpr int w = 2561, h = 1601;
    testing::PrivateDisplay display(
        testing::PrivateDisplay::Options{.screen = std::to_string(w) + "x" + std::to_string(h) + "x24"});
    ASSERT_TRUE(display.ok());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const int scr = DefaultScreen(dpy);
    // Each pixel names its column and row (modulo 4096).
    auto colour = [](int x, int y) { return std::uint32_t(y & 0xFFF) << 12 | std::uint32_t(x & 0xFFF); };
    std::vector<std::uint32_t> pattern(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pattern[std::size_t(y) * w + x] = colour(x, y);
    XImage* put = XCreateImage(dpy, DefaultVisual(dpy, scr), 24, ZPixmap, 0, reinterpret_cast<char*>(pattern.data()), w,
                               h, 32, w * 4);
    ASSERT_NE(put, nullptr);
    GC gc = XCreateGC(dpy, RootWindow(dpy, scr), 0, nullptr);
    XPutImage(dpy, RootWindow(dpy, scr), gc, put, 0, 0, 0, 0, w, h);
    XSync(dpy, False);
    put->data = nullptr;
    XDestroyImage(put);
    XFreeGC(dpy, gc);

    x11::X11ScreenCaptureBackend backend(1);
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "GetImage");
        const ImageRef image = backend.grabRoot(0, 0, w, h, shm);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelWidth(), w);
        ASSERT_EQ(image->pixelHeight(), h);
        std::size_t wrong = 0, first = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i)
            if (image->pixels()[i] != (0xFF000000u | pattern[i]) && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << "first at " << first % w << "," << first / w << ": " << std::hex << image->pixels()[first];
    }
    XCloseDisplay(dpy);
}

// ---- Into the session folder ----

namespace {
struct CaptureDeliveryDisplayTest : DeliveryTest {
    Injector injector;
};
}  // namespace

TEST_F(CaptureDeliveryDisplayTest, AFullScreenCaptureLandsAsAPngInTheSessionFolder) {
    ASSERT_TRUE(injector.ok());
    injector.paint();
    home->capture().beginCaptureTracking = [this](const Uuid& id, std::optional<std::uint32_t> display, bool cursor,
                                        CaptureModel::DetectionHandler handler) {
        tracker.beginTracking(id, display, cursor, std::move(handler));
    };
    home->capture().shotWriter = std::make_shared<BackgroundShotWriter>();
    signIn();
    const Session draft = makeSession("Quarterly Review");
    ASSERT_TRUE(draft.shotsFolderURL);
    startPresenting(draft);
    ASSERT_TRUE(tracker.hasEventTap());
    pumpUntil([] { return false; }, &clock, 0.2);

    injector.chord(XK_3, {XK_Shift_L, XK_Super_L});
    const auto folder = *draft.shotsFolderURL;
    ASSERT_TRUE(pumpUntil([&] { return !visibleFiles(folder).empty(); }, &clock, 10));
    const auto files = visibleFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], "Quarterly Review \u2013 Screenshot 1.png");
    // Written whole before it takes its name.
    ImageRef png = codec::decodeFile(folder / files[0]);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelWidth(), injector.width);
    EXPECT_EQ(png->pixelHeight(), injector.height);
    EXPECT_EQ(png->pixelAt(77, 33), 0xFF000000u | patternAt(77, 33));
    // The write's log line gives the time from the chord to the file, as the running application
    // measures it.
    auto timingLine = [&] {
        std::lock_guard lock(logsMutex);
        for (const auto& line : generalLogs)
            if (line.find("Screenshot PNG") == 0 && line.find("; chord to file ") != std::string::npos) return line;
        return std::string();
    };
    EXPECT_TRUE(pumpUntil([&] { return !timingLine().empty(); }, &clock, 5));
    const std::string line = timingLine();
    const double ms = std::atof(line.c_str() + line.find("; chord to file ") + 16);
    EXPECT_GT(ms, 0) << line;
    tracker.endTracking();
}

}  // namespace velra::testing
