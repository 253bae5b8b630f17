#pragma once
// The window that hosts a web view rendering a page nobody sees (the website preview loader, the
// Figma thumbnail loader, the corner preview preloader). While its page renders it is mapped, so
// GTK's frame clock ticks and WebKit paints at the display's rate, but it lies beyond every
// monitor, under every other window, is closed to the mouse, never focused and, being
// override-redirect, unknown to the window manager: no taskbar entry, no window cycling. A screen
// capture of the monitors cannot show it.
//
// The web view keeps its full size, but the window itself is one pixel: WebKit paints the page and
// its snapshots in the web process whatever the window shows, while GTK would otherwise draw and
// present the whole invisible page on the main thread every frame (with software rendering over
// 100 ms for 2900 × 1800 pixels, and buffers of that size in any case).

#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "core/Scheduler.h"
#include "web/VelraNoSafeAreaWebView.h"

namespace velra {

// What an idle render web view shows.
inline constexpr const char* kOffscreenBlankPageHTML = "<html><body style='margin:0;background:transparent'></body></html>";

// The gap past the monitors, in points, on top of the window's own size.
inline constexpr double kOffscreenGap = 2048;

// Where a render window of `windowSize` points goes, given the monitors' frames in points
// (y grows downwards) and the display's scale: 2048 points plus its own size past the largest x
// and the largest y any monitor reaches (0 and 0 without monitors). X window positions are 16-bit,
// so each coordinate is held at 32767 device pixels. The X screen that holds the monitors is no
// larger than that, so a held coordinate still lies at or past every monitor's far edge, and the
// window still meets no monitor, only with less (or, for a screen 32767 pixels across, no) gap.
Point offscreenWindowOrigin(const std::vector<Rect>& monitors, Size windowSize, double scale);

class OffscreenRenderWindow final : public Gtk::Window {
public:
    // See makeOffscreenRenderWindow.
    explicit OffscreenRenderWindow(Gtk::Widget& content);
    ~OffscreenRenderWindow() override;

    // The content, laid out at its own size; null once released.
    Gtk::Widget* content() const { return content_; }
    Size contentSize() const;
    // Takes the content out (to hand it to a window that shows it).
    void releaseContent();

    // Maps the window at the bottom of the stack ("ordering it in"), or unmaps it ("ordering out").
    void orderIn();
    void orderOut();

private:
    void hideFromReaders();
    class Bin;
    std::unique_ptr<Bin> bin_;
    Gtk::Widget* content_;
};

// Builds the window around `content` (a web view, or the view that carries one), whose size
// request is already set. The window is realized and made override-redirect, with an empty input
// shape and, where a compositor runs, 1 % opacity; it is placed beyond the screens, not mapped.
// The window is not added to the application: it never keeps the application running.
std::unique_ptr<OffscreenRenderWindow> makeOffscreenRenderWindow(Gtk::Widget& content);

// Moves the window past every monitor of its display (offscreenWindowOrigin, with the content's
// size as the window's).
void moveWindowBeyondScreens(OffscreenRenderWindow& window);

// A render web view in its offscreen window, with the steps that put it into service and retire
// it, and the flag that says it is in service (`isRendererActive`).
//
// The page renders at `renderScale` device pixels per point: the web view is made that many times
// larger and zoomed in by as much, so the page still lays out at its size in points and a snapshot
// of it at that many pixels per point is sharp. (On a display that GTK already scales, only the
// rest of the factor is made up by zoom.) The page's zoom is therefore set through putIntoService,
// never on the web view directly, and snapshots are asked for in the page's points.
class OffscreenRenderer {
public:
    OffscreenRenderer(std::unique_ptr<VelraNoSafeAreaWebView> webView, Size size, double renderScale = 1.0);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    VelraNoSafeAreaWebView& webView() { return *webView_; }
    OffscreenRenderWindow& window() { return *window_; }
    bool isRendererActive() const { return active_; }
    Size renderSize() const { return size_; }
    double renderScale() const { return renderScale_; }

    // Putting into service: the web view takes `size` points at `pageZoom`, and the window moves
    // beyond the screens (again: monitors may have changed since the last render) and is
    // ordered in; the renderer is active.
    void putIntoService(Size size, double pageZoom = 1.0);
    // Retiring: the renderer is inactive, the web view stops loading, the window is ordered out
    // and, only when the renderer was active, the blank page is loaded. A page still loading then
    // has its process ended first, so what it read is not kept; should the blank page itself still
    // be loading kStopGrace later, its process is ended again and the blank page loaded anew.
    void retire();
    static constexpr double kStopGrace = 3;
    void loadBlankPage();

private:
    void applySize(double pageZoom);

    std::unique_ptr<VelraNoSafeAreaWebView> webView_;
    std::unique_ptr<OffscreenRenderWindow> window_;
    Size size_;
    double renderScale_;
    bool active_ = false;
    StepHandle stopCheck_;
};

}  // namespace velra
