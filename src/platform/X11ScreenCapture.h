#pragma once
// Screen and window images on X11: monitors from RandR, the screen through MIT-SHM (plain
// XGetImage where shared memory is unavailable), single windows through Composite where a
// compositing manager keeps their contents, the cursor from XFixes.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ScreenCapture.h"

typedef struct _XDisplay Display;
typedef struct _GdkMonitor GdkMonitor;

namespace velra::x11 {

// How the pixels of an X image are laid out.
struct PixelFormat {
    int bitsPerPixel = 32;
    int depth = 24;
    unsigned long redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    bool lsbFirst = true;  // byte order of the image data
};

// Converts X image rows to premultiplied ARGB32 (depth 32 is taken as premultiplied ARGB, every
// other depth as opaque). `dst` holds width * height pixels.
void convertPixels(const std::uint8_t* src, int srcStride, int width, int height, const PixelFormat& format,
                   std::uint32_t* dst);

// Pixels per point of the desktop: the toolkit's scale, else $GDK_SCALE, else 1.
double desktopPointScale();

// The display id the capture tracker uses for a monitor: its RandR output.
std::optional<std::uint32_t> displayIDOfMonitor(GdkMonitor* monitor);

class CaptureOverlayWindow;
class SharedImageReader;

class X11ScreenCaptureBackend final : public ScreenCaptureBackend {
public:
    // Opens a connection of its own to $DISPLAY; every capture fails quietly when there is none.
    // `pointScale`: pixels per point (0: the desktop's scale).
    explicit X11ScreenCaptureBackend(double pointScale = 0);
    ~X11ScreenCaptureBackend() override;

    std::vector<CaptureDisplay> displays() override;
    std::optional<std::uint32_t> mainDisplayID() override;
    void prepareCaptures() override;
    bool hasDirectDisplayImage() override;
    ImageRef directDisplayImage(std::uint32_t id) override;
    ImageRef fallbackDisplayImage(std::uint32_t id, std::string* error) override;
    std::vector<WindowListEntry> onScreenWindows(bool includeDesktopElements) override;
    std::optional<WindowImage> windowImage(std::uint32_t number, const Rect& bounds) override;
    std::optional<Point> pointerLocation() override;
    std::optional<CursorImage> currentCursor() override;
    void showCaptureOverlay(bool selection) override;
    void beginSelectionFeedback(Point start) override;
    void hideCaptureOverlay() override;

    double pointScale() const { return scale_; }
    Display* connection() const { return display_; }
    // The overlay window while it is shown (0 otherwise), and its selection frame's.
    unsigned long overlayWindow() const;
    unsigned long selectionFrameWindow() const;

    // Grabs a rectangle of the root window in pixels (SHM when `useSharedMemory`); tests and the
    // benchmark use it directly.
    ImageRef grabRoot(int x, int y, int width, int height, bool useSharedMemory);

private:
    struct Monitor {
        CaptureDisplay display;
        int px = 0, py = 0, pw = 0, ph = 0;  // pixels
        bool primary = false;
    };
    std::vector<Monitor> monitors();
    std::optional<Monitor> monitor(std::uint32_t id);
    bool sharedMemoryUsable() const;
    bool isCompositingManagerRunning();

    Display* display_ = nullptr;
    double scale_ = 1;
    std::unique_ptr<SharedImageReader> shared_;
    std::unique_ptr<CaptureOverlayWindow> overlay_;
    // The cursor the pointer showed before the overlay put up its crosshair: the one drawn into
    // the captures taken while the overlay holds the pointer.
    std::optional<CursorImage> cursorBeforeOverlay_;
};

}  // namespace velra::x11
