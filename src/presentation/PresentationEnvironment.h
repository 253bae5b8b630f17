#pragma once
// What the presentation controller needs from the desktop, as interfaces: the real ones drive GTK
// and X11 (GtkPresentationEnvironment), tests give fakes and drive the controller without a display.

#include <functional>
#include <memory>
#include <optional>

#include "core/Geometry.h"
#include "presentation/PresentationTypes.h"

namespace velra {

class PresentationSessionController;
class PresentationSurface;

// The presentation window as the controller drives it. Frames are in points of the root window.
class PresentationWindowPort {
public:
    virtual ~PresentationWindowPort() = default;

    // Set by the controller; the window calls them from its key handling (Ctrl+Q, Ctrl+arrow).
    std::function<void()> onCommandQ;
    std::function<void(PresentationArrowKey)> onCommandArrow;
    // In presentation mode the window may cover panels: no work-area constraint is applied to it.
    bool usesUnconstrainedPresentationFrame = false;
    // The window calls it when the desktop gave its content another size than the frame asked for
    // (a window manager that keeps windows inside the work area, a tiling one): frame() then tells
    // the size it really has.
    std::function<void()> onFrameSizeChanged;

    virtual Rect frame() const = 0;
    virtual void setFrameOrigin(Point origin) = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual bool hasShadow() const = 0;
    virtual bool isVisible() const = 0;
    // Whether the window has the keyboard focus (the presenter is looking at it).
    virtual bool isKeyWindow() const { return false; }
    // The monitor that shows most of the window, none when the window is on no monitor.
    virtual std::optional<PresentationScreen> screen() const = 0;
    // Shows the window above the others and gives it the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    // Drops the hosted view (and with it the presented surface).
    virtual void releaseContent() = 0;
    virtual void invalidateShadow() = 0;
    // Runs `done` on the main loop once the window has shown the screen what it looks like now
    // (a frame drawn after this call has reached the display server), or when it cannot draw
    // any more (hidden, gone, or no frame within 1.5 s). Always runs, exactly once.
    virtual void whenFramePresented(std::function<void()> done) { done(); }
};

// What the window is built with.
struct PresentationWindowConfiguration {
    Size size;
    // The largest window the screen takes (its work area): room the shadow may use around the
    // content. Empty: no limit.
    Size room;
    double cornerRadius = 0;
    bool hasShadow = false;
    double contentsScale = 1;
};

// The application's main window, held weakly: it may be gone by the time a presentation stops.
class PresentationMainWindow {
public:
    virtual ~PresentationMainWindow() = default;
    virtual bool exists() const = 0;
    // Brings it forward with the keyboard focus (and so activates the application).
    virtual void makeKeyAndOrderFront() = 0;
};

// Random numbers of the loading progress; tests give fixed sequences.
class PresentationRandomSource {
public:
    virtual ~PresentationRandomSource() = default;
    // Uniform in lo...hi, both ends included.
    virtual int integer(int lo, int hi) = 0;
    virtual double real(double lo, double hi) = 0;
};

std::shared_ptr<PresentationRandomSource> makeSystemPresentationRandomSource();

class PresentationEnvironment {
public:
    virtual ~PresentationEnvironment() = default;

    // The screen a presentation uses: the main window's, else the primary, else the first; none
    // without monitors.
    virtual std::optional<PresentationScreen> preferredPresentationScreen() = 0;
    // The main window now, or null when there is none.
    virtual std::shared_ptr<PresentationMainWindow> mainWindow() = 0;

    virtual PresentationOptions presentationOptions() const = 0;
    virtual void setPresentationOptions(const PresentationOptions& options) = 0;

    // Builds the borderless presentation window hosting the root view with `content`, not yet shown.
    virtual std::shared_ptr<PresentationWindowPort> makePresentationWindow(
        PresentationSessionController& controller, std::shared_ptr<PresentationSurface> content,
        const PresentationWindowConfiguration& configuration) = 0;

    // The desktop asks for less motion (GtkSettings gtk-enable-animations off).
    virtual bool reduceMotion() const = 0;
    // Window opacity is composited (a compositing manager runs): fades are possible.
    virtual bool canFadeWindows() const = 0;
    // The pointer in points of the root window.
    virtual Point pointerLocation() const = 0;
};

}  // namespace velra
