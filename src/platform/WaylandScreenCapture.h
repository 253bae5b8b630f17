#pragma once
// Screen images on Wayland, through the desktop's portals. A client may not read the screen there.
// While a presentation runs, a ScreenCast stream of its monitor (asked for once when it starts;
// GNOME, KDE and wlroots offer one) keeps the newest frame at hand: a chord takes it at once,
// with no flash and no question per shot. Without a frame (no ScreenCast, refused, ended, or no
// frame yet) the Screenshot portal hands a whole-screen image over asynchronously (GNOME asks the
// user once and remembers the answer; the wlroots and KDE portals answer at once), so:
// - the display capture waits for the portal (the tracker's later path) and crops the image to
//   the presentation's monitor;
// - an armed selection takes the display image first (the stream's frame, else the portal's) and
//   then shows Velra's own full-screen overlay over that frozen image, which takes the drag;
// - there is no window list: a window pick asks the desktop's own interactive screenshot where the
//   desktop offers window choice in it (GNOME, KDE), else the overlay takes a dragged rectangle as
//   the window. The one "window" the tracker then sees is the one picked.
// The pointer's position and image are not available to a Wayland client: Velra never draws it in
// (the desktop's image shows it where the desktop draws it into its screenshots).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"
#include "platform/PortalScreenCast.h"
#include "platform/ScreenCapture.h"

namespace velra::portal {
class Request;
struct ScreenshotResult;
}  // namespace velra::portal

namespace velra::wayland {

class CaptureOverlayWindow;

// The part of a screen image that shows `monitor`, when the image spans `layout` (points): the
// whole desktop for the Screenshot portal's image, one monitor for a stream's frame. The whole
// image for a monitor outside the layout or an empty layout.
ImageRef displayPartOf(const ImageRef& screen, const Rect& layout, const Rect& monitor);

// Whether a stream's frame that shows `shows` (none: the desktop did not say) is the image of
// `monitor`, on a desktop of `monitorCount` monitors.
bool frameShowsMonitor(const std::optional<Rect>& shows, const Rect& monitor, std::size_t monitorCount);

// Whether the desktop's interactive screenshot lets the user pick a window ($XDG_CURRENT_DESKTOP
// names GNOME or KDE).
bool desktopOffersWindowPick();

class WaylandScreenCaptureBackend final : public ScreenCaptureBackend {
public:
    // How a screenshot is asked for (the portal unless a test gives another).
    using ScreenshotTaker = std::function<std::unique_ptr<portal::Request>(
        bool interactive, std::function<void(portal::ScreenshotResult)> done)>;
    // Where the overlay's presses and releases go (the listening tap unless a test gives another).
    using EventSink = std::function<void(const TapEvent&)>;

    WaylandScreenCaptureBackend();
    // `screenCast`: whether tracking opens the ScreenCast stream (the desktop's portal on
    // portal::connection()).
    WaylandScreenCaptureBackend(ScreenshotTaker taker, EventSink sink, bool windowPick, bool screenCast = false);
    ~WaylandScreenCaptureBackend() override;

    std::vector<CaptureDisplay> displays() override;
    // A presentation starts and stops: the screen stream opens and closes with it.
    void prepareCaptures() override;
    void finishCaptures() override;
    std::optional<std::uint32_t> mainDisplayID() override;
    bool hasDirectDisplayImage() override;
    ImageRef directDisplayImage(std::uint32_t id) override;
    std::uint64_t directFramesSeen() override;
    void whenDirectImageFresh(std::uint64_t beforeClearing, std::function<void(bool fresh)> ready) override;
    // After Velra's layers were cleared and the screen shown without them: how long a capture
    // waits for a frame before it takes the screen for still, and for any frame newer than the
    // clearing before it leaves the stream aside. A busy desktop sends the cleared screen late, and
    // the Screenshot portal's round trip (and on some desktops its access question) costs more than
    // waiting for it.
    static constexpr double kStillScreenWait = 0.2;
    static constexpr double kFreshFrameDeadline = 2.0;
    ImageRef fallbackDisplayImage(std::uint32_t id, std::string* error) override;
    bool deliversDisplayImagesLater() const override { return true; }
    void fallbackDisplayImageLater(std::uint32_t id, DisplayImageDone done) override;
    std::vector<WindowListEntry> onScreenWindows(bool includeDesktopElements) override;
    std::optional<WindowImage> windowImage(std::uint32_t number, const Rect& bounds) override;
    std::optional<Point> pointerLocation() override { return std::nullopt; }
    std::optional<CursorImage> currentCursor() override { return std::nullopt; }
    void showCaptureOverlay(bool selection) override;
    void hideCaptureOverlay() override;

    // The window list's one entry while a window has been picked.
    static constexpr std::uint32_t kPickedWindow = 1;

    // State, for tests.
    bool isWaitingForScreenshot() const { return waiting_; }
    CaptureOverlayWindow* overlay() const { return overlay_.get(); }
    const ImageRef& frozenImage() const { return frozen_; }
    ScreenCastFeed* screenCast() const { return feed_.get(); }

private:
    enum class Mode { none, selection, windowBySelection, windowByDesktop };
    void screenshotArrived(Mode mode, portal::ScreenshotResult result, std::optional<Rect> shows);
    // The stream's newest frame of display `id`; null without one.
    ImageRef streamedImage(std::uint32_t id);
    void showOverlay();
    void checkFresh(std::uint64_t beforeClearing, std::uint64_t atClear, double stillAfter, double deadline,
                    std::function<void(bool)> ready);
    void send(const TapEvent& event);
    void disarm();
    Rect layoutBounds();
    std::optional<Rect> boundsOf(std::uint32_t id);

    ScreenshotTaker taker_;
    EventSink sink_;
    bool windowPick_ = false;
    Mode mode_ = Mode::none;
    unsigned armed_ = 0;  // counts armings and their ends
    std::unique_ptr<portal::Request> pending_;
    bool waiting_ = false;
    std::vector<std::unique_ptr<portal::Request>> displayRequests_;
    ImageRef frozen_;           // the screen when the chord was pressed
    Rect frozenShows_;          // what it shows (points): the whole layout, or one monitor
    std::uint32_t frozenDisplay_ = 0;
    std::optional<WindowImage> picked_;
    std::unique_ptr<CaptureOverlayWindow> overlay_;
    std::unique_ptr<ScreenCastFeed> feed_;
    // The stream's frames up to this many show the screen from before a clearing that no later
    // frame followed: they are not used.
    std::uint64_t staleFrames_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra::wayland
