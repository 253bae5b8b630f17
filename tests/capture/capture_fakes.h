/*
 * Stands in for the screen, the event tap and the permission checks, so capture logic can run
 * without an X server. A test sets plain public fields to script the answers, and the fakes count
 * the calls made to them for later assertions. Events reach the code under test through the
 * callback that the tap factory keeps when a tap is made, so nothing can be sent before that. Log
 * lines are collected through the logger's process-wide test sink for as long as a recorder lives.
 */
#pragma once
// Test doubles for the capture tracker: a screen with scripted images and windows, an event tap
// that the test drives, a permission backend with switches, and a log recorder.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/PermissionPreflight.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "platform/EventTap.h"
#include "platform/ScreenCapture.h"

namespace velra::testing {

// A bitmap whose every pixel tells where it came from: x in the low 12 bits, y in the next 12.
inline ImageRef coordinateImage(int width, int height, double scale = 1) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    // Coordinates must stay below 4096. The pixel at x = 5, y = 3 becomes 0xFF003005, while an x
    // of 4096 would spill into the bits that hold y.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | (static_cast<std::uint32_t>(y) << 12) | x;
    return Image::fromPixels(width, height, std::move(px), scale);
}
// Undoes the packing of coordinateImage: 0xFF003005 gives 5 here and 3 from pixelY, whose mask
// also drops the alpha byte.
inline int pixelX(std::uint32_t px) { return static_cast<int>(px & 0xFFF); }
inline int pixelY(std::uint32_t px) { return static_cast<int>((px >> 12) & 0xFFF); }

struct FakeScreen : ScreenCaptureBackend {
    std::vector<CaptureDisplay> displayList{{7, {0, 0, 200, 100}}};
    std::optional<std::uint32_t> mainID = 7;
    bool direct = true;
    std::map<std::uint32_t, ImageRef> displayImages;  // missing: the direct image fails
    ImageRef fallbackImage;
    std::string fallbackError = "The presentation display is unavailable.";
    // The fallback answers on a later turn, as a desktop portal does, with this cause of failure.
    bool fallbackLater = false;
    // Reaches the caller only through fallbackDisplayImageLater, which passes it along even when
    // there is an image.
    CaptureFailure fallbackFailure = CaptureFailure::failed;
    std::vector<WindowListEntry> windows;               // front to back
    std::vector<WindowListEntry> desktopElements;       // listed only with desktop elements
    std::map<std::uint32_t, WindowImage> windowImages;  // missing: the window image fails
    std::optional<Point> pointer;
    std::optional<CursorImage> cursor;

    int directCalls = 0, fallbackCalls = 0, windowImageCalls = 0;
    std::vector<std::uint32_t> directDisplays;
    // The counters keep growing while the two flags hold just the latest state, so a test can tell
    // a repeated show or hide from a single one.
    int overlayShows = 0, overlayHides = 0;
    bool overlayShown = false, overlaySelection = false;
    std::vector<Point> feedbackStarts;

    std::vector<CaptureDisplay> displays() override { return displayList; }
    std::optional<std::uint32_t> mainDisplayID() override { return mainID; }
    bool hasDirectDisplayImage() override { return direct; }
    ImageRef directDisplayImage(std::uint32_t id) override {
        ++directCalls;
        directDisplays.push_back(id);
        auto it = displayImages.find(id);
        return it == displayImages.end() ? nullptr : it->second;
    }
    ImageRef fallbackDisplayImage(std::uint32_t, std::string* error) override {
        ++fallbackCalls;
        // The text is written only on failure, and only if the caller gave somewhere to put it.
        if (!fallbackImage && error) *error = fallbackError;
        return fallbackImage;
    }
    bool deliversDisplayImagesLater() const override { return fallbackLater; }
    // The image and error are settled during this call and only the delivery waits for the main
    // scheduler. Changing fallbackImage afterwards does not alter an answer already posted, and
    // fallbackCalls has risen before `done` runs.
    void fallbackDisplayImageLater(std::uint32_t id, DisplayImageDone done) override {
        std::string error;
        ImageRef image = fallbackDisplayImage(id, &error);
        Scheduler::main().post(0, [image, error, why = fallbackFailure, done = std::move(done)] { done(image, why, error); });
    }
    std::vector<WindowListEntry> onScreenWindows(bool includeDesktopElements) override {
        // Works on a copy, so the scripted list stays as it was. Desktop elements go at the end,
        // which in front-to-back order puts them behind the windows.
        auto list = windows;
        if (includeDesktopElements) list.insert(list.end(), desktopElements.begin(), desktopElements.end());
        return list;
    }
    // The rectangle is ignored: the window number alone picks the scripted image.
    std::optional<WindowImage> windowImage(std::uint32_t number, const Rect&) override {
        ++windowImageCalls;
        auto it = windowImages.find(number);
        if (it == windowImages.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Point> pointerLocation() override { return pointer; }
    std::optional<CursorImage> currentCursor() override { return cursor; }
    void showCaptureOverlay(bool selection) override {
        ++overlayShows;
        overlayShown = true;
        overlaySelection = selection;
    }
    void beginSelectionFeedback(Point start) override { feedbackStarts.push_back(start); }
    void hideCaptureOverlay() override {
        ++overlayHides;
        overlayShown = false;
    }
};

struct FakeTap : EventTap {
    bool enabled = true;
    int enables = 0;
    // Lets a test see the tap being destroyed by its owner. The bool it points to must outlive the
    // tap.
    bool* destroyed = nullptr;
    ~FakeTap() override {
        if (destroyed) *destroyed = true;
    }
    bool canEnable = true;
    bool isEnabled() const override { return enabled; }
    // Counts failed attempts too. With canEnable false, even a tap that was enabled ends up
    // disabled.
    bool enable() override {
        ++enables;
        enabled = canEnable;
        return enabled;
    }
};

// Makes FakeTaps and keeps the newest one's callback, so a test sends events the way the tap does.
struct TapFactoryProbe {
    bool fail = false;
    int made = 0;
    // Not owned: the caller of the factory holds the tap, so this pointer dangles once that tap is
    // destroyed.
    FakeTap* current = nullptr;
    EventTap::Callback callback;
    EventTapFactory factory() {
        // The lambda captures this probe by address, so the probe must outlive the factory and
        // stay where it is. When `fail` is set it returns before touching anything, leaving the
        // count and the previous callback in place.
        return [this](EventTap::Callback cb) -> std::unique_ptr<EventTap> {
            if (fail) return nullptr;
            ++made;
            auto tap = std::make_unique<FakeTap>();
            current = tap.get();
            callback = std::move(cb);
            return tap;
        };
    }
    // Calls the callback directly without looking at the tap's `enabled` flag. Before the first
    // tap is made the callback is empty, and calling it throws std::bad_function_call.
    void send(const TapEvent& e) { callback(e); }
};

struct SwitchablePermissions : PermissionBackend {
    bool screen = true, input = true;
    bool grantsNeedRelaunch = false;  // as where a grant reaches a running process only after a restart
    int screenReads = 0, inputReads = 0;
    bool grantTakesEffectAfterRelaunch(PermissionSetupKind) override { return grantsNeedRelaunch; }
    bool screenCaptureAccess() override {
        ++screenReads;
        return screen;
    }
    bool listenEventAccess() override {
        ++inputReads;
        return input;
    }
};

struct LogLine {
    std::string category;
    LogLevel level;
    std::string message;
};

// Records every log line for the scope.
struct LogRecorder {
    std::vector<LogLine> lines;
    LogRecorder() {
        // The sink writes into this object, so the destructor has to detach it. It sets null
        // instead of putting an earlier sink back, so recorders should not be nested.
        Logger::setSinkForTesting([this](const std::string& c, LogLevel l, const std::string& m) {
            lines.push_back({c, l, m});
        });
    }
    ~LogRecorder() { Logger::setSinkForTesting(nullptr); }
    std::vector<std::string> messages(const std::string& category = "Capture") const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.category == category) out.push_back(l.message);
        return out;
    }
    // Needs the whole message and the level to match, in whatever category it was logged.
    bool has(const std::string& message, LogLevel level) const {
        for (const auto& l : lines)
            if (l.message == message && l.level == level) return true;
        return false;
    }
    void clear() { lines.clear(); }
};

// Tap events as a test writes them.
inline TapEvent key(TapKey k, unsigned modifiers, bool repeat = false) {
    TapEvent e;
    e.kind = TapEvent::Kind::keyDown;
    e.key = k;
    e.modifiers = modifiers;
    e.isAutorepeat = repeat;
    return e;
}
inline TapEvent mouseDown(double x, double y) {
    TapEvent e;
    e.kind = TapEvent::Kind::leftMouseDown;
    e.location = {x, y};
    return e;
}
inline TapEvent mouseUp(double x, double y) {
    TapEvent e;
    e.kind = TapEvent::Kind::leftMouseUp;
    e.location = {x, y};
    return e;
}
inline constexpr unsigned kChord = tapmod::shift | tapmod::super;

}  // namespace velra::testing
