#pragma once
// What the window shell's decisions (sizing, motion leases, cursor arbitration) need of a window.
// GtkWindowPort answers it for a real toplevel; tests answer it with a fake.
//
// Frames are in points, in screen coordinates with y growing downwards; window coordinates have
// their origin at the window's top-left corner.

#include <functional>
#include <memory>
#include <optional>

#include "core/Geometry.h"
#include "core/Scheduler.h"
#include "ui/Cursor.h"

namespace velra {

class ShellWindow;

// A reference that turns null when its window is destroyed.
class WeakShellWindow {
public:
    WeakShellWindow() = default;
    explicit WeakShellWindow(std::weak_ptr<ShellWindow*> anchor) : anchor_(std::move(anchor)) {}
    ShellWindow* get() const {
        auto p = anchor_.lock();
        return p ? *p : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::weak_ptr<ShellWindow*> anchor_;
};

// Calls onTick once per display frame while running.
class DisplayLinkDriver {
public:
    virtual ~DisplayLinkDriver() = default;
    DisplayLinkDriver(const DisplayLinkDriver&) = delete;
    DisplayLinkDriver& operator=(const DisplayLinkDriver&) = delete;

    std::function<void()> onTick;

    void start();
    // Stops the ticks and drops onTick. Safe from inside a tick.
    void stop();
    bool isRunning() const { return running_; }

protected:
    DisplayLinkDriver() = default;
    // Subclasses call this once per frame. The driver may be stopped (not destroyed) by the tick.
    void fire();
    virtual void startTicks() = 0;
    virtual void stopTicks() = 0;

private:
    bool running_ = false;
};

// Frames from the main scheduler at a fixed rate: windows without a frame clock, and tests.
class SchedulerDisplayLink final : public DisplayLinkDriver {
public:
    explicit SchedulerDisplayLink(double framesPerSecond = 60) : interval_(1.0 / framesPerSecond) {}

protected:
    void startTicks() override;
    void stopTicks() override { step_.cancel(); }

private:
    void scheduleNext();
    double interval_;
    StepHandle step_;
};

class ShellWindow {
public:
    ShellWindow();
    virtual ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // A number that no other window of this process has, ever.
    int windowNumber() const { return number_; }
    WeakShellWindow weak() const { return WeakShellWindow(anchor_); }

    // ---- Geometry ----
    virtual Rect frame() const = 0;
    // Sets the frame at once (no animation of its own) and redraws.
    virtual void setFrame(const Rect& frame) = 0;
    // Device pixels per point, at least 1.
    virtual double backingScaleFactor() const = 0;
    // The visible frame of the window's screen, else of the main screen; none without screens.
    virtual std::optional<Rect> screenVisibleFrame() const = 0;
    virtual void invalidateShadow() {}
    // For an animation of the frame within `outer` (same top-left corner): the window may take
    // `outer` at once and show each frame set until the release inside it, so the window system
    // does not resize the window on every frame. Returns whether it holds. The release gives the
    // window the frame last set.
    virtual bool holdFrameWithin(const Rect& /*outer*/) { return false; }
    virtual void releaseHeldFrame() {}
    virtual std::unique_ptr<DisplayLinkDriver> makeDisplayLink() = 0;

    // ---- Movability: motion leases clear it, drags honour it ----
    bool isMovable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }

    // ---- Pointer and cursor ----
    virtual bool isVisible() const = 0;
    virtual bool isApplicationActive() const = 0;
    virtual bool hasAttachedSheet() const { return false; }
    virtual std::optional<Point> pointerScreenLocation() const = 0;
    // Whether this window is the frontmost one at a screen location.
    virtual bool isFrontmostAt(Point screenPoint) const = 0;
    // The window's own edge cursor at a point in window coordinates (resizable windows only).
    virtual std::optional<Cursor> resizeCursor(Point /*windowPoint*/) const { return std::nullopt; }
    virtual bool hasContentView() const { return true; }
    // Walks from the widget under the point up through its ancestors: an editable text input gives
    // the I-beam, an enabled button the arrow; none when the walk finds neither.
    virtual std::optional<Cursor> controlCursorAt(Point windowPoint) const = 0;
    virtual void setCursor(const Cursor& cursor) = 0;
    virtual std::optional<Cursor> currentCursor() const = 0;
    // Brings hover state up to date at the pointer after the window changed under it.
    virtual void sendPointerMotionAtPointer() {}

    // Cursor rectangles: the toolkit's own per-widget cursors. The shell's windows run without them.
    bool areCursorRectsEnabled() const { return cursorRectsEnabled_; }
    virtual void setCursorRectsEnabled(bool enabled) { cursorRectsEnabled_ = enabled; }
    bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMoved_ = accepts; }

    // The window is gone for good (its toolkit window was destroyed before this object): weak
    // references turn null now.
    void invalidateWeakReferences() { *anchor_ = nullptr; }

    Point toWindow(Point screenPoint) const {
        const Rect f = frame();
        return {screenPoint.x - f.x, screenPoint.y - f.y};
    }

private:
    int number_;
    std::shared_ptr<ShellWindow*> anchor_;
    bool movable_ = true;
    bool movableByBackground_ = false;
    bool cursorRectsEnabled_ = true;
    bool acceptsMouseMoved_ = false;
};

}  // namespace velra
