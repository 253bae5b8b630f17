#pragma once
// Screen images on Wayland, through the desktop's Screenshot portal. A client may not read the
// screen there, and the desktop hands a whole-screen image over asynchronously (GNOME asks the
// user once and remembers the answer; the wlroots and KDE portals answer at once), so:
// - the display capture waits for the portal (the tracker's later path) and crops the image to
//   the presentation's monitor;
// - an armed selection takes the display image first and then shows Velra's own full-screen
//   overlay over that frozen image, which takes the drag;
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

#include "capture/EventTap.h"
#include "capture/ScreenCapture.h"

namespace velra::portal {
class Request;
struct ScreenshotResult;
}  // namespace velra::portal

namespace velra::wayland {

class CaptureOverlayWindow;

// The part of a whole-screen image that shows `monitor`, when the image spans `layout` (points).
// The whole image for a monitor outside the layout or an empty layout.
ImageRef displayPartOf(const ImageRef& screen, const Rect& layout, const Rect& monitor);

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
    WaylandScreenCaptureBackend(ScreenshotTaker taker, EventSink sink, bool windowPick);
    ~WaylandScreenCaptureBackend() override;

    std::vector<CaptureDisplay> displays() override;
    std::optional<std::uint32_t> mainDisplayID() override;
    bool hasDirectDisplayImage() override;
    ImageRef directDisplayImage(std::uint32_t id) override;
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

private:
    enum class Mode { none, selection, windowBySelection, windowByDesktop };
    void screenshotArrived(Mode mode, portal::ScreenshotResult result);
    void showOverlay();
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
    ImageRef frozen_;           // the whole screen when the chord was pressed
    std::uint32_t frozenDisplay_ = 0;
    std::optional<WindowImage> picked_;
    std::unique_ptr<CaptureOverlayWindow> overlay_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra::wayland
