#pragma once
// Images of the screen for the capture tracker: what the platform offers (ScreenCaptureBackend,
// X11 in platform/X11ScreenCapture) and the arithmetic of the captures, kept free of any display
// so it can be checked headless.
//
// Coordinates are points in the root window (origin at its top-left corner); image sizes are
// pixels. On a scaled desktop one point spans several pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Image.h"

namespace velra {

// Why a display image could not be had.
enum class CaptureFailure {
    failed,      // anything else (a failing or crashed screenshot service): trying again may work
    refused,     // the screen permission is missing: the user refused Velra (or the desktop never allowed it)
    unanswered,  // the desktop asked the user first, and no answer came
};

// One monitor. The id is the RandR output of the monitor (what the home view hands the tracker).
struct CaptureDisplay {
    std::uint32_t id = 0;
    Rect bounds;  // points
};

// One entry of the window list, front to back. Optional fields are what the platform could not
// tell; the filters treat a missing field as the Part of the list that rejects it.
struct WindowListEntry {
    std::optional<std::uint32_t> number;
    std::optional<Rect> bounds;  // points
    std::optional<int> layer;    // 0 for ordinary application windows
    std::optional<double> alpha;
    std::string ownerName;  // the WM_CLASS of the application
};

struct WindowUnderPoint {
    std::uint32_t number = 0;
    Rect bounds;
};

// The pointer's cursor: its image and hot spot, both in points at the image's scale.
struct CursorImage {
    ImageRef image;
    Size size;      // points
    Point hotSpot;  // points from the top-left corner
};

// A window's image and the rectangle of the screen (points) it shows.
struct WindowImage {
    ImageRef image;
    Rect shows;
};

class ScreenCaptureBackend {
public:
    virtual ~ScreenCaptureBackend() = default;

    virtual std::vector<CaptureDisplay> displays() = 0;
    virtual std::optional<std::uint32_t> mainDisplayID() = 0;
    std::optional<Rect> displayBounds(std::uint32_t id);
    // The displays containing the point, at most `limit`.
    std::vector<std::uint32_t> displaysWithPoint(Point p, std::size_t limit);

    // Tracking begins: get ready so the first capture does not pay for set-up (buffers).
    virtual void prepareCaptures() {}
    // Tracking ends: what prepareCaptures opened may go.
    virtual void finishCaptures() {}

    // Whether the direct display image can be taken at all.
    virtual bool hasDirectDisplayImage() = 0;
    // The display's current image, without the pointer; null when it cannot be taken.
    virtual ImageRef directDisplayImage(std::uint32_t id) = 0;
    // Where the direct image is the newest frame of a stream (which lags behind the screen), how
    // many frames have come so far; 0 where it is read from the screen itself.
    virtual std::uint64_t directFramesSeen() { return 0; }
    // Once the screen has been shown cleared of Velra's own layers (`beforeClearing`: the frames
    // seen when the clearing began), `ready` runs with whether the direct image shows the cleared
    // screen: when a frame newer than the clearing has come, or with false at a deadline (the
    // stream has nothing newer). By default at once, with true.
    virtual void whenDirectImageFresh(std::uint64_t beforeClearing, std::function<void(bool fresh)> ready) {
        (void)beforeClearing;
        ready(true);
    }
    // The slower path taken when the direct image is unavailable: null with `error` set on failure.
    virtual ImageRef fallbackDisplayImage(std::uint32_t id, std::string* error) = 0;
    // Where that image arrives later (a desktop portal answers on the main loop), the tracker waits
    // for fallbackDisplayImageLater instead. `done` runs once; by default at once, with the above.
    virtual bool deliversDisplayImagesLater() const { return false; }
    using DisplayImageDone = std::function<void(ImageRef image, CaptureFailure why, std::string error)>;
    virtual void fallbackDisplayImageLater(std::uint32_t id, DisplayImageDone done);

    // On-screen windows, front to back; desktop elements (the desktop window) only when asked.
    virtual std::vector<WindowListEntry> onScreenWindows(bool includeDesktopElements) = 0;
    // The image of one window by itself where the server keeps window contents, else the part of
    // the screen it covers; null when it cannot be taken.
    virtual std::optional<WindowImage> windowImage(std::uint32_t number, const Rect& bounds) = 0;

    // The pointer now, and the cursor it shows.
    virtual std::optional<Point> pointerLocation() = 0;
    virtual std::optional<CursorImage> currentCursor() = 0;

    // The crosshair overlay that takes the selection drag or the window click for us, so the
    // gesture never reaches the presented page. Shown only where the desktop has no interface of
    // its own for the chord.
    virtual void showCaptureOverlay(bool selection) { (void)selection; }
    virtual void beginSelectionFeedback(Point start) { (void)start; }
    virtual void hideCaptureOverlay() {}
};

// The desktop's backend, shared by every tracker of the process (made on first use): the desktop
// portals where Velra runs as a Wayland client, else X11.
std::shared_ptr<ScreenCaptureBackend> systemScreenCaptureBackend();

namespace capture {

inline constexpr const char* kDisplayUnavailable = "The presentation display is unavailable.";

// The first ordinary window under the point: a number, at least 2 x 2 points containing it,
// layer 0, not transparent, not owned by a screenshot tool.
std::optional<WindowUnderPoint> windowUnderPoint(const std::vector<WindowListEntry>& list, Point p);

// Whether the point lies on the toolbar of a screenshot tool (a bar at most 1200 wide and
// 40 to 220 high owned by a screenshot application).
bool isPointOnScreenshotToolbar(const std::vector<WindowListEntry>& list, Point p);

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The selection from `start` to `end` clipped to the display bounds B, as a crop of the display
// image of `imageWidth` x `imageHeight` pixels, and the clipped rectangle in points (L). None
// when the clipped rectangle is under 1 point wide or high or the crop is empty.
struct SelectionCrop {
    PixelRect crop;
    Rect shows;
};
std::optional<SelectionCrop> selectionCrop(Point start, Point end, const Rect& displayBounds, int imageWidth,
                                           int imageHeight);

// Where the cursor lands in an image of `imageWidth` x `imageHeight` pixels that shows `shows`
// (points), in pixels from the image's top-left corner.
Rect pointerRectInImage(int imageWidth, int imageHeight, const Rect& shows, Point pointer, Size cursorSize,
                        Point hotSpot);

// The image with the cursor drawn in at `pointer`; the image unchanged when the pointer lies
// outside `shows` or the cursor has no bitmap.
ImageRef drawPointer(const ImageRef& image, const Rect& shows, Point pointer, const CursorImage& cursor);

}  // namespace capture

}  // namespace velra
